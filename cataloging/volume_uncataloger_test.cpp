/*
 * Tests the removal and relabelling of volumes against real catalog tables, both through the
 * classes and through the windows that use them. The fixture builds a catalog named DISKS with
 * five volumes of three files each, and the tests compare the summary, file and log tables after
 * each operation. Failures are provoked by throwing from the hook inside the transaction or by
 * planting rows that collide. Message boxes and modal windows are answered by scripts set up
 * before the click that opens them. The relabel tests share the fixture, and the disk label tests
 * extend it with a mapped drive.
 */
#include "cataloging/volume_uncataloger.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTabWidget>
#include <QLineEdit>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/get_string_form.h"
#include "app/progress_form.h"
#include "app/window_factory.h"
#include "cataloging/disk_label_form.h"
#include "cataloging/select_volume_id_form.h"
#include "platform/volumes.h"
#include "cataloging/volume_relabel.h"
#include "app/program_state.h"
#include "query/isam_table.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using Labels = std::vector<std::string>;

// Expected counts in the tests start from this fixture's 15 file rows: five volumes with F0.TXT to
// F2.TXT each.
class VolumeUncatalogerTest : public app::testing::TCatalogStoreTest {
 protected:
  // The base fixture is set up first, since the tables are created in its data folder. One table
  // object then creates the summary, file and log tables in turn, taking a new name and definition
  // each time.
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    app::ProgramState().CurrentCatalogName = "DISKS";
    app::CreateCatalogConfigRecord(false);
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::SummaryTableName("DISKS"));
    app::DefineSummaryTable(table);
    table.CreateTable();
    table.SetTableName(app::CatalogTableName("DISKS"));
    app::DefineCatalogTable(table, {});
    table.CreateTable();
    table.SetTableName(app::LogTableName("DISKS"));
    app::DefineLogTable(table);
    table.CreateTable();
    // The labels cover the awkward cases: three begin with A in either case, one holds a double
    // quote, and one spells a column of the file table.
    for (const std::string label : {"ALPHA", "alt", "BETA", "A\"Q", "FILENAME"}) AddVolume(label, 3);
  }

  // Adds a summary row and its file rows. Without an actual label the disk's label equals the
  // catalog's; giving one makes a volume cataloged under an alias.
  void AddVolume(const std::string& label, int files, const std::string& actual = {}) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::SummaryTableName("DISKS"));
    table.Open();
    table.Append();
    table.FieldByName("CatalogVolumeLabel").SetAsString(label);
    table.FieldByName("ActualVolumeLabel").SetAsString(actual.empty() ? label : actual);
    table.Post();
    table.Close();
    AddFiles(label, files);
  }
  // Adds file rows only, without a summary row, so a test can also plant rows for a label that is
  // not cataloged. The names repeat from F0.TXT in every volume, which lets rows collide once two
  // volumes' files come under one label.
  void AddFiles(const std::string& label, int files) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::CatalogTableName("DISKS"));
    table.Open();
    for (int i = 0; i < files; ++i) {
      table.Append();
      table.FieldByName("FileName").SetAsString("F" + std::to_string(i) + ".TXT");
      table.FieldByName("VolumeLabel").SetAsString(label);
      table.FieldByName("FolderName").SetAsString("\\");
      table.Post();
    }
    table.Close();
  }

  // Changes the stored option in the record the fixture created for DISKS. A failed assertion
  // leaves only this helper, not the calling test, so tests that depend on the setting check it
  // again themselves.
  void SetKeepLog(bool on) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString("DISKS");
    ASSERT_TRUE(table.SeekKey());
    table.Edit();
    table.FieldByName("KeepActivityLog").SetAsBoolean(on);
    table.Post();
    table.Close();
  }

  // The values of one field of a table in its primary order.
  Labels Column(const std::string& tableName, const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(tableName);
    table.Open();
    Labels values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsString());
    table.Close();
    return values;
  }
  Labels Volumes() { return Column(app::SummaryTableName("DISKS"), "CatalogVolumeLabel"); }
  // The labels that still own file rows, once each. The sort has to come first because unique
  // drops only neighbouring duplicates. It orders by bytes, so lower-case "alt" comes last here,
  // while Volumes follows the table's index and puts it beside ALPHA.
  Labels FileVolumes() {
    Labels labels = Column(app::CatalogTableName("DISKS"), "VolumeLabel");
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
  }
  Labels LogLines() { return Column(app::LogTableName("DISKS"), "Operation"); }
};

