/*
 * Runs INSERT, UPDATE, DELETE and transaction statements against real tables and checks what is
 * left in them. A test passes SQL and optional parameters to Run, compares its result with the
 * expected number of changed rows, then reads the table back through Column or Rows. Column counts
 * fields from 1, while the rows in the vector from Rows count from 0. Failing statements are
 * checked by message or error code, and several tests also confirm that no transaction stays open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/abort.h"
#include "query/cursor_rows_testing.h"
#include "query/query_testing.h"
#include "query/statement_execution_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"

namespace query {
namespace {

using testing::TRow;
using testing::TTableSpec;

// The test framework builds a new fixture for each test, so the statements of one test start from
// the five rows below and not from what another test left.
class DataChangeTest : public testing::TStatementRunTest {
 protected:
  void SetUp() override {
    TTableSpec spec;
    spec.Columns = {{"Id", storage::kFieldInteger}, {"VolumeLabel", storage::kFieldString, 20},
                    {"Code", storage::kFieldString, 10}};
    // Fields are numbered from 1, so {3} below is Code. Both indexes are unique: statements here
    // must keep Id and Code distinct unless they mean to provoke a key violation.
    spec.Primary = {.Name = "ById", .Fields = {1}, .Unique = true};
    spec.Secondary = {{.Name = "ByCode", .Fields = {3}, .Unique = true}};
    CreateTable("Disks", spec);
    // Rows 1, 3 and 4 share the label "Old"; many expected counts of 3 rest on this.
    testing::AppendRows(Database, "Disks",
                        {{"1", "Old", "a"}, {"2", "Other", "b"}, {"3", "Old", "c"}, {"4", "Old", "d"},
                         {"5", "Keep", "e"}});
  }
};

TEST_F(DataChangeTest, UpdateWithParametersChangesTheMatchingRows) {
  // Parameters fill the question marks in text order, here the SET value first and then the WHERE
  // value.
  EXPECT_EQ(Run("UPDATE \"Disks\" SET VolumeLabel = ? WHERE (VolumeLabel = ?)", {"New", "Old"}), 3);
  EXPECT_EQ(Column("Disks", 2), (std::vector<std::string>{"New", "Other", "New", "New", "Keep"}));
  EXPECT_FALSE(Database->InTransaction);
  // The same statement text as the program sends it, with quoted values.
  EXPECT_EQ(Run("UPDATE \"Disks\" SET VolumeLabel = \"Older\" WHERE (VolumeLabel = \"New\")"), 3);
  EXPECT_EQ(Column("Disks", 2), (std::vector<std::string>{"Older", "Other", "Older", "Older", "Keep"}));
}

TEST_F(DataChangeTest, ParameterNamingAColumnStaysAValue) {
  // "Code" is also a column name. Read as a column, it would have given rows 1, 3 and 4 the labels
  // a, c and d.
  EXPECT_EQ(Run("UPDATE \"Disks\" SET VolumeLabel = ? WHERE (VolumeLabel = ?)", {"Code", "Old"}), 3);
  EXPECT_EQ(Column("Disks", 2), (std::vector<std::string>{"Code", "Other", "Code", "Code", "Keep"}));
  // Read as a column, the parameter would compare VolumeLabel with itself and match rows; as plain
  // text it matches none.
  EXPECT_EQ(Run("UPDATE \"Disks\" SET Code = ? WHERE (VolumeLabel = ?)", {"q", "VolumeLabel"}), 0);
  EXPECT_EQ(Run("DELETE FROM \"Disks\" WHERE VolumeLabel = ?", {"Code"}), 3);
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"2", "5"}));
}

// In SQL '=' compares whole texts: a value ending in '*' is no prefix
// pattern, through an index (Code) or without one (VolumeLabel).
TEST_F(DataChangeTest, AStarInAnEqualsComparisonIsACharacter) {
  EXPECT_EQ(Run("UPDATE Disks SET VolumeLabel = 'O*' WHERE Id = 5"), 1);
  EXPECT_EQ(Run("UPDATE Disks SET Code = 'O*' WHERE Id = 5"), 1);
  // As a prefix, 'O*' would also take "Old" and "Other", so a count of 1 shows that only row 5
  // matched.
  EXPECT_EQ(Run("DELETE FROM Disks WHERE VolumeLabel = ?", {"O*"}), 1);
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(Run("DELETE FROM Disks WHERE VolumeLabel = 'Ol*'"), 0);
  EXPECT_EQ(Run("DELETE FROM Disks WHERE Code = 'a*'"), 0);
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(DataChangeTest, LongAndNullParameters) {
  EXPECT_EQ(Run("UPDATE Disks SET VolumeLabel = ? WHERE Code = ?", {std::nullopt, "a"}), 1);
  // 250 characters is the longest text tried just below the memo case that follows.
  EXPECT_EQ(Run("UPDATE Disks SET VolumeLabel = ? WHERE Code = ?", {std::string(250, 'p'), "b"}), 1);
  // 251 characters travel as a memo and are still a text for the column.
  EXPECT_EQ(Run("UPDATE Disks SET VolumeLabel = ? WHERE Code = ?", {std::string(251, 'q'), "c"}), 1);
  // The null reads back as an empty string, and both long texts are cut to the column width of 20.
  EXPECT_EQ(Column("Disks", 2),
            (std::vector<std::string>{"", std::string(20, 'p'), std::string(20, 'q'), "Old", "Keep"}));
  // Row 3 holds 20 q's, yet the 251-character parameter does not match it: the comparison does not
  // shorten the parameter to the column width.
  EXPECT_EQ(Run("DELETE FROM Disks WHERE VolumeLabel = ?", {std::string(251, 'q')}), 0);
  EXPECT_EQ(Run("DELETE FROM Disks WHERE VolumeLabel IS NULL"), 1);
}

TEST_F(DataChangeTest, UpdateOfTheKeyVisitsEveryRecordOnce) {
  // Raising the key moves a record forward in key order: 1 becomes 11, behind 5. A scan following
  // the live index could meet it again and add 10 twice.
  EXPECT_EQ(Run("UPDATE Disks SET Id = Id + 10"), 5);
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"11", "12", "13", "14", "15"}));
}

TEST_F(DataChangeTest, UpdateSwapSeesEarlierAssignments) {
  // Assignments run from left to right: VolumeLabel becomes "b", then Code reads that new label
  // and gets "b" too, so "Other" is lost.
  EXPECT_EQ(Run("UPDATE Disks SET VolumeLabel = Code, Code = VolumeLabel WHERE Id = 2"), 1);
  EXPECT_EQ(Rows("Disks")[1], (TRow{"2", "b", "b"}));
}

TEST_F(DataChangeTest, DeleteRemovesAdjacentMatchingRows) {
  // Rows 1 to 4 all match and lie side by side, so a loop that steps forward after a delete would
  // skip every second one.
  EXPECT_EQ(Run("DELETE FROM Disks WHERE VolumeLabel = 'Old' OR Id = 2"), 4);
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"5"}));
  EXPECT_EQ(Run("DELETE FROM Disks"), 1);
  EXPECT_TRUE(Rows("Disks").empty());
}

TEST_F(DataChangeTest, RolledBackTransactionRestoresDeletedRows) {
  EXPECT_EQ(Run("START TRANSACTION; DELETE FROM Disks WHERE Id > 1; ROLLBACK"), 0);
  EXPECT_FALSE(Database->InTransaction);
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  Run("START TRANSACTION; DELETE FROM Disks WHERE Id > 1; COMMIT");
  EXPECT_EQ(Column("Disks", 1), (std::vector<std::string>{"1"}));
}

TEST_F(DataChangeTest, TransactionStatementsCheckTheTransactionState) {
  const std::string name = Database->GetDisplayName();
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("COMMIT"); }), "Transaction not in progress for database '" + name + "'");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("ROLLBACK WORK"); }),
            "Transaction not in progress for database '" + name + "'");
  Run("START TRANSACTION");
  // The refused second start leaves the first transaction open, which is why the COMMIT FLUSH
  // below has something to commit.
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("START TRANSACTION"); }),
            "Transaction already in progress for database '" + name + "'");
  Run("COMMIT FLUSH");
  EXPECT_FALSE(Database->InTransaction);
}

TEST_F(DataChangeTest, InsertValuesAndItsFaults) {
  EXPECT_EQ(Run("INSERT INTO Disks VALUES (6, 'Six', 'f')"), 1);
  // The column list may differ from the table order; the omitted VolumeLabel reads back empty.
  EXPECT_EQ(Run("INSERT INTO Disks (Code, Id) VALUES (?, 7)", {"g"}), 1);
  EXPECT_EQ(Rows("Disks")[5], (TRow{"6", "Six", "f"}));
  EXPECT_EQ(Rows("Disks")[6], (TRow{"7", "", "g"}));
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("INSERT INTO Disks (Id, Code) VALUES (8, 'h', 'x')"); }),
            "The number of values must match the number of table columns");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("INSERT INTO Disks (Id, Nothing) VALUES (8, 'h')"); }),
            "Invalid column name 'Nothing' or table correlation name '' specified in table columns");
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("UPDATE Disks SET Id = 'abc'"); }),
            "Type mismatch between column 'Id' and constant 'abc' in update values");
  try {
    // Id 9 is free, but Code 'a' already belongs to row 1 in the unique index ByCode.
    Run("INSERT INTO Disks VALUES (9, 'Dup', 'a')");
    ADD_FAILURE() << "a duplicate key was accepted";
  } catch (const storage::EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 9729);
  }
  // Five starting rows plus the two good inserts: none of the failed statements left a row.
  EXPECT_EQ(Rows("Disks").size(), 7u);
}

TEST_F(DataChangeTest, InsertSelectCopiesTheRows) {
  TTableSpec spec;
  spec.Columns = {{"Label", storage::kFieldString, 30}, {"Number", storage::kFieldInteger}};
  CreateTable("Copy", spec);
  // Values go to the listed columns by position, so Id lands in Number although Label comes first
  // in the table.
  EXPECT_EQ(Run("INSERT INTO Copy (Number, Label) SELECT Id, VolumeLabel FROM Disks"), 5);
  EXPECT_EQ(Rows("Copy")[2], (TRow{"Old", "3"}));
  EXPECT_EQ(Rows("Copy").size(), 5u);
  // A live SELECT with its WHERE filter, and a canned one.
  EXPECT_EQ(Run("INSERT INTO Copy SELECT VolumeLabel, Id + 100 FROM Disks WHERE VolumeLabel = ?", {"Old"}), 3);
  EXPECT_EQ(Run("INSERT INTO Copy (Label, Number) SELECT Code, Id FROM Disks WHERE Id > 3 ORDER BY Code DESC"), 2);
  const std::vector<TRow> rows = Rows("Copy");
  // Stops the test on a wrong count (5 + 3 + 2), since the slice from begin() + 5 needs at least
  // five rows.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(std::vector<TRow>(rows.begin() + 5, rows.end()),
            (std::vector<TRow>{{"Old", "101"}, {"Old", "103"}, {"Old", "104"}, {"e", "5"}, {"d", "4"}}));
}

TEST_F(DataChangeTest, InsertSelectFromTheTargetItself) {
  // The source must not include rows the statement itself adds, or the copy would feed on its own
  // output. Id + 10 and Code + 'x' keep the new keys clear of the old ones.
  EXPECT_EQ(Run("INSERT INTO Disks SELECT Id + 10, VolumeLabel, Code + 'x' FROM Disks"), 5);
  EXPECT_EQ(Rows("Disks").size(), 10u);
}

// Row 10 of the update collides with an existing key: with a commit
// interval of 4, rows 1 to 8 stay changed and row 9 is rolled back.
TEST_F(DataChangeTest, IntervalCommitFailureKeepsTheCommittedRows) {
  TTableSpec spec;
  spec.Columns = {{"Id", storage::kFieldInteger}, {"Code", storage::kFieldString, 10}};
  spec.Secondary = {{.Name = "ByCode", .Fields = {2}, .Unique = true}};
  CreateTable("Codes", spec);
  std::vector<TRow> rows;
  for (int i = 1; i <= 12; ++i) rows.push_back({std::to_string(i), i == 10 ? "x" : "c" + std::to_string(i)});
  rows.push_back({"13", "X"});
  testing::AppendRows(Database, "Codes", rows);
  try {
    // UPPER turns the "x" of row 10 into the "X" that row 13 holds. Commits fall after rows 4 and
    // 8, so row 9 is alone in the open interval when the violation comes.
    Run("UPDATE Codes SET Code = UPPER(Code) WHERE Id <= 10 COMMIT INTERVAL 4");
    ADD_FAILURE() << "the key violation was not raised";
  } catch (const storage::EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 9729);
  }
  EXPECT_FALSE(Database->InTransaction);
  std::vector<std::string> expected;
  for (int i = 1; i <= 12; ++i)
    expected.push_back(i == 10 ? "x" : (i <= 8 ? "C" : "c") + std::to_string(i));
  expected.push_back("X");
  EXPECT_EQ(Column("Codes", 2), expected);
}

TEST_F(DataChangeTest, IntervalCommitInsideATransactionKeepsItOpen) {
  Run("START TRANSACTION");
  // Five rows at an interval of 2 commit after rows 2 and 4; row 5 stays pending in the open
  // transaction, so ROLLBACK undoes both its change and its deletion.
  EXPECT_EQ(Run("UPDATE Disks SET Code = UPPER(Code) COMMIT INTERVAL 2"), 5);
  EXPECT_TRUE(Database->InTransaction);
  EXPECT_EQ(Run("DELETE FROM Disks WHERE Id = 5"), 1);
  Run("ROLLBACK");
  // What the interval commits wrote stays; the rest is rolled back.
  EXPECT_EQ(Column("Disks", 3), (std::vector<std::string>{"A", "B", "C", "D", "e"}));
}

TEST_F(DataChangeTest, AbortStopsTheStatementAndRollsItBack) {
  Session.StoreProgressSteps(100);
  EXPECT_THROW(RunWithAbortAt(40, "UPDATE Disks SET VolumeLabel = 'Gone'"), platform::EAbort);
  EXPECT_FALSE(Database->InTransaction);
  // Without a commit interval the statement is undone as a whole, so no row may show 'Gone'.
  EXPECT_EQ(Column("Disks", 2), (std::vector<std::string>{"Old", "Other", "Old", "Old", "Keep"}));
}

// Has no SetUp of its own, so the Disks table does not exist here and the test creates what it
// needs.
class DateDeleteTest : public testing::TStatementRunTest {};

TEST_F(DateDeleteTest, DeleteByDateText) {
  TTableSpec spec;
  spec.Columns = {{"Id", storage::kFieldInteger}, {"OpDate", storage::kFieldDate}};
  CreateTable("Log", spec);
  for (const char* row : {"(1, '2023-05-01')", "(2, '2023-12-31')", "(3, '2024-01-01')", "(4, '2022-02-02')",
                          "(5, '2024-06-30')"})
    Run(std::string("INSERT INTO Log VALUES ") + row);
  // The quoted text is compared as a date, and strictly: rows 1, 2 and 4 go, while row 3, dated
  // exactly 2024-01-01, stays.
  EXPECT_EQ(Run("DELETE FROM Log WHERE OpDate < '2024-01-01'"), 3);
  EXPECT_EQ(Column("Log", 1), (std::vector<std::string>{"3", "5"}));
  // Month 13 and day 45 form no date, so the statement is refused with an error instead of storing
  // a null or an adjusted date.
  EXPECT_EQ(testing::SqlErrorOf([&] { Run("UPDATE Log SET OpDate = '2024-13-45'"); }),
            "Date, time, or timestamp expression expected, instead found '2024-13-45' in update values");
}

}  // namespace
}  // namespace query
