/*
 * Drives the catalog criteria dialog with scripted answers, on its own and through the main
 * window's Cataloging command, and reads back what a run leaves in the tables. The fixture stands
 * on a staged drive X: and a catalog named DISKS. A catalog test writes files to the drive, lets
 * CatalogX open the dialog and press its start button, and then compares the catalog rows, summary
 * fields and log lines. Scripts for dialogs and messages must be in place before the call that
 * opens them, because that call does not return until they are answered.
 */
#include "cataloging/catalog_disk_spec_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalog_options_form.h"
#include "app/command_table.h"
#include "app/main_form.h"
#include "app/select_directory_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_driver_testing.h"
#include "cataloging/catalog_progress_form.h"
#include "platform/date_time.h"
#include "ui/drive_combo.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<std::string>;

// One name serves three purposes: it matches the scripted dialog, it is the window registration
// that TearDown removes, and it is the settings section that TearDown erases.
const QString kSpecForm = QStringLiteral("TCatalogDiskSpecForm");

// The ArchiveID line is left blank, so this text fits a duplicate among the plain files of a
// folder and not one among the entries of an archive.
QString DuplicateText(const std::string& name, const std::string& folder) {
  return QString::fromStdString(
      "I Have Found A Duplicate File On This Disk.\n\nFilename = " + name + "\nFolder = " + folder +
      "\nArchiveID = "
      "\n\nThis Usually Means That There Is A Problem On The Disk.  If The Archive ID Is Blank,"
      "\nIt Means That The Problem Is In The Indicated Folder  If The Archive ID Is Not Blank,"
      "\nIt Means That The Problem Is In The Indicated Archive File."
      "\n\nTallory Will Ignore Any Duplicate Files Such As This That It Encounters");
}

// Adds a main window and the dialog's registration to the staged drive and catalog of the base,
// plus helpers that read the catalog's tables directly and not through the forms under test.
class CatalogDiskSpecFormTest : public testing::TCatalogRunTest {
 protected:
  // The base is set up first and torn down last, so the main window exists only while the staged
  // environment does.
  void SetUp() override {
    testing::TCatalogRunTest::SetUp();
    RegisterCatalogDiskSpecForm();
    main_ = std::make_unique<app::TMainForm>();
    main_->UpdateCommandStates();
  }
  // The registration and the stored settings outlive a test's objects. If the section stayed, the
  // choices one test leaves in the dialog would come up in the next, and the default values
  // expected by the first test would depend on test order.
  void TearDown() override {
    main_.reset();
    app::CatalogingWindows().Unregister(kSpecForm);
    ui::TSettingsStore::EraseSection(kSpecForm);
    testing::TCatalogRunTest::TearDown();
  }

