/*
 * Drives the summary report window against a fixture catalog of five volumes. Most tests fill in a
 * spec, call CreateReport and then read the query, the grid or the totals of the open window.
 * Several also check the number of open reports and the result tables left on disk, since a
 * finished, cancelled or failed report must give both back. The expected values depend on the
 * fixture's rows, so a change to those rows changes the lists and sums here.
 */
#include "reports/summary_report_screen_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

#include <map>

#include "app/main_form.h"
#include "app/progress_form.h"
#include "app/report_commands.h"
#include "app/window_factory.h"
#include "reports/summary_fixture_testing.h"
#include "reports/summary_windows.h"
#include "ui/common_dialogs.h"
#include "ui/db_edit.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/settings.h"

namespace reports {
namespace {

using namespace app;

// Labels reads a report that stays open, while Run makes one, reads it and destroys it, so tests
// that use only Run leave no window or table behind.
class SummaryReportTest : public summary_testing::TSummaryFixtureTest {
 protected:
  // The labels of the report's rows in its order; the window stays open.
  std::vector<std::string> Labels(TSummaryReportScreenForm& form) {
    std::vector<std::string> labels;
    for (form.Query.First(); !form.Query.Eof(); form.Query.Next())
      labels.push_back(form.Query.FieldByName("CatalogVolumeLabel").AsString());
    // Goes back to the first row, so that checks made afterwards start from a known place.
    form.Query.First();
    return labels;
  }
  // The labels are copied out before the form goes out of scope and its destructor drops the
  // result table.
  std::vector<std::string> Run(const TSummaryReportSpec& spec) {
    TSummaryReportScreenForm form;
    form.ReportSpec = spec;
    EXPECT_TRUE(form.CreateReport());
    return Labels(form);
  }
  // One column sorted by label plus one criterion. The fixed sort makes the expected lists
  // independent of the order in the table, so a case differs only in which volumes it selects.
  static TSummaryReportSpec Spec(int item, uint8_t code) {
    TSummaryReportSpec spec;
    spec.Item(siCatalogVolumeLabel).ColumnPosition = 1;
    spec.Item(siCatalogVolumeLabel).SortPriority = 1;
    spec.Item(siCatalogVolumeLabel).SortDirection = kSortAscending;
    spec.Item(item).CriterionCode = code;
    return spec;
  }
  // Returns the first report window it meets, so it is of use only while a single one is open.
  TSummaryReportScreenForm* OpenReport() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TSummaryReportScreenForm*>(w)) return f;
    return nullptr;
  }
};

