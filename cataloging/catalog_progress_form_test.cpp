/*
 * Tests the run window, and the run behind it, without cataloging a whole volume. The form tests
 * build a window, set the run's state or press a control, and read the labels or the abort flag
 * back. The tests that touch files map a drive letter to a folder, temporary and filled on the
 * spot. Program state, drive mappings and format settings are global to the process, so whatever a
 * test changes there has to be put back, by the fixture or by the test itself.
 */
#include "cataloging/catalog_progress_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/program_state.h"
#include "cataloging/folder_walk.h"
#include "platform/volumes.h"
#include "ui/display_format.h"
#include "ui/cool_gauge.h"
#include "ui/meter.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

// Program state is reset on both sides of a test: an abort flag left set by one would otherwise
// reach the next. Format settings are not covered, so a test that changes the separator restores
// it itself.
class CatalogProgressFormTest : public ::testing::Test {
 protected:
  void SetUp() override { app::ProgramState() = app::TProgramState{}; }
  void TearDown() override {
    app::ProgramState() = app::TProgramState{};
    platform::ClearDrives();
  }
};

TEST_F(CatalogProgressFormTest, StartsClearedWithAbortShown) {
  TCatalogProgressForm form;
  // The captions have no members of their own, so the texts of all labels are gathered. The search
  // goes down through nested widgets and also finds the captions inside the update block.
  QStringList texts;
  for (const QLabel* label : form.findChildren<QLabel*>()) texts << label->text();
  for (const char* text : {"Volume ID", "Serial No.", "Disk Size", "Free Space", "Cluster Size",
                           "Scanned", "Bytes In", "Folders", "Files On Disk", "Files In Archives",
                           "To Be Cataloged", "Longest FileName", "Longest Folder Name",
                           "Longest Archive Name", "Files Added", "Files Updated",
                           "Files Removed", "Elapsed Time:"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  EXPECT_EQ(form.MainOperationLabel->text(), QStringLiteral("Scanning Folder"));
  EXPECT_EQ(form.ArchiveOperationLabel->text(), QStringLiteral("Scanning Archive"));
  EXPECT_EQ(form.AddedPanel->text(), QStringLiteral("0"));
  // The window has not been shown yet, so isVisible would be false for each child. isHidden tells
  // the ones that were hidden on purpose.
  EXPECT_TRUE(form.CatalogUpdateStatPanel->isHidden());
  EXPECT_TRUE(form.BytesInFoldersPanel->isHidden());
  EXPECT_TRUE(form.ProgressBar->isHidden());
  EXPECT_EQ(form.AbortBtn->text(), QStringLiteral("Abort"));
  EXPECT_EQ(form.CloseBtn->text(), QStringLiteral("&Close"));
  EXPECT_FALSE(form.CloseBtn->isEnabled());
  EXPECT_TRUE(form.CloseBtn->isHidden());
  // The meter runs to 100 although its scale is marked to 200, since it is given percentages.
  EXPECT_EQ(form.LongestFileNameMeter->MaxValue(), 100);
  EXPECT_EQ(form.Timer1->interval(), 1000);
  EXPECT_TRUE(form.Timer1->isActive());
  const TCatalogRunState fresh;
  EXPECT_EQ(form.Run.State.ScannedFolders, fresh.ScannedFolders);
  EXPECT_FALSE(form.Run.State.ArchiveSwitches.DoZIP);
  EXPECT_EQ(form.Run.ZipReader.Count(), 0);
}

TEST_F(CatalogProgressFormTest, KeepsItsSizeWhateverNameItShows) {
  TCatalogProgressForm form;
  form.Show();
  // Lets the layout settle before the size is taken as the yardstick.
  ui::ProcessMessages();
  const QSize size = form.size();
  const QRect abort = form.AbortBtn->geometry();
  // First a name of 183 characters, then one of five: the long one would show a window that grows
  // with its text, the short one a window that shrinks back.
  for (const QString& name : {QStringLiteral("X:\\") + QString(180, QLatin1Char('F')), QStringLiteral("X:\\A\\")}) {
    form.ShowMainOperation(name.toStdString());
    form.ShowArchiveName(name.toStdString());
    ui::ProcessMessages();
    EXPECT_EQ(form.size(), size) << name.size();
    EXPECT_EQ(form.AbortBtn->geometry(), abort);
  }
  form.hide();
}

// A text whose bound is no wider than the widest seen is never measured, so
// the bound may never fall below the measured width.
TEST_F(CatalogProgressFormTest, AWidthLimitIsNeverBelowTheMeasuredWidth) {
  TCatalogProgressForm form;
  // Includes pairs that are often kerned, letters that may join into ligatures, and runs of narrow
  // and wide letters, where the shaped width can differ from the sum of the single letters.
  for (const char* text : {"a", "W", "AVATAR", "To Wa", "office ffi fl", "iiiiiiiiii", "MMMMMMMMMM", "\\Top3\\Folder12",
                           "File0.dat", "Mixed Case.TXT", "~!@#$%^&*()_+{}|:<>?", "1,234,567", "12:34:56 PM"}) {
    SCOPED_TRACE(text);
    EXPECT_GE(form.NameWidthLimit(text), form.NameWidth(text));
    EXPECT_GE(form.ListingWidthLimit(text), form.ListingWidth(text));
  }
  // The limit is rounded as the measured width is, so it holds for any
  // text at any size only if it truly bounds the shaped width.
  std::mt19937 random(7);
  // The generator has a fixed seed, so a failing text comes up again on the next run. Several
  // pixel sizes are tried because the rounding falls differently in each.
  for (const int pixels : {11, 13, 17}) {
    QFont font = form.WidthLabel->font();
    font.setPixelSize(pixels);
    form.WidthLabel->setFont(font);
    for (int i = 0; i < 300; ++i) {
      std::string text(1 + random() % 40, ' ');
      // Gives 32 to 126, the printable ASCII characters, in texts of 1 to 40 characters.
      for (char& c : text) c = static_cast<char>(32 + random() % 95);
      SCOPED_TRACE(text);
      EXPECT_GE(form.NameWidthLimit(text), form.NameWidth(text));
    }
  }
  // A byte outside printable ASCII leaves no bound: such a text is measured.
  EXPECT_EQ(form.NameWidthLimit("tab\there"), 0xFFFF);
  // 0xFFFF is also where TextWidth cuts its result, so a text without a bound cannot pass for
  // narrower than its measured width.
  EXPECT_EQ(form.ListingWidthLimit("caf\xC3\xA9"), 0xFFFF);
}

// The text measured last serves the other font only while both fonts are
// one: a listing font set apart measures on its own.
TEST_F(CatalogProgressFormTest, NameAndListingWidthsFollowTheirOwnFonts) {
  TCatalogProgressForm form;
  // Measures apart from the form, so a stale stored width in the form would show up as a
  // difference.
  const auto width = [](const QLabel* label, const std::string& text) {
    return QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(text));
  };
  const std::string folder = "\\Top3\\Folder12";
  EXPECT_EQ(form.NameWidth(folder), width(form.WidthLabel, folder));
  EXPECT_EQ(form.ListingWidth(folder), width(form.ShowDirWidthLabel, folder));
  QFont large = form.ShowDirWidthLabel->font();
  large.setPixelSize(40);
  form.ShowDirWidthLabel->setFont(large);
  // The same text as just before, but in a changed font: the stored width no longer applies and
  // the text must be measured again.
  EXPECT_EQ(form.ListingWidth(folder), width(form.ShowDirWidthLabel, folder));
  EXPECT_GT(form.ListingWidth(folder), form.NameWidth(folder));
  // Now the stored width belongs to the large font, so the name font must not pick it up.
  EXPECT_EQ(form.NameWidth(folder), width(form.WidthLabel, folder));
  EXPECT_EQ(form.NameWidth("W"), width(form.WidthLabel, "W"));
}

TEST_F(CatalogProgressFormTest, AbortCloseAndTheCloseBoxStopTheRun) {
  TCatalogProgressForm form;
  form.AbortBtn->click();
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  // Reset between the steps, so that each way of stopping has to raise the flag by itself.
  app::ProgramState().OperationAborted = false;
  // click() does nothing on a disabled button, and Close starts disabled.
  form.CloseBtn->setEnabled(true);
  form.CloseBtn->show();
  form.CloseBtn->click();
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  app::ProgramState().OperationAborted = false;
  form.Show();
  form.close();
  EXPECT_TRUE(app::ProgramState().OperationAborted);
}

TEST_F(CatalogProgressFormTest, TheTimerOnlyMarksARefreshDue) {
  TCatalogProgressForm form;
  // One millisecond in place of a second keeps the test short. The loop below gives up after two
  // seconds, so a timer that does not fire fails the test and does not hang it.
  form.Timer1->setInterval(1);
  QElapsedTimer waited;
  waited.start();
  while (!form.Run.State.RefreshDue && waited.elapsed() < 2000) ui::ProcessMessages();
  EXPECT_TRUE(form.Run.State.RefreshDue);
  // Still empty as built: the tick marked the refresh and wrote no counter.
  EXPECT_EQ(form.FoldersScannedPanel->text(), QString());
}

TEST_F(CatalogProgressFormTest, RefreshWritesEveryCounterAndLongestName) {
  TCatalogProgressForm form;
  TCatalogRunState& s = form.Run.State;
  s.ScannedFolders = 1;
  s.ScannedFolderBytes = 0;
  s.ScannedFiles = 1234567;
  // 5 * 2^30 = 5,368,709,120, more than 32 bits hold, so a counter narrowed on its way to the
  // panel would show.
  s.ScannedFileBytes = int64_t{5} << 30;
  s.ScannedArchiveEntries = 999;
  s.ScannedArchiveBytes = 1000;
  s.PendingEntries = 12;
  s.PendingBytes = 9'223'372'036'854'775'807;
  s.LongestFolderNameLength = 200;
  s.LongestArchiveIDLength = 7;
  s.LongestFileNameLength = 0;
  form.Run.RefreshProgressCounters();
  struct Want { QLabel* panel; const char* text; };
  // The expected texts end in a space, which sets the right-aligned figures off from the panel's
  // edge.
  const Want wants[] = {
      {form.FoldersScannedPanel, "1 "},
      {form.BytesInFoldersPanel, "0 "},
      {form.FilesOnDiskScannedPanel, "1,234,567 "},
      {form.BytesInFilesOnDiskPanel, "5,368,709,120 "},
      {form.FilesInArcsScannedPanel, "999 "},
      {form.BytesInFilesInArcsPanel, "1,000 "},
      {form.ToBeCatalogedScannedPanel, "12 "},
      {form.BytesInToBeCatalogedPanel, "9,223,372,036,854,775,807 "},
      {form.LongestFolderNamePanel, "200 "},
      {form.LongestArchiveNamePanel, "7 "},
      {form.LongestFileNamePanel, "0 "},
  };
  for (const Want& w : wants) EXPECT_EQ(w.panel->text(), QString::fromUtf8(w.text)) << w.text;
}

// A refresh after another formats again only what moved, and everything
// after a change of the separators.
TEST_F(CatalogProgressFormTest, ARefreshShowsWhatMovedSinceTheLastAndANewSeparator) {
  TCatalogProgressForm form;
  TCatalogRunState& s = form.Run.State;
  const ui::TFormatSettings saved = ui::FormatSettings();
  s.ScannedFiles = 1234;
  s.PendingBytes = 5000;
  form.Run.RefreshProgressCounters();
  // Two figures move between the refreshes. The bytes to be cataloged do not, and must still read
  // 5,000 afterwards.
  s.ScannedFiles = 1235;
  s.LongestFileNameLength = 9;
  form.Run.RefreshProgressCounters();
  EXPECT_EQ(form.FilesOnDiskScannedPanel->text(), QStringLiteral("1,235 "));
  EXPECT_EQ(form.BytesInToBeCatalogedPanel->text(), QStringLiteral("5,000 "));
  EXPECT_EQ(form.LongestFileNamePanel->text(), QStringLiteral("9 "));
  EXPECT_EQ(form.FoldersScannedPanel->text(), QStringLiteral("0 "));
  // No counter moves here, so a refresh that looked at the values alone would leave the old commas
  // standing.
  ui::FormatSettings().ThousandSeparator = '.';
  form.Run.RefreshProgressCounters();
  EXPECT_EQ(form.FilesOnDiskScannedPanel->text(), QStringLiteral("1.235 "));
  EXPECT_EQ(form.BytesInToBeCatalogedPanel->text(), QStringLiteral("5.000 "));
  ui::FormatSettings() = saved;
}

// Each counter reads as its mask "#,###,###,###,##0" formats it, at the
// edges of the groups and of the range, under either separator.
TEST(ProgressCounterTexts, EveryCounterReadsAsItsMaskFormatsIt) {
  const ui::TFormatSettings saved = ui::FormatSettings();
  for (const char separator : {',', '.'}) {
    ui::FormatSettings().ThousandSeparator = separator;
    // The 17-digit value has more digits than the mask has places, 13, and must not be cut.
    // INT64_MIN has no positive counterpart in 64 bits, so code that negates before formatting
    // would overflow on it.
    for (const int64_t value : {int64_t{0}, int64_t{7}, int64_t{999}, int64_t{1000}, int64_t{123456},
                                int64_t{1234567}, int64_t{999999999999}, int64_t{1000000000000},
                                int64_t{12345678901234567}, INT64_MAX, int64_t{-1}, int64_t{-1234}, INT64_MIN}) {
      SCOPED_TRACE(value);
      TCatalogRunState state;
      state.ScannedFileBytes = value;
      // Index 3 is ScannedFileBytes, set just above; the space is the one the panels show after a
      // figure.
      EXPECT_EQ(ProgressCounterTexts(state).Counters[3], ui::FormatInteger("#,###,###,###,##0", value) + " ");
    }
  }
  // A failed EXPECT does not leave the test, so this line is still reached. An ASSERT above it
  // could skip the restoring and spoil later tests.
  ui::FormatSettings() = saved;
}

TEST_F(CatalogProgressFormTest, TheWalkShowsWhereItIs) {
  QTemporaryDir dir;
  platform::SetDriveFolder('C', dir.path().toStdString());
  std::filesystem::create_directories(dir.path().toStdString() + "/Sub");
  // The temporary stream is closed at the end of the statement, so the three bytes are on disk
  // before the walk reads the size.
  std::ofstream(dir.path().toStdString() + "/Sub/a.txt") << "abc";
  TCatalogProgressForm form;
  form.Run.State.StartFolder = "C:\\";
  // Set to 1 for the start folder; the walk adds Sub, which gives the 2 expected below.
  form.Run.State.ScannedFolders = 1;
  WalkFolder(form.Run, "C:\\", "*.*");
  // The line names the start folder at the end, although the walk has also been in Sub. The
  // counters are read without a refresh by the test, so the walk has to show them itself.
  EXPECT_EQ(form.MainOperationPanel->text(), QStringLiteral(" C:\\"));
  EXPECT_EQ(form.FoldersScannedPanel->text(), QStringLiteral("2 "));
  EXPECT_EQ(form.BytesInFilesOnDiskPanel->text(), QStringLiteral("3 "));
}

TEST(CatalogRun, OpensOnlyRegularFilesOfTheDrive) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  // Written without the fixture, so it clears the drive mappings itself, before and after.
  platform::ClearDrives();
  platform::SetDriveFolder('D', root);
  std::ofstream(root + "data.bin") << "12345";
  std::filesystem::create_symlink(root + "data.bin", root + "link.bin");
  ASSERT_EQ(::mkfifo((root + "pipe.zip").c_str(), 0600), 0);
  TCatalogRun run;
  auto file = run.OpenFileForReading("D:\\data.bin");
  // An ASSERT, because the next line dereferences the file.
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 5u);
  // The link leads to the regular file opened above, and is refused all the same.
  EXPECT_FALSE(run.OpenFileForReading("D:\\link.bin"));
  EXPECT_FALSE(run.OpenFileForReading("D:\\pipe.zip"));  // would block on open
  EXPECT_FALSE(run.OpenFileForReading("D:\\missing.bin"));
  EXPECT_FALSE(run.OpenFileForReading("Q:\\data.bin"));
  platform::ClearDrives();
}

