// The table engine beside SQLite, through the table cursor: the same work on
// the same rows in the same run. Each case reports the engine's rate, SQLite's
// rate and their ratio (engine / SQLite; above 1 the engine is faster), as
// medians of three runs, with the ratio of processor times beside
// (cpu_ratio). The engine runs at the program's settings (the buffer
// settings and cache sizes its session sets); SQLite runs at its default
// settings, each piece of work in one transaction; TALLORY_PEER_EQUAL_CACHE=1
// gives it the engine's cache budget instead. TALLORY_PEER_ROWS sets the row
// count (1,000,000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "platform/bcd.h"
#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace {

using bench::Field;

using storage::TDataCursor;
using storage::TFieldDescriptor;
using storage::TIndexDescriptor;

// The environment is read once, on the first call, so filling, timed work and loop bounds use one
// count for the whole run. Text that atoi reads as zero or less, such as "abc" or "-5", falls back
// to 1,000,000.
int32_t Rows() {
  static const int32_t rows = [] {
    const char* text = ::getenv("TALLORY_PEER_ROWS");
    return text != nullptr && ::atoi(text) > 0 ? ::atoi(text) : 1'000'000;
  }();
  return rows;
}

// Looks at the first character alone: "1" and "10" turn the equal cache on, while an unset, empty
// or "0" value leaves SQLite at its default.
bool EqualCache() {
  const char* text = ::getenv("TALLORY_PEER_EQUAL_CACHE");
  return text != nullptr && text[0] == '1';
}

// Processor time of the whole process, all threads together. Its zero point has no use here, so
// callers subtract two readings.
double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall seconds of the work; `processor` gets its processor seconds, the
// steadier figure on a loaded machine.
double Seconds(const std::function<void()>& work, double& processor) {
  const double processorStart = ProcessorSeconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  processor = ProcessorSeconds() - processorStart;
  return wall;
}

// ---- the rows ------------------------------------------------------------

const char* const kExtensions[] = {".mp3", ".txt", ".jpg", ".doc", ".zip"};
// RowOf and CatalogRowOf pick from these arrays with % 7 and % 5, so a change in either array's
// length must be made in those expressions too. The stems also decide what the filters let
// through: "report" and "repair" match 'rep%', and five of the seven sort after 'r'.
const char* const kStems[] = {"report", "photo", "song", "readme", "setup", "repair", "letter"};

// The simple table: Code, Name string(40), Amount, Born.
struct TRow {
  int32_t Code;
  std::string Name;
  int32_t Amount;
  // A day number on the scale of platform::DayNumberOfDate, which is why both sides can store it
  // as an integer.
  int32_t Born;
};

