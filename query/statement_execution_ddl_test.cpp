/*
 * Runs definition statements as SQL text against a test database, then opens the table with a
 * separate read-only cursor to see what the engine really holds. The fixture turns fields and
 * indexes into small comparable shapes, so one comparison covers a whole table. Failures are told
 * apart by kind: statement errors by their message, engine errors by their code. Statements within
 * a test build on what the earlier ones left behind, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/statement_execution_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/index/key_encoding.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"

namespace query {
namespace {

using testing::TRow;

// Keeps just what the comparisons need. Length is the declared one, 0 for types without a size.
struct TFieldShape {
  std::string Name;
  uint8_t Type = 0;
  uint8_t Length = 0;
  bool operator==(const TFieldShape&) const = default;
};

// Fields holds field numbers in key order: an index on (Folder, Name) of a table with the columns
// Name, Size, Folder is {3, 1}.
struct TIndexShape {
  std::string Name;
  std::vector<uint16_t> Fields;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool operator==(const TIndexShape&) const = default;
};

// GoogleTest finds these overloads by argument-dependent lookup and uses them in failure output.
// The int casts are needed because a uint8_t would be printed as a character.
void PrintTo(const TFieldShape& f, std::ostream* out) { *out << f.Name << ":" << int(f.Type) << "/" << int(f.Length); }
void PrintTo(const TIndexShape& i, std::ostream* out) {
  *out << i.Name << "(";
  for (uint16_t n : i.Fields) *out << n << " ";
  *out << ") u" << i.Unique << " d" << i.Descending << " c" << i.CaseInsensitive;
}

class TableDefinitionTest : public testing::TStatementRunTest {
 protected:
  // The caller owns the cursor, so a test that keeps one should let go of it before running
  // statements that change the table.
  std::unique_ptr<storage::TDataCursor> Open(const std::string& table) {
    auto cursor = std::make_unique<storage::TDataCursor>(Database);
    cursor->StoreTableName(table);
    cursor->StoreReadOnly(true);
    cursor->OpenCursor();
    return cursor;
  }
  std::vector<TFieldShape> Fields(const std::string& table) {
    auto cursor = Open(table);
    std::vector<TFieldShape> fields;
    for (int32_t n = 1; n <= cursor->TableFieldCount(); ++n) {
      storage::TFieldDescriptor desc;
      cursor->GetTableFieldDesc(static_cast<uint16_t>(n), desc);
      fields.push_back({desc.Name, desc.Type, desc.Length});
    }
    return fields;
  }
  // Slot 0 (empty when internal), then the secondary indexes.
  std::vector<TIndexShape> Indexes(const std::string& table) {
    auto cursor = Open(table);
    std::vector<TIndexShape> indexes;
    for (int32_t n = 0; n <= cursor->GetIndexCount(); ++n) {
      storage::TIndexDescriptor desc;
      cursor->GetIndexDesc(static_cast<uint8_t>(n), desc);
      TIndexShape shape{desc.Name, {}, desc.Unique, desc.Descending, desc.CaseInsensitive};
      // An internal primary index is blanked whatever its descriptor says, so a table without a
      // written key shows {} in slot 0.
      if (n == 0 && cursor->IsPrimaryIndexInternal()) shape = {};
      else
        for (uint8_t k = 0; k < desc.FieldCount; ++k) shape.Fields.push_back(desc.FieldNumbers[k]);
      indexes.push_back(shape);
    }
    return indexes;
  }
  // The memo of the first record.
  std::string MemoText(const std::string& table, uint16_t field) {
    // The record is read before the memo because ReadWholeBlob finds the BLOB through the record's
    // bytes. A null memo comes back as a marker text, which tells it from an empty one.
    auto cursor = Open(table);
    std::vector<uint8_t> record(cursor->RecordSize);
    cursor->SetToBegin();
    EXPECT_EQ(cursor->GetNextRecord(record.data()), 0);
    storage::TFieldDescriptor desc;
    cursor->GetTableFieldDesc(field, desc);
    std::vector<uint8_t> value;
    if (!cursor->ReadWholeBlob(desc, record.data(), value)) return "<null>";
    return std::string(value.begin(), value.end());
  }
  // 0 means that nothing was thrown. An exception that is not an EIsamEngineError passes through
  // to the test.
  static uint16_t ErrorCodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const storage::EIsamEngineError& error) {
      return error.ErrorCode;
    }
    return 0;
  }
};

constexpr const char* kCreateDisks =
    "CREATE TABLE Disks (Id INTEGER, \"Label\" CHAR(20) DESCRIPTION 'Volume' NOT NULL, Notes MEMO, "
    "Added DATE, PRIMARY KEY (Id) TEXT INDEX (Label, Notes) DESCRIPTION 'All disks' USER MAJOR VERSION 3)";

TEST_F(TableDefinitionTest, CreateTableRoundTrips) {
  EXPECT_EQ(Run(kCreateDisks), 0);
  EXPECT_EQ(Fields("Disks"), (std::vector<TFieldShape>{{"Id", storage::kFieldInteger, 0},
                                                        {"Label", storage::kFieldString, 20},
                                                        {"Notes", storage::kFieldBlob, 0},
                                                        {"Added", storage::kFieldDate, 0}}));
  // The key comes back nameless and unique, though the statement says neither.
  EXPECT_EQ(Indexes("Disks"), (std::vector<TIndexShape>{{"", {1}, true}}));
  auto cursor = Open("Disks");
  storage::TFieldDescriptor label;
  cursor->GetTableFieldDesc(2, label);
  EXPECT_EQ(label.Description, "Volume");
  EXPECT_TRUE(label.Required);
  EXPECT_EQ(cursor->TableDescription(), "All disks");
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  storage::TIndexDescriptor text;
  cursor->GetIndexDesc(storage::kSysTextSlot, text);
  EXPECT_EQ(text.FieldCount, 2);
  // Notes is the third column of the table and the second of the text index.
  EXPECT_EQ(text.FieldNumbers[1], 3);
  // Lets go of the test's own cursor before more statements run on the table.
  cursor.reset();

  // CREATE TABLE is 12 characters long, so only the opening words are swapped.
  EXPECT_EQ(Run(std::string(kCreateDisks).replace(0, 12, "CREATE TABLE IF NOT EXISTS")), 0);
  EXPECT_EQ(ErrorCodeOf([&] { Run(kCreateDisks); }), 13060);
  // The new table takes rows, a memo among them.
  EXPECT_EQ(Run("INSERT INTO Disks VALUES (1, 'One', ?, '2024-02-29')", {std::string(300, 'm')}), 1);
  EXPECT_EQ(MemoText("Disks", 3), std::string(300, 'm'));
  // Going from 300 characters to 5 checks that the old text is cut off first; otherwise 295
  // characters of it would follow 'short'.
  EXPECT_EQ(Run("UPDATE Disks SET Notes = 'short' WHERE Id = 1"), 1);
  EXPECT_EQ(MemoText("Disks", 3), "short");
  EXPECT_EQ(Run("UPDATE Disks SET Notes = NULL WHERE Notes IS NULL"), 0);
  EXPECT_EQ(Run("DELETE FROM Disks WHERE Label = 'One'"), 1);
}

TEST_F(TableDefinitionTest, CreateTableFaults) {
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("CREATE TABLE T (a INTEGER, PRIMARY KEY (b))"); }),
            "Invalid field name 'b' specified for index ''");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("CREATE TABLE T (a CHAR(4) TEXT INDEX (c))"); }),
            "Invalid field name 'c' specified for text index");
  std::string wide = "CREATE TABLE T (c1 INTEGER";
  // c1 stands in the opening text and the loop adds c2 to c1025, which makes 1025 columns, one
  // over the limit.
  for (int i = 2; i <= 1025; ++i) wide += ", c" + std::to_string(i) + " INTEGER";
  EXPECT_EQ(testing::SqlErrorOf([&] { Run(wide + ")"); }), "Maximum number of columns (1024) in table exceeded");
  // Each of the three faults is raised before the engine is asked to create the table.
  EXPECT_FALSE(Database->TableExists("T", false));
}

TEST_F(TableDefinitionTest, IndexesAndTablesComeAndGo) {
  Run("CREATE TABLE Files (Name CHAR(40), Size INTEGER, Folder CHAR(80))");
  EXPECT_EQ(Indexes("Files"), (std::vector<TIndexShape>{{}}));
  Run("CREATE UNIQUE DESC NOCASE INDEX ByPlace ON Files (Folder, Name) COMPRESS FULL");
  Run("CREATE INDEX BySize ON Files (Size)");
  // BySize exists, so this changes nothing: the {2} expected below shows that the index was not
  // rebuilt on Name, which is field 1.
  Run("CREATE INDEX IF NOT EXISTS BySize ON Files (Name)");
  EXPECT_EQ(Indexes("Files"), (std::vector<TIndexShape>{{}, {"ByPlace", {3, 1}, true, true, true}, {"BySize", {2}}}));
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("CREATE INDEX ByNothing ON Files (Nothing)"); }),
            "Invalid field name 'Nothing' specified for index 'ByNothing'");

  Run("DROP INDEX Files.ByPlace");
  Run("DROP INDEX IF EXISTS Files.ByPlace");
  // The table has no written key, so IF EXISTS returns before anything is deleted.
  Run("DROP INDEX IF EXISTS Files.PRIMARY");
  EXPECT_EQ(Indexes("Files"), (std::vector<TIndexShape>{{}, {"BySize", {2}}}));
  EXPECT_EQ(ErrorCodeOf([&] { Run("DROP INDEX Files.ByPlace"); }), 10022);

  Run("DROP TABLE Files");
  EXPECT_FALSE(Database->TableExists("Files", false));
  Run("DROP TABLE IF EXISTS Files");
  EXPECT_NE(ErrorCodeOf([&] { Run("DROP TABLE Files"); }), 0);
}

TEST_F(TableDefinitionTest, DropPrimaryIndex) {
  Run("CREATE TABLE Keys (Id INTEGER, PRIMARY KEY (Id))");
  // Stored as 2, then 1. With the key gone, the rows come back in that order instead of sorted by
  // Id.
  Run("INSERT INTO Keys VALUES (2); INSERT INTO Keys VALUES (1)");
  Run("DROP INDEX Keys.PRIMARY");
  EXPECT_EQ(Indexes("Keys"), (std::vector<TIndexShape>{{}}));
  EXPECT_EQ(Column("Keys", 1), (std::vector<std::string>{"2", "1"}));
}

TEST_F(TableDefinitionTest, InMemoryTables) {
  Run("CREATE TABLE MEMORY Scratch (Word CHAR(10))");
  Run("INSERT INTO MEMORY Scratch VALUES ('x')");
  EXPECT_EQ(Run("DELETE FROM MEMORY Scratch"), 1);
  Run("DROP TABLE MEMORY Scratch");
  // Gone: it can be made again.
  Run("CREATE TABLE MEMORY Scratch (Word CHAR(10))");
  Run("DROP TABLE IF EXISTS MEMORY Scratch");
}

TEST_F(TableDefinitionTest, AlterTableFaults) {
  Run("CREATE TABLE Keys (Id INTEGER, Name CHAR(10), PRIMARY KEY (Id))");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("ALTER TABLE Keys DROP Missing"); }), "Column Missing not found");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("ALTER TABLE Keys REDEFINE Missing CHAR(4)"); }),
            "Column Missing not found");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("ALTER TABLE Keys ADD PRIMARY KEY (Name)"); }),
            "Cannot REDEFINE the primary key using the ADD keyword");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("ALTER TABLE Keys REDEFINE PRIMARY KEY (Other)"); }),
            "Invalid field name 'Other' specified for index ''");
  // The faults arise while the new definition is still being put together in memory, so the table
  // keeps its two columns.
  EXPECT_EQ(Fields("Keys").size(), 2u);
}

TEST_F(TableDefinitionTest, AlterTableAddsRedefinesAndDropsColumns) {
  Run("CREATE TABLE Disks (Id INTEGER, Label CHAR(16), Spare INTEGER, PRIMARY KEY (Id))");
  Run("INSERT INTO Disks VALUES (1, 'First disk', 7); INSERT INTO Disks VALUES (2, 'Second', 8)");
  // The clauses apply in turn: AT 2 puts Added after Id, Notes goes to the end, Label is renamed
  // and widened where it stands, and Spare is removed. The rows keep their values, and the new
  // columns are empty.
  EXPECT_EQ(Run("ALTER TABLE Disks ADD Added DATE AT 2, ADD COLUMN Notes CHAR(30), "
                "REDEFINE Label VolumeLabel CHAR(40) DESCRIPTION 'Label', DROP Spare"),
            0);
  EXPECT_EQ(Fields("Disks"), (std::vector<TFieldShape>{{"Id", storage::kFieldInteger, 0},
                                                        {"Added", storage::kFieldDate, 0},
                                                        {"VolumeLabel", storage::kFieldString, 40},
                                                        {"Notes", storage::kFieldString, 30}}));
  EXPECT_EQ(Rows("Disks"), (std::vector<TRow>{{"1", "", "First disk", ""}, {"2", "", "Second", ""}}));
  // A REDEFINE without a type keeps it; AT past the end moves to the end.
  Run("ALTER TABLE Disks REDEFINE Added AT 9");
  EXPECT_EQ(Fields("Disks").back(), (TFieldShape{"Added", storage::kFieldDate, 0}));
  // Forty characters fill the new width exactly; the old CHAR(16) could not have held them.
  EXPECT_EQ(Run("UPDATE Disks SET VolumeLabel = ? WHERE Id = 2", {std::string(40, 'w')}), 1);
  EXPECT_EQ(Column("Disks", 2)[1], std::string(40, 'w'));
}

TEST_F(TableDefinitionTest, AlterTableChangesThePrimaryKey) {
  Run("CREATE TABLE Keys (Id INTEGER, Name CHAR(10), PRIMARY KEY (Id))");
  Run("INSERT INTO Keys VALUES (1, 'b'); INSERT INTO Keys VALUES (2, 'a')");
  Run("ALTER TABLE Keys REDEFINE PRIMARY KEY (Name)");
  EXPECT_EQ(Indexes("Keys"), (std::vector<TIndexShape>{{"", {2}, true}}));
  // Name 'a' belongs to Id 2, so ordering by Name gives 2 before 1.
  EXPECT_EQ(Column("Keys", 1), (std::vector<std::string>{"2", "1"}));
  // ADD is accepted because the DROP stands before it in the same statement. The order 2, 1 now
  // comes from the descending key on Id, not from Name.
  Run("ALTER TABLE Keys DROP PRIMARY KEY, ADD DESC PRIMARY KEY (Id)");
  EXPECT_EQ(Indexes("Keys"), (std::vector<TIndexShape>{{"", {1}, true, true}}));
  EXPECT_EQ(Column("Keys", 1), (std::vector<std::string>{"2", "1"}));
  Run("ALTER TABLE Keys DROP PRIMARY KEY");
  EXPECT_EQ(Indexes("Keys"), (std::vector<TIndexShape>{{}}));
  Run("ALTER TABLE Keys ADD PRIMARY KEY (Id)");
  EXPECT_EQ(Indexes("Keys"), (std::vector<TIndexShape>{{"", {1}, true}}));
  EXPECT_EQ(Rows("Keys"), (std::vector<TRow>{{"1", "b"}, {"2", "a"}}));
}

TEST_F(TableDefinitionTest, AlterTableWithoutStopWordsTakesTheDefaults) {
  Run("CREATE TABLE Notes (Id INTEGER, Body CHAR(40), PRIMARY KEY (Id) TEXT INDEX (Body) STOP WORDS 'the and')");
  Run("INSERT INTO Notes VALUES (1, 'the disk and the box')");
  EXPECT_EQ(Open("Notes")->GetStopWords().Count(), 2u);
  // The clause replaces the list: the count is 1, not 3.
  Run("ALTER TABLE Notes ADD Extra INTEGER TEXT INDEX (Body) STOP WORDS 'box'");
  EXPECT_EQ(Open("Notes")->GetStopWords().Count(), 1u);
  // Not written: the defaults, which hold no stop words.
  Run("ALTER TABLE Notes ADD More INTEGER");
  EXPECT_EQ(Open("Notes")->GetStopWords().Count(), 0u);
  EXPECT_EQ(Column("Notes", 2), (std::vector<std::string>{"the disk and the box"}));
}

}  // namespace
}  // namespace query