  // The Cataloging command of the main window, cataloging drive X: once.
  void CatalogX(bool statsOnly = false) {
    // RunCommand blocks while the dialog is open, so the script comes first. The whole catalog run
    // takes place inside BitBtn1Click, within the script.
    ui::ScriptModal modal;
    modal.Answer<TCatalogDiskSpecForm>(kSpecForm, [&](TCatalogDiskSpecForm& f) {
      EXPECT_TRUE(f.DriveComboBox->SetDrive('X'));
      EXPECT_EQ(f.StartDir->text(), QStringLiteral("X:\\"));
      (statsOnly ? f.StatsOnly : f.StatsFiles)->setChecked(true);
      f.Recurse->setChecked(true);
      f.IgnoreRecycle->setChecked(true);
      f.BitBtn1Click();
      // The run disables the window that started it; by the time the click returns it must be
      // usable again for the next disk.
      EXPECT_TRUE(f.isEnabled());
      // Cancel only closes the dialog here. The run is already over and its results are in the
      // tables.
      return ui::mrCancel;
    });
    main_->RunCommand(app::TCommand::CatalogDisks);
    // The driver hides the run window but does not release it, so these two lines prove that the
    // starter did: the live pointer is cleared and no progress window is left among the top-level
    // widgets.
    EXPECT_EQ(CurrentCatalogProgressForm(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(dynamic_cast<TCatalogProgressForm*>(w), nullptr);
  }

  // Works on the caller's table object, which the caller must also close.
  query::TIsamTable& Open(query::TIsamTable& table, const std::string& name) {
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(name);
    table.Open();
    return table;
  }
  // "folder|name|archive|size|category|comment" of the volume's rows, sorted.
  Rows CatalogRows(const std::string& label = "BACKUP") {
    // The volumes of a catalog share one table, so rows of other labels are passed over. Sorting
    // makes the result independent of the table's own order.
    query::TIsamTable table;
    Open(table, app::CatalogTableName("DISKS"));
    Rows rows;
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName("VolumeLabel").AsString() != label) continue;
      rows.push_back(table.FieldByName("FolderName").AsString() + "|" + table.FieldByName("FileName").AsString() +
                     "|" + table.FieldByName("ArchiveID").AsString() + "|" +
                     table.FieldByName("FileSize").AsString() + "|" + table.FieldByName("CategoryCode").AsString() +
                     "|" + table.FieldByName("Comment").AsString());
    }
    table.Close();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::string Summary(const char* field, const std::string& label = "BACKUP") {
    query::TIsamTable table;
    Open(table, app::SummaryTableName("DISKS"));
    // After BeginKeyEntry the assignment fills the search key, not a record; SeekKey then moves to
    // the record with that label.
    table.BeginKeyEntry();
    table.FieldByName("CatalogVolumeLabel").SetAsString(label);
    const std::string value = table.SeekKey() ? table.FieldByName(field).AsString() : "<none>";
    table.Close();
    return value;
  }
  // Sets the category and comment of one catalog row.
  void Annotate(const std::string& name, const std::string& category, const std::string& comment) {
    // Changes every row with exactly this file name, whatever its folder or volume. The comparison
    // respects letter case, so "Notes.txt" leaves "NOTES.TXT" in folder b alone.
    query::TIsamTable table;
    Open(table, app::CatalogTableName("DISKS"));
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName("FileName").AsString() != name) continue;
      table.Edit();
      table.FieldByName("CategoryCode").SetAsString(category);
      table.FieldByName("Comment").SetAsString(comment);
      table.Post();
    }
    table.Close();
  }
  // Left in table order, unlike CatalogRows, because the sequence of operations is what gets
  // compared.
  Rows LogLines() {
    query::TIsamTable table;
    Open(table, app::LogTableName("DISKS"));
    Rows lines;
    for (table.First(); !table.Eof(); table.Next()) lines.push_back(table.FieldByName("Operation").AsString());
    table.Close();
    return lines;
  }

  // The tree of the end-to-end runs: plain files, names that differ only
  // in case in two folders, and archives made by the real tools.
  bool MakeTree() {
    // The tools are looked for before anything is written, so a false result leaves the drive as
    // it was and the test can skip.
    for (const char* tool : {"zip", "arj", "gcab"})
      if (!testing::ToolAvailable(tool)) return false;
    Write("README.TXT", "0123456789");
    Write("a/Notes.txt", "abc");
    Write("b/NOTES.TXT", "abcdef");
    Write("names/_under.txt", "u");
    // This name and the next two are hard to carry through a table and match again on the next
    // run: bytes outside ASCII, a trailing blank and a control character.
    Write("names/caf\xC3\xA9.txt", "cafe");
    Write("names/trail ", "t");
    Write("names/ctl\x01.txt", "c");
    Archive("zip", "arc/pack.zip", {"z1.txt", "z2.txt"});
    Archive("arj", "arc/PACK.ARJ", {"a1.txt", "a2.txt"});
    Archive("gcab", "arc/pack.cab", {"c1.txt", "c2.txt", "c3.txt"});
    return true;
  }

  // Held by pointer so that TearDown can destroy the window before the base takes its surroundings
  // away.
  std::unique_ptr<app::TMainForm> main_;
};

