/*
 * Checks volume identification against a scripted drive X and the summary table of the catalog
 * DISKS. Each test prepares the disk's label and the cataloged rows, scripts the answers to the
 * windows it expects, and runs IdentifyVolume through the fixture's Identify. It then compares the
 * run state, the panels or the list of windows shown. The last test calls SuggestNextAlias
 * directly, with a fresh catalog for each case.
 */
#include "cataloging/volume_identification.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cataloging/catalog_driver_testing.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/disk_alias_form.h"
#include "cataloging/disk_already_cataloged_form.h"
#include "cataloging/disk_label_form.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using Shown = std::vector<QString>;

const QString kAlias = QStringLiteral("TDiskAliasForm");
const QString kExists = QStringLiteral("TDiskAlreadyCatalogedForm");
const QString kLabel = QStringLiteral("TDiskLabelForm");

class VolumeIdentificationTest : public testing::TCatalogRunTest {
 protected:
  // The base fixture is set up before the form is built and torn down after the form is gone, so
  // the form never outlives it.
  void SetUp() override {
    testing::TCatalogRunTest::SetUp();
    form_ = std::make_unique<TCatalogProgressForm>();
    form_->Run.State.ScanDrive = 'X';
  }
  void TearDown() override {
    form_.reset();
    testing::TCatalogRunTest::TearDown();
  }

  // Adds a row under the label that the already-cataloged check and the alias search look for. It
  // closes its own table again, so Identify can open the same one afterwards.
  void AddVolume(const std::string& label) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::SummaryTableName("DISKS"));
    table.Open();
    table.Append();
    table.FieldByName("CatalogVolumeLabel").SetAsString(label);
    table.FieldByName("ActualVolumeLabel").SetAsString(label);
    table.Post();
    table.Close();
  }
  bool Identify() {
    // The summary table has to be open for the call, since IdentifyVolume skips the
    // already-cataloged question when it is inactive. Closing it afterwards lets a test call
    // Identify several times on the same form.
    form_->SummaryTable.SetDatabaseName(Data.Folder);
    form_->SummaryTable.SetTableName(app::SummaryTableName("DISKS"));
    form_->SummaryTable.Open();
    const bool identified = IdentifyVolume(*form_);
    form_->SummaryTable.Close();
    return identified;
  }
  // Leaves a drive whose label reads as blank without an error, unlike a drive whose folder is
  // missing, which gives error 2.
  void Unlabel() { std::filesystem::remove(root_ + ".volume-label"); }

  std::unique_ptr<TCatalogProgressForm> form_;
};

TEST_F(VolumeIdentificationTest, ALabelledDiskIsCatalogedUnderItsLabelInUpperCaseWithoutAQuestion) {
  // Lower case on disk shows the difference between the two labels: the display label keeps it,
  // the catalog label is upper-cased.
  Write(".volume-label", "backup");
  ui::ScriptModal modal;
  ASSERT_TRUE(Identify());
  EXPECT_TRUE(modal.Shown().empty());
  const TCatalogRunState& s = form_->Run.State;
  EXPECT_EQ(s.DisplayVolumeLabel, "backup");
  EXPECT_EQ(s.CatalogLabel, "BACKUP");
  EXPECT_EQ(form_->VolumeIDPanel->text(), QStringLiteral(" BACKUP"));
  EXPECT_EQ(form_->SerialNoPanel->text(), QStringLiteral(" 1A2B-3C4D"));
  // Checks just the trailing space that FigureText adds, not the size itself.
  EXPECT_TRUE(form_->DiskSizePanel->text().endsWith(QLatin1Char(' ')));
  EXPECT_GT(s.DiskClusterBytes, 0);
}

TEST_F(VolumeIdentificationTest, AnUnlabelledDiskOffersTheLabelWindowThenTheAliasWithTheNextSuggestion) {
  Unlabel();
  SetOption("Aliases", "True");
  SetOption("LastVolumeLabel", "DISK07");
  AddVolume("DISK08");
  // IdentifyVolume takes the alias setting from the run state, so it is set here as well as in the
  // options.
  form_->Run.State.Aliases = true;
  // With the remembered label emptied, the suggestion has to come from the stored LastVolumeLabel:
  // DISK07 counts up to DISK08, which is cataloged, and so to DISK09.
  app::ProgramState().CurrentLastVolumeLabel.clear();
  ui::ScriptModal modal;
  modal.Answer<TDiskLabelForm>(kLabel, [](TDiskLabelForm& w) {
    EXPECT_TRUE(w.FromCatalogRun);
    EXPECT_FALSE(w.DriveComboBox->isEnabled());
    EXPECT_EQ(w.DriveComboBox->currentText(), QStringLiteral("X:"));
    EXPECT_TRUE(w.CatalogUnderAliasBtn->isVisible());
    // Ignore stands for choosing an alias over writing a label, so the alias window must follow.
    return ui::mrIgnore;
  });
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("The Alias Name Cannot Be Blank"));
  modal.Answer<TDiskAliasForm>(kAlias, [](TDiskAliasForm& w) {
    EXPECT_EQ(w.VlabelLine->text(), QStringLiteral("Disk In Drive X: Has No Volume Label"));
    EXPECT_EQ(w.AliasLine->text(), QStringLiteral("DISK09"));
    const QString suggested = w.AliasLine->text();
    // A blank name is refused and the window stays.
    w.AliasLine->setText(QStringLiteral("  "));
    w.BitBtn1Click();
    EXPECT_EQ(w.ModalResult(), ui::mrNone);
    w.AliasLine->setText(suggested);
    w.BitBtn1Click();
    // None leaves the window's result to the second click, which accepts the suggestion; Identify
    // could not succeed otherwise.
    return ui::mrNone;
  });
  ASSERT_TRUE(Identify());
  EXPECT_EQ(modal.Shown(), (Shown{kLabel, kAlias}));
  EXPECT_EQ(form_->Run.State.CatalogLabel, "DISK09");
  // The alias names the catalog entry only; the disk itself still counts as unlabelled.
  EXPECT_EQ(form_->Run.State.DisplayVolumeLabel, "");
  EXPECT_EQ(app::ProgramState().CurrentLastVolumeLabel, "DISK09");
}

