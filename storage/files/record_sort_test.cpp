/*
 * Sorts small result tables through the record sorter and checks row order, numbering, record IDs,
 * the row count told to the table and leftover run files, usually once per storage mode.
 * TSortedTable owns a data file and its sorter: rows go in through Add, Sort flushes them (and
 * empties the cache when run files are wanted) before sorting, and Rows reads the file back. Each
 * row stores its starting record ID in Origin, so expected orders are written as lists of those
 * IDs. TGroupQuery supplies the grouping, finishing and filter callbacks and counts their calls.
 * The last test bypasses both helpers and sorts a large table written as raw bytes.
 */
#include "storage/files/record_sort.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "platform/bytes.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file_testing.h"
#include "storage/files/file_list.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::LaidOut;
using testing::TTempFolder;
using testing::TDataFileTestTable;

// How the table is kept and which path the sort takes.
struct TMode {
  const char* Name;
  bool External;  // the cache is emptied first, so the records go through run files
  bool InMemory;  // a table of the in-memory database
  bool Encrypted;
};
// Some tests pick entries by index: 0 for the cached sort, 1 and 2 for sorts through run files.
// Keep those positions when adding a mode.
const TMode kModes[] = {
    {"cached", false, false, false},
    {"runs on disk", true, false, false},
    {"runs in memory", true, true, false},
    {"encrypted runs", true, false, true},
};

// Indexes into TSortedTable::Fields, so the order must match the field list laid out in its
// constructor.
enum : size_t { kName, kValue, kOrigin, kTotal, kRows };

// A copy of one record's values, so it stays valid after the record itself has been released.
struct TRow {
  int32_t Number = 0;  // bytes 1-4
  int32_t Id = 0;
  std::optional<std::string> Name;
  int32_t Value = 0;
  int32_t Origin = 0;
  int32_t Total = 0;
  int32_t Rows = 0;
};

// A result table with a name, a value, the row's original record ID and two
// aggregate columns.
class TSortedTable {
 public:
  explicit TSortedTable(const TMode& mode, int16_t languageId = 0) : Mode(mode) {
    // Run files get a folder of their own, apart from the data file, so that an empty folder
    // proves they are gone.
    Owner.Folder = Temp.Folder + "runs/";
    ::mkdir(Owner.Folder.c_str(), 0700);
    // Runs of three records, so that runs and groups cross.
    Owner.Settings.MaxDataRecords = mode.External ? 3 : 8'192;
    // Each column is stored as a flag byte (0 for NULL) followed by its value, which is why the
    // accessors below read and write at Offset + 1.
    Fields = LaidOut({Field("Name", kFieldString, 8), Field("Value", kFieldInteger), Field("Origin", kFieldInteger),
                      Field("Total", kFieldInteger), Field("Rows", kFieldInteger)});
    File.InMemory = mode.InMemory;
    File.FileName = Temp.Path("Result.DAT");
    File.CreateTableFile(languageId, 0, 1, 0, mode.Encrypted, mode.Encrypted ? "secret" : "", "", 0,
                         static_cast<int32_t>(Fields.size()), Fields);
    File.WriteHeader(true);
    File.WriteFieldDescriptors();
  }

  // A NULL name is made by leaving the flag byte alone, and the name is copied without a
  // terminator, so this relies on the new record's bytes being zero. Names must stay shorter than
  // the 8-character field, because Rows reads them back up to the first zero byte.
  void Add(std::optional<std::string> name, int32_t value) {
    testing::AppendRecords(File, 1, [&](TRecord& record) {
      uint8_t* data = record.DataPointer();
      if (name) {
        data[Fields[kName].Offset] = 1;
        std::memcpy(data + Fields[kName].Offset + 1, name->data(), name->size());
      }
      PutInt(data, kValue, value);
      // Origin keeps the ID given at insertion. The sort may renumber records, but this column
      // travels with the row and still tells where it came from.
      PutInt(data, kOrigin, record.RecordId());
    });
  }
  void Add(const std::vector<std::pair<std::optional<std::string>, int32_t>>& rows) {
    for (const auto& [name, value] : rows) Add(name, value);
  }

  void PutInt(uint8_t* data, size_t field, int32_t value) {
    data[Fields[field].Offset] = 1;
    platform::PutI32(data + Fields[field].Offset + 1, value);
  }
  int32_t GetInt(const uint8_t* data, size_t field) const {
    return platform::GetI32(data + Fields[field].Offset + 1);
  }

