/*
 * Checks the status texts against real tables built in a test folder: both present, one or both
 * missing, and no catalog name at all.
 */
#include "app/status_panels.h"

#include <gtest/gtest.h>

#include "query/isam_table.h"
#include "query/isam_testing.h"
#include "ui/display_format.h"

namespace app {
namespace {

class StatusPanelsTest : public query::testing::TSessionTest {
 protected:
  // Closes the table after posting its rows, so the code under test opens it anew.
  void MakeTable(const std::string& name, int rows) {
    query::testing::CreateTestTable(folder_.Folder, name, {{"Name", 1, 20}});
    query::TIsamTable table;
    table.SetDatabaseName(folder_.Folder);
    table.SetTableName(name);
    table.Open();
    for (int i = 0; i < rows; ++i) {
      table.Append();
      table.FieldByName("Name").SetAsString("R" + std::to_string(i));
      table.Post();
    }
    table.Close();
  }
  query::testing::TTestFolder folder_;
};

TEST_F(StatusPanelsTest, CountsVolumesAndFilesOfTheCatalog) {
  MakeTable("Test_SUM", 2);
  // More than 999 rows, so that the thousands separator appears in the result.
  MakeTable("Test_CAT", 1234);
  EXPECT_EQ(ReadStatusTexts(folder_.Folder, "Test"), (TStatusTexts{"Test", "2", "1,234"}));
}

TEST_F(StatusPanelsTest, AMissingTableShowsError) {
  MakeTable("Test_SUM", 3);
  // The good count must survive the failure of the other table; in the second folder both fail.
  EXPECT_EQ(ReadStatusTexts(folder_.Folder, "Test"), (TStatusTexts{"Test", "3", "Error"}));
  EXPECT_EQ(ReadStatusTexts(folder_.Folder + "nowhere/", "Test"), (TStatusTexts{"Test", "Error", "Error"}));
}

TEST_F(StatusPanelsTest, NoCatalogShowsNothing) {
  EXPECT_EQ(ReadStatusTexts(folder_.Folder, ""), (TStatusTexts{}));
}

}  // namespace
}  // namespace app
