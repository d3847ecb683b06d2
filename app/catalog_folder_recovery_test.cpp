/*
 * Sets up the files that killed processes would leave behind, runs the recovery once or twice and
 * checks which tables remain and what they hold. Leftovers carry the pid of a child process that
 * has already ended, or pid 1 where the owner must still be running. Each table holds one row with
 * a telling text, so a test can see which file ended up under a name and not just that one exists.
 */
#include "app/catalog_folder_recovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "data/field.h"
#include "query/isam_table.h"

namespace app {
namespace {

// The pid of a process that has ended.
int DeadPid() {
  // The child leaves through _exit, which skips the exit handlers and buffers it shares with the
  // test program. Waiting for it matters too: until it is reaped, its pid still counts as
  // existing.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<int>(child);
}

class CatalogFolderRecoveryTest : public testing::TCatalogStoreTest {
 protected:
  void AddRecord(const std::string& name) {
    // The record is made for the current catalog, so the name is set just for this call and
    // cleared again.
    ProgramState().CurrentCatalogName = name;
    CreateCatalogConfigRecord(false, {16, 16, 16});
    ProgramState().CurrentCatalogName.clear();
  }
  // A log-shaped table holding one row with this text.
  void MakeTable(const std::string& name, const std::string& text = "row") {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(name);
    // The same shape serves for _SUM and _CAT names as well, since recovery goes by file names and
    // does not look into these tables.
    DefineLogTable(table);
    table.CreateTable();
    table.Open();
    table.Insert();
    table.FieldByName("OpDate").SetAsDateTime(45000);
    table.FieldByName("OpTime").SetAsDateTime(0.5);
    table.FieldByName("Operation").SetAsString(text);
    table.Post();
    table.Close();
  }
  // Reads the first row, which is the only one MakeTable writes.
  std::string Text(const std::string& name) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(name);
    table.Open();
    const std::string text = table.FieldByName("Operation").AsString();
    table.Close();
    return text;
  }
  // Lists folders as well as files, but not what is inside them.
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Data.Folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  bool Exists(const std::string& table) { return Files().count(table + ".DAT") != 0; }
};

// The CatalogConfigs row decides where the tables of a killed rename or
// delete go; a live process's are left alone.
TEST_F(CatalogFolderRecoveryTest, AsideTablesGoWhereTheRecordSays) {
  AddRecord("Home");
  AddRecord("Office");
  const int dead = DeadPid();
  // Only Home has a row, so the table goes back. On the next line only Office has one, so it goes
  // on, and Gone has none, so it is deleted.
  MakeTable(AsideCatalogName(dead, "Home", "Elsewhere") + "_LOG", "undone");
  MakeTable(AsideCatalogName(dead, "Before", "Office") + "_LOG", "finished");
  MakeTable(AsideCatalogName(dead, "Gone", "") + "_LOG", "deleted");
  // Process 1 runs as long as the system does. Home has a row, so this table would be moved back
  // if its owner were taken for gone.
  MakeTable(AsideCatalogName(1, "Home", "Other") + "_SUM", "alive");
  RecoverCatalogFolder(Data.Folder, Program.Folder, false);
  EXPECT_EQ(Text("Home_LOG"), "undone");
  EXPECT_EQ(Text("Office_LOG"), "finished");
  EXPECT_FALSE(Exists("Gone_LOG"));
  EXPECT_FALSE(Exists(AsideCatalogName(dead, "Gone", "") + "_LOG"));
  EXPECT_TRUE(Exists(AsideCatalogName(1, "Home", "Other") + "_SUM"));
}

// Resequenced tables replace the originals only once their marker is
// written; without it they go and the originals stay.
TEST_F(CatalogFolderRecoveryTest, AResequenceIsFinishedWithItsMarkerAndDroppedWithout) {
  const int finished = DeadPid();
  const int cut = DeadPid();
  MakeTable("Home_SUM", "old summary");
  MakeTable("Home_CAT", "old files");
  MakeTable("Away_CAT", "kept files");
  MakeTable(ResequenceWorkName(finished, "Home") + "_SUM", "new summary");
  MakeTable(ResequenceWorkName(finished, "Home") + "_CAT", "new files");
  // Only the marker's name counts; its content is not read.
  std::ofstream(ResequenceMarkerFile(Data.Folder, finished, "Home")).put('x');
  // Without a marker this table must vanish and Away_CAT keep its old text.
  MakeTable(ResequenceWorkName(cut, "Away") + "_CAT", "half done");
  RecoverCatalogFolder(Data.Folder, Program.Folder, false);
  EXPECT_EQ(Text("Home_SUM"), "new summary");
  EXPECT_EQ(Text("Home_CAT"), "new files");
  EXPECT_EQ(Text("Away_CAT"), "kept files");
  // Covers the marker too, which has the same prefix as the work tables.
  for (const std::string& name : Files()) EXPECT_NE(name.rfind("~Reseq", 0), 0u) << name;
}

// Work tables and folders of killed processes go; result tables only while
// no report window is open.
TEST_F(CatalogFolderRecoveryTest, StaleWorkTablesAndFoldersAreRemoved) {
  for (const char* table : {"Results_12_1", "CCUnique1_7", "CCCommon_7", "CCUnique2_7", "TaggedEntries_9"})
    MakeTable(table);
  MakeTable("Home_CAT");
  std::filesystem::create_directory(Data.Folder + ".tallory-update-abc123");
  // A file inside makes sure the folder is removed together with its contents.
  std::ofstream(Data.Folder + ".tallory-update-abc123/Home_CAT.DAT").put('x');
  const std::string partial = Data.Folder + "Home_CAT.DAT.20261218-101010.bak~" + std::to_string(DeadPid());
  std::ofstream(partial).put('x');
  // The first run is told that a report window is open and must spare the results table; the
  // second must remove it.
  RecoverCatalogFolder(Data.Folder, Program.Folder, true);
  EXPECT_TRUE(Exists("Results_12_1"));
  RecoverCatalogFolder(Data.Folder, Program.Folder, false);
  // The exact set shows both that each leftover is gone and that the catalog's own table, with its
  // index file, survived.
  EXPECT_EQ(Files(), (std::set<std::string>{"Home_CAT.DAT", "Home_CAT.IDX"}));
}

}  // namespace
}  // namespace app
