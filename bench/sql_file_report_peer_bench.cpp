// The file reports over a large catalog beside SQLite: the "files by spec"
// report (*.MP3), the folder report (\MUSIC\*) and the duplicate report,
// each made the way the Reports menu makes it (selection into a result
// table, then the sorted join) and walked once, beside SQLite answering the
// same question in the same order over the same rows. Then the fixed cost
// of one query on an empty table, beside SQLite's. TALLORY_PEER_ROWS sets
// the row count (1,000,000). Each case prints the seconds of both sides and
// their ratio (Tallory / SQLite; the goal is at most 2), the report's peak
// memory, and the rows of both sides, which must agree.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <sys/resource.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "app/report_commands.h"
#include "bench/bench_catalog.h"
#include "platform/date_time.h"
#include "query/isam_query.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "reports/file_report_screen_form.h"
#include "ui/application.h"

namespace {

int32_t Rows() {
  const char* text = ::getenv("TALLORY_PEER_ROWS");
  return text != nullptr && ::atoi(text) > 0 ? ::atoi(text) : 1'000'000;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's processor seconds (user and system), which a loaded
// machine does not stretch as it stretches the clock on the wall.
double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const char* const kExtensions[] = {".MP3", ".txt", ".jpg", ".doc", ".zip", ".mp3", ".exe", ".htm", ".gif", ".dll",
                                   ".ini", ".bmp", ".pdf", ".wav", ".avi", ".c", ".h", ".cpp", ".xls", ".log"};
const char* const kStems[] = {"report", "photo", "song", "readme", "setup", "repair", "letter"};
const char* const kFolders[] = {"\\", "\\MUSIC\\", "\\DOCS\\", "\\PICS\\2003\\", "\\WORK\\OLD\\"};

struct TFileRow {
  std::string FileName, VolumeLabel, FolderName;
  int64_t FileSize;
  double Date;
};

// One name in three is shared by about ten rows on other volumes or
// folders, so the duplicate report has runs to find; one in ten is an MP3.
TFileRow RowOf(int32_t i) {
  const uint32_t mixed = static_cast<uint32_t>(i) * 2'654'435'761u;
  const uint32_t shared = static_cast<uint32_t>(std::max(1, Rows() / 30));
  const uint32_t number = (i % 3 == 0) ? static_cast<uint32_t>(i / 3) % shared : shared + static_cast<uint32_t>(i);
  TFileRow row;
  row.FileName = std::string(kStems[number % 7]) + std::to_string(number) + kExtensions[(number >> 3) % 20];
  row.VolumeLabel = "VOL" + std::to_string(i % 97);
  row.FolderName = std::string(kFolders[(mixed >> 5) % 5]) + std::to_string(i / 97) + "\\";
  row.FileSize = static_cast<int64_t>((mixed >> 7) % 5'000'000);
  row.Date = platform::EncodeDate(1995, 1, 1) + (mixed >> 11) % 4000;
  return row;
}

struct TFixture {
  std::string Folder;
  sqlite3* Db = nullptr;

  TFixture() {
    query::TIsamTable cat;
    Folder = bench::MakeBigCatalog("tallory-report-bench-", cat);
    if (sqlite3_open((Folder + "peer.sqlite").c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite");
    Exec("CREATE TABLE CAT (FileName TEXT, VolumeLabel TEXT, FolderName TEXT, ArchiveID TEXT, FileSize INTEGER,"
         " DateModified REAL, TimeModified REAL, Attribute INTEGER, CategoryCode TEXT, Comment TEXT,"
         " Tag INTEGER PRIMARY KEY AUTOINCREMENT)");
    Exec("CREATE UNIQUE INDEX CAT_Primary ON CAT (FileName COLLATE NOCASE, VolumeLabel COLLATE NOCASE,"
         " FolderName COLLATE NOCASE, ArchiveID COLLATE NOCASE)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db,
                       "INSERT INTO CAT (FileName, VolumeLabel, FolderName, FileSize, DateModified, TimeModified,"
                       " Attribute) VALUES (?, ?, ?, ?, ?, ?, 32)",
                       -1, &insert, nullptr);
    Exec("BEGIN");
    const int32_t rows = Rows();
    for (int32_t i = 0; i < rows; ++i) {
      const TFileRow row = RowOf(i);
      cat.Append();
      cat.FieldByName("FileName").SetAsString(row.FileName);
      cat.FieldByName("VolumeLabel").SetAsString(row.VolumeLabel);
      cat.FieldByName("FolderName").SetAsString(row.FolderName);
      cat.FieldByName("FileSize").SetAsString(std::to_string(row.FileSize));
      cat.FieldByName("DateModified").SetAsDateTime(row.Date);
      cat.FieldByName("TimeModified").SetAsDateTime(0.5);
      cat.FieldByName("Attribute").SetAsInteger(32);
      cat.Post();
      sqlite3_bind_text(insert, 1, row.FileName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, row.VolumeLabel.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.FolderName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, row.FileSize);
      sqlite3_bind_double(insert, 5, row.Date);
      sqlite3_bind_double(insert, 6, 0.5);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
    cat.Close();
  }
  ~TFixture() {
    sqlite3_close(Db);
    query::GetDefaultSession().SetActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error != nullptr ? error : "sqlite";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  // Steps every row and reads every column.
  int64_t SqliteRows(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr);
    int64_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
      ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
  }
};

TFixture& Fixture() {
  static TFixture* fixture = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::EnsureApplication();
    auto* made = new TFixture;
    // The engine stops before the statics it relies on go.
    std::atexit([] { delete &Fixture(); });
    return made;
  }();
  return *fixture;
}

// Makes the report and walks its shown rows once, a page at a time as the
// grid pages through them (the grid follows the query once per page, not
// once per row); answers the rows shown.
// The seconds from the start of a report to the end of its scan and to
// the end of its join.
// The seconds the SQL engine spent running the report's statements (the
// selection's query, if any, and the join), and walking the shown rows.
struct TPhases {
  double Scan = 0, Join = 0, Sql = 0, Walk = 0;
};

int64_t MakeReport(const app::TFileReportSpec& spec, TPhases& phases) {
  reports::TFileReportScreenForm form;
  form.ReportSpec = spec;
  const auto start = std::chrono::steady_clock::now();
  auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  form.AfterScanRow = [&](int64_t) { phases.Scan = since(); };
  // Under callgrind --instr-atstart=no only the report is profiled.
  CALLGRIND_START_INSTRUMENTATION;
  if (!form.CreateReport()) throw std::runtime_error("report not made");
  phases.Join = since();
  phases.Sql = form.Query.ExecutionTime() + form.Query2.ExecutionTime();
  constexpr int kPageRows = 20;
  form.Query.First();
  int64_t rows = form.Query.IsEmpty() ? 0 : 1;
  for (;;) {
    const int moved = form.Query.MoveBy(kPageRows);
    rows += moved;
    if (moved < kPageRows) break;
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  phases.Walk = since() - phases.Join;
  return rows;
}

// Starts a new peak of the resident set; false where the kernel cannot.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The peak resident set since the last reset, in megabytes.
double PeakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The report's own order: the name, then volume, folder and archive, each
// without case, as the window's standard sort.
constexpr const char* kReportOrder =
    " ORDER BY FileName COLLATE NOCASE, VolumeLabel COLLATE NOCASE, FolderName COLLATE NOCASE,"
    " ArchiveID COLLATE NOCASE";

void Report(benchmark::State& state, const app::TFileReportSpec& spec, const std::string& sqliteSql) {
  TFixture& fixture = Fixture();
  for (auto _ : state) {
    int64_t tallyRows = 0, peerRows = 0;
    TPhases phases;
    const bool peakReset = ResetPeakMemory();
    const double cpuStart = ProcessorSeconds();
    const double tally = Seconds([&] { tallyRows = MakeReport(spec, phases); });
    state.counters["tallory_cpu_s"] = ProcessorSeconds() - cpuStart;
    state.counters["peak_mb"] = peakReset ? PeakMemoryMb() : -1;
    state.counters["scan_s"] = phases.Scan;
    state.counters["join_s"] = phases.Join - phases.Scan;
    state.counters["sql_s"] = phases.Sql;
    state.counters["walk_s"] = phases.Walk;
    const double peerCpuStart = ProcessorSeconds();
    const double peer = Seconds([&] { peerRows = fixture.SqliteRows(sqliteSql.c_str()); });
    state.counters["sqlite_cpu_s"] = ProcessorSeconds() - peerCpuStart;
    state.counters["cpu_ratio"] = state.counters["tallory_cpu_s"] / state.counters["sqlite_cpu_s"];
    state.counters["tallory_s"] = tally;
    state.counters["sqlite_s"] = peer;
    state.counters["ratio"] = tally / peer;
    state.counters["rows"] = static_cast<double>(tallyRows);
    state.counters["sqlite_rows"] = static_cast<double>(peerRows);
    if (tallyRows != peerRows) state.SkipWithError("the two sides found different rows");
  }
}

void BM_FilesBySpecMp3(benchmark::State& state) {
  Report(state, app::WildcardFileReportSpec(app::fiFileName, "*.MP3"),
         std::string("SELECT * FROM CAT WHERE FileName LIKE '%.MP3'") + kReportOrder);
}

void BM_FolderMusic(benchmark::State& state) {
  Report(state, app::WildcardFileReportSpec(app::fiFolderName, "\\MUSIC\\*"),
         std::string("SELECT * FROM CAT WHERE FolderName LIKE '\\MUSIC\\%'") + kReportOrder);
}

void BM_DuplicateFiles(benchmark::State& state) {
  Report(state, app::DupUniqueReportSpec(true, false, false),
         std::string("SELECT * FROM CAT WHERE FileName COLLATE NOCASE IN (SELECT FileName FROM CAT GROUP BY FileName"
                     " COLLATE NOCASE HAVING COUNT(*) > 1)") +
             kReportOrder);
}

// One query on an empty table, from the request to the rows ready, made
// and freed as a window makes and frees its query; seconds per query.
void BM_EmptyTableQuery(benchmark::State& state) {
  TFixture& fixture = Fixture();
  const std::string folder = app::ProgramState().CatalogFolder;
  {
    query::TIsamTable empty;
    empty.SetDatabaseName(folder);
    empty.SetTableName("Empty");
    if (!empty.TableExists()) {
      empty.FieldDefs().Clear();
      empty.FieldDefs().Add("Name", data::ftString, 20, false);
      empty.FieldDefs().Add("Size", data::ftInteger, 0, false);
      empty.CreateTable();
    }
  }
  fixture.Exec("CREATE TABLE IF NOT EXISTS Empty (Name TEXT, Size INTEGER)");
  constexpr int kQueries = 200;
  for (auto _ : state) {
    int64_t rows = 0;
    const double cpuStart = ProcessorSeconds();
    const double tally = Seconds([&] {
      for (int i = 0; i < kQueries; ++i) {
        query::TIsamQuery q;
        q.SetDatabaseName(folder);
        q.SetSQLLines({"Select * From Empty"});
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) ++rows;
        q.Close();
      }
    });
    const double cpu = ProcessorSeconds() - cpuStart;
    const double peer = Seconds([&] {
      for (int i = 0; i < kQueries; ++i) rows += fixture.SqliteRows("SELECT * FROM Empty");
    });
    state.counters["tallory_cpu_ms"] = cpu * 1000 / kQueries;
    state.counters["tallory_ms"] = tally * 1000 / kQueries;
    state.counters["sqlite_ms"] = peer * 1000 / kQueries;
    state.counters["ratio"] = tally / peer;
    state.counters["rows"] = static_cast<double>(rows);
  }
}

}  // namespace

BENCHMARK(BM_FilesBySpecMp3)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FolderMusic)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DuplicateFiles)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EmptyTableQuery)->Iterations(1)->Unit(benchmark::kMillisecond);