  // Writes what is cached; an external sort also finds nothing cached.
  void Prepare() {
    testing::FlushAll(File);
    if (Mode.External) File.ClearRecordCache();
  }

  TFieldDescriptor SortField(size_t field, bool descending = false) const {
    TFieldDescriptor copy = Fields[field];
    copy.Descending = descending;
    return copy;
  }

  // Each callback is switched on by being non-null, so a caller can't pass one and forget its
  // flag. A limit of -1 means no limit. The callbacks cast the query to TGroupQuery, so one must
  // be passed whenever a callback is.
  void Sort(const std::vector<TFieldDescriptor>& by, int32_t limit = -1, bool distinct = false,
            bool caseInsensitive = false, TDataQuery* query = nullptr, TSortRecordsProc filter = nullptr,
            TSortRecordsProc finish = nullptr, TSortRecordsProc group = nullptr) {
    Prepare();
    Sorter.SortRecords(static_cast<int32_t>(by.size()), by, limit, filter, filter != nullptr, finish,
                       finish != nullptr, group, group != nullptr, query, distinct, caseInsensitive);
  }

  // The records as the file now holds them.
  std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    for (int32_t n = 1; n <= File.PhysicalRecordCount(); ++n) {
      TRecord* record = nullptr;
      File.GetRecord(nullptr, n, true, false, kReadForward, record);
      const uint8_t* data = record->DataPointer();
      TRow row;
      // The number comes from the record's own bytes and not from n, so comparing it with the
      // position checks that the sort rewrote the stored number.
      row.Number = platform::GetI32(data + kRecordLinkOffset);
      row.Id = record->RecordId();
      if (data[Fields[kName].Offset] != 0)
        row.Name = std::string(reinterpret_cast<const char*>(data + Fields[kName].Offset + 1));
      row.Value = GetInt(data, kValue);
      row.Origin = GetInt(data, kOrigin);
      row.Total = GetInt(data, kTotal);
      row.Rows = GetInt(data, kRows);
      rows.push_back(row);
      File.ReleaseRecord(record);
    }
    return rows;
  }

  std::vector<int32_t> Origins() {
    std::vector<int32_t> origins;
    for (const TRow& row : Rows()) origins.push_back(row.Origin);
    return origins;
  }

  // The file's length agrees with its header, and the header survives a
  // write and a structure check.
  void ExpectSoundFile() {
    // NextPhysicalRecord is one past the last record, so its position is where the file has to
    // end. With two rows it is 3, and the file must stop where record 3 would begin.
    EXPECT_EQ(File.GetSize(), File.RecordPosition(File.Header.NextPhysicalRecord));
    testing::FlushAll(File);
    // Reopening makes the structure check work on the header as it was written, not on the one
    // held since the sort.
    File.CloseFile();
    File.OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { File.CheckStructure(); }), 0);
  }

  // No run file is left behind, on disk or in memory.
  bool RunFilesGone() {
    if (!std::filesystem::is_empty(Owner.Folder)) return false;
    // The predicate reports every name as unused, so this yields the first name a run file would
    // try. If an in-memory run file had been left behind, it would be found under that name.
    const std::string first = UniqueTempFileName(Owner.Folder, ".TMP", [](const std::string&) { return false; });
    return !FileKindExists(first, true);
  }

  TMode Mode;
  // Declaration order matters from here on: File takes the address of Owner, and Sorter is bound
  // to File. Members are destroyed in reverse, so the sorter goes first and the temporary folder
  // outlives the open data file.
  TTempFolder Temp;
  TDataFileTestTable Owner;
  std::vector<TFieldDescriptor> Fields;
  TDataFile File{&Owner};
  TRecordSort Sorter{File};
};

// The SQL engine's side of grouping: COUNT and SUM of Value into Rows and
// Total, an average finished into Value, and a HAVING test on the count.
class TGroupQuery : public TDataQuery {
 public:
  explicit TGroupQuery(TSortedTable& table) : Table(table) {}
  int32_t ResultColumnCount() const override { return 5; }
  void SetRequestLive(bool) override {}
  bool BindSubqueryColumn(TExpToken&) override { return false; }
  void ApplySubqueryFilter(TExpToken&) override {}
  uint32_t ResultVisibleRecordCount() override { return 0; }
  TSourceTable* AddFunctionTableReference(const std::string&) override { return nullptr; }