TEST_F(VolumeUncatalogerTest, AMaskRemovesExactlyTheMatchingVolumesWithTheirRowsAndLogLines) {
  SetKeepLog(true);
  // Checks that the stored option reads back as on; the run below gets its own flag as an
  // argument.
  ASSERT_TRUE(TVolumeUncataloger::ReadKeepLog());
  TVolumeUncataloger uncataloger;
  std::vector<int> progress;
  uncataloger.OnProgress = [&](int percent) { progress.push_back(percent); };
  uncataloger.Uncatalog({"A*"}, true);
  // A"Q, ALPHA and alt: the mask ignores case.
  EXPECT_EQ(uncataloger.VolumesToDo, 3);
  EXPECT_EQ(uncataloger.VolumesDone, 3);
  // After each volume, and inside each volume's delete in between.
  for (int done : {33, 66, 100}) EXPECT_NE(std::find(progress.begin(), progress.end(), done), progress.end()) << done;
  // The gauge may repeat a value but must not go back when one volume's share ends and the next
  // begins.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(Volumes(), (Labels{"BETA", "FILENAME"}));
  EXPECT_EQ(FileVolumes(), (Labels{"BETA", "FILENAME"}));
  // Two volumes of three files remain.
  EXPECT_EQ(Column(app::CatalogTableName("DISKS"), "FileName").size(), 6u);
  Labels lines = LogLines();
  // Sorted so that the check does not depend on the order in which the log table returns its rows.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Labels{"UNCATALOGED: Volume ID = \"A\"Q\"", "UNCATALOGED: Volume ID = \"ALPHA\"",
                           "UNCATALOGED: Volume ID = \"alt\""}));
}

// Labels are values, never SQL: one with a double quote or one spelling a
// column name removes only its own rows.
TEST_F(VolumeUncatalogerTest, LabelsThatLookLikeSqlAreRemovedExactly) {
  for (const std::string label : {"A\"Q", "FILENAME"}) {
    SCOPED_TRACE(label);
    TVolumeUncataloger uncataloger;
    // Passed as a mask, but without '*' or '?' the text matches only the label itself.
    uncataloger.Uncatalog({label}, false);
    EXPECT_EQ(uncataloger.VolumesDone, 1);
  }
  EXPECT_EQ(Volumes(), (Labels{"ALPHA", "alt", "BETA"}));
  EXPECT_EQ(FileVolumes(), (Labels{"ALPHA", "BETA", "alt"}));
  // The runs were told not to log, and the stored option was not switched on either.
  EXPECT_TRUE(LogLines().empty());
  EXPECT_FALSE(TVolumeUncataloger::ReadKeepLog());
}

TEST_F(VolumeUncatalogerTest, NoSpecsRemoveNothingAndAStarRemovesAll) {
  TVolumeUncataloger uncataloger;
  uncataloger.Uncatalog({}, false);
  // With no volume to do, the run ends without entering the loop that divides by this count.
  EXPECT_EQ(uncataloger.VolumesToDo, 0);
  EXPECT_EQ(Volumes().size(), 5u);
  // The same object serves a second run, since the counters are set anew at the start of each.
  uncataloger.Uncatalog({"*"}, false);
  EXPECT_TRUE(Volumes().empty());
  EXPECT_TRUE(FileVolumes().empty());
}

