// One engine transaction of many appended rows (TALLORY_TXN_ROWS, default
// 1,000,000) on a table with a secondary index, committed at its end: the
// time it takes and how far it raises the process's peak memory, beside
// SQLite appending the same rows in one transaction. The table is opened
// exclusively here; BM_SharedAppendInTransaction sets a table opened shared
// (the session holding its transaction lock) beside one opened exclusively,
// the same rows in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace {

using storage::TDataCursor;
using storage::TFieldDescriptor;
using storage::TIndexDescriptor;

// A missing variable, text that atoi cannot read, zero and negative numbers all fall back to the
// default: "250000" gives 250,000 rows, "0" or "abc" gives 1,000,000.
int32_t Rows() {
  const char* text = ::getenv("TALLORY_TXN_ROWS");
  return text != nullptr && ::atoi(text) > 0 ? ::atoi(text) : 1'000'000;
}

// The steady clock cannot be set back or forward, so a change of the system time does not distort
// the result. An exception from work passes straight through and no time is returned.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A line of /proc/self/status in kilobytes.
int64_t StatusKilobytes(const char* key) {
  // The key must carry its colon, because the number is read from just behind it. For "VmRSS:" the
  // rest of the line is blanks, a number and " kB"; atoll skips the blanks and stops at the unit,
  // so 5120 kB gives 5120. A file that cannot be opened or a key that is not found gives 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return 0;
}

// The peak so far becomes the present size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string NameOf(int32_t i) { return "file-" + std::to_string((i * 7919) % 1'000'003) + ".dat"; }

void EngineCreate(storage::TDataDirectory* database, const std::string& table = "Rows") {
  bench::CreateRowsTable(database, table);
}

// Appends rows numbered 0 to rows - 1 and commits them together. The table must be empty at the
// start, since the closing check compares its whole record count with rows; a second call on the
// same table would throw. Opening the cursor and the commit are part of what a caller times.
void EngineTransaction(storage::TDataDirectory* database, int32_t rows, const std::string& table = "Rows",
                       bool exclusive = true) {
  TDataCursor c(database);
  c.StoreTableName(table);
  c.StoreExclusive(exclusive);
  c.OpenCursor();
  storage::StartTransactionOp(*database, false);
  // One buffer serves all rows, sized from RecordSize once the cursor is open. InitRecordDefaults
  // therefore runs at the start of each pass, before the fields are written.
  std::vector<uint8_t> record(c.RecordSize);
  uint8_t value[storage::kValueBufferSize] = {};
  for (int32_t i = 0; i < rows; ++i) {
    c.InitRecordDefaults(record.data());
    std::memset(value, 0, sizeof value);
    platform::PutI32(value, i);
    c.WriteTableFieldValue(1, record.data(), false, value);
    // The name is copied without a terminating NUL, so the buffer is cleared first: zero bytes
    // then follow the name instead of remains of an earlier value.
    std::memset(value, 0, sizeof value);
    const std::string name = NameOf(i);
    std::memcpy(value, name.data(), name.size());
    c.WriteTableFieldValue(2, record.data(), false, value);
    std::memset(value, 0, sizeof value);
    // Field 3 cycles through 0 to 976: row 976 gets 976, row 977 gets 0 and row 1000 gets 23.
    // SqliteTransaction binds the same value.
    platform::PutI32(value, i % 977);
    c.WriteTableFieldValue(3, record.data(), false, value);
    c.AppendRecord(record.data(), false);
  }
  storage::CommitTransactionOp(*database, true, false, false);
  if (c.TableRecordCount() != rows) throw std::runtime_error("rows lost");
}

// Writes the same three values per row as EngineTransaction. The folder must end in "/", as the
// file name is simply appended to it. Opening, creating the table and index, and closing all fall
// inside the time the caller measures.
void SqliteTransaction(const std::string& folder, int32_t rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open((folder + "peer.sqlite").c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  sqlite3_exec(db, "CREATE TABLE Rows (Code INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER)", nullptr, nullptr,
               nullptr);
  // The index exists before the first row, so its upkeep is paid on every insert and not in one
  // build at the end.
  sqlite3_exec(db, "CREATE INDEX Rows_ByName ON Rows (Name)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Rows VALUES (?, ?, ?)", -1, &insert, nullptr);
  // Without an explicit BEGIN SQLite would commit each insert on its own, and the comparison would
  // no longer be one transaction against one.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < rows; ++i) {
    const std::string name = NameOf(i);
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text. The string dies at the end of
    // the pass, while the binding stays until the next one replaces it.
    sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, i % 977);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // The statement has to be finalized first: sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// All the work runs between PauseTiming and ResumeTiming, so the benchmark's own time column does
// not describe it. The results are the counters, filled from Seconds and from the process's memory
// figures.
void BM_TransactionOfManyRows(benchmark::State& state) {
  const int32_t rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    // mkdtemp writes the generated name over the X characters, which is why it gets a writable
    // string. The slash is added because later paths are built by plain joining.
    std::string pattern = platform::OsGetTempDir() + "txnbench-XXXXXX";
    const std::string folder = std::string(::mkdtemp(pattern.data())) + "/";
    double engineSeconds = 0;
    int64_t peakRise = 0;
    {
      storage::TDataSession session(false);
      session.StorePrivateDir(folder);
      storage::TDataDirectory* database = session.OpenDataDirectory("Bench", folder, false);
      EngineCreate(database);
      ResetPeak();
      // The table is created before the peak is reset, so its creation does not count. The
      // resident size read here is the base line for the rise.
      const int64_t before = StatusKilobytes("VmRSS:");
      engineSeconds = Seconds([&] { EngineTransaction(database, rows); });
      // VmHWM is the highest resident size since the reset. It is read before SQLite runs, so only
      // the engine's transaction can raise it: 51,200 kB before and a peak of 102,400 kB are
      // reported as 50 MB.
      peakRise = StatusKilobytes("VmHWM:") - before;
      session.CloseDataDirectory(database, false);
    }
    const double sqliteSeconds = Seconds([&] { SqliteTransaction(folder, rows); });
    // With an error_code remove_all reports a failure there instead of throwing, so leftovers in
    // the temporary folder do not end the run. The session is already gone, its block having
    // closed above.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.counters["rows"] = rows;
    state.counters["engine_s"] = engineSeconds;
    state.counters["engine_per_s"] = rows / engineSeconds;
    state.counters["peak_rise_MB"] = static_cast<double>(peakRise) / 1024.0;
    state.counters["sqlite_per_s"] = rows / sqliteSeconds;
    // Above 1 the engine was faster: 6 s for SQLite against 4 s for the engine gives 1.5.
    state.counters["ratio"] = sqliteSeconds / engineSeconds;
    state.ResumeTiming();
  }
}