// Takes the way a user does, from the main window's commands through the registered window to a
// finished report. Two reports are open together, to show that each has its own table and its own
// share of the count.
TEST_F(SummaryReportTest, MainWindowCommandsOpenTheBuiltInSummaries) {
  RegisterSummaryWindows();
  TMainForm main;
  main.UpdateCommandStates();
  main.RunCommand(TCommand::SummaryByVolumeID);
  TSummaryReportScreenForm* byLabel = OpenReport();
  ASSERT_NE(byLabel, nullptr);
  EXPECT_TRUE(byLabel->isVisible());
  EXPECT_EQ(byLabel->windowTitle(), "Disk Summary Report - All Disks Sorted By Cataloged Volume ID");
  EXPECT_EQ(ProgramState().OpenReportCount, 1u);
  EXPECT_EQ(byLabel->QueryText(), "Select * From \"" + byLabel->ResultTableName() +
                                      "\", \"FIXTURE_SUM\" Where (STag = Tag)\nOrder By CatalogVolumeLabel ASC NOCASE");
  // Case is ignored in the sort: "music" stands between GAMES and PHOTOS_2003, where a plain byte
  // comparison would put it last.
  EXPECT_EQ(Labels(*byLabel), (std::vector<std::string>{"ARCHIVE_X", "BACKUP_01", "GAMES", "music", "PHOTOS_2003"}));
  // Columns in the order of their positions.
  std::vector<QString> titles;
  for (int c = 0; c < byLabel->SummaryGrid->ColumnCount(); ++c) titles.push_back(byLabel->SummaryGrid->Column(c).Title);
  EXPECT_EQ(titles, (std::vector<QString>{"Catalog Volume ID", "Drv", "Disk Size", "Space Used", "Free Space",
                                          "Slack %", "Files On Disk", "Last Cataloged", "Comment"}));
  // Row 1 is BACKUP_01 and column 2 is Disk Size. The disk has no free space and 650,000,000 in
  // use, so the slack in column 5 is 50,000,000 / 700,000,000 = 7.14 percent.
  EXPECT_EQ(byLabel->SummaryGrid->CellText(1, 2), "700,000,000");
  EXPECT_EQ(byLabel->SummaryGrid->CellText(1, 5), "7.14");
  // The comment goes on after this line, but the grid shows only the first.
  EXPECT_EQ(byLabel->SummaryGrid->CellText(1, 8), "Weekly backup");

  main.RunCommand(TCommand::SummaryByFreeSpace);
  EXPECT_EQ(ProgramState().OpenReportCount, 2u);
  TSummaryReportScreenForm* byFree = nullptr;
  // Both reports are top-level windows now, so the second is found by leaving out the first.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TSummaryReportScreenForm*>(w); f != nullptr && f != byLabel) byFree = f;
  ASSERT_NE(byFree, nullptr);
  EXPECT_EQ(byFree->QueryText(), "Select * From \"" + byFree->ResultTableName() +
                                     "\", \"FIXTURE_SUM\" Where (STag = Tag)\nOrder By DiskFree DESC NOCASE");
  // From most to least free space: 2,500,000,000, then 240,000, 1,000, 100 and 0.
  EXPECT_EQ(Labels(*byFree), (std::vector<std::string>{"PHOTOS_2003", "GAMES", "music", "ARCHIVE_X", "BACKUP_01"}));
  EXPECT_NE(byFree->ResultTableName(), byLabel->ResultTableName());

  // Closing drops the window's result table and its share of the count.
  EXPECT_EQ(ResultTables().size(), 2 * 2u);  // data and index file each
  byLabel->close();
  QApplication::processEvents();
  // The closed window is removed by a deferred delete event. Sending it here runs the destructor,
  // which drops the table and lowers the count before the checks below.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ProgramState().OpenReportCount, 1u);
  EXPECT_EQ(ResultTables().size(), 2u);
  byFree->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ProgramState().OpenReportCount, 0u);
  EXPECT_TRUE(ResultTables().empty());
  // The list of registered windows is shared, so the entry is taken out again for the tests that
  // follow.
  ReportWindows().Unregister("TSummaryReportScreenForm");
}

// The sums are chosen to overflow 32 bits: the files come to 3,500,001,215 and the sizes to
// 9,005,701,441,000.
TEST_F(SummaryReportTest, TotalsAreSixtyFourBitAndSlackFollowsItsRule) {
  TSummaryReportScreenForm form;
  form.ReportSpec = DiskSummarySpec(siCatalogVolumeLabel, kSortAscending, "T");
  ASSERT_TRUE(form.CreateReport());
  EXPECT_EQ(form.TotalDisks, 5);
  EXPECT_EQ(form.TotalFiles, 1200 + 12 + 2000000000LL + 1500000000LL + 3);
  EXPECT_EQ(form.TotalSize, 700000000LL + 1440000 + 5000000000LL + 9000000000000LL + 1000);
  EXPECT_EQ(form.TotalUsed, 650000000LL + 1200000 + 3000000000LL + 9500000000000LL);
  EXPECT_EQ(form.TotalFree, 240000LL + 2500000000LL + 100 + 1000);
  EXPECT_DOUBLE_EQ(form.TotalSlack, 0);  // used exceeds the size in total
  std::map<std::string, std::string> slack;
  for (form.Query.First(); !form.Query.Eof(); form.Query.Next())
    slack[form.Query.FieldByName("CatalogVolumeLabel").AsString()] =
        ui::FormatFloat("##0.00", form.Query.FieldByName("SlackSpace").AsFloat());
  // PHOTOS_2003 has 5,000,000,000 less 2,500,000,000 free, which leaves 2,500,000,000 taken; its
  // 3,000,000,000 in use is 500,000,000 more, hence -20.00. ARCHIVE_X uses more than its whole
  // size and gives 0, and music is entirely free, so there is nothing to divide by.
  EXPECT_EQ(slack, (std::map<std::string, std::string>{{"ARCHIVE_X", "0.00"},
                                                       {"BACKUP_01", "7.14"},
                                                       {"GAMES", "0.00"},
                                                       {"PHOTOS_2003", "-20.00"},
                                                       {"music", "0.00"}}));
  form.Query.First();
  EXPECT_EQ(form.Query.FieldByName("SerialNumberStr").AsString(), "0000-0001");
}

