/*
 * Exercises the driver's two entry points on a staged drive X: with real files and archives,
 * without the criteria dialog. The fixture configures a run window by hand, and the tests pass it
 * to StartDirectoryScan or StartCatalogRun and compare rows, counters and messages. A directory
 * scan leaves its listing in table New, which ScanRows reads and deletes, while a full run is
 * judged by the catalog's tables and must leave no New behind. Both calls block until the run is
 * over, so answers to dialogs and messages are scripted beforehand.
 */
#include "cataloging/catalog_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_disk_spec_form.h"
#include "cataloging/catalog_driver_testing.h"
#include "cataloging/catalog_progress_bad_entry_form.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/disk_label_form.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/selective_catalog_form.h"
#include "ui/drive_combo.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<std::string>;

// The archive line stays blank, as both files of the pair are plain files. The name is a parameter
// because either spelling may be the one reported.
QString DuplicateText(const std::string& name, const std::string& folder) {
  return QString::fromStdString(
      "I Have Found A Duplicate File On This Disk.\n\nFilename = " + name + "\nFolder = " + folder +
      "\nArchiveID = "
      "\n\nThis Usually Means That There Is A Problem On The Disk.  If The Archive ID Is Blank,"
      "\nIt Means That The Problem Is In The Indicated Folder  If The Archive ID Is Not Blank,"
      "\nIt Means That The Problem Is In The Indicated Archive File."
      "\n\nTallory Will Ignore Any Duplicate Files Such As This That It Encounters");
}

// Has to match the driver's question exactly, or the scripted answer would not belong to it.
const QString kNoFilesQuestion = QStringLiteral(
    "There Were No Files Passing Your Include/Exclude Specs Found On This Disk - Catalog It As Having No Files "
    "Anyway?");

// Plays the part of a starter: it creates and configures the window, and owns it for the whole
// run.
class CatalogDriverTest : public testing::TCatalogRunTest {
 protected:
  // The window a starter makes, configured for drive X:.
  std::unique_ptr<TCatalogProgressForm> NewRunWindow(const std::string& startFolder = "X:\\") {
    auto form = std::make_unique<TCatalogProgressForm>();
    TCatalogRunState& s = form->Run.State;
    s.ScanDrive = 'X';
    s.StartFolder = startFolder;
    s.RecurseSubFolders = true;
    s.SkipRecycleBin = true;
    // Puts New on disk in the program folder, where ScanRows and NewExists look for it.
    s.TempTableInMemory = false;
    return form;
  }

