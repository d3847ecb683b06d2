/*
 * Runs catalog activation and configuration record creation against real tables in two test
 * folders, one for CatalogConfigs and one for the catalogs' own tables. The functions under test
 * take the catalog from the program-wide state, so a test sets CurrentCatalogName first, scripts
 * the message boxes it expects, and only then makes the call. Results are read back through
 * separate table objects, so the checks see what was stored. An emptied CurrentCatalogName is the
 * sign of a refused or failed catalog. The last test carries on to the volume list and the volume
 * picker that read the summary table.
 */
#include "app/catalog_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/catalog_name.h"
#include "app/catalog_testing.h"
#include "app/cataloged_volumes.h"
#include "app/program_state.h"
#include "app/select_one_volume_form.h"
#include "ui/script_testing.h"

namespace app {
namespace {

// Inside namespace app, testing::TCatalogStoreTest is the fixture from app::testing, not a
// GoogleTest name. That base resets the program-wide state around each test, so a catalog name
// left selected by one test cannot reach the next. The helpers here only add rows and tables to
// its two folders.
class CatalogStoreTest : public testing::TCatalogStoreTest {
 protected:
  // The catalog's record as a new catalog gets it, widths given.
  void AddCatalog(const std::string& name, TNameFieldLengths lengths = {}) {
    // The name stays selected after the helper returns. Tests that assign it again do so to make
    // the catalog under test explicit.
    ProgramState().CurrentCatalogName = name;
    CreateCatalogConfigRecord(false, lengths);
    // A failed insert empties the name, so this comparison catches it. In a helper, ASSERT_EQ only
    // leaves the helper; the calling test runs on.
    ASSERT_EQ(ProgramState().CurrentCatalogName, name);
  }
  // The three tables as a catalog of this program version has them; the
  // summary table is made at the version given.
  void AddCatalogTables(const std::string& name, TNameFieldLengths lengths, uint16_t summaryMajor = 2) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(SummaryTableName(name));
    DefineSummaryTable(table);
    // The default major version 2 is the one activation gives a new summary table, so such a table
    // counts as current. Passing 1 produces a table that activation has to upgrade.
    testing::CreateTableAtVersion(table, summaryMajor, 0);
    table.SetTableName(CatalogTableName(name));
    DefineCatalogTable(table, lengths);
    table.CreateTable();
    table.SetTableName(LogTableName(name));
    DefineLogTable(table);
    table.CreateTable();
  }
  void AddVolume(const std::string& catalog, const std::string& label) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(SummaryTableName(catalog));
    table.Open();
    table.Append();
    table.FieldByName("CatalogVolumeLabel").SetAsString(label);
    table.FieldByName("ActualVolumeLabel").SetAsString(label);
    table.Post();
    table.Close();
  }
  // Takes the width from the table's stored definition, not from the configuration record, so the
  // two can be compared. The field is a zero-based position: in the _CAT table 0 is FileName, 2 is
  // FolderName and 3 is ArchiveID.
  int FieldSize(const std::string& tableName, int field) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(tableName);
    table.UpdateFieldDefs();
    return table.FieldDefs()[field].Size;
  }
};

TEST_F(CatalogStoreTest, WithoutACurrentCatalogNothingHappens) {
  ActivateCatalog(false);  // any box would fail the test
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
}