// Runs one report per case and compares the selected labels. The cases cover text, date, number,
// drive and comment criteria, including values that select nothing or everything.
TEST_F(SummaryReportTest, CriteriaSelectTheirRows) {
  struct Case {
    const char* name;
    TSummaryReportSpec spec;
    std::vector<std::string> labels;
  };
  // Starts from the common spec and lets the case fill in the value that its criterion compares
  // with.
  auto spec = [](int item, uint8_t code, auto set) {
    TSummaryReportSpec s = Spec(item, code);
    set(s);
    return s;
  };
  // For cases where the code alone decides or the default value is the one wanted.
  auto none = [](TSummaryReportSpec&) {};
  // The day case adds 0.75, which is 18:00, to show that the time of day is ignored. The size case
  // uses 4,294,967,296, one more than 32 bits can hold, so only the two disks above it pass.
  const Case cases[] = {
      {"mask * selects all", spec(siCatalogVolumeLabel, 1, [](auto& s) { s.VolumeLabelMask = "*"; }),
       {"ARCHIVE_X", "BACKUP_01", "GAMES", "music", "PHOTOS_2003"}},
      {"mask ignores case", spec(siCatalogVolumeLabel, 1, [](auto& s) { s.VolumeLabelMask = "M*"; }), {"music"}},
      {"mask not matching", spec(siCatalogVolumeLabel, 2, [](auto& s) { s.VolumeLabelMask = "*_*"; }),
       {"GAMES", "music"}},
      {"no criterion on actual label, serial, slack", spec(siActualVolumeLabel, 1, [](auto& s) {
         // Codes on these items have no effect: all five volumes are still selected.
         s.Item(siSerialNumber).CriterionCode = 3;
         s.Item(siSlackSpace).CriterionCode = 5;
       }),
       {"ARCHIVE_X", "BACKUP_01", "GAMES", "music", "PHOTOS_2003"}},
      {"whole day equal", spec(siDateLastCataloged, 1, [](auto& s) { s.LastCatalogedValue = summary_testing::Day(2003, 6, 1) + 0.75; }),
       {"ARCHIVE_X", "BACKUP_01"}},
      {"day earlier", spec(siDateFirstCataloged, 3, [](auto& s) { s.FirstCatalogedValue = summary_testing::Day(2003, 1, 10); }),
       {"ARCHIVE_X", "GAMES"}},
      {"day on or later", spec(siDateFirstCataloged, 6, [](auto& s) { s.FirstCatalogedValue = summary_testing::Day(2003, 1, 10); }),
       {"BACKUP_01", "music", "PHOTOS_2003"}},
      {"size above 32 bits", spec(siDiskSize, 5, [](auto& s) { s.DiskSizeValue = 4294967296LL; }),
       {"ARCHIVE_X", "PHOTOS_2003"}},
      {"free at most", spec(siDiskFree, 4, [](auto& s) { s.DiskFreeValue = 1000; }), {"ARCHIVE_X", "BACKUP_01", "music"}},
      {"cluster not equal", spec(siDiskClusterSize, 2, [](auto& s) { s.ClusterSizeValue = 512; }),
       {"ARCHIVE_X", "BACKUP_01", "PHOTOS_2003"}},
      {"files on disk below", spec(siFilesOnDisk, 3, [](auto& s) { s.FilesOnDiskValue = 13; }), {"GAMES", "music"}},
      {"files in archives", spec(siFilesInArchives, 5, [](auto& s) { s.FilesInArchivesValue = 0; }),
       {"BACKUP_01", "PHOTOS_2003"}},
      {"drive equal, case kept", spec(siCatalogedFrom, 1, [](auto& s) { s.CatalogedFromValue = "D"; }),
       {"BACKUP_01", "music"}},
      {"drive lower case matches nothing", spec(siCatalogedFrom, 1, [](auto& s) { s.CatalogedFromValue = "d"; }), {}},
      {"drive after", spec(siCatalogedFrom, 5, [](auto& s) { s.CatalogedFromValue = "C"; }),
       {"BACKUP_01", "music", "PHOTOS_2003"}},
      {"phrase across the line break", spec(siComment, 1, [](auto& s) { s.CommentText = "BACKUP OF"; }), {"BACKUP_01"}},
      {"empty phrase selects none", spec(siComment, 1, none), {}},
      {"lacking empty phrase selects all", spec(siComment, 2, none),
       {"ARCHIVE_X", "BACKUP_01", "GAMES", "music", "PHOTOS_2003"}},
      {"blank comment", spec(siDiskSize, 10, none), {"ARCHIVE_X"}},
      {"non-blank comment", spec(siComment, 11, none), {"BACKUP_01", "GAMES", "music", "PHOTOS_2003"}},
      {"two of three keywords", spec(siComment, 12, [](auto& s) {
         // The comment of music holds two of these words, and two are enough.
         s.CommentText = "PHOTOS BACKUP GAMES";
         s.MatchesRequired = 2;
       }),
       {"music"}},
      {"four of three keywords", spec(siComment, 12, [](auto& s) {
         // More matches than there are keywords can never be reached, so no volume passes.
         s.CommentText = "PHOTOS BACKUP GAMES";
         s.MatchesRequired = 4;
       }),
       {}},
      {"all keywords", spec(siComment, 13, [](auto& s) { s.CommentText = " PHOTOS   FAMILY "; }), {"PHOTOS_2003"}},
      {"blank keywords select all", spec(siComment, 13, [](auto& s) { s.CommentText = "   "; }),
       {"ARCHIVE_X", "BACKUP_01", "GAMES", "music", "PHOTOS_2003"}},
      {"two criteria", spec(siCatalogedFrom, 1, [](auto& s) {
         // Both criteria have to hold. Drive D alone would select BACKUP_01 and music; the phrase
         // leaves only music.
         s.CatalogedFromValue = "D";
         s.Item(siComment).CriterionCode = 1;
         s.CommentText = "MUSIC";
       }),
       {"music"}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message, as all cases share the same check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.spec), c.labels);
  }
  // Each window was destroyed inside Run, so nothing may be left after the whole series.
  EXPECT_EQ(ProgramState().OpenReportCount, 0u);
  EXPECT_TRUE(ResultTables().empty());
}

