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

class QueryComponentChangeTest : public TSessionTest {
 protected:
  void SetUp() override {
    testing::CreateTestTable(Folder.Folder, "Volumes", {{"Id", 6}, {"VolumeLabel", 1, 20}, {"OpDate", 2}});
    Query.SetDatabaseName(Folder.Folder);
    const char* rows[] = {"(1, 'Old', '2023-12-31')", "(2, 'Other', '2024-01-01')", "(3, 'Old', '2022-06-01')",
                          "(4, 'Kept', '2024-03-15')"};
    for (const char* row : rows) Execute(std::string("INSERT INTO \"Volumes\" VALUES ") + row);
  }
  void TearDown() override {
    Query.Close();
    TSessionTest::TearDown();
  }

  int32_t Execute(const std::string& text) {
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
    for (Query.First(); !Query.Eof(); Query.Next())
      rows.push_back(Query.FieldByName("Id").AsString() + ":" + Query.FieldByName("VolumeLabel").AsString());
    Query.Close();
    return rows;
  }

  testing::TTestFolder Folder;
  TIsamQuery Query;
};

TEST_F(QueryComponentChangeTest, UpdateWithNamedParameters) {
  Query.SetSQL("UPDATE \"Volumes\" SET VolumeLabel = :New WHERE (VolumeLabel = :Old)");
  Query.PrepareSql();
  Query.ParamByName("New").SetAsString("VolumeLabel");
  Query.ParamByName("Old").SetAsString("Old");
  Query.ExecuteSql();
  EXPECT_EQ(Query.RowsAffected(), 2);
  // Executed again, prepared, with other values.
  Query.ParamByName("New").SetAsString("Renamed");
  Query.ParamByName("Old").SetAsString("Other");
  Query.ExecuteSql();
  EXPECT_EQ(Query.RowsAffected(), 1);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"1:VolumeLabel", "2:Renamed", "3:VolumeLabel", "4:Kept"}));
}

TEST_F(QueryComponentChangeTest, DeleteByDateText) {
  EXPECT_EQ(Execute("DELETE FROM \"Volumes\" WHERE OpDate < '2024-01-01'"), 2);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"2:Other", "4:Kept"}));
}

TEST_F(QueryComponentChangeTest, RolledBackDeleteInOneText) {
  EXPECT_EQ(Execute("START TRANSACTION; DELETE FROM \"Volumes\"; ROLLBACK"), 0);
  EXPECT_EQ(Volumes().size(), 4u);
  EXPECT_EQ(Execute("START TRANSACTION; DELETE FROM \"Volumes\" WHERE Id > 2; COMMIT"), 2);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"1:Old", "2:Other"}));
}

}  // namespace
}  // namespace query
