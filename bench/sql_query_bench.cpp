// SQL over 1,000,000 catalog-shaped rows: a LIKE scan, a GROUP BY with
// COUNT and SUM, and the report join of a result table with the catalog
// ordered without case. Each statement runs through the engine and through
// SQLite on the same rows in the same run; compare the two times side by
// side, never with another machine's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "platform/bcd.h"
#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace {

using bench::Field;

constexpr int32_t kRows = 1'000'000;
constexpr int32_t kResultEvery = 100;  // the report's result table holds every 100th tag
const char* const kExtensions[] = {".MP3", ".TXT", ".JPG", ".DOC", ".ZIP"};

struct TRowValues {
  std::string FileName, VolumeLabel, FolderName;
  int64_t FileSize;
  int32_t Date, Time, Attribute;
};

// Values depend on i alone, so both fixtures can call this separately and load identical rows
// without sharing them. The remainders set how many rows the statements select: i % 5 gives every
// fifth row .MP3, 200,000 in all, and i % 200 spreads the rows over 200 volumes of 5,000 each. Row
// 300,000, for example, gets VOL0, \DIR0 and size 11,100,000 % 10,000,000 = 1,100,000. Time steps
// by 1000 per row and starts again from 0 after 86,400 rows.
TRowValues RowOf(int32_t i) {
  return {"F" + std::to_string((i * 7919) % kRows) + kExtensions[i % 5], "VOL" + std::to_string(i % 200),
          "\\DIR" + std::to_string(i % 5000), static_cast<int64_t>(i) * 37 % 10'000'000,
          platform::DayNumberOfDate(2000, 1, 1) + i % 7000, (i % 86400) * 1000, i % 64};
}