  std::string NameOf(const uint8_t* data) const {
    return reinterpret_cast<const char*>(data + Table.Fields[kName].Offset + 1);
  }

  // Called once per row in key order. On a start, b is the group's first row and a is the row of
  // the group before; otherwise a is the next row and b the one being accumulated. Values 1, 2 and
  // 6 take b from Total 1, Rows 1 to 3 and 2, then to 9 and 3.
  static bool Accumulate(TDataQuery* query, bool start, uint8_t* a, uint8_t* b) {
    auto& q = *static_cast<TGroupQuery*>(query);
    // The count is raised before the comparison and so starts at 1; the default ThrowAtCall of -1
    // therefore never matches.
    if (++q.GroupCalls == q.ThrowAtCall) RaiseEngineError(9217);
    TSortedTable& t = q.Table;
    if (start) {
      q.Starts.push_back(q.NameOf(a) + ">" + q.NameOf(b));
      t.PutInt(b, kTotal, t.GetInt(b, kValue));
      t.PutInt(b, kRows, 1);
    } else {
      t.PutInt(b, kTotal, t.GetInt(b, kTotal) + t.GetInt(a, kValue));
      t.PutInt(b, kRows, t.GetInt(b, kRows) + 1);
    }
    return true;
  }
  // Needs the group's final Total and Rows, so it can run only after the last Accumulate. The
  // division drops the fraction: 11 over 3 rows gives 3. Rows is at least 1, because a start sets
  // it.
  static bool FinishAverage(TDataQuery* query, bool, uint8_t* a, uint8_t*) {
    auto& q = *static_cast<TGroupQuery*>(query);
    ++q.FinishCalls;
    q.Table.PutInt(a, kValue, q.Table.GetInt(a, kTotal) / q.Table.GetInt(a, kRows));
    return true;
  }
  // Returning true keeps the row. Rows is filled in by Accumulate, so this filter makes sense only
  // together with grouping.
  static bool HavingSeveralRows(TDataQuery* query, bool, uint8_t* a, uint8_t*) {
    auto& q = *static_cast<TGroupQuery*>(query);
    return q.Table.GetInt(a, kRows) > 1;
  }
  // Rejects the values in Rejected; used without grouping.
  static bool RejectValues(TDataQuery* query, bool, uint8_t* a, uint8_t*) {
    auto& q = *static_cast<TGroupQuery*>(query);
    const int32_t value = q.Table.GetInt(a, kValue);
    return std::find(q.Rejected.begin(), q.Rejected.end(), value) == q.Rejected.end();
  }

  TSortedTable& Table;
  int32_t GroupCalls = 0;
  int32_t ThrowAtCall = -1;
  int32_t FinishCalls = 0;
  std::vector<std::string> Starts;
  std::vector<int32_t> Rejected;
};

TEST(RecordSort, OrdersBySortFieldsWithRecordIdTieBreaks) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, bool>> by;  // field, descending
    bool caseInsensitive;
    std::vector<int32_t> origins;
  };
  // The rows are numbered 1 to 6 as added below. In byte order "B" (0x42) precedes "a" (0x61),
  // hence 4, 3, 2, 5, 1, 6. The two "a" rows stay 2 before 5 even when descending, because the
  // direction turns the key comparison round but not the record-ID tie-break.
  const Case cases[] = {
      {"string ascending, NULL first, bytes order", {{kName, false}}, false, {4, 3, 2, 5, 1, 6}},
      {"string ignoring case", {{kName, false}}, true, {4, 2, 5, 1, 3, 6}},
      {"string descending, NULL last", {{kName, true}}, false, {6, 1, 2, 5, 3, 4}},
      {"integer descending, then string", {{kValue, true}, {kName, false}}, false, {4, 3, 1, 2, 5, 6}},
      {"integer ascending", {{kValue, false}}, false, {6, 2, 5, 1, 3, 4}},
  };
  for (const TMode& mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.Name) + ": " + c.name);
      TSortedTable table(mode);
      table.Add({{"b", 20}, {"a", 10}, {"B", 20}, {std::nullopt, 30}, {"a", 10}, {"c", -5}});
      std::vector<TFieldDescriptor> by;
      for (auto [field, descending] : c.by) by.push_back(table.SortField(field, descending));
      table.Sort(by, -1, false, c.caseInsensitive);

      // Six records in runs of three make two runs; a sort from the cache makes none.
      EXPECT_EQ(table.Sorter.LastRunCount(), mode.External ? 2 : 0);
      const std::vector<TRow> rows = table.Rows();
      EXPECT_EQ(table.Origins(), c.origins);
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Number, static_cast<int32_t>(i + 1));
        // Only a plain sort through run files keeps the record IDs.
        EXPECT_EQ(rows[i].Id, mode.External ? rows[i].Origin : static_cast<int32_t>(i + 1));
      }
      // Ignoring case reads the names in upper case but never writes them so.
      for (const TRow& row : rows) {
        // Row 1 was added as "b". Were the upper-case form used for comparing ever written back,
        // it would read "B" here.
        if (row.Origin == 1) {
          EXPECT_EQ(row.Name, "b");
        }
      }
      EXPECT_EQ(table.Owner.RecordCount, -1);  // nothing dropped, nothing truncated
      EXPECT_TRUE(table.RunFilesGone());
      table.ExpectSoundFile();
    }
  }
}