TEST_F(VolumeUncatalogerTest, AFailureMidWayLeavesThatVolumeWhole) {
  TVolumeUncataloger uncataloger;
  uncataloger.AfterFileRowsDeleted = [](const std::string& label) {
    // Thrown when alt's file rows are already deleted but its log line and summary row are still
    // to come, so the rollback has real work to undo.
    if (label == "alt") throw std::runtime_error("injected");
  };
  EXPECT_THROW(uncataloger.Uncatalog({"A*"}, true), std::runtime_error);
  // A"Q and ALPHA (first in order) went; alt kept its summary row and
  // every file row, and wrote no log line.
  EXPECT_EQ(uncataloger.VolumesDone, 2);
  EXPECT_EQ(Volumes(), (Labels{"alt", "BETA", "FILENAME"}));
  EXPECT_EQ(FileVolumes(), (Labels{"BETA", "FILENAME", "alt"}));
  // Three rows each for alt, BETA and FILENAME.
  EXPECT_EQ(Column(app::CatalogTableName("DISKS"), "FileName").size(), 9u);
  // The log lines of the two finished volumes were committed with them and stay.
  EXPECT_EQ(LogLines().size(), 2u);
  // The catalog works afterwards.
  uncataloger.AfterFileRowsDeleted = nullptr;
  // Succeeds only if the failed run left no transaction in the way and alt's rows are intact.
  uncataloger.Uncatalog({"alt"}, false);
  EXPECT_EQ(Volumes(), (Labels{"BETA", "FILENAME"}));
}

TEST_F(VolumeUncatalogerTest, TheWindowAsksBeforeUncatalogingEverything) {
  TSelectVolumeIDForm form;
  form.FormShow();
  ui::ScriptMessages messages;
  const QString question = QStringLiteral("Do You Really Want To UnCatalog All Disks And Files?");
  // The question comes up twice and the answers are used in order: the first click is refused, the
  // second goes through.
  messages.Answer(question, ui::mrNo).Answer(question, ui::mrYes);
  // A mask of blanks only is taken as all volumes, which is why the window asks first.
  form.VSpec->setText(QStringLiteral("  "));
  form.BitBtn1Click();
  EXPECT_EQ(Volumes().size(), 5u);
  form.BitBtn1Click();
  EXPECT_TRUE(Volumes().empty());
  EXPECT_TRUE(FileVolumes().empty());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(VolumeUncatalogerTest, TheWindowUncatalogsTheTickedVolumesWithTheirLogLines) {
  // Set before the form is shown, because the form's KeepLog is expected to hold the stored option
  // by then.
  SetKeepLog(true);
  TSelectVolumeIDForm form;
  form.FormShow();
  EXPECT_TRUE(form.KeepLog);
  // The second page holds the list with the check boxes; ticks count as exact labels, not masks.
  form.Notebook->setCurrentIndex(1);
  ASSERT_EQ(form.CheckList->count(), 5);
  EXPECT_EQ(form.CheckList->item(0)->text(), QStringLiteral("A\"Q"));
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& ask) {
    // The mask is typed into the window that TagSeveral opens, so the script must be in place
    // before that call.
    ask.SetText(QStringLiteral("A*"));
    return ui::mrOk;
  });
  // Ticks A"Q, ALPHA and alt, which the inversion then clears while it ticks the other two.
  form.TagSeveral(true);
  form.InvertTags();  // BETA and FILENAME
  form.BitBtn1Click();
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt"}));
  // One line each for BETA and FILENAME.
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(VolumeUncatalogerTest, AFailureInTheWindowHidesTheProgressAndReportsTheMessage) {
  TSelectVolumeIDForm form;
  form.FormShow();
  // The form passes the hook on to the removal, so the failure strikes inside the transaction just
  // as in the test without a window.
  form.AfterFileRowsDeleted = [](const std::string& label) {
    if (label == "BETA") throw std::runtime_error("injected");
  };
  ui::ScriptMessages messages;
  // The exception must end in a message box with its own text and not escape from the click.
  messages.Answer(QStringLiteral("injected"));
  form.VSpec->setText(QStringLiteral("BETA"));
  form.BitBtn1Click();
  EXPECT_FALSE(app::ProgressForm().FormShown());
  EXPECT_EQ(Volumes().size(), 5u);
  // All 15 rows are back, including BETA's three, which were deleted when the hook threw.
  EXPECT_EQ(Column(app::CatalogTableName("DISKS"), "FileName").size(), 15u);
}