// Builds row i from its number alone, so both engines get identical rows and a look-up can make a
// stored name again without keeping it. The multiplication wraps at 32 bits and scatters
// neighbouring numbers. For i = 1, mixed is 2,654,435,761: % 7 gives 5 ("repair"), % 1,000,003
// gives 427,799 and the extension index is 4, so Name is "repair427799.zip", Amount is 2,235 and
// Born is 55 days after 1 January 1990. Names may repeat between rows.
TRow RowOf(int32_t i) {
  const uint32_t mixed = static_cast<uint32_t>(i) * 2'654'435'761u;
  return {i, std::string(kStems[mixed % 7]) + std::to_string(mixed % 1'000'003) + kExtensions[(mixed >> 8) % 5],
          static_cast<int32_t>((mixed >> 4) % 100'000), platform::DayNumberOfDate(1990, 1, 1) + (mixed >> 12) % 12'000};
}

// The catalog table's rows.
struct TCatalogRow {
  std::string FileName, VolumeLabel, FolderName;
  int64_t FileSize;
  int32_t Date, Time, Attribute;
};

// The volume changes every 5,000 rows and the folder every 50: row 35,000 is in "VOL7" and
// "\DIR700". Folder numbers do not come back, so two rows with the same folder lie within one
// block of 50, and there the file name has to tell them apart for the unique primary index. Time
// is a second of the day times 1,000, at most 86,399,000.
TCatalogRow CatalogRowOf(int32_t i) {
  const uint32_t mixed = static_cast<uint32_t>(i) * 2'654'435'761u;
  return {std::string(kStems[mixed % 7]) + std::to_string(mixed % 1'000'003) + kExtensions[(mixed >> 8) % 5],
          "VOL" + std::to_string(i / 5'000), "\\DIR" + std::to_string(i / 50), static_cast<int64_t>(mixed % 10'000'000),
          platform::DayNumberOfDate(2000, 1, 1) + i % 7000, (i % 86400) * 1000, i % 64};
}

// ---- the engine side -----------------------------------------------------

class TEngine {
 public:
  // Makes a private folder for one case; mkdtemp replaces the X's in pattern in place. The buffer
  // and cache settings are assigned before the data directory is opened, and CacheKilobytes later
  // reads two of them to work out SQLite's equal budget.
  TEngine() {
    std::string pattern = platform::OsGetTempDir() + "peerbench-XXXXXX";
    Folder = std::string(::mkdtemp(pattern.data())) + "/";
    // As the program's session sets them.
    Session.DataBufferSize = 16384;
    Session.MaxDataRecords = 8192;
    Session.IndexBufferSize = 16384;
    Session.BlobBufferSize = 32768;
    Session.MaxBlobBlocks = 8192;
    Session.RecordCacheBytes = 2 << 20;
    Session.IndexCacheBytes = 4 << 20;
    Session.BlobCacheBytes = 1 << 20;
    Session.StorePrivateDir(Folder);
    Database = Session.OpenDataDirectory("Bench", Folder, false);
  }
  // The directory is closed before its files are removed. The error_code form of remove_all keeps
  // a failed removal from throwing out of the destructor.
  ~TEngine() {
    Session.CloseDataDirectory(Database, false);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  // The simple table, with a secondary index on Name when asked.
  void CreateRows(const std::string& name, bool nameIndex) {
    std::vector<TFieldDescriptor> fields = {Field(1, "Code", storage::kFieldInteger),
                                            Field(2, "Name", storage::kFieldString, 40),
                                            Field(3, "Amount", storage::kFieldInteger),
                                            Field(4, "Born", storage::kFieldDate)};
    std::vector<TIndexDescriptor> indexes(storage::kIndexSlotCount);
    indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
    if (nameIndex) {
      indexes[1].Name = "ByName";
      indexes[1].FieldCount = 1;
      indexes[1].FieldNumbers[0] = 2;
    }
    // The count covers the secondary index only. Slot 0, the primary, is left as
    // default-constructed, and the final true asks Create for an internal primary instead.
    Create(name, fields, nameIndex ? 1 : 0, indexes, true);
  }

  // The catalog has a unique, case-insensitive primary index over its first four fields and two
  // secondary indexes. TSqlite::CreateCatalog mirrors the columns and the primary's rules, so the
  // two definitions must change together.
  void CreateCatalog(const std::string& name) {
    std::vector<TFieldDescriptor> fields = {
        Field(1, "FileName", storage::kFieldString, 40),   Field(2, "VolumeLabel", storage::kFieldString, 11),
        Field(3, "FolderName", storage::kFieldString, 60), Field(4, "ArchiveID", storage::kFieldString, 30),
        Field(5, "FileSize", storage::kFieldBcd),          Field(6, "DateModified", storage::kFieldDate),
        Field(7, "TimeModified", storage::kFieldTime),     Field(8, "Attribute", storage::kFieldInteger),
        Field(9, "CategoryCode", storage::kFieldString, 6),
        Field(10, "Comment", storage::kFieldBlob, 0, storage::kSubtypeMemo),
        Field(11, "Tag", storage::kFieldInteger, 0, storage::kSubtypeAutoInc)};
    std::vector<TIndexDescriptor> indexes(storage::kIndexSlotCount);
    indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
    indexes[0].Unique = true;
    indexes[0].CaseInsensitive = true;
    indexes[0].FieldCount = 4;
    // Field numbers start at 1, so key parts 0 to 3 name fields 1 to 4.
    for (uint16_t i = 0; i < 4; ++i) indexes[0].FieldNumbers[i] = static_cast<uint16_t>(i + 1);
    indexes[1].Name = "ByVolumeLabel";
    indexes[1].FieldCount = 1;
    indexes[1].FieldNumbers[0] = 2;
    indexes[2].Name = "ByTag";
    indexes[2].FieldCount = 1;
    indexes[2].FieldNumbers[0] = 11;
    // Passes 2 although three descriptors are filled in, because the primary in slot 0 is not
    // counted.
    Create(name, fields, 2, indexes, false);
  }

  // The table name and sharing mode are set before OpenCursor, which uses them. The caller owns
  // the cursor; where a timed function holds it, its destruction falls inside the measured time.
  std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->StoreTableName(name);
    cursor->StoreExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  // Clears the whole buffer first, so a short text is followed by zeros and not by the tail of the
  // previous value. The text must fit in kValueBufferSize bytes.
  void Text(TDataCursor& c, uint8_t* record, uint16_t field, const std::string& s) {
    std::memset(Value, 0, sizeof Value);
    std::memcpy(Value, s.data(), s.size());
    c.WriteTableFieldValue(field, record, false, Value);
  }
  // Also writes the date and time fields, whose values the row makers supply as 32-bit numbers.
  void Integer(TDataCursor& c, uint8_t* record, uint16_t field, int32_t v) {
    std::memset(Value, 0, sizeof Value);
    platform::PutI32(Value, v);
    c.WriteTableFieldValue(field, record, false, Value);
  }
  void FillRow(TDataCursor& c, uint8_t* record, const TRow& row) {
    c.InitRecordDefaults(record);
    Integer(c, record, 1, row.Code);
    Text(c, record, 2, row.Name);
    Integer(c, record, 3, row.Amount);
    Integer(c, record, 4, row.Born);
  }
  void FillCatalogRow(TDataCursor& c, uint8_t* record, const TCatalogRow& row) {
    c.InitRecordDefaults(record);
    Text(c, record, 1, row.FileName);
    Text(c, record, 2, row.VolumeLabel);
    Text(c, record, 3, row.FolderName);
    platform::TBcd bcd;
    // The currency argument is the size times 10,000, so 2,500 bytes goes in as 25,000,000. The
    // largest size, 9,999,999, gives 99,999,990,000, which is why FileSize is 64 bits wide.
    storage::CurrencyToBcd(0, bcd, row.FileSize * 10'000);
    std::memset(Value, 0, sizeof Value);
    bcd.EncodeTo(Value);
    c.WriteTableFieldValue(5, record, false, Value);
    Integer(c, record, 6, row.Date);
    Integer(c, record, 7, row.Time);
    Integer(c, record, 8, row.Attribute);
  }

  void AppendRows(TDataCursor& c, int32_t count) {
    std::vector<uint8_t> record(c.RecordSize);
    for (int32_t i = 0; i < count; ++i) {
      FillRow(c, record.data(), RowOf(i));
      c.AppendRecord(record.data(), false);
    }
  }

  // Sets each row's Amount to its position; the number of rows edited.
  int32_t EditAmounts(TDataCursor& c) {
    std::vector<uint8_t> record(c.RecordSize);
    int32_t edited = 0;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
      c.GetCurrentRecord(record.data(), true);
      // The first row gets 0, the second 1, and so on, as in the SQLite edit. CreateRows puts no
      // index on Amount, so the new value does not move the row within the order being walked.
      Integer(c, record.data(), 3, edited);
      c.ModifyRecord(record.data(), true, false);
      ++edited;
    }
    return edited;
  }

  // The cache the engine gives a table with `indexes` indexes.
  int32_t CacheKilobytes(int32_t indexes) const {
    // One record cache plus one index cache per index, in KiB: 2,048 with no index, 6,144 with one
    // and 14,336 with the catalog's three. The blob cache is not counted.
    return static_cast<int32_t>((Session.RecordCacheBytes + Session.IndexCacheBytes * indexes) / 1024);
  }

  std::string Folder;
  storage::TDataSession Session{false};
  // Comes from Session and is given back to it in the destructor, so it is not deleted here.
  storage::TDataDirectory* Database = nullptr;
  // Scratch space shared by Text, Integer and FillCatalogRow. Each write overwrites it, so a value
  // has to reach the record before the next one is prepared.
  uint8_t Value[storage::kValueBufferSize] = {};

 private:
  // The exclusive cursor here only creates the table and is gone on return, which lets the cases
  // open the table again in the mode they want to measure.
  void Create(const std::string& name, std::vector<TFieldDescriptor>& fields, uint8_t indexCount,
              std::vector<TIndexDescriptor>& indexes, bool internalPrimary) {
    storage::TCharSet none{};
    TDataCursor cursor(Database);
    cursor.StoreTableName(name);
    cursor.StoreExclusive(true);
    cursor.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields, indexCount,
                       indexes, internalPrimary, nullptr, none, none, true);
  }
};

// ---- the SQLite side -----------------------------------------------------

class TSqlite {
 public:
  TSqlite(const std::string& folder, int32_t cacheKilobytes) {
    if (sqlite3_open((folder + "peer.sqlite").c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    if (EqualCache()) Exec("PRAGMA cache_size=-" + std::to_string(cacheKilobytes));
  }
  ~TSqlite() {
    // Statements must be finalized first, since sqlite3_close refuses to close a connection that
    // still has any.
    for (auto& [text, statement] : Statements) sqlite3_finalize(statement);
    sqlite3_close(Db);
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is copied before sqlite3_free, because SQLite allocated the original and the
      // exception has to outlive it.
      std::string message = error != nullptr ? error : "sqlite";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Db));
    // The statement stays owned by this object until its destructor, so callers reset it but do
    // not finalize it. Each call compiles anew, even for text seen before, so callers prepare once
    // outside their loops.
    Statements.emplace_back(sql, statement);
    return statement;
  }
  // Steps every row and reads every column; answers the row count.
  int32_t Rows(const std::string& sql) {
    sqlite3_stmt* statement = Prepare(sql);
    int32_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // Asking for text makes SQLite fetch every column and convert the integers, so the rows are
      // truly read and not merely stepped over.
      for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
      ++rows;
    }
    sqlite3_reset(statement);
    return rows;
  }
  // For statements that return no rows. The reset makes the statement ready for new bindings and
  // another run.
  void Step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(statement);
  }

  void CreateRows(const std::string& name, bool nameIndex) {
    Exec("CREATE TABLE " + name + " (Code INTEGER, Name TEXT, Amount INTEGER, Born INTEGER)");
    if (nameIndex) Exec("CREATE INDEX " + name + "_ByName ON " + name + " (Name)");
  }
  void AppendRows(const std::string& name, int32_t count) {
    sqlite3_stmt* insert = Prepare("INSERT INTO " + name + " VALUES (?, ?, ?, ?)");
    // Without an explicit transaction SQLite would commit every insert by itself, and the figure
    // would show the cost of commits instead of inserts.
    Exec("BEGIN");
    for (int32_t i = 0; i < count; ++i) {
      const TRow row = RowOf(i);
      sqlite3_bind_int(insert, 1, row.Code);
      // SQLITE_STATIC makes SQLite use the string without copying it, so row has to stay alive
      // until Step returns. The next pass binds a new string before stepping again.
      sqlite3_bind_text(insert, 2, row.Name.c_str(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, row.Amount);
      sqlite3_bind_int(insert, 4, row.Born);
      Step(insert);
    }
    Exec("COMMIT");
  }
  // The same edit as the engine's, on the first `count` rows in one transaction.
  int32_t EditAmounts(int32_t count) {
    sqlite3_stmt* update = Prepare("UPDATE Rows SET Amount = ? WHERE rowid = ?");
    Exec("BEGIN");
    for (int32_t i = 0; i < count; ++i) {
      sqlite3_bind_int(update, 1, i);
      // SQLite numbers the rows of a fresh table from 1 in insertion order, so row i has rowid i +
      // 1 and gets Amount i.
      sqlite3_bind_int(update, 2, i + 1);
      Step(update);
    }
    Exec("COMMIT");
    return count;
  }
  void CreateCatalog(const std::string& name) {
    Exec("CREATE TABLE " + name +
         " (FileName TEXT, VolumeLabel TEXT, FolderName TEXT, ArchiveID TEXT, FileSize INTEGER,"
         " DateModified INTEGER, TimeModified INTEGER, Attribute INTEGER, CategoryCode TEXT, Comment TEXT,"
         " Tag INTEGER PRIMARY KEY AUTOINCREMENT)");
    // Tag is the INTEGER PRIMARY KEY, which is SQLite's own rowid, so it needs no index to match
    // the engine's ByTag.
    Exec("CREATE UNIQUE INDEX " + name + "_Primary ON " + name +
         " (FileName COLLATE NOCASE, VolumeLabel COLLATE NOCASE, FolderName COLLATE NOCASE, ArchiveID COLLATE NOCASE)");
    Exec("CREATE INDEX " + name + "_ByVolumeLabel ON " + name + " (VolumeLabel)");
  }
  void LoadCatalog(const std::string& name, int32_t count) {
    // ArchiveID is not inserted and stays NULL. SQLite treats NULLs in a unique index as distinct,
    // so the index is maintained for each row without ever rejecting one.
    sqlite3_stmt* insert = Prepare("INSERT INTO " + name +
                                   " (FileName, VolumeLabel, FolderName, FileSize, DateModified, TimeModified,"
                                   " Attribute) VALUES (?, ?, ?, ?, ?, ?, ?)");
    Exec("BEGIN");
    for (int32_t i = 0; i < count; ++i) {
      const TCatalogRow row = CatalogRowOf(i);
      sqlite3_bind_text(insert, 1, row.FileName.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.VolumeLabel.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.FolderName.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, row.FileSize);
      sqlite3_bind_int(insert, 5, row.Date);
      sqlite3_bind_int(insert, 6, row.Time);
      sqlite3_bind_int(insert, 7, row.Attribute);
      Step(insert);
    }
    Exec("COMMIT");
  }

  sqlite3* Db = nullptr;

 private:
  std::vector<std::pair<std::string, sqlite3_stmt*>> Statements;
};

// ---- the cases -----------------------------------------------------------

// Runs one case on fresh tables: `prepare` is untimed, `engineWork` and
// `sqliteWork` are timed and answer the number of rows they handled.
struct TCase {
  const char* Name;
  int32_t Indexes;  // for the equal cache budget
  // May be empty; RunCase tests it before the call.
  std::function<void(TEngine&, TSqlite&)> Prepare;
  std::function<int32_t(TEngine&)> EngineWork;
  std::function<int32_t(TSqlite&)> SqliteWork;
};

// Each pass builds both databases anew, then times the engine's work and after it SQLite's. The
// timer is paused throughout, so the results are in the counters and the time the benchmark
// library prints for the case means little.
void RunCase(benchmark::State& state, const TCase& c) {
  for (auto _ : state) {
    state.PauseTiming();
    TEngine engine;
    // The database file lives in the engine's folder. Being declared second, sqlite is destroyed
    // first and closes its file before TEngine removes the folder.
    TSqlite sqlite(engine.Folder, engine.CacheKilobytes(c.Indexes));
    if (c.Prepare) c.Prepare(engine, sqlite);
    int32_t engineRows = 0, sqliteRows = 0;
    double engineProcessor = 0, sqliteProcessor = 0;
    const double engineSeconds = Seconds([&] { engineRows = c.EngineWork(engine); }, engineProcessor);
    const double sqliteSeconds = Seconds([&] { sqliteRows = c.SqliteWork(sqlite); }, sqliteProcessor);
    if (engineRows != sqliteRows)
      state.SkipWithError(("row counts differ: engine " + std::to_string(engineRows) + ", SQLite " +
                           std::to_string(sqliteRows))
                              .c_str());
    state.counters["rows"] = engineRows;
    state.counters["engine_per_s"] = engineRows / engineSeconds;
    state.counters["sqlite_per_s"] = sqliteRows / sqliteSeconds;
    // With equal row counts the quotient of the times equals the quotient of the rates: 2 s for
    // the engine and 3 s for SQLite give 1.5.
    state.counters["ratio"] = sqliteSeconds / engineSeconds;
    state.counters["cpu_ratio"] = sqliteProcessor / engineProcessor;
    state.ResumeTiming();
  }
}

// Walks the cursor in whatever order and under whatever filter the caller has set, reading fields
// 1 to 4, which are all the fields of the simple table. Any non-zero result from GetNextRecord
// ends the walk.
int32_t ReadAll(TDataCursor& c) {
  std::vector<uint8_t> record(c.RecordSize);
  uint8_t value[storage::kValueBufferSize];
  bool isNull = false;
  int32_t rows = 0;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) {
    for (uint16_t f = 1; f <= 4; ++f) c.ReadTableFieldValue(f, record.data(), isNull, value);
    benchmark::DoNotOptimize(value);
    ++rows;
  }
  return rows;
}