// The engine's catalog and result tables in a folder of their own.
class TEngineFixture {
 public:
  TEngineFixture() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern = platform::OsGetTempDir() + "sqlbench-XXXXXX";
    // The closing slash matters: TSqliteFixture appends its file name directly to Folder.
    Folder = std::string(::mkdtemp(pattern.data())) + "/";
    Session.StorePrivateDir(Folder);
    Database = Session.OpenDataDirectory("Bench", Folder, false);
    CreateCatalog();
    CreateResults();
  }
  ~TEngineFixture() {
    // The directory is closed before the folder is deleted, because Session, being a member, is
    // destroyed only after this body has run.
    Session.CloseDataDirectory(Database, false);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  // Prepares and executes; answers the result's row count.
  int32_t Run(const std::string& sql) {
    // The statement lives until the return, so the count is read while the cursor it handed out is
    // still valid. The time measured covers preparing and executing; the result rows are counted,
    // not walked.
    query::TQueryStatement statement(Database);
    statement.PrepareStatement(sql);
    storage::TDataCursor* cursor = nullptr;
    statement.ExecuteStatement(cursor, {}, false);
    // A cursor left null counts as 0 rows.
    return cursor != nullptr ? cursor->VisibleRecordCount() : 0;
  }

  std::string Folder;
  storage::TDataSession Session{false};
  storage::TDataDirectory* Database = nullptr;

 private:
  void CreateCatalog() {
    std::vector<storage::TFieldDescriptor> fields = {
        Field(1, "FileName", storage::kFieldString, 40),     Field(2, "VolumeLabel", storage::kFieldString, 11),
        Field(3, "FolderName", storage::kFieldString, 60),   Field(4, "ArchiveID", storage::kFieldString, 30),
        Field(5, "FileSize", storage::kFieldBcd),            Field(6, "DateModified", storage::kFieldDate),
        Field(7, "TimeModified", storage::kFieldTime),       Field(8, "Attribute", storage::kFieldInteger),
        Field(9, "CategoryCode", storage::kFieldString, 6),
        Field(10, "Comment", storage::kFieldBlob, 0, storage::kSubtypeMemo),
        Field(11, "Tag", storage::kFieldInteger, 0, storage::kSubtypeAutoInc)};
    // Descriptors are placed by slot, not packed: the vector spans all the slots, and those not
    // filled in below stay at their defaults.
    std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
    indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
    indexes[0].Unique = true;
    indexes[0].CaseInsensitive = true;
    indexes[0].FieldCount = 4;
    // Field numbers start at 1, so slot 0 covers fields 1 to 4: FileName, VolumeLabel, FolderName
    // and ArchiveID. The SQLite side declares the same four-column key.
    for (uint16_t i = 0; i < 4; ++i) indexes[0].FieldNumbers[i] = static_cast<uint16_t>(i + 1);
    indexes[1].Name = "ByVolumeLabel";
    indexes[1].FieldCount = 1;
    indexes[1].FieldNumbers[0] = 2;
    // Tag is the column the report join matches with FTag. SQLite needs no counterpart, since an
    // INTEGER PRIMARY KEY is its row id.
    indexes[2].Name = "ByTag";
    indexes[2].FieldCount = 1;
    indexes[2].FieldNumbers[0] = 11;
    storage::TCharSet none{};
    {
      // This cursor only creates the table. Its block ends before the loading cursor below asks
      // for exclusive use of the same table.
      storage::TDataCursor cursor(Database);
      cursor.StoreTableName("CAT_CAT");
      cursor.StoreExclusive(true);
      cursor.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields, 2, indexes,
                         false, nullptr, none, none, true);
    }
    storage::TDataCursor cursor(Database);
    cursor.StoreTableName("CAT_CAT");
    cursor.StoreExclusive(true);
    cursor.OpenCursor();
    // One record buffer serves all rows, so InitRecordDefaults must run before the fields are
    // written, or values of the previous row would remain.
    std::vector<uint8_t> record(cursor.RecordSize);
    uint8_t value[storage::kValueBufferSize];
    // Clearing the buffer first keeps the tail of a longer earlier string out of a shorter one.
    // The length isn't checked here, so s must fit the value buffer; the longest folder, \DIR4999,
    // takes 8 bytes.
    auto text = [&](uint16_t n, const std::string& s) {
      std::memset(value, 0, sizeof value);
      std::memcpy(value, s.data(), s.size());
      cursor.WriteTableFieldValue(n, record.data(), false, value);
    };
    // Date, time and plain integer fields all go through here as a 32-bit value.
    auto integer = [&](uint16_t n, int32_t v) {
      std::memset(value, 0, sizeof value);
      platform::PutI32(value, v);
      cursor.WriteTableFieldValue(n, record.data(), false, value);
    };
    for (int32_t i = 0; i < kRows; ++i) {
      const TRowValues row = RowOf(i);
      cursor.InitRecordDefaults(record.data());
      text(1, row.FileName);
      text(2, row.VolumeLabel);
      text(3, row.FolderName);
      platform::TBcd bcd;
      // Currency counts in ten-thousandths, hence the factor: row 1 has size 37 and passes
      // 370,000. The largest sizes come near 100,000,000,000 after scaling, so the product needs
      // the 64 bits of FileSize.
      storage::CurrencyToBcd(0, bcd, row.FileSize * 10'000);
      std::memset(value, 0, sizeof value);
      bcd.EncodeTo(value);
      cursor.WriteTableFieldValue(5, record.data(), false, value);
      integer(6, row.Date);
      integer(7, row.Time);
      integer(8, row.Attribute);
      // Tag is an auto-increment field and is left unset; ArchiveID, CategoryCode and Comment also
      // keep their defaults.
      cursor.AppendRecord(record.data(), false);
    }
  }

  // Stores tags 1, 101, 201 up to 999,901, which is 10,000 rows or one in a hundred of the
  // catalog. The SQLite side inserts the same tags, so a change to the step must go through
  // kResultEvery to reach both.
  void CreateResults() {
    std::vector<storage::TFieldDescriptor> fields = {Field(1, "FTag", storage::kFieldInteger),
                                                     Field(2, "FromArc", storage::kFieldString, 1)};
    std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
    indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
    storage::TCharSet none{};
    {
      storage::TDataCursor cursor(Database);
      cursor.StoreTableName("Results_1");
      cursor.StoreExclusive(true);
      cursor.CreateTable(0, 0, 1, 0, false, "", "", 512, 2, fields, 0, indexes, true, nullptr, none, none, true);
    }
    storage::TDataCursor cursor(Database);
    cursor.StoreTableName("Results_1");
    cursor.StoreExclusive(true);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize);
    uint8_t value[storage::kValueBufferSize] = {};
    for (int32_t tag = 1; tag <= kRows; tag += kResultEvery) {
      cursor.InitRecordDefaults(record.data());
      platform::PutI32(value, tag);
      cursor.WriteTableFieldValue(1, record.data(), false, value);
      // Wipes the tag bytes just written, so the one-character field receives 'N' followed by
      // zeros.
      std::memset(value, 0, sizeof value);
      value[0] = 'N';
      cursor.WriteTableFieldValue(2, record.data(), false, value);
      cursor.AppendRecord(record.data(), false);
    }
  }
};