TEST(CatalogRun, AsksTheFiveButtonQuestionAndReadsTheProgramWideSpecs) {
  app::ProgramState() = app::TProgramState{};
  TCatalogRun run;
  ui::ScriptMessages messages;
  // The question is asked three times with one text, and the scripted answers are used up in this
  // order.
  messages.Answer(QStringLiteral("Expand?"), ui::mrYesToAll)
      .Answer(QStringLiteral("Expand?"), ui::mrCancel)
      .Answer(QStringLiteral("Expand?"), ui::mrNo);
  EXPECT_EQ(run.AskArchiveQuestion("Expand?"), TQuestionAnswer::YesToAll);
  EXPECT_EQ(run.AskArchiveQuestion("Expand?"), TQuestionAnswer::Cancel);
  EXPECT_EQ(run.AskArchiveQuestion("Expand?"), TQuestionAnswer::No);
  EXPECT_EQ(messages.Shown().at(0).Buttons, ui::mbYesNoCancelAll);

  // Set after the run was built, so the run has to read the specs from the program state when
  // asked and not keep a copy from its construction. Index 19 is the last of the 20.
  app::ProgramState().IncludeSpecs[19] = "*.TXT";
  EXPECT_EQ(run.IncludeSpecs().size(), 20u);
  EXPECT_EQ(run.IncludeSpecs()[19], "*.TXT");
  EXPECT_EQ(run.ExcludeSpecs()[0], "");
  run.RequestAbort();
  EXPECT_TRUE(run.OperationAborted());
  app::ProgramState() = app::TProgramState{};
}

}  // namespace
}  // namespace cataloging