// Visible rows under a filter expression, each read as a scan reads it.
int32_t Filtered(TDataCursor& c, const char* text) {
  storage::TFilter* filter = c.AddExprFilter(nullptr, text, nullptr, true, nullptr, false, true, true, false, false);
  c.ActivateFilter(filter);
  const int32_t rows = ReadAll(c);
  c.DropFilter(filter);
  return rows;
}

void PrepareRows(TEngine& engine, TSqlite& sqlite, bool nameIndex) {
  engine.CreateRows("Rows", nameIndex);
  // Open while both sides are filled and destroyed on return, so the timed work can open the table
  // exclusively again.
  auto cursor = engine.Open("Rows", true);
  engine.AppendRows(*cursor, Rows());
  sqlite.CreateRows("Rows", nameIndex);
  sqlite.AppendRows("Rows", Rows());
}

void PrepareCatalog(TEngine& engine, TSqlite& sqlite) {
  engine.CreateCatalog("CAT_CAT");
  {
    auto cursor = engine.Open("CAT_CAT", true);
    std::vector<uint8_t> record(cursor->RecordSize);
    for (int32_t i = 0; i < Rows(); ++i) {
      engine.FillCatalogRow(*cursor, record.data(), CatalogRowOf(i));
      cursor->AppendRecord(record.data(), false);
    }
  }
  sqlite.CreateCatalog("CAT_CAT");
  sqlite.LoadCatalog("CAT_CAT", Rows());
}