TEST_F(CatalogStoreTest, ANewCatalogsRecordHoldsTheDefaultOptions) {
  // Three different widths, so that two swapped fields would show up.
  AddCatalog("Test", {40, 60, 30});
  EXPECT_EQ(ConfigField("Test", "FileNameFieldLength"), "40");
  EXPECT_EQ(ConfigField("Test", "FolderNameFieldLength"), "60");
  EXPECT_EQ(ConfigField("Test", "ArchiveIDFieldLength"), "30");
  EXPECT_EQ(ConfigField("Test", "ExpandArchives"), "Never");
  const std::vector<std::string> trueFields = {"DoCAB", "DoZIP", "WarnIfExists"};
  query::TIsamTable table;
  DefineCatalogConfigsTable(table);
  // Walks the table's own definition instead of a fixed list, so a Boolean field added later is
  // checked too: it must default to False or be entered in trueFields.
  for (int i = 0; i < table.FieldDefs().Count(); ++i) {
    const data::TFieldDef& def = table.FieldDefs()[i];
    if (def.DataType != data::ftBoolean) continue;
    const bool expected = std::find(trueFields.begin(), trueFields.end(), def.Name) != trueFields.end();
    EXPECT_EQ(ConfigField("Test", def.Name.c_str()), expected ? "True" : "False") << def.Name;
  }
  EXPECT_EQ(ConfigField("Test", "LastVolumeLabel"), "");
  EXPECT_EQ(ConfigField("Test", "LastPointer"), "0");
  EXPECT_NE(ConfigField("Test", "Flags1"), "");

  ProgramState().CurrentCatalogName = "Old";
  // The widths passed are deliberately not 16: with the converted flag set they must be ignored,
  // so 100 and 50 both come out as 16.
  CreateCatalogConfigRecord(true, {100, 100, 50});
  EXPECT_EQ(ConfigField("Old", "FileNameFieldLength"), "16") << "a converted catalog starts at 16";
  EXPECT_EQ(ConfigField("Old", "ArchiveIDFieldLength"), "16");
}

TEST_F(CatalogStoreTest, ASecondRecordOfOneNameInOtherCaseIsRefused) {
  AddCatalog("Test");
  ProgramState().CurrentCatalogName = "TEST";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Unable To Create Configuration Record For New Catalog"));
  CreateCatalogConfigRecord(false);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  // The refused insert must leave the first record as it was, still spelled "Test".
  EXPECT_EQ(CatalogNames(), std::vector<std::string>{"Test"});
}

TEST_F(CatalogStoreTest, AMissingRecordLeavesNoCatalogAndCreatesNothing) {
  ProgramState().CurrentCatalogName = "Ghost";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Cannot Find Catalog Definition - You Need To Create A New Catalog"));
  ActivateCatalog(false);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
  EXPECT_EQ(messages.Shown().at(0).Type, ui::TMsgType::Error);
  // The record is looked up before the tables, so a name without one must not leave any table
  // behind.
  for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) EXPECT_FALSE(TableExists(Data.Folder, std::string("Ghost") + suffix));
}

TEST_F(CatalogStoreTest, AnUnopenableConfigurationTableKeepsTheCatalogSelected) {
  // A folder without CatalogConfigs. Unlike a missing record, this failure says nothing about the
  // catalog itself, so the name stays selected.
  query::testing::TTestFolder empty;
  ProgramState().SystemFolder = empty.Folder;
  ProgramState().CurrentCatalogName = "Test";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Unable To Open File Containing Catalog Configurations"));
  // Quiet is on and the box is still expected: it holds back only the missing-table announcements.
  ActivateCatalog(true);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Test");
}

TEST_F(CatalogStoreTest, NamesThatCouldLeaveTheDataFolderAreRefusedAtActivation) {
  // Table names are built from the catalog name, so separators, a drive colon, a control character
  // and ".." are each tried.
  for (const char* name : {"../outside", "a/b", "c:x", "tab\tname", ".."}) {
    SCOPED_TRACE(name);
    ProgramState().CurrentCatalogName = name;
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(kCatalogNameRefused.data(), static_cast<int>(kCatalogNameRefused.size())));
    ActivateCatalog(false);
    EXPECT_EQ(ProgramState().CurrentCatalogName, "");
  }
  ProgramState().CurrentCatalogName = "../outside";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Unable To Create Configuration Record For New Catalog"));
  // Creation refuses the same name with its general failure box, and no row is inserted.
  CreateCatalogConfigRecord(false);
  EXPECT_TRUE(CatalogNames().empty());
}