TEST_F(SummaryReportTest, KeywordListKeepsTheFirstHundredWords) {
  TSummaryReportSpec spec = Spec(siComment, 13);
  // Writes 100 times "O" and then 20 times "ZZZ". Code 13 asks for all keywords, and "old"
  // contains an o but no ZZZ, so the row passes only if the words after the hundredth are dropped.
  // Repeated words count separately, which gives 100.
  for (int i = 0; i < 120; ++i) spec.CommentText += (i < 100 ? "O " : "ZZZ ");
  TSummaryCriteria criteria(spec);
  TSummaryRow row;
  row.Comment = "old";
  EXPECT_TRUE(criteria.Accepts(row));
  EXPECT_EQ(criteria.KeywordCount(), 100);
}

// Positions with gaps still give adjacent columns: 1, 3 and 7 become 0, 1 and 2. Two sort keys
// share priority 1, and DiskUsed comes first because its item number is lower, although it is set
// later here.
TEST_F(SummaryReportTest, ColumnsFollowPositionsAndSortKeysTheirPriorities) {
  TSummaryReportSpec spec;
  spec.Item(siDiskFree).ColumnPosition = 7;
  spec.Item(siCatalogVolumeLabel).ColumnPosition = 1;
  spec.Item(siCatalogedFrom).ColumnPosition = 3;
  spec.Item(siCatalogedFrom).SortPriority = 1;
  spec.Item(siCatalogedFrom).SortDirection = kSortAscending;
  spec.Item(siDiskUsed).SortPriority = 1;
  spec.Item(siDiskUsed).SortDirection = kSortDescending;
  spec.Item(siDiskSize).SortPriority = 2;
  spec.Item(siDiskSize).SortDirection = 0;  // dropped
  TSummaryReportScreenForm form;
  form.ReportSpec = spec;
  ASSERT_TRUE(form.CreateReport());
  EXPECT_EQ(form.QueryText(), "Select * From \"" + form.ResultTableName() +
                                  "\", \"FIXTURE_SUM\" Where (STag = Tag)\n"
                                  "Order By DiskUsed DESC, CatalogedFrom ASC NOCASE");
  ASSERT_EQ(form.SummaryGrid->ColumnCount(), 3);
  EXPECT_EQ(form.SummaryGrid->Column(0).FieldName, "CatalogVolumeLabel");
  EXPECT_EQ(form.SummaryGrid->Column(1).FieldName, "CatalogedFrom");
  EXPECT_EQ(form.SummaryGrid->Column(2).FieldName, "DiskFree");
  // Ordered by space used, from 9,500,000,000,000 for ARCHIVE_X down to 0 for music.
  EXPECT_EQ(Labels(form), (std::vector<std::string>{"ARCHIVE_X", "PHOTOS_2003", "BACKUP_01", "GAMES", "music"}));
}