// Lets through about a quarter of the rows: half by Amount, 8,348 of 12,000 possible days by Born
// and five of seven stems by Name. The SQLite case spells out the same conditions itself, so a
// change here has to be repeated there.
constexpr const char* kThreeConditions = "Amount > 20000 AND Amount <= 70000 AND Born >= '2000-01-01' AND Name > 'r'";

// A case's position is its benchmark argument. Both work functions of a case must answer the same
// number of rows, or RunCase reports an error.
const TCase kCases[] = {
    {"append", 0,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", false);
       s.CreateRows("Rows", false);
     },
     [](TEngine& e) {
       auto c = e.Open("Rows", true);
       e.AppendRows(*c, Rows());
       return Rows();
     },
     [](TSqlite& s) {
       s.AppendRows("Rows", Rows());
       return Rows();
     }},
    {"read back", 0, [](TEngine& e, TSqlite& s) { PrepareRows(e, s, false); },
     [](TEngine& e) { return ReadAll(*e.Open("Rows", true)); },
     [](TSqlite& s) { return s.Rows("SELECT Code, Name, Amount, Born FROM Rows"); }},
    {"secondary-index insert", 1,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", true);
       s.CreateRows("Rows", true);
     },
     [](TEngine& e) {
       auto c = e.Open("Rows", true);
       e.AppendRows(*c, Rows());
       return Rows();
     },
     [](TSqlite& s) {
       s.AppendRows("Rows", Rows());
       return Rows();
     }},
    {"point look-up", 1, [](TEngine& e, TSqlite& s) { PrepareRows(e, s, true); },
     [](TEngine& e) {
       auto c = e.Open("Rows", true);
       c->SelectIndex("ByName");
       std::vector<uint8_t> key(c->RecordSize), record(c->RecordSize);
       int32_t found = 0;
       // Every seventh row gives 142,858 look-ups at the default count. Each name comes from a
       // stored row, so every look-up should hit.
       for (int32_t i = 0; i < Rows(); i += 7) {
         c->InitRecordDefaults(key.data());
         e.Text(*c, key.data(), 2, RowOf(i).Name);
         found += c->Find(false, key.data(), 1, false, 0, record.data());
       }
       return found;
     },
     [](TSqlite& s) {
       // LIMIT 1 stops at the first match, as Find reads a single record, even where a name occurs
       // twice.
       sqlite3_stmt* select = s.Prepare("SELECT Code, Name, Amount, Born FROM Rows WHERE Name = ? LIMIT 1");
       int32_t found = 0;
       for (int32_t i = 0; i < Rows(); i += 7) {
         const std::string name = RowOf(i).Name;
         sqlite3_bind_text(select, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
         if (sqlite3_step(select) == SQLITE_ROW) {
           for (int col = 0; col < 4; ++col) benchmark::DoNotOptimize(sqlite3_column_text(select, col));
           ++found;
         }
         sqlite3_reset(select);
       }
       return found;
     }},
    {"sort", 0, [](TEngine& e, TSqlite& s) { PrepareRows(e, s, false); },
     [](TEngine& e) {
       auto c = e.Open("Rows", true);
       // The table was made without an index on Name, so both sides have to sort and neither can
       // walk a ready order. The time covers the sort and the full read after it.
       TFieldDescriptor by;
       c->FindTableFieldDesc("Name", by);
       const TFieldDescriptor fields[] = {by};
       c->SortRecords(1, fields, 0, nullptr, false, nullptr, false, nullptr, false, nullptr, false, false);
       return ReadAll(*c);
     },
     [](TSqlite& s) { return s.Rows("SELECT Code, Name, Amount, Born FROM Rows ORDER BY Name"); }},
    {"three-condition filter", 0, [](TEngine& e, TSqlite& s) { PrepareRows(e, s, false); },
     [](TEngine& e) { return Filtered(*e.Open("Rows", true), kThreeConditions); },
     [](TSqlite& s) {
       // SQLite holds Born as a plain integer, so the date is put into the query as its day
       // number.
       return s.Rows(std::string("SELECT Code, Name, Amount, Born FROM Rows WHERE Amount > 20000 AND Amount <= 70000 "
                                 "AND Born >= ") +
                     std::to_string(platform::DayNumberOfDate(2000, 1, 1)) + " AND Name > 'r'");
     }},
    {"LIKE '%.mp3'", 0, [](TEngine& e, TSqlite& s) { PrepareRows(e, s, false); },
     [](TEngine& e) { return Filtered(*e.Open("Rows", true), "Name LIKE '%.mp3'"); },
     [](TSqlite& s) { return s.Rows("SELECT Code, Name, Amount, Born FROM Rows WHERE Name LIKE '%.mp3'"); }},
    {"LIKE 'rep%' indexed", 1, [](TEngine& e, TSqlite& s) { PrepareRows(e, s, true); },
     [](TEngine& e) { return Filtered(*e.Open("Rows", true), "Name LIKE 'rep%'"); },
     [](TSqlite& s) {
       // SQLite uses an index for a LIKE prefix only with case-sensitive LIKE;
       // the range it then scans is the same one.
       s.Exec("PRAGMA case_sensitive_like=ON");
       return s.Rows("SELECT Code, Name, Amount, Born FROM Rows WHERE Name LIKE 'rep%'");
     }},
    {"catalog load", 3,
     [](TEngine& e, TSqlite& s) {
       e.CreateCatalog("CAT_CAT");
       s.CreateCatalog("CAT_CAT");
     },
     [](TEngine& e) {
       auto c = e.Open("CAT_CAT", true);
       std::vector<uint8_t> record(c->RecordSize);
       for (int32_t i = 0; i < Rows(); ++i) {
         e.FillCatalogRow(*c, record.data(), CatalogRowOf(i));
         c->AppendRecord(record.data(), false);
       }
       return Rows();
     },
     [](TSqlite& s) {
       s.LoadCatalog("CAT_CAT", Rows());
       return Rows();
     }},
    {"delete one volume", 3, PrepareCatalog,
     [](TEngine& e) {
       auto c = e.Open("CAT_CAT", true);
       c->SelectIndex("ByVolumeLabel");
       std::vector<uint8_t> key(c->RecordSize), record(c->RecordSize);
       c->InitRecordDefaults(key.data());
       e.Text(*c, key.data(), 2, "VOL7");
       // The same one-field key serves as both ends, which narrows the ByVolumeLabel order to the
       // rows of VOL7: numbers 35,000 to 39,999, or none when the table has 35,000 rows or fewer.
       c->SetRange(false, key.data(), 1, key.data(), 1);
       int32_t deleted = 0;
       for (;;) {
         // Going back to the start after each deletion finds the first row still left in the
         // range, so the loop does not depend on where a deletion leaves the cursor. It ends when
         // the range is empty.
         c->SetToBegin();
         if (c->GetNextRecord(record.data()) != 0) break;
         c->DeleteRecord(record.data(), false);
         ++deleted;
       }
       return deleted;
     },
     [](TSqlite& s) {
       s.Exec("BEGIN");
       s.Exec("DELETE FROM CAT_CAT WHERE VolumeLabel = 'VOL7'");
       const int32_t deleted = sqlite3_changes(s.Db);
       s.Exec("COMMIT");
       return deleted;
     }},
    {"exclusive append (for shared)", 0,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", false);
       s.CreateRows("Rows", false);
     },
     [](TEngine& e) {
       // A tenth of the rows, 100,000 by default. The shared and transaction appends use the same
       // number, so the engine's rates can be compared between the cases.
       auto c = e.Open("Rows", true);
       e.AppendRows(*c, Rows() / 10);
       return Rows() / 10;
     },
     [](TSqlite& s) {
       s.AppendRows("Rows", Rows() / 10);
       return Rows() / 10;
     }},
    {"shared append", 0,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", false);
       s.CreateRows("Rows", false);
     },
     [](TEngine& e) {
       auto c = e.Open("Rows", false);
       e.AppendRows(*c, Rows() / 10);
       return Rows() / 10;
     },
     [](TSqlite& s) {
       s.AppendRows("Rows", Rows() / 10);
       return Rows() / 10;
     }},
    {"shared edit", 0,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", false);
       // The temporary cursor is destroyed at the end of this statement, so the exclusive hold is
       // gone before the timed part opens the table shared.
       e.AppendRows(*e.Open("Rows", true), Rows() / 10);
       s.CreateRows("Rows", false);
       s.AppendRows("Rows", Rows() / 10);
     },
     [](TEngine& e) {
       auto c = e.Open("Rows", false);
       return e.EditAmounts(*c);
     },
     [](TSqlite& s) { return s.EditAmounts(Rows() / 10); }},
    // The session holds the table's transaction lock: appends take no lock
    // between processes; set beside "exclusive append (for shared)".
    {"shared append (transaction)", 0,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", false);
       s.CreateRows("Rows", false);
     },
     [](TEngine& e) {
       auto c = e.Open("Rows", false);
       storage::StartTransactionOp(*e.Database, false);
       e.AppendRows(*c, Rows() / 10);
       // The commit is inside the timed work, as COMMIT is on the SQLite side, so both pay for
       // making the rows permanent.
       storage::CommitTransactionOp(*e.Database, true, false, false);
       return Rows() / 10;
     },
     [](TSqlite& s) {
       s.AppendRows("Rows", Rows() / 10);
       return Rows() / 10;
     }},
    // Edits keep their record locks inside a transaction, each held to the end.
    {"shared edit (transaction)", 0,
     [](TEngine& e, TSqlite& s) {
       e.CreateRows("Rows", false);
       e.AppendRows(*e.Open("Rows", true), Rows() / 10);
       s.CreateRows("Rows", false);
       s.AppendRows("Rows", Rows() / 10);
     },
     [](TEngine& e) {
       auto c = e.Open("Rows", false);
       storage::StartTransactionOp(*e.Database, false);
       const int32_t edited = e.EditAmounts(*c);
       // The commit ends the transaction before the cursor is destroyed, and its cost counts
       // towards the edit.
       storage::CommitTransactionOp(*e.Database, true, false, false);
       return edited;
     },
     [](TSqlite& s) { return s.EditAmounts(Rows() / 10); }},
};

void BM_Peer(benchmark::State& state) {
  const TCase& c = kCases[state.range(0)];
  state.SetLabel(c.Name);
  RunCase(state, c);
}

// DenseRange includes its upper end, hence the minus one; a case added to kCases is picked up
// without a change here. Each of the three repetitions rebuilds its tables, and only the
// aggregates over them are printed.
BENCHMARK(BM_Peer)
    ->DenseRange(0, static_cast<int64_t>(std::size(kCases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