  // "folder|name|archive|size" of every row of New, sorted.
  Rows ScanRows() {
    // Can be called once per successful scan, because it takes over the caller's duty to delete
    // New and removes the table after reading it.
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("New");
    table.Open();
    Rows rows;
    for (table.First(); !table.Eof(); table.Next())
      rows.push_back(table.FieldByName("FolderName").AsString() + "|" + table.FieldByName("FileName").AsString() +
                     "|" + table.FieldByName("ArchiveID").AsString() + "|" +
                     table.FieldByName("FileSize").AsString());
    table.Close();
    // Deleted so that the next scan of the same test starts without a leftover table; it is closed
    // before that.
    table.DeleteTable();
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Looks through a table object of its own, so it tests the disk and not the state of the run.
  bool NewExists() {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("New");
    return table.TableExists();
  }

  // A directory scan of drive X: with every archive expanded.
  Rows ScanWholeDrive(TCatalogProgressForm& form) {
    // A directory scan reads no configuration record, so the expand mode and the switches must be
    // set here for archives to be opened.
    form.Run.State.CurrentExpandMode = kExpandAlways;
    form.Run.State.ArchiveSwitches = TArchiveSwitches{};
    EXPECT_TRUE(StartDirectoryScan(nullptr, form));
    return ScanRows();
  }
};

TEST_F(CatalogDriverTest, ADirectoryScanListsEveryFileAndArchiveEntryOnceWithTheWholeDriveCounted) {
  for (const char* tool : {"zip", "arj", "gcab"})
    if (!testing::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  Write("README.TXT", "0123456789");
  Write("a/Notes.txt", "abc");
  Write("b/NOTES.TXT", "abcdef");
  Write("dup/Same.txt", "1");
  Write("dup/SAME.TXT", "22");
  Archive("zip", "arc/pack.zip", {"z1.txt", "z2.txt"});
  Archive("arj", "arc/PACK.ARJ", {"a1.txt", "a2.txt"});
  Archive("gcab", "arc/pack.cab", {"c1.txt", "c2.txt", "c3.txt"});

  ui::ScriptMessages messages;
  // Which of the two is met first is the file system's order.
  messages.AnswerAlways(DuplicateText("Same.txt", "\\dup"));
  // Both spellings are prepared, and the count of one message further down proves that the pair is
  // reported once and not once for each file.
  messages.AnswerAlways(DuplicateText("SAME.TXT", "\\dup"));
  auto form = NewRunWindow();
  CurrentCatalogProgressForm() = form.get();
  Rows rows = ScanWholeDrive(*form);
  ASSERT_EQ(messages.Texts().size(), 1u);

  // The pair in one folder leaves one row, whichever it is.
  const auto same = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("\\dup|", 0) == 0; });
  ASSERT_NE(same, rows.end());
  rows.erase(same);
  // Measured on the files, since the archivers decide how large their output is.
  const size_t zip = std::filesystem::file_size(root_ + "arc/pack.zip");
  const size_t arj = std::filesystem::file_size(root_ + "arc/PACK.ARJ");
  const size_t cab = std::filesystem::file_size(root_ + "arc/pack.cab");
  Rows expected = {
      "\\|README.TXT||10",
      "\\a|Notes.txt||3",
      "\\arc|PACK.ARJ||" + std::to_string(arj),
      "\\arc|a1.txt|PACK.ARJ|13",
      "\\arc|a2.txt|PACK.ARJ|13",
      "\\arc|c1.txt|pack.cab|13",
      "\\arc|c2.txt|pack.cab|13",
      "\\arc|c3.txt|pack.cab|13",
      "\\arc|pack.cab||" + std::to_string(cab),
      "\\arc|pack.zip||" + std::to_string(zip),
      "\\arc|z1.txt|pack.zip|13",
      "\\arc|z2.txt|pack.zip|13",
      "\\b|NOTES.TXT||6",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  const TCatalogRunState& s = form->Run.State;
  EXPECT_EQ(s.ScannedFolders, 5);  // the root, a, b, dup and arc
  // README.TXT, the two notes, both of the dup pair and the three archives.
  EXPECT_EQ(s.ScannedFiles, 8);
  EXPECT_EQ(s.ScannedFileBytes, 10 + 3 + 6 + 1 + 2 + int64_t(zip + arj + cab));
  EXPECT_EQ(s.ScannedArchiveEntries, 7);
  // One less than the 8 scanned, because the second of the pair is counted on the drive but not
  // listed.
  EXPECT_EQ(s.ListedFiles, 7);
  EXPECT_EQ(s.ListedArchiveEntries, 7);
  EXPECT_EQ(s.DisplayVolumeLabel, "BACKUP");
  EXPECT_EQ(s.CatalogLabel, "BACKUP");
  EXPECT_EQ(s.VolumeSerial, 0x1A2B3C4Du);
  // The serial number is shown as two groups of four hex digits behind a leading blank: 0x1A2B3C4D
  // gives " 1A2B-3C4D".
  EXPECT_EQ(form->SerialNoPanel->text(), QStringLiteral(" 1A2B-3C4D"));
  EXPECT_EQ(form->VolumeIDPanel->text(), QStringLiteral(" BACKUP"));
  EXPECT_GT(s.DiskSizeBytes, 0);
}

TEST_F(CatalogDriverTest, TheRecycleFolderRuleSkipsFoldersBeginningWithRecycledAtTheRoot) {
  // This folder and the next match the rule, which ignores letter case and accepts anything after
  // "recycled". RECYCLER differs in its eighth letter, and a/RECYCLED is not at the root, so those
  // two are walked either way.
  Write("RECYCLED/gone.txt", "x");
  Write("Recycled.old/gone.txt", "x");
  Write("RECYCLER/kept.txt", "x");
  Write("a/RECYCLED/kept.txt", "x");
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    auto form = NewRunWindow();
    form->Run.State.SkipRecycleBin = skip;
    CurrentCatalogProgressForm() = form.get();
    Rows rows = ScanWholeDrive(*form);
    Rows names;
    // Keeps the folder, the part before the first bar. One file in each folder means one name per
    // folder walked.
    for (const std::string& r : rows)
      names.push_back(r.substr(0, r.find('|')));
    if (skip) {
      EXPECT_EQ(names, (Rows{"\\RECYCLER", "\\a\\RECYCLED"}));
      // The skipped folders are counted, once each, and nothing inside them.
      EXPECT_EQ(form->Run.State.ScannedFolders, 6);
      // The two kept.txt files.
      EXPECT_EQ(form->Run.State.ScannedFiles, 2);
    } else {
      // Byte order puts 'E' before 'e' and capitals before small letters, hence RECYCLED,
      // RECYCLER, Recycled.old and then a.
      EXPECT_EQ(names, (Rows{"\\RECYCLED", "\\RECYCLER", "\\Recycled.old", "\\a\\RECYCLED"}));
      EXPECT_EQ(form->Run.State.ScannedFiles, 4);
    }
  }
}