// Rows that already come in key order are left where they are; the result
// must be the full sort's all the same, ties in record-ID order, whether the
// order holds throughout, breaks in the first run or only in the last.
TEST(RecordSort, RowsAlreadyInOrderGiveWhatTheFullSortGives) {
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    bool descending;
    bool alreadyInOrder;
  };
  // With runs of three, the first-run case breaks at record 2. In the last-run case records 1 to 9
  // are in order and only record 10, alone in the fourth run, is out of place, so the sorter has
  // to check right to the end before it can leave the rows alone.
  const Case cases[] = {
      {"ascending with ties", {1, 1, 2, 2, 2, 3, 5, 5, 8}, false, true},
      {"descending with ties", {9, 9, 7, 4, 4, 4, 1}, true, true},
      {"all equal", {3, 3, 3, 3, 3, 3, 3}, false, true},
      {"one row", {4}, false, true},
      {"out of order in the first run", {2, 1, 2, 3, 3, 4, 5, 6}, false, false},
      {"out of order in the last run only", {1, 1, 2, 3, 3, 4, 5, 6, 6, 4}, false, false},
      {"reversed, with ties", {5, 5, 4, 3, 3, 1, 1}, false, false},
  };
  for (const TMode& mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.Name) + ": " + c.name);
      // The full sort's answer: stable by value, the earlier record first.
      std::vector<int32_t> expected(c.values.size());
      // Origins are record IDs and start at 1, so the comparison below subtracts 1 to find the
      // value. Values 5, 5, 4, 3, 3, 1, 1 give 6, 7, 4, 5, 3, 1, 2.
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i + 1);
      std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
        const int32_t x = c.values[static_cast<size_t>(a - 1)];
        const int32_t y = c.values[static_cast<size_t>(b - 1)];
        return c.descending ? x > y : x < y;
      });

      TSortedTable table(mode);
      for (int32_t value : c.values) table.Add("v", value);
      // The second pass sorts what the first one left. Ties must hold their order whether the IDs
      // were kept or renumbered, and an external sort must now find nothing to do.
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first sort" : "sorted again");
        table.Sort({table.SortField(kValue, c.descending)});
        const std::vector<TRow> rows = table.Rows();
        EXPECT_EQ(table.Origins(), expected);
        for (size_t i = 0; i < rows.size(); ++i) {
          EXPECT_EQ(rows[i].Number, static_cast<int32_t>(i + 1));
          EXPECT_EQ(rows[i].Id, mode.External ? rows[i].Origin : static_cast<int32_t>(i + 1));
        }
        // Rows in order are never written to run files.
        if (mode.External && (pass == 1 || c.alreadyInOrder)) {
          EXPECT_EQ(table.Sorter.LastRunCount(), 0);
        } else if (mode.External) {
          // Only the presence of runs is checked here, not their number.
          EXPECT_GT(table.Sorter.LastRunCount(), 0);
        }
        EXPECT_EQ(table.Owner.RecordCount, -1);
        EXPECT_TRUE(table.RunFilesGone());
      }
      table.ExpectSoundFile();
      // The file has just been closed and reopened, so this reads the order that was stored.
      EXPECT_EQ(table.Origins(), expected);
    }
  }
}