// Presses Cancel once in each of the two stages, told apart by the title of the progress window.
TEST_F(SummaryReportTest, CancelLeavesNoTableAndTheCountAsBefore) {
  for (const char* stage : {"Creating Report", "Setting Up The Report"}) {
    SCOPED_TRACE(stage);
    TSummaryReportScreenForm form;
    form.ReportSpec = DiskSummarySpec(siDiskFree, kSortDescending, "T");
    // Shows that the stage was reached; without it a report that failed earlier for another reason
    // would also pass.
    bool pressed = false;
    form.OnProgressStep = [&](TProgressForm& progress) {
      if (progress.windowTitle() == stage) {
        progress.CancelBtnClick();
        pressed = true;
      }
    };
    EXPECT_FALSE(form.CreateReport());
    EXPECT_TRUE(pressed);
    // The form still exists here, so the cleanup seen is that of CreateReport and not of the
    // destructor.
    EXPECT_EQ(ProgramState().OpenReportCount, 0u);
    EXPECT_TRUE(ResultTables().empty());
  }
}

// Records every message box, whatever its text.
class TAnyMessages : public ui::TMessageScriptHook {
 public:
  // Installs itself for its own lifetime and puts the earlier hook back at the end, so hooks can
  // be nested.
  TAnyMessages() : previous_(ui::SetMessageScriptHook(this)) {}
  ~TAnyMessages() override { ui::SetMessageScriptHook(previous_); }
  // Answers at once, so no message box waits for a click during the test.
  ui::TModalResult Message(const ui::TMessageRequest& m) override {
    Texts.push_back(m.Text.toStdString());
    return ui::mrOk;
  }
  std::vector<std::string> Texts;

 private:
  ui::TMessageScriptHook* previous_;
};

// There is no summary table for this catalog name. The result table is created before the summary
// table is opened, so the failure comes when there is already something to drop, and exactly one
// message has to be shown.
TEST_F(SummaryReportTest, AnEngineFailureIsShownAndLeavesNothing) {
  ProgramState().CurrentCatalogName = "NOPE";
  TSummaryReportScreenForm form;
  form.ReportSpec = DiskSummarySpec(siDiskFree, kSortDescending, "T");
  TAnyMessages messages;
  EXPECT_FALSE(form.CreateReport());
  EXPECT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(ProgramState().OpenReportCount, 0u);
  EXPECT_TRUE(ResultTables().empty());
}

// With the comment expanded the totals move from the strip into the panel, and clearing Show
// Totals then hides them there too. The inner block destroys the first window, so the second one
// can only know the settings from what was remembered.
TEST_F(SummaryReportTest, PanelsFollowTheCheckBoxesWhichAreRemembered) {
  {
    TSummaryReportScreenForm form;
    form.ReportSpec = DiskSummarySpec(siDiskFree, kSortDescending, "T");
    ASSERT_TRUE(form.CreateReport());
    form.show();
    EXPECT_TRUE(form.TotalsStrip->isVisible());
    EXPECT_FALSE(form.ExpandedPanel->isVisible());
    form.ExpandCommentBox->setChecked(true);
    EXPECT_FALSE(form.TotalsStrip->isVisible());
    EXPECT_TRUE(form.ExpandedPanel->isVisible());
    EXPECT_TRUE(form.ExpandedTotals->isVisible());
    form.ShowTotalsBox->setChecked(false);
    EXPECT_FALSE(form.ExpandedTotals->isVisible());
    EXPECT_TRUE(form.PrintBtn->isEnabled());
    EXPECT_TRUE(form.ToDiskBtn->isEnabled());
  }
  TSummaryReportScreenForm again;
  EXPECT_TRUE(again.ExpandCommentBox->isChecked());
  EXPECT_FALSE(again.ShowTotalsBox->isChecked());
  // Puts the defaults back, because the remembered state would otherwise reach the next window
  // that is opened.
  again.ExpandCommentBox->setChecked(false);
  again.ShowTotalsBox->setChecked(true);
}