TEST_F(CatalogStoreTest, ExistingTablesAreCheckedAndTheRecordFollowsTheFileTablesWidths) {
  AddCatalog("Home", {100, 100, 50});
  // The table widths 120, 80, 40 differ from the record's 100, 100, 50 in every field, so the
  // checks below show which side was adjusted.
  AddCatalogTables("Home", {120, 80, 40});
  query::TIsamTable log;
  log.SetDatabaseName(Data.Folder);
  log.SetTableName(LogTableName("Home"));
  log.DeleteTable();
  {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.Edit();
    // The blanks on both sides must be gone when activation copies the label to
    // CurrentLastVolumeLabel.
    table.FieldByName("LastVolumeLabel").SetAsString("  DISK 7 ");
    table.Post();
  }
  ProgramState().CurrentCatalogName = "Home";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Cannot Find Log File For Current Catalog - Creating A New One"));
  ActivateCatalog(false);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Home");
  EXPECT_EQ(ProgramState().CurrentLastVolumeLabel, "DISK 7");
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::None);
  EXPECT_EQ(ConfigField("Home", "FileNameFieldLength"), "120");
  EXPECT_EQ(ConfigField("Home", "FolderNameFieldLength"), "80");
  EXPECT_EQ(ConfigField("Home", "ArchiveIDFieldLength"), "40");
  EXPECT_EQ(FieldSize(CatalogTableName("Home"), 0), 120) << "the file table itself is never changed here";
  EXPECT_TRUE(TableExists(Data.Folder, LogTableName("Home")));
  query::TIsamTable created;
  created.SetDatabaseName(Data.Folder);
  created.SetTableName(LogTableName("Home"));
  created.UpdateIndexDefs();
  ASSERT_EQ(created.FieldDefs().Count(), 4);
  EXPECT_EQ(created.FieldDefs()[2].Name, "AutoInc");
  EXPECT_EQ(created.FieldDefs()[2].DataType, data::ftAutoInc);
  ASSERT_EQ(created.IndexDefs().Count(), 2);
  // The AutoInc field closes the primary key, so two operations logged with the same date and time
  // still get different keys.
  EXPECT_EQ(created.IndexDefs()[0].Fields, "OpDate;OpTime;AutoInc");
  EXPECT_NE(created.IndexDefs()[0].Options & data::ixPrimary, 0);
  EXPECT_EQ(created.IndexDefs()[0].Options & data::ixCaseInsensitive, 0) << "log keys keep their case";
  EXPECT_EQ(created.IndexDefs()[1].Name, "ByOperation");

  // Quiet: the same checks without the announcement.
  created.DeleteTable();
  // The one scripted answer was used by the first activation, so the log table must be recreated
  // without a box.
  ActivateCatalog(true);
  EXPECT_TRUE(TableExists(Data.Folder, LogTableName("Home")));
}

TEST_F(CatalogStoreTest, AFailedSummaryTableStopsTheActivationBeforeTheOtherTables) {
  AddCatalog("Home");
  // CatalogConfigs still opens from SystemFolder, so activation gets as far as the summary table:
  // it is announced as missing, then cannot be created in a folder that does not exist.
  ProgramState().CatalogFolder = Data.Folder + "missing/";
  ProgramState().CurrentCatalogName = "Home";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Cannot Find Summary File For Current Catalog - Creating A New One"));
  messages.Answer(QStringLiteral("Error Creating Summary File"));
  ActivateCatalog(false);
  EXPECT_EQ(messages.Texts().size(), 2u) << "the file and log tables are not looked at";
  EXPECT_EQ(messages.Shown().at(1).SoundBefore, ui::TMsgSound::Error);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
}