TEST_F(CatalogDiskSpecFormTest, TheCommandIsEnabledAndTheDialogRemembersItsChoices) {
  EXPECT_TRUE(app::CommandAvailable(app::CommandRow(app::TCommand::CatalogDisks)));
  // Gives the dialog a second drive to switch to, backed by the same folder.
  platform::SetDriveFolder('Y', Stage.Folder);
  {
    // This dialog is destroyed at the end of the block, before the next one is built, so the
    // choices can reach the second only from outside the first object.
    TCatalogDiskSpecForm form;
    ui::ScriptModal modal;
    modal.Answer<TCatalogDiskSpecForm>(kSpecForm, [](TCatalogDiskSpecForm& f) {
      EXPECT_EQ(f.windowTitle(), QStringLiteral("Catalog Disk- Criteria"));
      EXPECT_TRUE(f.Recurse->isChecked());
      EXPECT_TRUE(f.IgnoreRecycle->isChecked());
      EXPECT_FALSE(f.KeepInMemory->isChecked());
      EXPECT_TRUE(f.StatsFiles->isChecked());
      EXPECT_TRUE(f.DriveComboBox->SetDrive('Y'));
      EXPECT_EQ(f.StartDir->text(), QStringLiteral("Y:\\"));
      f.Recurse->setChecked(false);
      f.KeepInMemory->setChecked(true);
      f.StatsOnly->setChecked(true);
      // Closing with Cancel is enough for the choices to be kept; no run is needed.
      return ui::mrCancel;
    });
    form.ShowModal();
  }
  TCatalogDiskSpecForm again;
  ui::ScriptModal modal;
  modal.Answer<TCatalogDiskSpecForm>(kSpecForm, [](TCatalogDiskSpecForm& f) {
    EXPECT_EQ(f.StartDir->text(), QStringLiteral("Y:\\"));
    EXPECT_FALSE(f.Recurse->isChecked());
    EXPECT_TRUE(f.KeepInMemory->isChecked());
    EXPECT_TRUE(f.StatsOnly->isChecked());
    // A folder chosen by browsing goes when the drive changes.
    f.StartDir->setText(QStringLiteral("Y:\\SOME"));
    EXPECT_TRUE(f.DriveComboBox->SetDrive('X'));
    EXPECT_EQ(f.StartDir->text(), QStringLiteral("X:\\"));
    return ui::mrCancel;
  });
  again.ShowModal();
}

TEST_F(CatalogDiskSpecFormTest, BrowsingAnUnreadableDriveSaysSoAndKeepsTheFolder) {
  // The drive letter is mapped to a folder that does not exist, which makes its structure
  // unreadable.
  platform::SetDriveFolder('A', Stage.Folder + "none");
  TCatalogDiskSpecForm form;
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Reading Structure Of Drive A:"));
  modal.Answer<TCatalogDiskSpecForm>(kSpecForm, [](TCatalogDiskSpecForm& f) {
    EXPECT_TRUE(f.DriveComboBox->SetDrive('A'));
    f.SpeedButton1Click();
    EXPECT_EQ(f.StartDir->text(), QStringLiteral("A:\\"));
    return ui::mrCancel;
  });
  form.ShowModal();
  modal.Answer<TCatalogDiskSpecForm>(kSpecForm, [](TCatalogDiskSpecForm& f) {
    EXPECT_TRUE(f.DriveComboBox->SetDrive('X'));
    f.SpeedButton1Click();
    return ui::mrCancel;
  });
  Write("sub/x.txt", "x");
  // The click in the script above opens this second dialog from within the ShowModal below, so
  // both scripts have to be queued before it.
  modal.Answer<app::TSelectDirectoryForm>(QStringLiteral("TSelectDirectoryForm"), [](app::TSelectDirectoryForm& d) {
    EXPECT_TRUE(d.SetFolder(QStringLiteral("\\sub")));
    return ui::mrOk;
  });
  form.ShowModal();
  // The folder was picked without a drive; the dialog joins "X:" and "\sub" to "X:\sub".
  EXPECT_EQ(form.StartDir->text(), QStringLiteral("X:\\sub"));
}

TEST_F(CatalogDiskSpecFormTest, TheOptionsButtonOpensTheCurrentCatalogsOptions) {
  TCatalogDiskSpecForm form;
  ui::ScriptModal modal;
  modal.Answer<app::TCatalogOptionsForm>(QStringLiteral("TCatalogOptionsForm"), [](app::TCatalogOptionsForm& o) {
    EXPECT_EQ(o.CatalogPanel->text(), QStringLiteral("Current Catalog = \"DISKS\""));
    return ui::mrCancel;
  });
  form.OptionsBtnClick();
  // With no configuration record for the name, the button must end in the message. No script for
  // the options dialog is left at this point.
  app::ProgramState().CurrentCatalogName = "NOSUCH";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Cannot Find Configuration Data For This Catalog"));
  form.OptionsBtnClick();
}

