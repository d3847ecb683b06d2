// The data-changing statements as the program sends them, through the
// query component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/isam_query.h"
#include "query/isam_testing.h"

namespace query {
namespace {

using testing::TSessionTest;

// Gives each test a new Volumes table of four rows and one query component that works in its
// folder. Tests change rows through Execute and read the outcome back through Volumes, so the
// affected count and the stored rows are checked separately. The rows are picked for this: two
// share the label 'Old', and one date falls exactly on 2024-01-01.
class QueryComponentChangeTest : public TSessionTest {
 protected:
  void SetUp() override {
    testing::CreateTestTable(Folder.Folder, "Volumes", {{"Id", 6}, {"VolumeLabel", 1, 20}, {"OpDate", 2}});
    Query.SetDatabaseName(Folder.Folder);
    const char* rows[] = {"(1, 'Old', '2023-12-31')", "(2, 'Other', '2024-01-01')", "(3, 'Old', '2022-06-01')",
                          "(4, 'Kept', '2024-03-15')"};
    // The rows are loaded with INSERT statements, so the tests built on this fixture also depend
    // on INSERT ... VALUES working.
    for (const char* row : rows) Execute(std::string("INSERT INTO \"Volumes\" VALUES ") + row);
  }
  void TearDown() override {
    // The query gives up its table before the base class tears down its own state.
    Query.Close();
    TSessionTest::TearDown();
  }

  int32_t Execute(const std::string& text) {
    // One component serves statement after statement, so a result still open is closed before the
    // text is replaced.
    Query.Close();
    Query.SetSQL(text);
    Query.ExecuteSql();
    return Query.RowsAffected();
  }
  // "Id:Label" of every row, ordered by Id.
  std::vector<std::string> Volumes() {
    Query.Close();
    Query.SetSQL("SELECT Id, VolumeLabel FROM \"Volumes\" ORDER BY Id");
    Query.Open();
    std::vector<std::string> rows;
    // An empty result is at Eof right after First, so the answer is then an empty list.
    for (Query.First(); !Query.Eof(); Query.Next())
      rows.push_back(Query.FieldByName("Id").AsString() + ":" + Query.FieldByName("VolumeLabel").AsString());
    Query.Close();
    return rows;
  }

  // Declared before Query and therefore destroyed after it: the component goes while the folder
  // object still exists.
  testing::TTestFolder Folder;
  TIsamQuery Query;
};

TEST_F(QueryComponentChangeTest, UpdateWithNamedParameters) {
  Query.SetSQL("UPDATE \"Volumes\" SET VolumeLabel = :New WHERE (VolumeLabel = :Old)");
  Query.PrepareSql();
  // The new value is spelled like the column itself. It must arrive as plain text; read as a
  // column reference it would leave rows 1 and 3 with their label 'Old'.
  Query.ParamByName("New").SetAsString("VolumeLabel");
  Query.ParamByName("Old").SetAsString("Old");
  Query.ExecuteSql();
  // Rows 1 and 3 carry the label 'Old'.
  EXPECT_EQ(Query.RowsAffected(), 2);
  // Executed again, prepared, with other values.
  Query.ParamByName("New").SetAsString("Renamed");
  // Only row 2 has this label. The text is neither set nor prepared again, so the count of 1 also
  // shows that the new parameter values replaced the first ones.
  Query.ParamByName("Old").SetAsString("Other");
  Query.ExecuteSql();
  EXPECT_EQ(Query.RowsAffected(), 1);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"1:VolumeLabel", "2:Renamed", "3:VolumeLabel", "4:Kept"}));
}

TEST_F(QueryComponentChangeTest, DeleteByDateText) {
  // Rows 1 (2023-12-31) and 3 (2022-06-01) lie before the bound. Row 2 falls on the bound itself
  // and must stay, which a comparison with <= would get wrong.
  EXPECT_EQ(Execute("DELETE FROM \"Volumes\" WHERE OpDate < '2024-01-01'"), 2);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"2:Other", "4:Kept"}));
}

TEST_F(QueryComponentChangeTest, RolledBackDeleteInOneText) {
  // The three statements run as one text. The delete touches four rows, but after the rollback the
  // text reports none and the table is whole again.
  EXPECT_EQ(Execute("START TRANSACTION; DELETE FROM \"Volumes\"; ROLLBACK"), 0);
  EXPECT_EQ(Volumes().size(), 4u);
  // Starting a transaction while one is open is an error, so this text also shows that the
  // rollback above ended the first one. Rows 3 and 4 go.
  EXPECT_EQ(Execute("START TRANSACTION; DELETE FROM \"Volumes\" WHERE Id > 2; COMMIT"), 2);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"1:Old", "2:Other"}));
}