// The character widths serve the text file and must not change with the font, while the pixel
// widths must.
TEST_F(SummaryReportTest, FontChangeRemeasuresTheColumns) {
  TSummaryReportScreenForm form;
  form.ReportSpec = DiskSummarySpec(siDiskFree, kSortDescending, "T");
  ASSERT_TRUE(form.CreateReport());
  const int before = form.SummaryGrid->Column(0).Width;
  const auto chars = form.SummaryColumnChars;
  ui::ScriptModal modal;
  // Answers the font dialog in place of a user, with the current font at three times its size.
  modal.AnswerDialog<ui::TFontDialog>("TFontDialog", [](ui::TFontDialog& d) {
    d.Font.setPointSize(d.Font.pointSize() * 3);
    return true;
  });
  form.ChangeFontBtnClick();
  // Only twice the width is asked for, because the fixed 12 pixels added to each column do not
  // grow with the font.
  EXPECT_GT(form.SummaryGrid->Column(0).Width, before * 2);
  EXPECT_EQ(form.SummaryColumnChars, chars);
  EXPECT_EQ(form.CommentMemo->font(), form.SummaryGrid->font());
}

// The view shows the counts and sizes in its own masks, where 0 is blank.
TEST_F(SummaryReportTest, FullViewShowsItsOwnMasks) {
  TSummaryReportScreenForm form;
  form.ReportSpec = Spec(siCatalogVolumeLabel, 1);
  // A mask without wildcards leaves one volume, so the view is sure to stand on ARCHIVE_X.
  form.ReportSpec.VolumeLabelMask = "ARCHIVE_X";
  ASSERT_TRUE(form.CreateReport());
  form.FullViewBtnClick();
  TSummaryReportViewRecordForm* view = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* v = qobject_cast<TSummaryReportViewRecordForm*>(w)) view = v;
  ASSERT_NE(view, nullptr);
  const auto shown = [&](const char* field) {
    auto* edit = view->findChild<ui::TDBEdit*>(QString::fromLatin1(field));
    // The question mark tells a missing editor apart from one that is blank, which the first check
    // below expects.
    return edit != nullptr ? edit->text().toStdString() : std::string("?");
  };
  // ARCHIVE_X has no files in archives, and the view's mask shows that 0 as empty text.
  EXPECT_EQ(shown("FilesInArchives"), "");
  EXPECT_EQ(shown("FilesOnDisk"), "1,500,000,000");
  EXPECT_EQ(shown("DiskSize"), "9,000,000,000,000");
  EXPECT_EQ(shown("DiskFree"), "100");
  EXPECT_EQ(shown("DiskClusterSize"), "65,536");
}

TEST_F(SummaryReportTest, FullViewIsOneAtATime) {
  TSummaryReportScreenForm form;
  form.ReportSpec = DiskSummarySpec(siDiskFree, kSortDescending, "Free");
  ASSERT_TRUE(form.CreateReport());
  form.FullViewBtnClick();
  EXPECT_TRUE(form.FullViewOpen);
  // The second click has to bring the open view to the front; a second window would raise the
  // count below to 2.
  form.FullViewBtnClick();
  int views = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TSummaryReportViewRecordForm*>(w) != nullptr) {
      ++views;
      // The title in brackets is the report's own, taken from its spec.
      EXPECT_EQ(w->windowTitle(), "View Full Record(Free)");
    }
  EXPECT_EQ(views, 1);
}

}  // namespace
}  // namespace reports