TEST_F(CatalogDriverTest, AStoppedRunLeavesTheCatalogByteForByteAndNoScanTable) {
  Write("one.txt", "1");
  // Both folders are recorded before the run, the catalog's and the program's, so that a changed
  // byte in either shows up at the end.
  const auto before = testing::FolderBytes(Data.Folder);
  const auto configBefore = testing::FolderBytes(Program.Folder);
  // Every file of the drive fails the specs: the run asks, and No stops it.
  app::ProgramState().ExcludeSpecs[0] = "*.*";
  ui::ScriptMessages messages;
  // No is treated as a stop: the driver sets OperationAborted, skips the merge and drops New.
  messages.Answer(kNoFilesQuestion, ui::mrNo);
  auto form = NewRunWindow();
  testing::TCloseWhenFinished closer;
  EXPECT_FALSE(StartCatalogRun(nullptr, *form));
  // A run that did not succeed is not held open for Close, so the closer finds nothing to do.
  EXPECT_EQ(closer.Closes, 0);
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(NewExists());
  EXPECT_EQ(testing::FolderBytes(Data.Folder), before);
  EXPECT_EQ(testing::FolderBytes(Program.Folder), configBefore);
}

TEST_F(CatalogDriverTest, AbortDuringTheWalkStopsTheRunWithNothingWritten) {
  for (int i = 0; i < 30; ++i) Write("f/file" + std::to_string(i) + ".txt", "x");
  const auto before = testing::FolderBytes(Data.Folder);
  auto form = NewRunWindow();
  // The user presses Abort while the run goes.
  testing::TCloseWhenFinished closer([](TCatalogProgressForm& live) { live.AbortBtn->click(); });
  // The click is delivered while the run processes its events. The stages after the walk are then
  // skipped, including the merge.
  EXPECT_FALSE(StartCatalogRun(nullptr, *form));
  EXPECT_FALSE(NewExists());
  EXPECT_EQ(testing::FolderBytes(Data.Folder), before);
}

TEST_F(CatalogDriverTest, RefusedStartsSayWhy) {
  auto form = NewRunWindow();
  {
    // Blanks are trimmed away, so this is the same as having no catalog selected.
    app::ProgramState().CurrentCatalogName = "  ";
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("Please Select A Catalog First"));
    EXPECT_FALSE(StartCatalogRun(nullptr, *form));
  }
  {
    // This catalog has no record in the configuration table, which is a different refusal from a
    // failed read.
    app::ProgramState().CurrentCatalogName = "OTHER";
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("Cannot Find A Configuration Record For This Catalog On File"));
    EXPECT_FALSE(StartCatalogRun(nullptr, *form));
  }
  {
    // A drive that maps nowhere has no size.
    app::ProgramState().CurrentCatalogName = "DISKS";
    platform::SetDriveFolder('Q', root_ + "missing");
    form->Run.State.ScanDrive = 'Q';
    ui::ScriptMessages messages;
    // No declines the alias, which ends the identification of the volume and with it the run. The
    // answer is good for repeated questions, so the count below is what proves that it was asked
    // once.
    messages.AnswerAlways(QStringLiteral("Error 2 Was Encountered While Determining The Disk Volume ID\r\n\r\n"
                                         "Would You Like To Continue By Using Tallory's \"Alias\" Feature To Assign "
                                         "A Volume Label?"),
                          ui::mrNo);
    EXPECT_FALSE(StartCatalogRun(nullptr, *form));
    EXPECT_EQ(messages.Texts().size(), 1u);
  }
  // All three starts end before the point at which the driver creates the scan table.
  EXPECT_FALSE(NewExists());
}

// The selective window edits New through its own table object; the merge
// then reads what the window left.
TEST_F(CatalogDriverTest, SelectiveCatalogingPutsInOnlyTheRowsTaggedInItsWindow) {
  Write("keep.txt", "1");
  Write("a/drop.tmp", "22");
  Write("a/also.TXT", "333");
  // Set in the configuration record and not in the window's state, since a full run overwrites its
  // options from that record.
  SetOption("SelectiveCataloging", "True");
  // Rows must arrive untagged, otherwise drop.tmp could get in without being chosen.
  SetOption("SelectiveCatAutotag", "False");
  auto form = NewRunWindow();
  ui::ScriptModal modal;
  modal.Answer<TSelectiveCatalogForm>(QStringLiteral("TSelectiveCatalogForm"), [](TSelectiveCatalogForm& window) {
    // The pattern ignores letter case: it takes keep.txt as well as also.TXT and leaves drop.tmp
    // out.
    window.TagByFileSpec("*.TXT", TTagAction::Tag, QStringLiteral("Tag Several"));
    return ui::mrOk;
  });
  testing::TCloseWhenFinished closer;
  EXPECT_TRUE(StartCatalogRun(nullptr, *form));
  EXPECT_FALSE(NewExists());
  query::TIsamTable catalog;
  catalog.SetDatabaseName(app::ProgramState().CatalogFolder);
  catalog.SetTableName(app::CatalogTableName("DISKS"));
  catalog.Open();
  Rows rows;
  for (catalog.First(); !catalog.Eof(); catalog.Next())
    rows.push_back(catalog.FieldByName("FolderName").AsString() + "|" + catalog.FieldByName("FileName").AsString());
  catalog.Close();
  std::sort(rows.begin(), rows.end());
  // 'a' (0x61) sorts before the bar (0x7C), so the row from folder a precedes the one from the
  // root.
  EXPECT_EQ(rows, (Rows{"\\a|also.TXT", "\\|keep.txt"}));
}

TEST_F(CatalogDriverTest, DiskStatsOnlyCountsTheDriveAndAsksNothing) {
  Write("a/one.txt", "12345");
  Write("two.txt", "12");
  auto form = NewRunWindow();
  form->Run.State.DiskStatsOnly = true;
  testing::TCloseWhenFinished closer;
  ui::ScriptMessages messages;
  EXPECT_TRUE(StartCatalogRun(nullptr, *form));
  // Nothing is pending, yet the question about a disk without files stays away, because the driver
  // asks it for full runs only.
  EXPECT_TRUE(messages.Texts().empty());
  // A statistics run counts as finished and waits for Close like any other.
  EXPECT_EQ(closer.Closes, 1);
  EXPECT_EQ(form->Run.State.PendingEntries, 0);
  EXPECT_EQ(form->Run.State.ScannedFiles, 2);
  EXPECT_EQ(form->Run.State.ScannedFileBytes, 5 + 2);
  EXPECT_FALSE(form->AbortBtn->isVisible());
  EXPECT_FALSE(NewExists());
}