// The language is given when the table is created and not to the sort, so this also checks that
// the sorter takes it from the file.
TEST(RecordSort, NamedLanguageComparesStringsThroughTheLocale) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    for (const TMode& mode : {kModes[0], kModes[1]}) {
      SCOPED_TRACE(mode.Name);
      TSortedTable table(mode, 1033);
      table.Add({{"B", 0}, {"b", 0}, {"A", 0}, {"a", 0}, {"b", 0}, {std::nullopt, 0}});
      table.Sort({table.SortField(kName, descending)});
      // Lower case before upper case in the locale's order, against byte order.
      const std::vector<int32_t> ascending = {6, 4, 3, 2, 5, 1};
      // Not the exact reverse of the list above: the equal "b" rows 2 and 5 keep their record-ID
      // order.
      const std::vector<int32_t> reversed = {1, 2, 5, 3, 4, 6};
      EXPECT_EQ(table.Origins(), descending ? reversed : ascending);
    }
  }
}

// Rows count as equal by the sort key alone; their values all differ. The "A" rows 2, 3 and 5
// collapse to row 2, and the "B" rows 1 and 4 to row 1. Since rows are dropped, the IDs are
// renumbered in the external modes too.
TEST(RecordSort, DistinctKeepsTheFirstOfEqualKeysAndRenumbers) {
  for (const TMode& mode : kModes) {
    SCOPED_TRACE(mode.Name);
    TSortedTable table(mode);
    table.Add({{"B", 1}, {"A", 2}, {"A", 3}, {"B", 4}, {"A", 5}});
    table.Sort({table.SortField(kName)}, -1, true);

    const std::vector<TRow> rows = table.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "A");
    EXPECT_EQ(rows[0].Origin, 2);
    EXPECT_EQ(rows[1].Name, "B");
    EXPECT_EQ(rows[1].Origin, 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Number, static_cast<int32_t>(i + 1));
      EXPECT_EQ(rows[i].Id, static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(table.Owner.RecordCount, 2);
    EXPECT_TRUE(table.RunFilesGone());
    table.ExpectSoundFile();
  }
}

TEST(RecordSort, GroupingFoldsEachGroupAndDropsWhatTheFilterRejects) {
  for (const TMode& mode : kModes) {
    SCOPED_TRACE(mode.Name);
    TSortedTable table(mode);
    // The "a" rows are records 2, 4 and 7, one in each run of three, so an external sort must fold
    // a group across all its runs. The "b" and "d" groups have a single row each and are dropped
    // by the filter.
    table.Add({{"c", 4}, {"a", 1}, {"b", 10}, {"a", 2}, {"d", 7}, {"c", 6}, {"a", 6}});
    TGroupQuery query(table);
    table.Sort({table.SortField(kName)}, -1, false, false, &query, TGroupQuery::HavingSeveralRows,
               TGroupQuery::FinishAverage, TGroupQuery::Accumulate);

    const std::vector<TRow> rows = table.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "a");
    EXPECT_EQ(rows[0].Total, 9);
    EXPECT_EQ(rows[0].Rows, 3);
    EXPECT_EQ(rows[0].Value, 3);  // the average
    EXPECT_EQ(rows[1].Name, "c");
    EXPECT_EQ(rows[1].Total, 10);
    EXPECT_EQ(rows[1].Rows, 2);
    EXPECT_EQ(rows[1].Value, 5);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Number, static_cast<int32_t>(i + 1));
      EXPECT_EQ(rows[i].Id, static_cast<int32_t>(i + 1));
    }
    // Each group starts from the previous group's row and is finished once.
    EXPECT_EQ(query.Starts, (std::vector<std::string>{"a>a", "a>b", "b>c", "c>d"}));
    // All four groups are finished, including the two that the filter drops.
    EXPECT_EQ(query.FinishCalls, 4);
    EXPECT_EQ(table.Owner.RecordCount, 2);
    EXPECT_TRUE(table.RunFilesGone());
    table.ExpectSoundFile();
  }
}

