/*
 * Checks through real tables that a catalog transaction keeps its changes apart until they are
 * committed. One table object stays open throughout and plays another window, while a second joins
 * a transaction, is opened and gets a new row. The first is refreshed before the commit, after it,
 * and after a scope that ends without one; tables opened afresh then confirm what was stored.
 */
#include "app/catalog_transaction.h"

#include <gtest/gtest.h>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "data/field.h"
#include "query/isam_table.h"

namespace app {
namespace {

class CatalogTransactionTest : public testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    testing::TCatalogStoreTest::SetUp();
    ProgramState().CurrentCatalogName = "DISKS";
    CreateCatalogConfigRecord(false, {16, 16, 16});
    ActivateCatalog(true);
  }
  void AddVolume(query::TIsamTable& summary, const std::string& label) {
    summary.Insert();
    summary.FieldByName("CatalogVolumeLabel").SetAsString(label);
    summary.FieldByName("ActualVolumeLabel").SetAsString(label);
    summary.Post();
  }
  // The value set between BeginKeyEntry and SeekKey is the search key, not an edit of the current
  // row.
  bool Seek(query::TIsamTable& summary, const std::string& label) {
    summary.BeginKeyEntry();
    summary.FieldByName("CatalogVolumeLabel").SetAsString(label);
    return summary.SeekKey();
  }
};

// A window that keeps the table open sees nothing of the change until it
// is committed, then all of it; a rollback leaves it as it was.
TEST_F(CatalogTransactionTest, OtherWindowsSeeOnlyWhatWasCommitted) {
  query::TIsamTable list;
  list.SetDatabaseName(Data.Folder);
  list.SetTableName(SummaryTableName("DISKS"));
  list.Open();
  AddVolume(list, "FIRST");
  query::TIsamTable summary;
  summary.SetDatabaseName(Data.Folder);
  summary.SetTableName(SummaryTableName("DISKS"));
  {
    TCatalogTransaction update(Data.Folder);
    // The table joins while it is still closed, so the Open below already works inside the
    // transaction.
    update.Join(summary);
    summary.Open();
    AddVolume(summary, "SECOND");
    list.Refresh();
    EXPECT_EQ(list.RecordCount(), 1);
    EXPECT_FALSE(Seek(list, "SECOND"));
    update.Commit();
  }
  // After the scope the joined table is closed and names the catalog folder again, so the later
  // block can join and open it without setting it up anew.
  EXPECT_EQ(summary.DatabaseName(), Data.Folder);
  EXPECT_FALSE(summary.Active());
  {
    // A table opened afresh beside the open one reads the committed rows.
    query::TIsamTable fresh;
    fresh.SetDatabaseName(Data.Folder);
    fresh.SetTableName(SummaryTableName("DISKS"));
    fresh.Open();
    EXPECT_TRUE(Seek(fresh, "SECOND"));
    EXPECT_EQ(fresh.RecordCount(), 2);
  }
  list.Refresh();
  EXPECT_EQ(list.RecordCount(), 2);
  EXPECT_TRUE(Seek(list, "SECOND"));
  {
    // Commit is not called, so leaving the scope discards THIRD and the count stays at 2.
    TCatalogTransaction update(Data.Folder);
    update.Join(summary);
    summary.Open();
    AddVolume(summary, "THIRD");
  }
  list.Refresh();
  EXPECT_EQ(list.RecordCount(), 2);
  EXPECT_FALSE(Seek(list, "THIRD"));
  query::TIsamTable again;
  again.SetDatabaseName(Data.Folder);
  again.SetTableName(SummaryTableName("DISKS"));
  again.Open();
  EXPECT_TRUE(Seek(again, "SECOND"));
  EXPECT_FALSE(Seek(again, "THIRD"));
}

}  // namespace
}  // namespace app