TEST_F(VolumeIdentificationTest, ALabelWrittenFromTheRunNamesTheVolume) {
  Unlabel();
  ui::ScriptModal modal;
  modal.Answer<TDiskLabelForm>(kLabel, [](TDiskLabelForm& w) {
    w.NewLabel->setText(QStringLiteral("FRESH"));
    w.BitBtn1Click();
    return ui::mrNone;
  });
  ASSERT_TRUE(Identify());
  EXPECT_EQ(form_->Run.State.CatalogLabel, "FRESH");
  std::string label;
  // Reads the label back from the drive to prove that the window wrote it there and did not merely
  // hand it to the run.
  ASSERT_EQ(platform::ReadVolumeLabel('X', label), 0);
  EXPECT_EQ(QString::fromStdString(label).trimmed(), QStringLiteral("FRESH"));
}

// Goes through the loop twice: Retry, the same name again, a second question, Retry, then a new
// name. The repeated question shows that an alias is checked just like a disk label.
TEST_F(VolumeIdentificationTest, AnAlreadyCatalogedLabelAsksWhatToDoUntilTheAliasIsNew) {
  AddVolume("BACKUP");
  form_->Run.State.WarnIfExists = true;
  ui::ScriptModal modal;
  modal.Answer<TDiskAlreadyCatalogedForm>(kExists, [](TDiskAlreadyCatalogedForm& w) {
    EXPECT_EQ(w.Message->text(), QStringLiteral("A Disk With This Name (\"BACKUP\") Already Exists In The Catalog."));
    return ui::mrRetry;
  });
  modal.Answer<TDiskAliasForm>(kAlias, [](TDiskAliasForm& w) {
    EXPECT_EQ(w.VlabelLine->text(), QStringLiteral("Disk In Drive X: Is \"BACKUP\""));
    EXPECT_EQ(w.AliasLine->text(), QStringLiteral("BACKUP"));
    return ui::mrOk;  // the same, already cataloged name
  });
  modal.Answer(kExists, ui::mrRetry);
  modal.Answer<TDiskAliasForm>(kAlias, [](TDiskAliasForm& w) {
    // The apostrophe shows that a quote character in a label gets through the key search and is
    // stored unchanged.
    w.AliasLine->setText(QStringLiteral("O'BRIEN"));
    return ui::mrOk;
  });
  ui::ScriptMessages messages;
  ASSERT_TRUE(Identify());
  EXPECT_EQ(modal.Shown(), (Shown{kExists, kAlias, kExists, kAlias}));
  EXPECT_EQ(form_->Run.State.CatalogLabel, "O'BRIEN");
  EXPECT_EQ(app::ProgramState().CurrentLastVolumeLabel, "O'BRIEN");
}