TEST(RecordSort, RowLimits) {
  for (const TMode& mode : kModes) {
    SCOPED_TRACE(mode.Name);
    {
      SCOPED_TRACE("plain limit");
      TSortedTable table(mode);
      table.Add({{"e", 5}, {"b", 2}, {"d", 4}, {"a", 1}, {"c", 3}});
      table.Sort({table.SortField(kValue)}, 3);
      // Values 1, 2 and 3 were added as records 4, 2 and 5.
      EXPECT_EQ(table.Origins(), (std::vector<int32_t>{4, 2, 5}));
      EXPECT_EQ(table.Owner.RecordCount, 3);
      table.ExpectSoundFile();
    }
    {
      // The limit stops the sort only once the filter accepts the last
      // output record.
      SCOPED_TRACE("limit with a rejecting filter");
      TSortedTable table(mode);
      table.Add({{"f", 6}, {"b", 2}, {"d", 4}, {"a", 1}, {"c", 3}, {"e", 5}});
      TGroupQuery query(table);
      query.Rejected = {2, 3};
      table.Sort({table.SortField(kValue)}, 2, false, false, &query, TGroupQuery::RejectValues);
      std::vector<int32_t> values;
      for (const TRow& row : table.Rows()) values.push_back(row.Value);
      // The second output record, value 2, reaches the limit but is rejected, and so is 3, so the
      // sort goes on until 4 is accepted. The rejected rows stay in the output, which makes four
      // rows for a limit of 2.
      EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4}));
      EXPECT_EQ(table.Owner.RecordCount, 4);
      EXPECT_TRUE(table.RunFilesGone());
      table.ExpectSoundFile();
    }
    {
      // Whole groups are delivered; a group the filter drops does not count.
      SCOPED_TRACE("grouping with a limit");
      TSortedTable table(mode);
      table.Add({{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"d", 5}, {"c", 6}, {"a", 7}, {"d", 8}});
      TGroupQuery query(table);
      table.Sort({table.SortField(kName)}, 2, false, false, &query, TGroupQuery::HavingSeveralRows,
                 TGroupQuery::FinishAverage, TGroupQuery::Accumulate);
      const std::vector<TRow> rows = table.Rows();
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].Name, "a");
      EXPECT_EQ(rows[0].Rows, 3);
      EXPECT_EQ(rows[0].Total, 11);
      EXPECT_EQ(rows[1].Name, "c");
      EXPECT_EQ(rows[1].Rows, 2);
      EXPECT_EQ(rows[1].Total, 10);
      // Groups "a", "b" and "c" are finished. "b" has one row and doesn't count towards the limit,
      // so "c" is the second group delivered and "d" is never finished.
      EXPECT_EQ(query.FinishCalls, 3);
      EXPECT_EQ(table.Owner.RecordCount, 2);
      table.ExpectSoundFile();
    }
    {
      SCOPED_TRACE("limit 0");
      TSortedTable table(mode);
      table.Add({{"a", 1}, {"b", 2}});
      // A limit of 0 empties the table, unlike the -1 that means no limit.
      table.Sort({table.SortField(kValue)}, 0);
      EXPECT_EQ(table.File.PhysicalRecordCount(), 0);
      EXPECT_EQ(table.Owner.RecordCount, 0);
      table.ExpectSoundFile();
    }
  }
}

TEST(RecordSort, DataFileSortsThroughItsTable) {
  for (const TMode& mode : kModes) {
    SCOPED_TRACE(mode.Name);
    TSortedTable table(mode);
    table.Add({{"b", 2}, {"a", 1}, {"a", 1}, {"c", 3}});
    // This test calls the file's own SortRecords and not the helper's Sort, so it has to flush and
    // empty the cache itself.
    table.Prepare();
    const std::vector<TFieldDescriptor> by{table.SortField(kName)};
    // The last two arguments ask for distinct rows and for case to count.
    table.File.SortRecords(1, by, -1, nullptr, false, nullptr, false, nullptr, false, nullptr, true, false);

    std::vector<std::optional<std::string>> names;
    for (const TRow& row : table.Rows()) names.push_back(row.Name);
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"a", "b", "c"}));
    EXPECT_EQ(table.Owner.RecordCount, 3);  // the duplicate was dropped
    EXPECT_TRUE(table.RunFilesGone());
  }
}