// Sub-selects that select a column other than their table's first: the
// selected column is the one compared, read straight from the table or from
// a canned result alike.
class SubSelectColumnTest : public QueryComponentChangeTest {
 protected:
  void SetUp() override {
    QueryComponentChangeTest::SetUp();
    // Serial comes first, so a comparison with the first field never matches.
    testing::CreateTestTable(Folder.Folder, "Picks", {{"Serial", 6}, {"Label", 1, 20}, {"VolumeId", 6}});
    // 'Gone' and 9 match no volume, while 'Old' and 2 occur twice, so both misses and duplicates
    // are covered. The Serial values from 100 up never equal an Id from 1 to 4.
    const char* rows[] = {"(100, 'Old', 2)", "(101, 'Kept', 2)", "(102, 'Gone', 9)", "(103, 'Old', 4)"};
    for (const char* row : rows) Execute(std::string("INSERT INTO \"Picks\" VALUES ") + row);
  }
  // Puts Volumes back to the four starting rows. Picks is left alone, since the cases only read
  // it.
  void Restore() {
    Execute("DELETE FROM \"Volumes\"");
    const char* rows[] = {"(1, 'Old', '2023-12-31')", "(2, 'Other', '2024-01-01')", "(3, 'Old', '2022-06-01')",
                          "(4, 'Kept', '2024-03-15')"};
    for (const char* row : rows) Execute(std::string("INSERT INTO \"Volumes\" VALUES ") + row);
  }
  // Answers the Id of each row selected, so the text must have Id among its result columns.
  std::vector<std::string> Selected(const std::string& text) {
    Query.Close();
    Query.SetSQL(text);
    Query.Open();
    std::vector<std::string> rows;
    for (Query.First(); !Query.Eof(); Query.Next()) rows.push_back(Query.FieldByName("Id").AsString());
    Query.Close();
    return rows;
  }
};

TEST_F(SubSelectColumnTest, SelectComparesTheSelectedColumn) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Ids;
  };
  const TCase cases[] = {
      {"SELECT Id FROM Volumes WHERE VolumeLabel IN (SELECT Label FROM Picks)", {"1", "3", "4"}},
      {"SELECT Id FROM Volumes WHERE VolumeLabel NOT IN (SELECT Label FROM Picks)", {"2"}},
      {"SELECT Id FROM Volumes WHERE VolumeLabel IN (SELECT Label FROM Picks WHERE Serial > 100)", {"1", "3", "4"}},
      {"SELECT Id FROM Volumes WHERE VolumeLabel IN (SELECT Label FROM Picks WHERE Serial = 101)", {"4"}},
      {"SELECT Id FROM Volumes WHERE VolumeLabel NOT IN (SELECT Label FROM Picks WHERE Serial <> 101)", {"2", "4"}},
      // Canned sub-select results: the column keeps its result position.
      {"SELECT Id FROM Volumes WHERE VolumeLabel IN (SELECT DISTINCT Label FROM Picks)", {"1", "3", "4"}},
      {"SELECT Id FROM Volumes WHERE VolumeLabel IN (SELECT Label FROM Picks ORDER BY Label)", {"1", "3", "4"}},
      // Existence of a row that points at the volume.
      {"SELECT Id FROM Volumes WHERE Id IN (SELECT VolumeId FROM Picks)", {"2", "4"}},
      {"SELECT Id FROM Volumes WHERE Id NOT IN (SELECT VolumeId FROM Picks)", {"1", "3"}},
      {"SELECT Id FROM Volumes WHERE Id IN (SELECT VolumeId FROM Picks WHERE Label = 'Gone')", {}},
      {"SELECT Id FROM Volumes WHERE Id IN (SELECT DISTINCT VolumeId FROM Picks) AND VolumeLabel = 'Kept'", {"4"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The order is added here because the texts give none, and the comparison with the expected
    // Ids depends on it.
    EXPECT_EQ(Selected(std::string(c.Text) + " ORDER BY Id"), c.Ids);
  }
}

TEST_F(SubSelectColumnTest, UpdateAndDeleteCompareTheSelectedColumn) {
  struct TCase {
    const char* Text;
    int32_t Affected;
    std::vector<std::string> After;
  };
  const TCase cases[] = {
      {"UPDATE Volumes SET VolumeLabel = 'Seen' WHERE VolumeLabel IN (SELECT Label FROM Picks)", 3,
       {"1:Seen", "2:Other", "3:Seen", "4:Seen"}},
      {"UPDATE Volumes SET VolumeLabel = 'Alone' WHERE Id NOT IN (SELECT VolumeId FROM Picks)", 2,
       {"1:Alone", "2:Other", "3:Alone", "4:Kept"}},
      {"DELETE FROM Volumes WHERE VolumeLabel NOT IN (SELECT Label FROM Picks)", 1, {"1:Old", "3:Old", "4:Kept"}},
      {"DELETE FROM Volumes WHERE Id IN (SELECT VolumeId FROM Picks WHERE Label = 'Old')", 2, {"1:Old", "3:Old"}},
      {"DELETE FROM Volumes WHERE VolumeLabel IN (SELECT DISTINCT Label FROM Picks WHERE Serial > 101)", 2,
       {"2:Other", "4:Kept"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The cases share one table and each changes it, so without this a case would start from the
    // rows the previous one left.
    Restore();
    // For example, the labels of Picks are 'Old', 'Kept' and 'Gone', so the first update reaches
    // rows 1, 3 and 4 and reports 3.
    EXPECT_EQ(Execute(c.Text), c.Affected);
    EXPECT_EQ(Volumes(), c.After);
  }
}

}  // namespace
}  // namespace query