// A ticked label is that volume's own label: one holding '*' removes only
// its volume, never the volumes its text would match as a mask.
TEST_F(VolumeUncatalogerTest, ATickedLabelWithAWildcardRemovesOnlyItsOwnVolume) {
  for (const std::string label : {"A*", "AB", "AC"}) AddVolume(label, 2);
  TVolumeUncataloger uncataloger;
  // As a mask the same text would take six volumes: A"Q, A*, AB, AC, ALPHA and alt.
  uncataloger.Uncatalog({"A*"}, false, TVolumeUncataloger::TChoice::Labels);
  EXPECT_EQ(uncataloger.VolumesToDo, 1);
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "AB", "AC", "ALPHA", "alt", "BETA", "FILENAME"}));
  EXPECT_EQ(FileVolumes(), (Labels{"A\"Q", "AB", "AC", "ALPHA", "BETA", "FILENAME", "alt"}));
  // A typed mask still is one.
  uncataloger.Uncatalog({"A?"}, false, TVolumeUncataloger::TChoice::Masks);
  // '?' stands for exactly one character, so AB and AC go while A"Q, with three characters, stays.
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt", "BETA", "FILENAME"}));
}

// Through the window: the user ticks "A*" with the mouse and the space bar
// on the shown window and proceeds; AB and AC stay.
TEST_F(VolumeUncatalogerTest, TheWindowUncatalogsATickedWildcardLabelAlone) {
  for (const std::string label : {"A*", "AB", "AC"}) AddVolume(label, 2);
  SetKeepLog(true);
  TSelectVolumeIDForm form;
  form.show();
  // Real mouse and key events need a window that is on screen; without one the clicks below would
  // prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QWindow* window = form.windowHandle();
  // Events are sent to the top-level window, so each point inside a child widget is translated to
  // the form's coordinates first.
  const auto at = [&](QWidget* widget, QPoint point) { return widget->mapTo(&form, point); };
  QTabBar* tabs = form.Notebook->tabBar();
  QTest::mouseClick(window, Qt::LeftButton, {}, at(tabs, tabs->tabRect(1).center()));
  ASSERT_EQ(form.Notebook->currentIndex(), 1);
  ASSERT_EQ(form.CheckList->count(), 8);
  // The list follows the index order, where the double quote sorts before the asterisk, so A* is
  // the second row.
  ASSERT_EQ(form.CheckList->item(1)->text(), QStringLiteral("A*"));
  const QRect row = form.CheckList->visualItemRect(form.CheckList->item(1));
  // The click lands in the middle of the row, not on its check box: it makes the row current, and
  // the space bar then ticks it.
  QTest::mouseClick(window, Qt::LeftButton, {}, at(form.CheckList->viewport(), row.center()));
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_EQ(form.CheckList->item(1)->checkState(), Qt::Checked);
  QTest::mouseClick(window, Qt::LeftButton, {}, at(form.BitBtn1, form.BitBtn1->rect().center()));
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "AB", "AC", "ALPHA", "alt", "BETA", "FILENAME"}));
  EXPECT_EQ(LogLines(), (Labels{"UNCATALOGED: Volume ID = \"A*\""}));
}