// The first three cases vary the answer while the question is asked; the other three each set one
// flag that suppresses it. BACKUP is cataloged throughout, so a missing question is due to the
// flag and not to a new label.
TEST_F(VolumeIdentificationTest, TheAnswersToTheAlreadyCatalogedQuestion) {
  AddVolume("BACKUP");
  struct Case {
    const char* name;
    bool warn, silent, skipWarning;
    ui::TModalResult answer;
    bool asked, identified;
  };
  const Case cases[] = {
      {"replace", true, false, false, ui::mrIgnore, true, true},
      {"stop", true, false, false, ui::mrAbort, true, false},
      {"closed", true, false, false, ui::mrCancel, true, false},
      {"no warning wanted", false, false, false, ui::mrNone, false, true},
      {"cleanup re-catalog", true, true, false, ui::mrNone, false, true},
      {"offload re-catalog", true, false, true, ui::mrNone, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCatalogRunState& s = form_->Run.State;
    // The three flags are set anew in each round because the rounds share one form and its run
    // state.
    s.WarnIfExists = c.warn;
    s.SilentRun = c.silent;
    s.SkipExistsWarning = c.skipWarning;
    ui::ScriptModal modal;
    // An answer is scripted only where the window is expected, and the comparison of shown windows
    // then proves that it stayed away in the other cases.
    if (c.asked) modal.Answer(kExists, c.answer);
    EXPECT_EQ(Identify(), c.identified);
    EXPECT_EQ(modal.Shown(), c.asked ? Shown{kExists} : Shown{});
  }
}

// Both answers end in false, but at different points: No stops at the question, while Yes goes on
// through the alias window and fails at the disk size.
TEST_F(VolumeIdentificationTest, AnUnreadableLabelOffersTheAliasOrStops) {
  // Points the drive at a folder that does not exist, so that reading the label fails with error
  // 2.
  platform::SetDriveFolder('X', root_ + "gone");
  for (ui::TModalResult answer : {ui::mrNo, ui::mrYes}) {
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("Error 2 Was Encountered While Determining The Disk Volume ID\r\n\r\n"
                                   "Would You Like To Continue By Using Tallory's \"Alias\" Feature To Assign A "
                                   "Volume Label?"),
                    answer);
    ui::ScriptModal modal;
    if (answer == ui::mrYes) {
      modal.Answer<TDiskAliasForm>(kAlias, [](TDiskAliasForm& w) {
        EXPECT_EQ(w.VlabelLine->text(), QStringLiteral("Disk In Drive X: Has No Volume Label"));
        w.AliasLine->setText(QStringLiteral("LOST"));
        return ui::mrOk;
      });
      // The alias is had, but a drive without a folder has no size.
      messages.Answer(QStringLiteral("Error Determining Disk Size"));
    }
    EXPECT_FALSE(Identify());
  }
}

TEST_F(VolumeIdentificationTest, ShowDirectoryModeAsksNothing) {
  Unlabel();
  AddVolume("BACKUP");
  TCatalogRunState& s = form_->Run.State;
  s.ShowDirectoryMode = true;
  // Together with the missing label these settings would open windows in a normal run, so an empty
  // list of shown windows is due to the mode alone.
  s.WarnIfExists = s.Aliases = true;
  ui::ScriptModal modal;
  EXPECT_TRUE(Identify());
  EXPECT_TRUE(modal.Shown().empty());
  EXPECT_EQ(s.CatalogLabel, "");
  // Without a folder the label and the size both fail, yet the run goes on, with -1 in the state
  // and "Undetermined " in the panel.
  platform::SetDriveFolder('X', root_ + "gone");
  EXPECT_TRUE(Identify());
  EXPECT_EQ(s.DiskSizeBytes, -1);
  EXPECT_EQ(form_->DiskSizePanel->text(), QStringLiteral("Undetermined "));
}

TEST_F(VolumeIdentificationTest, SuggestNextAliasCountsUpPastTheCatalogedLabels) {
  struct Case {
    const char* last;
    std::vector<std::string> cataloged;
    const char* expected;
  };
  // Covers a taken number, a free one, digits that run out at once or after a taken 99, a label
  // without a number, a count that keeps its width (A0009 past two taken labels to A0012), and an
  // empty last label.
  const Case cases[] = {
      {"DISK07", {"DISK08"}, "DISK09"},
      {"DISK07", {}, "DISK08"},
      {"DISK99", {}, ""},
      {"DISK98", {"DISK99"}, ""},
      {"VOL", {}, "VOL"},
      {"A0009", {"A0010", "A0011"}, "A0012"},
      {"", {}, ""},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    // A catalog of its own per case.
    const std::string catalog = "C" + std::to_string(++round);
    app::ProgramState().CurrentCatalogName = catalog;
    app::CreateCatalogConfigRecord(false, {200, 200, 90});
    app::ActivateCatalog(true);
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    // Changes the stored row and not the program state, because SuggestNextAlias reads its
    // starting label from there. In the last case the empty value must also replace whatever label
    // an earlier case left behind.
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(catalog);
    // Edit works on the row the seek has found, so the test stops here if there is none.
    ASSERT_TRUE(table.SeekKey());
    table.Edit();
    table.FieldByName("LastVolumeLabel").SetAsString(c.last);
    table.Post();
    table.Close();
    // The same table object is pointed at the case's summary table, which is possible once it has
    // been closed.
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::SummaryTableName(catalog));
    table.Open();
    for (const std::string& label : c.cataloged) {
      table.Append();
      table.FieldByName("CatalogVolumeLabel").SetAsString(label);
      table.FieldByName("ActualVolumeLabel").SetAsString(label);
      table.Post();
    }
    table.Close();
    EXPECT_EQ(SuggestNextAlias(), c.expected);
  }
  // With no current catalog the function returns empty before it opens a table.
  app::ProgramState().CurrentCatalogName.clear();
  EXPECT_EQ(SuggestNextAlias(), "");
}

}  // namespace
}  // namespace cataloging