// The same rows in an SQLite database file in the same folder.
class TSqliteFixture {
 public:
  // Takes the engine's folder, which must already exist and end in a slash.
  explicit TSqliteFixture(const std::string& folder) {
    if (sqlite3_open((folder + "bench.sqlite").c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    // Turns off the rollback journal and the waits for the disk, which speeds up loading. The file
    // would not survive a crash intact, but it is rebuilt on every run.
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    Exec("CREATE TABLE CAT_CAT (FileName TEXT, VolumeLabel TEXT, FolderName TEXT, ArchiveID TEXT, FileSize INTEGER,"
         " DateModified INTEGER, TimeModified INTEGER, Attribute INTEGER, CategoryCode TEXT, Comment TEXT,"
         " Tag INTEGER PRIMARY KEY AUTOINCREMENT)");
    Exec("CREATE TABLE Results_1 (FTag INTEGER, FromArc TEXT)");
    // A single transaction spans both tables' inserts; otherwise each insert would commit by
    // itself.
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db,
                       "INSERT INTO CAT_CAT (FileName, VolumeLabel, FolderName, FileSize, DateModified, TimeModified,"
                       " Attribute) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (int32_t i = 0; i < kRows; ++i) {
      const TRowValues row = RowOf(i);
      sqlite3_bind_text(insert, 1, row.FileName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, row.VolumeLabel.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.FolderName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, row.FileSize);
      sqlite3_bind_int(insert, 5, row.Date);
      sqlite3_bind_int(insert, 6, row.Time);
      sqlite3_bind_int(insert, 7, row.Attribute);
      sqlite3_step(insert);
      // The statement must be reset before it can be bound and stepped again for the next row.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (int32_t tag = 1; tag <= kRows; tag += kResultEvery)
      Exec("INSERT INTO Results_1 VALUES (" + std::to_string(tag) + ", 'N')");
    Exec("COMMIT");
    // Built after the load, so the keys are sorted in one go instead of being inserted row by row.
    // ArchiveID is NULL throughout and SQLite treats NULLs as distinct, so this index rejects no
    // row.
    Exec("CREATE UNIQUE INDEX Primary_ ON CAT_CAT (FileName COLLATE NOCASE, VolumeLabel COLLATE NOCASE,"
         " FolderName COLLATE NOCASE, ArchiveID COLLATE NOCASE)");
    Exec("CREATE INDEX ByVolumeLabel ON CAT_CAT (VolumeLabel)");
  }
  ~TSqliteFixture() { sqlite3_close(Db); }

  // Steps every row and reads every column, as a canned result copies them.
  int32_t Run(const std::string& sql) {
    // Unlike the engine's Run, this one has to walk the rows, because SQLite computes them as it
    // is stepped. DoNotOptimize keeps the column reads from being dropped as unused.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Db));
    int32_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
      ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied before being freed and thrown.
      std::string message = error != nullptr ? error : "sqlite";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  sqlite3* Db = nullptr;
};

// Built on the first call and shared by all later ones, so the million rows are loaded once per
// process.
TEngineFixture& Engine() {
  static TEngineFixture fixture;
  return fixture;
}

TSqliteFixture& Sqlite() {
  // Calling Engine() here makes the engine fixture finish construction first and therefore be
  // destroyed last. The database is thus closed before the engine's destructor removes the folder
  // holding it.
  static TSqliteFixture fixture(Engine().Folder);
  return fixture;
}

// One question in two dialects: the engine's join writes the text "N" in double quotes and sorts
// with a bare NOCASE, where SQLite takes 'N' and COLLATE NOCASE.
struct TStatement {
  const char* Engine;
  const char* Sqlite;
};

// The position is the benchmark argument. On SQLite the rows are 200,000 for the scan, 200 for the
// grouping and 10,000 for the join; the engine's counters should agree.
const TStatement kStatements[] = {
    {"SELECT FileName, VolumeLabel, FolderName FROM CAT_CAT WHERE FileName LIKE '%.MP3'",
     "SELECT FileName, VolumeLabel, FolderName FROM CAT_CAT WHERE FileName LIKE '%.MP3'"},
    {"SELECT VolumeLabel, COUNT(*), SUM(FileSize) FROM CAT_CAT GROUP BY VolumeLabel",
     "SELECT VolumeLabel, COUNT(*), SUM(FileSize) FROM CAT_CAT GROUP BY VolumeLabel"},
    {"SELECT * FROM \"Results_1\", \"CAT_CAT\" WHERE (FTag = Tag) AND (FromArc = \"N\") ORDER BY FileName NOCASE",
     "SELECT * FROM Results_1, CAT_CAT WHERE (FTag = Tag) AND (FromArc = 'N') ORDER BY FileName COLLATE NOCASE"},
};

void BM_Engine(benchmark::State& state) {
  const TStatement& statement = kStatements[state.range(0)];
  // Fetched before the timed loop, so building the tables is not counted in the first statement's
  // time.
  TEngineFixture& fixture = Engine();
  int32_t rows = 0;
  for (auto _ : state) rows = fixture.Run(statement.Engine);
  // The two sides are not compared in code; the rows counter lets a reader check that they
  // answered alike.
  state.counters["rows"] = rows;
  state.SetLabel(statement.Engine);
}

void BM_Sqlite(benchmark::State& state) {
  const TStatement& statement = kStatements[state.range(0)];
  TSqliteFixture& fixture = Sqlite();
  int32_t rows = 0;
  for (auto _ : state) rows = fixture.Run(statement.Sqlite);
  state.counters["rows"] = rows;
  state.SetLabel(statement.Sqlite);
}

// The range 0 to 2 must match the indexes of kStatements: an added statement is not run until both
// ranges grow. Each statement runs once per side.
BENCHMARK(BM_Engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