// One volume of many files still moves the gauge while its rows go.
TEST_F(VolumeUncatalogerTest, TheGaugeMovesInsideTheDeleteOfOneLargeVolume) {
  // Large enough for the delete to report progress several times on its way.
  AddVolume("BIG", 1000);
  TVolumeUncataloger uncataloger;
  std::vector<int> progress;
  uncataloger.OnProgress = [&](int percent) { progress.push_back(percent); };
  uncataloger.Uncatalog({"BIG"}, false);
  // Only one report comes after the commit, so at least two must come from inside the delete.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.back(), 100);
  // Strictly between 0 and 100, since reports at the ends alone would not show a moving gauge.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // With two volumes the second's delete runs from 50 on.
  progress.clear();
  // The first run removed BIG, so it is added again.
  AddVolume("BIG", 1000);
  uncataloger.Uncatalog({"BETA", "BIG"}, false);
  // BETA comes first in index order and owns the range 0 to 50. Even if its short delete reported
  // nothing, the report after its commit is 1 * 100 / 2 = 50.
  EXPECT_LE(progress.front(), 50);
  // BIG's share starts at 50: a delete at 40 percent reports (100 + 40) / 2 = 70.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 50 && p < 100; }));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(VolumeUncatalogerTest, TheMainWindowFindsTheWindowByItsClass) {
  RegisterSelectVolumeIDForm();
  std::unique_ptr<ui::TForm> form(app::CatalogingWindows().Create(QStringLiteral("TSelectVolumeIDForm"), nullptr));
  // Taken out of the registry again before the check, so the class does not stay registered for
  // other tests.
  app::CatalogingWindows().Unregister(QStringLiteral("TSelectVolumeIDForm"));
  // The form is created by its class name alone, so the cast shows that it also offers the
  // interface declared on the application's side.
  EXPECT_NE(dynamic_cast<app::TSelectVolumeIDWindow*>(form.get()), nullptr);
  RegisterDiskLabelForm();
  form.reset(app::CatalogingWindows().Create(QStringLiteral("TDiskLabelForm"), nullptr));
  app::CatalogingWindows().Unregister(QStringLiteral("TDiskLabelForm"));
  EXPECT_NE(dynamic_cast<app::TDiskLabelWindow*>(form.get()), nullptr);
}

using VolumeRelabelTest = VolumeUncatalogerTest;

TEST_F(VolumeRelabelTest, RenamesExactlyOneVolumeAndItsRows) {
  // Catalog label and disk label differ here only in case, and the lookup must return the
  // catalog's spelling, which Apply needs to find the rows.
  AddVolume("DATA", 2, "data");
  AddVolume("ALIAS1", 2, "Disk7");
  ASSERT_EQ(TVolumeRelabel::FindVolume("data", "SAVE"), std::optional<std::string>("DATA"));
  TVolumeRelabel::Apply("DATA", "SAVE");
  // Under an alias the rows filed under the alias follow.
  ASSERT_EQ(TVolumeRelabel::FindVolume("DISK7", "NEW"), std::optional<std::string>("ALIAS1"));
  TVolumeRelabel::Apply("ALIAS1", "NEW");
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt", "BETA", "FILENAME", "NEW", "SAVE"}));
  EXPECT_EQ(FileVolumes(), (Labels{"A\"Q", "ALPHA", "BETA", "FILENAME", "NEW", "SAVE", "alt"}));
  // The 15 rows of the fixture plus two for each added volume; renaming neither adds nor loses
  // rows.
  EXPECT_EQ(Column(app::CatalogTableName("DISKS"), "FileName").size(), 19u);
}

TEST_F(VolumeRelabelTest, ALabelSpellingAColumnChangesOnlyTheLabel) {
  // The new label spells the very column being updated. If it were read as a name instead of a
  // value, the rows would keep their old label.
  TVolumeRelabel::Apply("BETA", "VOLUMELABEL");
  Labels names = Column(app::CatalogTableName("DISKS"), "FileName");
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Each volume uses the same three file names, so anything else here means the update touched the
  // wrong column.
  EXPECT_EQ(names, (Labels{"F0.TXT", "F1.TXT", "F2.TXT"}));
  EXPECT_EQ(FileVolumes(), (Labels{"A\"Q", "ALPHA", "FILENAME", "VOLUMELABEL", "alt"}));
}