TEST_F(CatalogStoreTest, MissingTablesAreCreatedInTheirFinalForm) {
  AddCatalog("Test", {37, 120, 90});
  ProgramState().CurrentCatalogName = "Test";
  ui::ScriptMessages messages;
  // The answers follow the order in which activation looks at the tables: summary, file, log.
  messages.Answer(QStringLiteral("Cannot Find Summary File For Current Catalog - Creating A New One"));
  messages.Answer(QStringLiteral("Cannot Find Data File For Current Catalog - Creating A New One"));
  messages.Answer(QStringLiteral("Cannot Find Log File For Current Catalog - Creating A New One"));
  ActivateCatalog(false);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Test");
  query::TIsamTable summary;
  summary.SetDatabaseName(Data.Folder);
  summary.SetTableName("Test_SUM");
  EXPECT_EQ(summary.ReadUserMajorVersion(), 2);
  summary.UpdateIndexDefs();
  ASSERT_EQ(summary.IndexDefs().Count(), 4);
  EXPECT_EQ(summary.IndexDefs()[3].Name, "ByTag");
  query::TIsamTable files;
  files.SetDatabaseName(Data.Folder);
  files.SetTableName("Test_CAT");
  EXPECT_EQ(files.ReadUserMajorVersion(), 0);
  files.UpdateIndexDefs();
  ASSERT_EQ(files.IndexDefs().Count(), 3);
  EXPECT_EQ(files.IndexDefs()[0].Fields, "FileName;VolumeLabel;FolderName;ArchiveID");
  EXPECT_EQ(files.IndexDefs()[1].Name, "ByTag");
  EXPECT_EQ(files.IndexDefs()[2].Name, "ByVolumeLabel");
  EXPECT_EQ(FieldSize("Test_CAT", 0), 37);
  EXPECT_EQ(FieldSize("Test_CAT", 2), 120);
  EXPECT_EQ(FieldSize("Test_CAT", 3), 90);
}

TEST_F(CatalogStoreTest, AnOlderSummaryTableIsUpgradedWithEveryRowKept) {
  AddCatalog("Old");
  AddCatalogTables("Old", {}, 1);
  for (const char* label : {"VOL1", "VOL2", "VOL3"}) AddVolume("Old", label);
  ProgramState().CurrentCatalogName = "Old";
  // The tables all exist, so even with quiet off the upgrade must pass without a box.
  ActivateCatalog(false);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Old");
  ActivateCatalog(false);  // a second activation leaves the upgraded table alone
  TCatalogSummaryVolumes volumes;
  EXPECT_EQ(volumes.ReadCatalogVolumeLabels(Data.Folder, "Old_SUM"), (std::vector<std::string>{"VOL1", "VOL2", "VOL3"}));
  query::TIsamTable summary;
  summary.SetDatabaseName(Data.Folder);
  summary.SetTableName("Old_SUM");
  EXPECT_EQ(summary.ReadUserMajorVersion(), 2);
}

TEST_F(CatalogStoreTest, TheVolumeListReadsTheSummaryTableInLabelOrder) {
  AddCatalog("Home");
  AddCatalogTables("Home", {});
  for (const char* label : {"ZIP100", "BACKUP", "music"}) AddVolume("Home", label);
  TCatalogSummaryVolumes volumes;
  // Label order ignores case: "music" sorts between "BACKUP" and "ZIP100", while plain byte order
  // would put it last.
  EXPECT_EQ(volumes.ReadCatalogVolumeLabels(Data.Folder, "Home_SUM"),
            (std::vector<std::string>{"BACKUP", "music", "ZIP100"}));
  // A missing summary table raises; an empty list would look like a catalog without volumes.
  EXPECT_ANY_THROW(volumes.ReadCatalogVolumeLabels(Data.Folder, "Nothing_SUM"));

  ProgramState().CurrentCatalogName = "Home";
  // The form is given no catalog, so the current one must be set before it is constructed. It
  // starts on the first label in order.
  TSelectOneVolumeForm picker;
  ASSERT_EQ(picker.RowCount(), 3);
  EXPECT_EQ(picker.CatalogVolumeLabel(), QStringLiteral("BACKUP"));
}

}  // namespace
}  // namespace app