// The count is fixed at one because the timer is paused during the work; left to itself the
// library would see almost no time pass and keep raising the iterations.
BENCHMARK(BM_TransactionOfManyRows)->Iterations(1)->Unit(benchmark::kSecond);

// The engine's verify of a closed table: true when it finds nothing.
bool VerifiesClean(storage::TDataDirectory* database, const std::string& table) {
  // OpenCursor is not called here; only the name and the exclusive flag are set. The cursors that
  // filled the table were local to EngineTransaction and are gone by now.
  TDataCursor c(database);
  c.StoreTableName(table);
  c.StoreExclusive(true);
  return c.RepairTable(true, false, true, true, false);
}

// Processor time of the whole process, over all its threads; time spent waiting for the disk is
// not in it. Only the difference of two readings is of use.
double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One transaction of appends into a table opened shared, beside the same
// appends into a table opened exclusively: ratio = exclusive time / shared
// time (1 when holding the transaction lock costs nothing more). A fifth
// of TALLORY_TXN_ROWS rows.
void BM_SharedAppendInTransaction(benchmark::State& state) {
  // At least one row is kept, since 3 / 5 would be 0 rows and the ratio would compare two empty
  // transactions. The default gives 200,000.
  const int32_t rows = std::max(1, Rows() / 5);
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = platform::OsGetTempDir() + "txnbench-XXXXXX";
    const std::string folder = std::string(::mkdtemp(pattern.data())) + "/";
    double exclusiveSeconds = 0, sharedSeconds = 0, exclusiveCpu = 0, sharedCpu = 0;
    {
      storage::TDataSession session(false);
      session.StorePrivateDir(folder);
      storage::TDataDirectory* database = session.OpenDataDirectory("Bench", folder, false);
      // Each side gets its own table, because EngineTransaction accepts only one that starts
      // empty. The warm-up below has its own for the same reason.
      EngineCreate(database, "Alone");
      EngineCreate(database, "Shared");
      // Neither side pays for the first touch of the allocator and caches.
      EngineCreate(database, "Warm");
      // The warm-up takes a tenth of the rows, 20,000 by default, and again at least one.
      EngineTransaction(database, std::max(1, rows / 10), "Warm", true);
      double cpu = ProcessorSeconds();
      exclusiveSeconds = Seconds([&] { EngineTransaction(database, rows, "Alone", true); });
      exclusiveCpu = ProcessorSeconds() - cpu;
      // Read afresh, so that the exclusive side's processor time is not charged to the shared
      // side.
      cpu = ProcessorSeconds();
      sharedSeconds = Seconds([&] { EngineTransaction(database, rows, "Shared", false); });
      sharedCpu = ProcessorSeconds() - cpu;
      // The check comes after both measurements and adds to neither. SkipWithError only marks the
      // run as failed; execution goes on, so the directory is still closed and the folder removed.
      if (!VerifiesClean(database, "Alone") || !VerifiesClean(database, "Shared"))
        state.SkipWithError("the engine's verify found a fault");
      session.CloseDataDirectory(database, false);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.counters["rows"] = rows;
    state.counters["exclusive_s"] = exclusiveSeconds;
    state.counters["shared_s"] = sharedSeconds;
    // 2 s exclusive against 2.5 s shared gives 0.8, so a lower value means that sharing costs
    // more. If cpu_ratio stays near 1 while this one drops, the extra time went into waiting.
    state.counters["ratio"] = exclusiveSeconds / sharedSeconds;
    state.counters["cpu_ratio"] = exclusiveCpu / sharedCpu;
    state.ResumeTiming();
  }
}

// Each repetition runs the function again with a fresh folder and tables, and the library adds the
// mean, median and deviation, which show how far the ratio varies between runs.
BENCHMARK(BM_SharedAppendInTransaction)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace
