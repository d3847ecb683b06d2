/*
 * Drives the directory window through the main window's command, as a user would, and checks its
 * criteria, its listing, what it remembers and what is left once it closes. The fixture puts a
 * scripted scanner in the global scanner slot, so the tests can see what the window asked for and
 * choose the rows and figures it gets back. One test swaps in the program's own scan-only run and
 * reads a mapped folder instead. Checks on an open window run inside the callback given to
 * RunCommand, while checks on dropped tables and stored settings come after it returns, when the
 * window has closed.
 */
#include "reports/show_directory_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/select_directory_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "reports/grid_cell_room.h"
#include "reports/volume_fixture_testing.h"
#include "ui/common_dialogs.h"
#include "ui/db_grid.h"
#include "ui/drive_combo.h"
#include "ui/settings.h"

namespace reports {
namespace {

const QString kWindow = QStringLiteral("TShowDirectoryForm");
// The window's settings are stored under this section name, which differs from its class name, so
// lookups under kWindow would not find them.
const QString kSection = QStringLiteral("TCatalogDiskSpecForm");

// One row for the scan table. An empty Archive marks a plain file; otherwise it names the archive
// holding the entry, and Folder is then the folder of that archive.
struct TEntry {
  const char* Name;
  const char* Folder;
  const char* Archive;
  int64_t Size;
  int32_t Attribute;
  const char* Comment;
};

// The rows are deliberately out of name order, so the grid checks also prove the sorting. Plain
// files add up to 1200 + 300 + 77 = 1577 bytes, and the single archive entry adds 50 bytes,
// counted apart.
const TEntry kEntries[] = {
    {"README.TXT", "\\", "", 1200, 0x21, "First line\r\nSecond line"},
    {"DOCS.ZIP", "\\ARCH", "", 300, 0x20, ""},
    {"NOTE.TXT", "\\ARCH", "DOCS.ZIP", 50, 0, "From the archive"},
    {"A_RATHER_LONG_NAME_FOR_A_FILE.DOC", "\\DOCS\\2003", "", 77, 0, ""},
};

// Stands in for the run driver's scan-only run: what it was asked, and a
// New filled with the entries above.
struct TFakeScan {
  cataloging::TCatalogRunState Asked;
  bool Result = true;

  bool operator()(cataloging::TCatalogProgressForm& form) {
    cataloging::TCatalogRunState& s = form.Run.State;
    // Copied before anything below changes the state, so Asked holds just what the window set. It
    // is taken even when the scan is told to fail.
    Asked = s;
    if (!Result) return false;
    s.ShowDirectoryMode = true;
    // This table object is local and gone on return; the window then reads New through its own
    // ReportTable.
    cataloging::TIsamScanTable table(form.Run);
    if (!table.CreateScanTable()) return false;
    for (const TEntry& e : kEntries)
      table.AddScanEntry(e.Name, e.Folder, e.Archive, e.Size, 37800, 0.25, e.Attribute, e.Comment);
    // These figures differ on purpose from what the rows add up to (12 files against 3, 700000
    // bytes against 1577), so a label fed from the wrong source shows up.
    s.DisplayVolumeLabel = "PHOTOS";
    s.DiskSizeBytes = 1000000;
    s.DiskFreeBytes = 250000;
    s.ScannedFiles = 12;
    s.ScannedFileBytes = 700000;
    s.ScannedArchiveEntries = 5;
    return true;
  }
};

class ShowDirectoryTest : public volume_testing::TVolumeFixtureTest {
 protected:
  void SetUp() override {
    volume_testing::TVolumeFixtureTest::SetUp();
    drive_ = MapDrive('D', {"\\README.TXT"});
    RegisterShowDirectoryForm();
    // Calls scan_ through the fixture rather than storing a copy of it: a copy inside the
    // std::function would keep Asked to itself and ignore a later change to Result.
    DirectoryScanner() = [this](cataloging::TCatalogProgressForm& f) { return scan_(f); };
    main_ = std::make_unique<app::TMainForm>();
    main_->UpdateCommandStates();
  }
  void TearDown() override {
    main_.reset();
    // The slot is global and its lambda holds this fixture's address, so it must be emptied before
    // the fixture is destroyed.
    DirectoryScanner() = nullptr;
    app::ReportWindows().Unregister(kWindow);
    volume_testing::TVolumeFixtureTest::TearDown();
  }

  // Runs the main window's command; `drive` runs on the shown window.
  void RunCommand(const std::function<void(TShowDirectoryForm&)>& drive) {
    // The answer has to be scripted before the command runs, since the window is shown and closed
    // within that call. A failed ASSERT in `drive` leaves only that callback: mrCancel is still
    // returned, and the checks after RunCommand still run.
    ui::ScriptModal modal;
    modal.Answer<TShowDirectoryForm>(kWindow, [&](TShowDirectoryForm& f) {
      drive(f);
      return ui::mrCancel;
    });
    main_->RunCommand(app::TCommand::DirectoryOfADisk);
  }

  // Looks New up by name through a fresh table object, so the result does not depend on the
  // window's own tables. The database is either the program folder or "Memory".
  bool NewExists(const std::string& database) {
    query::TIsamTable table;
    table.SetDatabaseName(database);
    table.SetTableName("New");
    return table.TableExists();
  }

  std::string drive_;
  TFakeScan scan_;
  std::unique_ptr<app::TMainForm> main_;
};

TEST_F(ShowDirectoryTest, ReadsTheDriveAndListsTheScanThenDropsNewOnClose) {
  EXPECT_TRUE(main_->MenuAction(app::TCommand::DirectoryOfADisk)->isEnabled());
  RunCommand([&](TShowDirectoryForm& f) {
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Directory Of A Disk - Criteria"));
    EXPECT_EQ(f.size(), QSize(600, 363));
    ASSERT_TRUE(f.DriveComboBox->SetDrive('D'));
    EXPECT_EQ(f.StartDir->text(), QStringLiteral("D:\\"));
    EXPECT_EQ(f.optExpandArchives->currentText(), QStringLiteral("Never"));
    f.ArchiveKinds[10]->setChecked(true);  // ZIP
    f.BitBtn1->click();

    // A reference into the fixture, filled by the click above; another read would overwrite it.
    const cataloging::TCatalogRunState& asked = scan_.Asked;
    EXPECT_EQ(asked.ScanDrive, 'D');
    EXPECT_EQ(asked.StartFolder, "D:\\");
    EXPECT_TRUE(asked.RecurseSubFolders);
    EXPECT_TRUE(asked.SkipRecycleBin);
    EXPECT_FALSE(asked.TempTableInMemory);
    EXPECT_EQ(asked.CurrentExpandMode, "Never");
    EXPECT_TRUE(asked.ArchiveSwitches.DoZIP);
    EXPECT_FALSE(asked.ArchiveSwitches.DoARJ);
    // Before the read the widths come from the captions alone: "Archive ID" is 10 characters,
    // hence the 10 at index 2, and its pixel width is measured in the grid's font.
    EXPECT_EQ(asked.ColumnChars, (std::array<uint16_t, 8>{8, 11, 10, 9, 13, 13, 9, 7}));
    EXPECT_EQ(asked.ColumnPixels[2], QFontMetrics(f.FileGrid->font()).horizontalAdvance(QStringLiteral("Archive ID")));

    EXPECT_TRUE(f.ResultsShown);
    EXPECT_FALSE(f.SpecPanel->isVisible());
    EXPECT_TRUE(f.ResultPanel->isVisible());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Directory Of Drive D: (Starting At: D:\\)"));
    EXPECT_EQ(f.VolumeLabel->text(), QStringLiteral("PHOTOS"));
    EXPECT_EQ(f.DiskSize->text(), QStringLiteral("1,000,000"));
    // Space used is the scanned files' byte count, not size less free space, which would give
    // 750,000 here.
    EXPECT_EQ(f.SpaceUsed->text(), QStringLiteral("700,000"));
    EXPECT_EQ(f.FreeSpace->text(), QStringLiteral("250,000"));
    EXPECT_EQ(f.FilesOnDisk->text(), QStringLiteral("12"));
    EXPECT_EQ(f.FilesInArcs->text(), QStringLiteral("5"));
    // The listing's own totals: three plain files, one archive entry.
    const char* totals[] = {"3", "1,577", "1", "50"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(f.TotalValues1[i]->text().toStdString(), totals[i]);
    EXPECT_FALSE(f.TotalPanel->isVisible());
    EXPECT_FALSE(f.TCPanel2->isVisible());

    EXPECT_EQ(f.ReportTable.RecordCount(), 4);
    EXPECT_EQ(f.FileGrid->CellText(0, 0), QStringLiteral("A_RATHER_LONG_NAME_FOR_A_FILE.DOC"));
    EXPECT_EQ(f.FileGrid->Column(0).Width, f.ColumnPixels[0] + GridCellRoom(*f.FileGrid));
    // The longest file name has 33 characters, so the scan has widened this column from the 8 its
    // caption needed.
    EXPECT_EQ(f.ColumnChars[0], 33);
    // Sorted by name, README.TXT comes last. Its attribute 0x21 shows as "RA", and its two-line
    // comment is cut at the line break.
    f.ReportTable.Last();  // README.TXT
    EXPECT_EQ(f.ReportTable.FieldByName("AttributeStr").AsString(), "RA");
    EXPECT_EQ(f.ReportTable.FieldByName("CommentStr").AsString(), "First line");
    EXPECT_TRUE(NewExists(Program.Folder));
  });
  EXPECT_FALSE(NewExists(Program.Folder));
  // The expand mode was left at "Never", and "1" is what is remembered for it.
  EXPECT_EQ(ui::TSettingsStore::ReadString(kSection, QStringLiteral("LastExpandArchivesLabel.text")),
            QStringLiteral("1"));
  EXPECT_FALSE(ui::TSettingsStore::ReadString(kSection, QStringLiteral("FormWidthSaveLabel.text")).isEmpty());
}

TEST_F(ShowDirectoryTest, AFailedReadKeepsTheCriteria) {
  scan_.Result = false;
  RunCommand([&](TShowDirectoryForm& f) {
    ASSERT_TRUE(f.DriveComboBox->SetDrive('D'));
    f.BitBtn1->click();
    EXPECT_FALSE(f.ResultsShown);
    EXPECT_TRUE(f.SpecPanel->isVisible());
    EXPECT_FALSE(f.ResultPanel->isVisible());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Directory Of A Disk - Criteria"));
  });
  // Only the result face's placement is remembered.
  EXPECT_TRUE(ui::TSettingsStore::ReadString(kSection, QStringLiteral("FormWidthSaveLabel.text")).isEmpty());
}

TEST_F(ShowDirectoryTest, FontChangeOpenAndRememberedChoices) {
  // Declared outside the callback because the second window's font is compared with it.
  QFont big;
  RunCommand([&](TShowDirectoryForm& f) {
    ASSERT_TRUE(f.DriveComboBox->SetDrive('D'));
    f.KeepInMemory->setChecked(true);
    f.BitBtn1->click();
    ASSERT_TRUE(f.ResultsShown);
    // With KeepInMemory ticked, New is made in the "Memory" database instead of the program
    // folder.
    EXPECT_TRUE(NewExists("Memory"));

    big = f.FileGrid->font();
    big.setPointSize(big.pointSize() * 3);
    ui::ScriptModal fonts;
    fonts.AnswerDialog<ui::TFontDialog>(QStringLiteral("TFontDialog"), [&](ui::TFontDialog& d) {
      d.Font = big;
      return true;
    });
    // A font change measures the pixel widths again but must leave the character counts alone.
    const uint16_t charsBefore = f.ColumnChars[0];
    f.FontBtn->click();
    const QFontMetrics metrics(big);
    // After a font change a column gets 4 pixels less room than after the read, where the full
    // GridCellRoom is added. The room is taken after the click, so it reflects the new font.
    const int margin = GridCellRoom(*f.FileGrid) - 4;
    EXPECT_EQ(f.FileGrid->Column(0).Width,
              metrics.horizontalAdvance(QStringLiteral("A_RATHER_LONG_NAME_FOR_A_FILE.DOC")) + margin);
    EXPECT_EQ(f.FileGrid->Column(7).Width, metrics.horizontalAdvance(QStringLiteral("From the archive")) + margin);
    EXPECT_EQ(f.ColumnChars[0], charsBefore);

    // Open: the listed file on the drive read; archive entries refused.
    f.ReportTable.Last();
    f.OpenBtn->click();
    // Comparing the whole list also proves that exactly one file was opened, under the folder
    // mapped as the drive.
    EXPECT_EQ(Opened, std::vector<std::string>{drive_ + "/README.TXT"});
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(kArchiveOpenRefusal));
    f.ReportTable.Prior();  // NOTE.TXT inside DOCS.ZIP
    f.OpenBtn->click();

    // The hidden column, the two ticked boxes and the cleared Recurse are all set here for the
    // second window below to find again.
    f.ColumnItems[4]->trigger();
    EXPECT_FALSE(f.FileGrid->Column(4).Visible);
    f.ExpandComment->click();
    f.ShowTotals->click();
    EXPECT_TRUE(f.TCPanel2->isVisible());
    EXPECT_TRUE(f.TCTotals->isVisible());
    f.Recurse->setChecked(false);
  });
  EXPECT_FALSE(NewExists("Memory"));
  EXPECT_EQ(ui::TSettingsStore::ReadString(kSection, QStringLiteral("Recurse.checked")), QStringLiteral("False"));

  RunCommand([&](TShowDirectoryForm& f) {
    EXPECT_FALSE(f.Recurse->isChecked());
    EXPECT_TRUE(f.KeepInMemory->isChecked());
    EXPECT_EQ(f.FileGrid->font(), big);
    ASSERT_TRUE(f.DriveComboBox->SetDrive('D'));
    f.BitBtn1->click();
    // Asked was overwritten by this second read, so the value proves that the remembered box
    // reaches the scan and is not merely shown.
    EXPECT_FALSE(scan_.Asked.RecurseSubFolders);
    EXPECT_FALSE(f.FileGrid->Column(4).Visible);
    EXPECT_TRUE(f.TCPanel2->isVisible());
  });
}

// A folder mapped as a drive, with a zip made by zip, read through the
// program's own scan-only run.
TEST_F(ShowDirectoryTest, ReadsAFolderDriveThroughTheScanOnlyRun) {
  // Replaces the scripted scanner for this test; TearDown empties the slot either way.
  DirectoryScanner() = ProgramDirectoryScanner();
  const std::string root = MapDrive('F', {"\\README.TXT", "\\DOCS\\A.DOC", "\\DOCS\\SUB\\B.DOC"});
  std::ofstream(root + "/.volume-label") << "SCRATCH";
  // The files to be zipped are kept off the mapped drive, or they would be counted as plain files
  // too. Each stream is a temporary that closes at the end of its statement, so the contents are
  // on disk before zip runs.
  QTemporaryDir staging;
  for (const char* name : {"INSIDE1.TXT", "INSIDE2.TXT"})
    std::ofstream(staging.path().toStdString() + "/" + name) << "inside";
  // With -j the entries carry no folder, so they are listed by bare name. The exit code is
  // asserted because everything below relies on the archive.
  ASSERT_EQ(QProcess::execute(QStringLiteral("zip"),
                              {QStringLiteral("-q"), QStringLiteral("-j"), QString::fromStdString(root + "/DOCS/PACK.ZIP"),
                               staging.path() + QStringLiteral("/INSIDE1.TXT"),
                               staging.path() + QStringLiteral("/INSIDE2.TXT")}),
            0);
  RunCommand([&](TShowDirectoryForm& f) {
    ASSERT_TRUE(f.DriveComboBox->SetDrive('F'));
    // The folder picker opens inside the button's click, so its answer is scripted first, nested
    // within the one for the window.
    ui::ScriptModal picker;
    picker.Answer<app::TSelectDirectoryForm>(QStringLiteral("TSelectDirectoryForm"), [](app::TSelectDirectoryForm& d) {
      EXPECT_TRUE(d.SetFolder(QStringLiteral("\\DOCS")));
      return ui::mrOk;
    });
    f.SpeedButton1->click();
    EXPECT_EQ(f.StartDir->text(), QStringLiteral("F:\\DOCS"));
    // Always, together with all archive kinds selected, makes the scan list what PACK.ZIP holds.
    f.optExpandArchives->setCurrentIndex(0);  // Always
    f.SelAllBtn->click();
    f.BitBtn1->click();
    ASSERT_TRUE(f.ResultsShown);
    EXPECT_EQ(f.VolumeLabel->text(), QStringLiteral("SCRATCH"));
    // The start folder's tree only: three files, two entries.
    EXPECT_EQ(f.FilesOnDisk->text(), QStringLiteral("3"));
    EXPECT_EQ(f.FilesInArcs->text(), QStringLiteral("2"));
    // The listing: what lies below the start folder.
    std::vector<std::string> rows;
    for (f.ReportTable.First(); !f.ReportTable.Eof(); f.ReportTable.Next())
      rows.push_back(f.ReportTable.FieldByName("FileName").AsString() + "|" +
                     f.ReportTable.FieldByName("ArchiveID").AsString());
    // Archive entries are sorted among the plain files by name, so both INSIDE rows come before
    // the PACK.ZIP that holds them.
    EXPECT_EQ(rows, (std::vector<std::string>{"A.DOC|", "B.DOC|", "INSIDE1.TXT|PACK.ZIP", "INSIDE2.TXT|PACK.ZIP",
                                              "PACK.ZIP|"}));
    EXPECT_EQ(f.TotalValues1[0]->text(), QStringLiteral("3"));
    EXPECT_EQ(f.TotalValues1[2]->text(), QStringLiteral("2"));
    EXPECT_TRUE(NewExists(Program.Folder));
  });
  EXPECT_FALSE(NewExists(Program.Folder));
}

TEST_F(ShowDirectoryTest, RefusedWhileReportsAreOpen) {
  app::ProgramState().OpenReportCount = 1;
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(app::kReportsOpenRefusal));
  // No answer is scripted here because no window may open; the empty Shown list proves the refusal
  // came first.
  ui::ScriptModal modal;
  main_->RunCommand(app::TCommand::DirectoryOfADisk);
  EXPECT_TRUE(modal.Shown().empty());
}

}  // namespace
}  // namespace reports