TEST_F(CatalogDiskSpecFormTest, CatalogsATreeThroughTheMainWindowCommand) {
  if (!MakeTree()) GTEST_SKIP() << "an archiver is not installed";
  // Equal names apart from case clash only within one folder, so Notes.txt and NOTES.TXT of the
  // tree do not. In byte order 'A' (0x41) comes before 'a' (0x61), so SAME.TXT with its 2 bytes
  // keeps the row and Same.txt is reported.
  Write("dup/Same.txt", "1");
  Write("dup/SAME.TXT", "22");
  ui::ScriptMessages messages;
  // Of the two the first in byte order stays; the other is named when the
  // run ends.
  messages.Answer(DuplicateText("Same.txt", "\\dup"));
  messages.Answer(QStringLiteral("1 Entry Was Not Cataloged Because Its Name Differs Only In Letter Case From One "
                                 "Kept:\n    \\dup\\Same.txt"));
  // A finished run waits for its window to be closed, and nobody is there to do it. Without this
  // object CatalogX would not return.
  testing::TCloseWhenFinished closer;
  CatalogX();
  EXPECT_EQ(closer.Closes, 1);
  EXPECT_EQ(messages.Texts().size(), 2u);

  Rows rows = CatalogRows();
  // Six parts: the empty third one marks a plain file, and the last two stay empty until a user
  // fills in category and comment.
  const auto same = std::find(rows.begin(), rows.end(), "\\dup|SAME.TXT||2||");
  ASSERT_NE(same, rows.end());
  rows.erase(same);
  // The size of an archive depends on the installed tool, so it is taken from the file itself.
  const auto size = [&](const char* p) { return std::to_string(std::filesystem::file_size(root_ + p)); };
  Rows expected = {
      "\\|README.TXT||10||",
      "\\a|Notes.txt||3||",
      "\\arc|PACK.ARJ||" + size("arc/PACK.ARJ") + "||",
      "\\arc|a1.txt|PACK.ARJ|13||",
      "\\arc|a2.txt|PACK.ARJ|13||",
      "\\arc|c1.txt|pack.cab|13||",
      "\\arc|c2.txt|pack.cab|13||",
      "\\arc|c3.txt|pack.cab|13||",
      "\\arc|pack.cab||" + size("arc/pack.cab") + "||",
      "\\arc|pack.zip||" + size("arc/pack.zip") + "||",
      "\\arc|z1.txt|pack.zip|13||",
      "\\arc|z2.txt|pack.zip|13||",
      "\\b|NOTES.TXT||6||",
      "\\names|_under.txt||1||",
      "\\names|caf\xC3\xA9.txt||4||",
      "\\names|ctl\x01.txt||1||",
      // A trailing blank is kept as its stand-in, U+F020.
      "\\names|trail\uF020||1||",
  };
  // Sorted by bytes like the rows. The bar (0x7C) is above the letters, so "\arc|" comes before
  // "\a|", which is not the order the list is written in.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  // The plain files of the tree give 26 bytes and the dup pair 1 + 2, both counted although one
  // has no row. The entries inside archives, 7 times 13 bytes, are not part of the figure.
  const int64_t bytes = 10 + 3 + 6 + 1 + 4 + 1 + 1 + 1 + 2 +
                        std::stoll(size("arc/PACK.ARJ")) + std::stoll(size("arc/pack.cab")) +
                        std::stoll(size("arc/pack.zip"));
  EXPECT_EQ(Summary("ActualVolumeLabel"), "BACKUP");
  // The field is a number, so its text is decimal: 439041101.
  EXPECT_EQ(Summary("SerialNumber"), std::to_string(0x1A2B3C4D));
  // Counts files on the disk, not rows: 7 plain files, 3 archives and both of the dup pair make
  // 12.
  EXPECT_EQ(Summary("FilesOnDisk"), "12");
  EXPECT_EQ(Summary("FilesInArchives"), "7");
  EXPECT_EQ(Summary("DiskUsed"), std::to_string(bytes));
  EXPECT_EQ(Summary("CatalogedFrom"), "X");
  EXPECT_EQ(Summary("DateFirstCataloged"), Summary("DateLastCataloged"));
}