TEST(RecordSort, EmptyTableSorts) {
  struct Case {
    const char* name;
    int32_t limit;
    bool distinct;
    bool grouping;
    int32_t recordCount;  // as the table is told; -1 untold
  };
  // A plain sort of nothing changes nothing, so the table isn't told a count. The other three can
  // change the number of rows, so they report 0 and mark the header as changed, even with no rows
  // to drop.
  const Case cases[] = {
      {"plain", -1, false, false, -1},
      {"distinct", -1, true, false, 0},
      {"grouping", -1, false, true, 0},
      {"limit", 5, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSortedTable table(kModes[0]);
    TGroupQuery query(table);
    table.Sort({table.SortField(kName)}, c.limit, c.distinct, false, &query, nullptr, nullptr,
               c.grouping ? TGroupQuery::Accumulate : nullptr);
    // With no records, the file ends where the first one would begin.
    EXPECT_EQ(table.File.GetSize(), table.File.RecordPosition(1));
    EXPECT_EQ(table.File.Header.NextPhysicalRecord, 1);
    EXPECT_EQ(table.File.Header.HeaderChanged != 0, c.recordCount == 0);
    EXPECT_EQ(table.Owner.RecordCount, c.recordCount);
    EXPECT_EQ(query.GroupCalls, 0);
  }
}

TEST(RecordSort, DeletedSlotsAreLeftBehind) {
  for (const TMode& mode : kModes) {
    SCOPED_TRACE(mode.Name);
    TSortedTable table(mode);
    table.Add({{"f", 6}, {"b", 2}, {"d", 4}, {"a", 1}, {"c", 3}, {"e", 5}});
    // One slot is freed in each run of three. The values left are 6, 4, 1 and 5 in records 1, 3, 4
    // and 6, which sort to origins 4, 3, 6, 1.
    for (int32_t number : {2, 5}) {
      TRecord* record = nullptr;
      table.File.GetRecord(nullptr, number, false, false, kReadForward, record);
      table.File.FreeRecord(record);
      table.File.ReleaseRecord(record);
    }
    table.Sort({table.SortField(kValue)});
    EXPECT_EQ(table.Origins(), (std::vector<int32_t>{4, 3, 6, 1}));
    // The gaps are closed up, so no free slot may remain chained in the header. The file gets
    // shorter, and that is why even this plain sort reports a row count.
    EXPECT_EQ(table.File.Header.FirstFree, 0);
    EXPECT_EQ(table.Owner.RecordCount, 4);
    table.ExpectSoundFile();
  }
}

TEST(RecordSort, AFailureLeavesNoRunFilesAndNoState) {
  for (const TMode& mode : {kModes[1], kModes[2]}) {
    SCOPED_TRACE(mode.Name);
    TSortedTable table(mode);
    // The names repeat as a, c, e, b, d, giving four rows of each.
    for (int32_t i = 0; i < 20; ++i) table.Add(std::string(1, static_cast<char>('a' + (i * 7) % 5)), i);
    TGroupQuery query(table);
    // With one call per row, the twelfth falls on the last "c" row, in the middle of the grouping
    // and after two groups are complete.
    query.ThrowAtCall = 12;
    EXPECT_EQ(ErrorCodeOf([&] {
                table.Sort({table.SortField(kName)}, -1, false, false, &query, nullptr, nullptr,
                           TGroupQuery::Accumulate);
              }),
              9217);
    EXPECT_GT(table.Sorter.LastRunCount(), 1);
    EXPECT_TRUE(table.RunFilesGone());

    // The next sort starts afresh.
    table.Sort({table.SortField(kName)}, -1, true);
    std::vector<std::string> names;
    for (const TRow& row : table.Rows()) names.push_back(row.Name.value_or("?"));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(table.RunFilesGone());
  }
}

TEST(RecordSort, SortFieldOutsideTheRecordIsRefused) {
  TSortedTable table(kModes[0]);
  table.Add("a", 1);
  TFieldDescriptor wild = table.SortField(kRows);
  // The record size is the first offset past the record's last byte. The sort must fail before
  // touching the rows, as the unchanged origin below shows.
  wild.Offset = static_cast<uint16_t>(table.File.RecordSize());
  EXPECT_EQ(ErrorCodeOf([&] { table.Sort({wild}); }), 8961);
  EXPECT_EQ(table.Origins(), (std::vector<int32_t>{1}));
}

TEST(RecordSort, RunSizeIsBoundByTheCacheAndAMegabyte) {
  // 1,048,576 / 100 is 10,485, so the cache bound of 8,192 wins. Records of 1,000 bytes give 1,048
  // and the largest ones 16. A cache bound of 0 still gives runs of one record, since an empty run
  // would get nowhere.
  EXPECT_EQ(TRecordSort::RunSize(100, 8'192), 8'192);
  EXPECT_EQ(TRecordSort::RunSize(1'000, 8'192), 1'048);
  EXPECT_EQ(TRecordSort::RunSize(65'535, 8'192), 16);
  EXPECT_EQ(TRecordSort::RunSize(100, 0), 1);
  // A million records of 100 bytes under the default cache bound.
  const int32_t runSize = TRecordSort::RunSize(100, 8'192);
  // Rounds up, because the last run may be partly filled: 122 full runs leave 576 records.
  EXPECT_EQ((1'000'000 + runSize - 1) / runSize, 123);
}

// Many records of 100 bytes through runs of MaxDataRecords: the number of
// runs, key order, record-ID tie-breaks and whole records moved together.
// The benchmark does the same with a million records.
TEST(RecordSort, LargeTableSortsThroughRuns) {
  constexpr int32_t kCount = 100'000;
  constexpr int32_t kMaxDataRecords = 8'192;
  constexpr uint32_t kSeed = 20'240'601;
  SCOPED_TRACE("seed " + std::to_string(kSeed));

  TTempFolder temp;
  TDataFileTestTable owner;
  owner.Settings.MaxDataRecords = kMaxDataRecords;
  owner.Folder = temp.Folder;
  const std::vector<TFieldDescriptor> fields = LaidOut({Field("Key", kFieldInteger), Field("Pad", kFieldBytes, 85)});
  TDataFile file(&owner);
  testing::CreateTable(file, temp.Path("Big.DAT"), fields);
  // The loops below step through the raw bytes 100 at a time, so they depend on this size.
  ASSERT_EQ(file.RecordSize(), 100);

  // The records go in with one write, as a run would.
  std::mt19937 random(kSeed);
  std::vector<uint8_t> bytes(static_cast<size_t>(kCount) * 100);
  for (int32_t i = 0; i < kCount; ++i) {
    uint8_t* record = bytes.data() + static_cast<size_t>(i) * 100;
    platform::PutI32(record + kRecordLinkOffset, i + 1);
    platform::PutI32(record + kRecordIdOffset, i + 1);
    record[fields[0].Offset] = 1;
    // Keys run from -500 to 499, so about a hundred records share each key and the tie-break is
    // well exercised.
    platform::PutI32(record + fields[0].Offset + 1, static_cast<int32_t>(random() % 1'000) - 500);
    record[fields[1].Offset] = 1;
    // The padding is derived from the record ID, so a record whose parts were separated during the
    // sort shows up when read back.
    std::memset(record + fields[1].Offset + 1, (i + 1) % 251, 85);
  }
  file.SeekTo(0, file.RecordPosition(1));
  file.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The raw write bypasses the code that adds records, so the header must be told about them by
  // hand.
  file.Header.NextPhysicalRecord = kCount + 1;

  TRecordSort sort(file);
  // The field count of 1 limits the sort to Key, although the list also holds Pad.
  sort.SortRecords(1, fields, -1, nullptr, false, nullptr, false, nullptr, false, nullptr, false, false);
  // 100,000 / 8,192 is a little over 12: twelve full runs and one of 1,696 records.
  EXPECT_EQ(sort.LastRunCount(), 13);

  file.SeekTo(0, file.RecordPosition(1));
  ASSERT_EQ(file.ReadBytes(bytes.data(), static_cast<int64_t>(bytes.size()), false), static_cast<int64_t>(bytes.size()));
  // IDs start at 1, so slot 0 stays unused. As many in-range IDs as records, with none repeated,
  // prove that no record was lost or duplicated.
  std::vector<bool> seen(kCount + 1, false);
  int32_t previousKey = INT32_MIN;
  int32_t previousId = 0;
  for (int32_t i = 0; i < kCount; ++i) {
    const uint8_t* record = bytes.data() + static_cast<size_t>(i) * 100;
    const int32_t key = platform::GetI32(record + fields[0].Offset + 1);
    const int32_t id = platform::GetI32(record + kRecordIdOffset);
    ASSERT_EQ(platform::GetI32(record + kRecordLinkOffset), i + 1);
    ASSERT_TRUE(key > previousKey || (key == previousKey && id > previousId)) << "at record " << i + 1;
    // The range is tested first, so a damaged ID never indexes past the vector.
    ASSERT_TRUE(id >= 1 && id <= kCount && !seen[id]);
    seen[id] = true;
    // Offset + 85 is the last of the 85 padding bytes, as the first follows the flag byte at
    // Offset + 1.
    ASSERT_EQ(record[fields[1].Offset + 85], id % 251);
    previousKey = key;
    previousId = id;
  }
  // Only the data file is left in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.Folder)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace storage