// Labels spelling columns of either table stay values through every step.
TEST_F(VolumeRelabelTest, LabelsSpellingColumnsChangeOnlyTheLabel) {
  // FILENAME is one of the new labels below, and FindVolume returns nothing while a volume of that
  // name is cataloged.
  TVolumeUncataloger().Uncatalog({"FILENAME"}, false);
  std::string from = "BETA";
  for (const std::string to : {"FILENAME", "COMMENT", "TAG", "DISKFREE", "VOLUMELABEL"}) {
    SCOPED_TRACE(to);
    // Also shows that a label spelling a column is found again as the old label in the next round.
    ASSERT_EQ(TVolumeRelabel::FindVolume(from, to), std::optional<std::string>(from));
    TVolumeRelabel::Apply(from, to);
    Labels names = Column(app::CatalogTableName("DISKS"), "FileName");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names, (Labels{"F0.TXT", "F1.TXT", "F2.TXT"}));
    EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt", to}));
    // Apply sets the actual label along with the catalog label; otherwise the next round's lookup,
    // which searches by actual label, would fail.
    EXPECT_EQ(Column(app::SummaryTableName("DISKS"), "ActualVolumeLabel"), (Labels{"A\"Q", "ALPHA", "alt", to}));
    EXPECT_EQ(FileVolumes(), (Labels{"A\"Q", "ALPHA", to, "alt"}));
    // One volume walks through the whole list: BETA becomes FILENAME, then COMMENT, and so on.
    from = to;
  }
}

TEST_F(VolumeRelabelTest, NoQuestionWhenTheOldLabelIsAmbiguousOrTheNewOneTaken) {
  AddVolume("TWIN1", 0, "DATA");
  AddVolume("TWIN2", 0, "DATA");
  // Two volumes carry DATA, so neither is chosen.
  EXPECT_EQ(TVolumeRelabel::FindVolume("DATA", "SAVE"), std::nullopt);
  // ALPHA is already cataloged, and the comparison ignores case.
  EXPECT_EQ(TVolumeRelabel::FindVolume("BETA", "alpha"), std::nullopt);
  EXPECT_EQ(TVolumeRelabel::FindVolume("NONE", "SAVE"), std::nullopt);
  // A blank label is turned away before the table is opened.
  EXPECT_EQ(TVolumeRelabel::FindVolume(" ", "SAVE"), std::nullopt);
}

TEST_F(VolumeRelabelTest, AKeyViolationHalfwayChangesNothing) {
  AddFiles("SAVE", 1);  // stray rows already holding F0.TXT under SAVE
  // The summary row is changed first and without trouble, as no volume is cataloged as SAVE. The
  // file rows then collide on F0.TXT, so the summary change has to be undone too.
  EXPECT_ANY_THROW(TVolumeRelabel::Apply("BETA", "SAVE"));
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt", "BETA", "FILENAME"}));
  EXPECT_EQ(FileVolumes(), (Labels{"A\"Q", "ALPHA", "BETA", "FILENAME", "SAVE", "alt"}));
  // The fixture's 15 rows and the stray one.
  EXPECT_EQ(Column(app::CatalogTableName("DISKS"), "FileName").size(), 16u);
}

// A drive letter mapped to a folder of its own, labelled by its label file.
class DiskLabelFormTest : public VolumeUncatalogerTest {
 protected:
  void SetUp() override {
    VolumeUncatalogerTest::SetUp();
    platform::SetDriveFolder('Q', Drive.Folder);
  }
  void TearDown() override {
    platform::SetDriveFolder('Q', "");
    VolumeUncatalogerTest::TearDown();
  }
  std::string Label() {
    std::string label;
    // EXPECT rather than ASSERT, because the fatal form can only be used in functions that return
    // void.
    EXPECT_EQ(platform::ReadVolumeLabel('Q', label), 0);
    return label;
  }
  query::testing::TTestFolder Drive;
};

TEST_F(DiskLabelFormTest, WritingANewLabelOffersToCarryItIntoTheCatalog) {
  ASSERT_EQ(platform::WriteVolumeLabel('Q', "data"), 0);
  AddVolume("DATA", 2, "data");
  TDiskLabelForm form;
  // The drive is chosen before the form is shown, and the fields checked below are filled from it.
  form.DriveComboBox->setCurrentText(QStringLiteral("Q:"));
  form.FormShow();
  // The panel shows the label in capitals after a space, while the edit field keeps the spelling
  // found on the disk.
  EXPECT_EQ(form.VolumeLabelPanel->text(), QStringLiteral(" DATA"));
  EXPECT_EQ(form.NewLabel->text(), QStringLiteral("data"));
  EXPECT_FALSE(form.CatalogUnderAliasBtn->isVisibleTo(&form));
  form.NewLabel->setText(QStringLiteral("SAVE"));
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("A Disk With The Old Volume Label Exists In Your Catalog\r\n\r\n"
                                 "Would You Like Up Update The Catalog To Reflect The New Volume Label Just "
                                 "Written?"),
                  ui::mrYes);
  form.BitBtn1Click();
  EXPECT_EQ(form.ModalResult(), ui::mrOk);
  // Trimmed, so that padding in the stored label does not matter.
  EXPECT_EQ(QString::fromStdString(Label()).trimmed(), QStringLiteral("SAVE"));
  // The program state must follow the new label as well, not only the disk and the catalog.
  EXPECT_EQ(app::ProgramState().CurrentLastVolumeLabel, "SAVE");
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt", "BETA", "FILENAME", "SAVE"}));
}