TEST_F(CatalogDiskSpecFormTest, ReCatalogingCountsTheChangesAndKeepsWhatTheUserAdded) {
  if (!MakeTree()) GTEST_SKIP() << "an archiver is not installed";
  // Must be set before the run, which copies the options from the configuration record at its
  // start.
  SetOption("KeepActivityLog", "True");
  testing::TCloseWhenFinished closer;
  CatalogX();
  const size_t first = CatalogRows().size();
  // 7 plain files, 3 archives and 2 + 2 + 3 entries inside them.
  ASSERT_EQ(first, 17u);

  // Unchanged, whatever the names: every row is matched again.
  std::vector<std::string> figures;
  // The panels have to be read while the run window still exists. The figures are overwritten by
  // each later run, in the order added, updated, removed.
  closer.BeforeClose = [&](TCatalogProgressForm& f) {
    figures = {f.AddedPanel->text().toStdString(), f.UpdatedPanel->text().toStdString(),
               f.RemovedPanel->text().toStdString()};
  };
  CatalogX();
  EXPECT_EQ(figures, (std::vector<std::string>{"0", "17", "0"}));

  Annotate("Notes.txt", "DOCS", "kept comment");
  Annotate("z1.txt", "ARCH", "inside");
  {
    // Moves the first date far into the past. Otherwise the dates of two runs so close together
    // could not show which of them was kept and which was renewed.
    query::TIsamTable table;
    Open(table, app::SummaryTableName("DISKS"));
    table.BeginKeyEntry();
    table.FieldByName("CatalogVolumeLabel").SetAsString("BACKUP");
    ASSERT_TRUE(table.SeekKey());
    table.Edit();
    table.FieldByName("DateFirstCataloged").SetAsDateTime(platform::EncodeDate(2000, 1, 2));
    table.Post();
    table.Close();
  }
  const std::string firstCataloged = Summary("DateFirstCataloged");
  Write("new/added.txt", "added");
  std::filesystem::remove(root_ + "README.TXT");
  Write("a/Notes.txt", "abcdefgh");  // touched and grown
  CatalogX();
  // new/added.txt is the one added and README.TXT the one removed. The other 16 of the 17 count as
  // updated, Notes.txt among them, so the total stays 17.
  EXPECT_EQ(figures, (std::vector<std::string>{"1", "16", "1"}));
  const Rows rows = CatalogRows();
  EXPECT_EQ(rows.size(), 17u);
  // The size follows the disk, from 3 to 8, while category and comment stay with the row.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "\\a|Notes.txt||8|DOCS|kept comment"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "\\arc|z1.txt|pack.zip|13|ARCH|inside"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "\\new|added.txt||5||"), rows.end());
  EXPECT_EQ(Summary("DateFirstCataloged"), firstCataloged);
  EXPECT_NE(Summary("DateLastCataloged"), firstCataloged);
  EXPECT_EQ(LogLines(), (Rows{"CATALOGED: Volume ID = \"BACKUP\" From Drive X:",
                              "RECATALOGED: Volume ID = \"BACKUP\" From Drive X:",
                              "RECATALOGED: Volume ID = \"BACKUP\" From Drive X:"}));
}

TEST_F(CatalogDiskSpecFormTest, DiskStatsOnlyWritesTheFiguresAndRemovesTheVolumesFiles) {
  Write("a/one.txt", "12345");
  testing::TCloseWhenFinished closer;
  CatalogX();
  ASSERT_EQ(CatalogRows().size(), 1u);
  ui::ScriptMessages messages;
  // No entries are pending in such a run, yet the question about a disk without files is not
  // asked, because it is meant for full runs.
  CatalogX(true);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_TRUE(CatalogRows().empty());
  EXPECT_EQ(Summary("FilesOnDisk"), "1");
  EXPECT_EQ(Summary("DiskUsed"), std::to_string(5));
}

TEST_F(CatalogDiskSpecFormTest, AFailedMergeLeavesTheCatalogAsItWasAndClosesTheRunWindow) {
  for (int i = 0; i < 10; ++i) Write("f/file" + std::to_string(i) + ".txt", "x");
  testing::TCloseWhenFinished closer;
  CatalogX();
  ASSERT_EQ(CatalogRows().size(), 10u);
  // With ten new files beside the ten old ones the merge has enough rows to be interrupted in the
  // middle.
  for (int i = 10; i < 20; ++i) Write("f/file" + std::to_string(i) + ".txt", "x");
  const Rows before = CatalogRows();
  const std::string filesBefore = Summary("FilesOnDisk");
  int posts = 0;
  // The run window is made inside the dialog's click, so the hook can only be attached once the
  // run is live. Four posts pass and the fifth throws, which puts the failure after the merge has
  // begun its work.
  testing::TCloseWhenFinished refusing([&](TCatalogProgressForm& live) {
    live.CatalogTable.BeforePost = [&](data::TDataSet&) {
      if (++posts == 5) throw std::runtime_error("Post Refused");
    };
  });
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Updating Catalog File - Operation Aborted\r\n\r\nPost Refused"));
  // The failed run does not wait for Close, and CatalogX itself proves that the window is gone.
  CatalogX();
  EXPECT_EQ(posts, 5);
  EXPECT_EQ(CatalogRows(), before);
  EXPECT_EQ(Summary("FilesOnDisk"), filesBefore);
}

}  // namespace
}  // namespace cataloging