// The over-long entry dialog, as the scan table meets a long file name, a
// long folder and the answers the user can give.
TEST_F(CatalogDriverTest, OverlongEntriesAskOncePerFolderAndFollowTheAnswer) {
  // One byte more than the 200 that the dialog accepts.
  const std::string longName = std::string(197, 'n') + ".txt";  // 201 bytes
  const std::string longFolder = std::string(105, 'a') + "/" + std::string(104, 'b');  // "\a..\b.." is 211
  Write(longName, "x");
  // Five short names in one long folder show whether the answer for a folder is asked for again
  // with each file.
  for (int i = 0; i < 5; ++i) Write(longFolder + "/f" + std::to_string(i), "y");

  struct Case {
    const char* name;
    ui::TModalResult answer;
    int dialogs;
    size_t rows;
    bool finished;
  };
  // Cutting the texts takes one dialog for the long name and one for the folder, reused for its
  // five files, and gives 6 rows. Skipping one by one asks 1 + 5 times and keeps none. Skipping
  // all and aborting both end the questions after the first, but only the abort makes the scan
  // fail.
  const Case cases[] = {
      {"catalog using modified information", ui::mrOk, 2, 1 + 5, true},
      {"skip this one", ui::mrNo, 1 + 5, 0, true},
      {"skip all bad ones", ui::mrNoToAll, 1, 0, true},
      {"abort", ui::mrAbort, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScriptModal modal;
    int shown = 0;
    modal.AnswerAlways<TCatalogProgressBadEntryForm>(
        QStringLiteral("TCatalogProgressBadEntryForm"), [&](TCatalogProgressBadEntryForm& dialog) {
          ++shown;
          if (c.answer == ui::mrOk) {
            // The field that is too long is the enabled one, which tells the two kinds of entry
            // apart.
            QLineEdit* edit = dialog.EditFileName->isEnabled() ? dialog.EditFileName : dialog.EditFolderName;
            EXPECT_TRUE(edit->isVisible());
            const int length = edit->text().size();
            EXPECT_EQ(dialog.FileNameLength->isVisible(), edit == dialog.EditFileName);
            EXPECT_EQ((edit == dialog.EditFileName ? dialog.FileNameLength : dialog.FolderNameLength)->text(),
                      QStringLiteral("(%1)").arg(length));
            EXPECT_FALSE(dialog.UseModBtn->isEnabled());
            // Cuts 201 or 211 characters to 200, the longest text with which the button becomes
            // available.
            edit->setText(edit->text().left(200));
            EXPECT_TRUE(dialog.UseModBtn->isEnabled());
            EXPECT_EQ((edit == dialog.EditFileName ? dialog.FileNameLength : dialog.FolderNameLength)->text(),
                      QStringLiteral("(200)"));
          }
          return c.answer;
        });
    auto form = NewRunWindow();
    CurrentCatalogProgressForm() = form.get();
    form->Run.State.CurrentExpandMode = kExpandNever;
    const bool finished = StartDirectoryScan(nullptr, *form);
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(shown, c.dialogs);
    if (finished) {
      const Rows rows = ScanRows();
      EXPECT_EQ(rows.size(), c.rows);
      // The position of the first bar is the length of the folder, so a folder of 211 must have
      // been stored shortened.
      for (const std::string& r : rows) EXPECT_LE(r.find('|'), 200u) << r;
    } else {
      // The stopped scan drops New itself, so there is nothing for ScanRows to read.
      EXPECT_FALSE(NewExists());
    }
  }
}

// A second program on the same program folder cannot take over its scan
// table while the first one has it open.
TEST_F(CatalogDriverTest, TheScanTableOnDiskIsOnePerProgramFolder) {
  TCatalogRun first;
  TIsamScanTable firstTable(first);
  // Created before the fork, so that the table is already open when the other process tries.
  ASSERT_TRUE(firstTable.CreateScanTable());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // The child leaves through _exit and runs neither destructors nor the remaining tests.
    // Expectations failing here would not reach the parent's test result, so a single byte on the
    // pipe carries the outcome.
    TCatalogRun second;
    TIsamScanTable secondTable(second);
    ui::ScriptMessages messages;
    messages.AnswerAlways(QStringLiteral("Error Creating Temporary File For Cataloging Purposes"));
    // 'c' means that the table was created, 'r' that it was refused with exactly one message, and
    // '?' that it was refused in some other way.
    const char verdict = secondTable.CreateScanTable() ? 'c' : (messages.Texts().size() == 1 ? 'r' : '?');
    (void)::write(fds[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(fds[1]);
  char verdict = 0;
  // The parent has closed its own write end, so a child that dies without writing leads to end of
  // file and a result of 0, not to an endless wait.
  EXPECT_EQ(::read(fds[0], &verdict, 1), 1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(verdict, 'r');
  // The first table was open throughout the attempt; it is removed only after the verdict is in.
  firstTable.DropScanTable();
}

}  // namespace
}  // namespace cataloging