// A relabel that fails halfway in the catalog changes nothing there, says
// why and closes the window; the disk keeps its new label.
TEST_F(DiskLabelFormTest, AFailedCatalogUpdateLeavesTheCatalogAsBefore) {
  ASSERT_EQ(platform::WriteVolumeLabel('Q', "BETA"), 0);
  AddFiles("SAVE", 1);
  std::string engineMessage;
  try {
    // A trial run to learn the engine's text for this failure. It changes nothing in the catalog,
    // so the form below meets the same collision and must show the same message.
    TVolumeRelabel::Apply("BETA", "SAVE");
  } catch (const std::exception& e) {
    engineMessage = e.what();
  }
  // Stops the test if the trial did not fail, since the rest relies on its message.
  ASSERT_FALSE(engineMessage.empty());
  TDiskLabelForm form;
  form.DriveComboBox->setCurrentText(QStringLiteral("Q:"));
  form.FormShow();
  form.NewLabel->setText(QStringLiteral("SAVE"));
  ui::ScriptMessages messages;
  messages
      .Answer(QStringLiteral("A Disk With The Old Volume Label Exists In Your Catalog\r\n\r\n"
                             "Would You Like Up Update The Catalog To Reflect The New Volume Label Just "
                             "Written?"),
              ui::mrYes)
      .Answer(QString::fromStdString(engineMessage));
  form.BitBtn1Click();
  EXPECT_EQ(form.ModalResult(), ui::mrOk);
  // The disk is written before the catalog is touched, and the failed update does not take that
  // back.
  EXPECT_EQ(QString::fromStdString(Label()).trimmed(), QStringLiteral("SAVE"));
  EXPECT_EQ(Volumes(), (Labels{"A\"Q", "ALPHA", "alt", "BETA", "FILENAME"}));
  EXPECT_EQ(FileVolumes(), (Labels{"A\"Q", "ALPHA", "BETA", "FILENAME", "SAVE", "alt"}));
}

TEST_F(DiskLabelFormTest, BlankLabelsAreRefusedInARunAndErasedAfterAsking) {
  ASSERT_EQ(platform::WriteVolumeLabel('Q', "OLD"), 0);
  TDiskLabelForm form;
  form.DriveComboBox->setCurrentText(QStringLiteral("Q:"));
  // During a catalog run a blank label is refused outright; outside one it means erasing the
  // label, after a question.
  form.FromCatalogRun = true;
  form.FormShow();
  form.NewLabel->clear();
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Volume Label Cannot Be Blank"));
  form.BitBtn1Click();
  EXPECT_EQ(QString::fromStdString(Label()).trimmed(), QStringLiteral("OLD"));
  // Switched while the form is open, so the flag has to be read at each click.
  form.FromCatalogRun = false;
  messages.Answer(QStringLiteral("Erase Current Volume Label?"), ui::mrYes);
  form.BitBtn1Click();
  EXPECT_EQ(form.VolumeLabelPanel->text(), QStringLiteral(" <No Label>"));
  EXPECT_EQ(QString::fromStdString(Label()).trimmed(), QString());
  // Erasing leaves the window open, unlike writing a new label, which closes it with mrOk.
  EXPECT_EQ(form.ModalResult(), ui::mrNone);
}

}  // namespace
}  // namespace cataloging
