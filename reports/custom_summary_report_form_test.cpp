/*
 * Drives the definition list, its editor and its prompt as a user would, on the tables of a
 * fixture. Definitions are stored through a separate table object or saved in a scripted editor,
 * then run from the list, and the volume labels in the resulting report window are compared in
 * order. Modal forms and message boxes are answered by scripts, which must be in place before the
 * call that opens them. A last test checks the mapping from choices to criterion codes without any
 * window.
 */
#include "reports/custom_summary_report_form.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/main_form.h"
#include "app/window_factory.h"
#include "reports/blank_date_edit.h"
#include "reports/custom_summary_report_editor_form.h"
#include "reports/custom_summary_report_prompt_form.h"
#include "reports/summary_fixture_testing.h"
#include "reports/summary_report_screen_form.h"
#include "reports/summary_windows.h"
#include "ui/date_edit.h"
#include "ui/notebook.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using namespace app;

// Built by the same conversion the list uses for its stamp, so the two compare exactly as doubles.
double Today() { return ui::TDateEdit::FromDate(QDate::currentDate()); }

class CustomSummaryTest : public summary_testing::TSummaryFixtureTest {
 protected:
  // The defaults go in first, so the name and the definition written after them win. They are
  // given a fixed past day; a test that later finds Today() in a date field knows that a form put
  // it there.
  void Store(const std::string& name, const TSummaryDefinition& def) {
    query::TIsamTable t;
    Open(t, Program.Folder, "CustomSummaryReportDefs");
    t.Append();
    SetNewSummaryDefinitionDefaults(t, summary_testing::Day(2003, 1, 1));
    t.FieldByName("ReportName").SetAsString(name);
    WriteSummaryDefinition(def, t);
    t.Post();
    t.Close();
  }
  // Labels of the one report window the activation opened; closes it.
  std::vector<std::string> OpenedReport(std::string* title = nullptr) {
    std::vector<std::string> labels;
    // topLevelWidgets() returns its list by value, so deleting a window inside the loop doesn't
    // disturb the iteration.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* f = qobject_cast<TSummaryReportScreenForm*>(w);
      if (f == nullptr || !f->isVisible()) continue;
      if (title != nullptr) *title = f->windowTitle().toStdString();
      for (f->Query.First(); !f->Query.Eof(); f->Query.Next())
        labels.push_back(f->Query.FieldByName("CatalogVolumeLabel").AsString());
      delete f;
    }
    return labels;
  }
  // Items count from 1 and the arrays from 0, hence the "- 1". The label goes in column 1 and the
  // free space in column 2, which is also the one sorted by. No criterion is set, so tests add
  // just the ones they need.
  static TSummaryDefinition ByFreeSpace() {
    TSummaryDefinition def;
    def.ColumnCriteria[siCatalogVolumeLabel - 1] = 1;
    def.ColumnCriteria[siDiskFree - 1] = 2;
    def.SortColumnSpec[siDiskFree - 1] = 1;
    def.SortCriteriaSpec[siDiskFree - 1] = 2;
    return def;
  }
};

TEST_F(CustomSummaryTest, MainWindowOpensOneListAndTheListActivatesADefinition) {
  TSummaryDefinition def = ByFreeSpace();
  def.MatchCriteria[siDiskFree - 1] = 7;  // "GT Or Equal"
  // The four sizes are held apart from the item arrays, with their own index from 0: disk size is
  // 0 and free space is 3.
  def.Sizes[3] = "1000";
  def.MatchCriteria[siComment - 1] = 5;  // "Non-Blank Cmt"
  Store("Roomy Disks", def);

  RegisterSummaryWindows();
  TMainForm main;
  main.UpdateCommandStates();
  main.RunCommand(TCommand::CustomSummaryReports);
  EXPECT_TRUE(ProgramState().CustomSummaryDefsOpen);
  // The second run must find the flag set and open no further list, which the count of top-level
  // windows below confirms.
  main.RunCommand(TCommand::CustomSummaryReports);
  std::vector<TCustomSummaryReportForm*> lists;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TCustomSummaryReportForm*>(w)) lists.push_back(f);
  ASSERT_EQ(lists.size(), 1u);
  TCustomSummaryReportForm& list = *lists[0];
  EXPECT_TRUE(list.isVisible());
  ASSERT_EQ(list.DefTable.RecordCount(), 1);

  list.ActivateBtnClick();
  std::string title;
  EXPECT_EQ(OpenedReport(&title), (std::vector<std::string>{"PHOTOS_2003", "GAMES", "music"}));
  EXPECT_EQ(title, "Roomy Disks");
  EXPECT_EQ(list.DefTable.FieldByName("DateDefinitionLastUsed").AsDateTime(), Today());
  // OpenedReport has deleted the report window by now, so the count must be back at zero.
  EXPECT_EQ(ProgramState().OpenReportCount, 0u);

  list.close();
  // The closed form is freed by a deferred delete, which no event loop would carry out here.
  // Sending it by hand runs the destructor that clears the flag; "list" is a dangling reference
  // from then on.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ProgramState().CustomSummaryDefsOpen);
  // The registrations don't belong to a local object, so they are taken out by name to keep them
  // from reaching other tests.
  for (const char* n : {"TSummaryReportScreenForm", "TCustomSummaryReportForm", "TCategoryForm", "TGetCategoryForm",
                        "TViewCatalogActivityLogForm", "TGetFileSizeDateForm", "TGetCommentForm"})
    ReportWindows().Unregister(n);
}

TEST_F(CustomSummaryTest, SavingRefusesEachFailingCheckWithItsMessage) {
  // The message a failed save must show, the page the editor must then stand on (0 is "Report
  // Name", 1 "Report Definition"), and the input that provokes it.
  struct Case {
    const char* message;
    int page;
    std::function<void(TCustomSummaryReportEditorForm&)> set;
  };
  // The least that passes the name and column checks. Cases start from it so that only the check
  // they are about can fail.
  auto named = [](TCustomSummaryReportEditorForm& e) {
    e.ReportNameEdit->setText("Mine");
    e.ColumnEdits[0]->SetValue(1);
  };
  // The first two cases do without "named", as each is about one of the parts it would fill in.
  const Case cases[] = {
      {"The Report Name Must Be Filled In", 0, [](auto& e) { e.ReportNameEdit->setText("   "); }},
      {"You Must Fill In At Least One Column Spec", 1, [](auto& e) { e.ReportNameEdit->setText("Mine"); }},
      {"Duplicate Column Spec", 1,
       [&](auto& e) {
         // Item 1 already has column 1 from "named", so giving the comment column 1 makes the
         // pair.
         named(e);
         e.ColumnEdits[siComment - 1]->SetValue(1);
       }},
      {"Duplicate Sort Column Spec", 1,
       [&](auto& e) {
         named(e);
         e.SortPriorityEdits[siSlackSpace - 1]->SetValue(2);
         e.SortPriorityEdits[siCatalogedFrom - 1]->SetValue(2);
       }},
      {"Date First Cataloged Must Have A Value If Comparing", 1,
       [&](auto& e) {
         named(e);
         e.CriteriaCombos[siDateFirstCataloged - 1]->setCurrentIndex(4);
       }},
      {"Date Last Cataloged Must Have A Value If Comparing", 1,
       [&](auto& e) {
         named(e);
         e.CriteriaCombos[siDateLastCataloged - 1]->setCurrentIndex(2);
       }},
      {"\"Drive Cataloged From\" Must Have A Value If Comparing", 1,
       [&](auto& e) {
         named(e);
         e.CriteriaCombos[siCatalogedFrom - 1]->setCurrentIndex(2);
       }},
      // Eleven digits fit the edit but not the 32-bit field: refused, not cut.
      {"'4294967297' is not a valid value for field 'FilesOnDisk'", 1,
       [&](auto& e) {
         // 4294967297 is 2^32 + 1; cut to 32 bits it would be stored as 1 without notice.
         named(e);
         e.CountEdits[0]->setText("4294967297");
       }},
      {"'2147483648' is not a valid value for field 'FilesInArchives'", 1,
       [&](auto& e) {
         // One more than 2147483647, the largest signed 32-bit value, so this case tests the exact
         // limit.
         named(e);
         e.CountEdits[1]->setText("2147483648");
       }},
  };
  TCustomSummaryReportForm list;
  list.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui::ScriptModal modal;
    ui::ScriptMessages messages;
    messages.Answer(c.message);
    modal.Answer<TCustomSummaryReportEditorForm>("TCustomSummaryReportEditorForm", [&](auto& editor) {
      // A new definition starts on page 0, so a case expecting page 1 also proves that the failed
      // check turned the page.
      EXPECT_EQ(editor.Notebook->PageIndex(), 0);
      c.set(editor);
      editor.SaveBtn->click();
      EXPECT_EQ(editor.Notebook->PageIndex(), c.page);
      return ui::mrNone;
    });
    list.NewBtnClick();
    EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  }
  // None of the refused saves may leave a row behind.
  EXPECT_EQ(list.DefTable.RecordCount(), 0);
}

TEST_F(CustomSummaryTest, SavedDefinitionsKeepTheirSettingsAndNamesStayUnique) {
  Store("Existing", ByFreeSpace());
  TCustomSummaryReportForm list;
  list.show();
  {
    ui::ScriptModal modal;
    ui::ScriptMessages messages;
    messages.Answer(kDuplicateReportName);
    modal.Answer<TCustomSummaryReportEditorForm>("TCustomSummaryReportEditorForm", [](auto& editor) {
      // Differs from the stored "Existing" only in case, so names must be compared without regard
      // to it. The column set next lets the save get past the column check.
      editor.ReportNameEdit->setText("existing");
      editor.ColumnEdits[siComment - 1]->SetValue(14);
      editor.SaveBtn->click();
      // The refused save leaves the new row pending, so the same editor can correct the name and
      // save again.
      EXPECT_EQ(editor.DefTable.State(), data::dsInsert);
      editor.ReportNameEdit->setText("All Fourteen");
      // Hands out the columns backwards, 14 for the first item down to 1 for the last. All differ,
      // so the duplicate check passes, and a mix-up between item and column would show in the
      // values read back.
      for (int i = 0; i < kSummaryItemCount; ++i) editor.ColumnEdits[i]->SetValue(kSummaryItemCount - i);
      editor.CriteriaCombos[siComment - 1]->setCurrentIndex(kKeywordsSomeChoice);
      EXPECT_FALSE(editor.KeywordsEdit->isHidden());
      editor.KeywordsEdit->SetValue(3);
      editor.CriteriaCombos[siCatalogedFrom - 1]->setCurrentIndex(2);
      editor.DriveCombo->setCurrentText("D:");
      // Far beyond 32 bits. The definition keeps sizes as text, and the spec must turn this one
      // into a 64-bit number intact.
      editor.SizeEdits[0]->setText("9999999999999");
      editor.SaveBtn->click();
      // The save has already set the editor's result; mrNone leaves that in place, so the list
      // sees mrOk and moves to the new row.
      return ui::mrNone;
    });
    list.NewBtnClick();
    EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  }
  ASSERT_EQ(list.DefTable.RecordCount(), 2);
  // The list must stand on the row just saved, not on "Existing". The reads below depend on this
  // too.
  EXPECT_EQ(list.DefTable.FieldByName("ReportName").AsString(), "All Fourteen");
  TSummaryDefinition stored;
  ReadSummaryDefinition(list.DefTable, stored);
  EXPECT_EQ(stored.ColumnCriteria[0], 14);
  EXPECT_EQ(stored.ColumnCriteria[13], 1);
  EXPECT_EQ(stored.MatchCriteria[siComment - 1], kKeywordsSomeChoice);
  EXPECT_EQ(stored.MatchesRequired, 3);
  EXPECT_EQ(stored.Sizes[0], "9999999999999");
  const TSummaryReportSpec spec = SummarySpecOfDefinition(stored);
  // The spec drops the colon from "D:", and stored choice 2 becomes criterion code 1.
  EXPECT_EQ(spec.CatalogedFromValue, "D");
  EXPECT_EQ(spec.Item(siCatalogedFrom).CriterionCode, 1);
  EXPECT_EQ(spec.Item(siComment).CriterionCode, 12);
  EXPECT_EQ(spec.DiskSizeValue, 9999999999999LL);
}

TEST_F(CustomSummaryTest, PromptAsksOnlyItsItemsAndEachKeepsItsOwnCriterion) {
  TSummaryDefinition def = ByFreeSpace();
  def.MatchCriteria[siDiskSize - 1] = kStoredPrompt;
  def.MatchCriteria[siDiskFree - 1] = kStoredPrompt;
  Store("Asked", def);
  TCustomSummaryReportForm list;
  list.show();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer("Disk Size Must Be A Whole Number");
  modal.Answer<TCustomSummaryReportPromptForm>("TCustomSummaryReportPromptForm", [](auto& prompt) {
    // Eleven items can be asked for and two are, which leaves nine rows hidden: eight of 25 and
    // one of 52, 252 in all.
    EXPECT_EQ(prompt.HiddenHeight(), 8 * 25 + 52);
    EXPECT_TRUE(prompt.Rows[siCatalogVolumeLabel - 1]->isHidden());
    EXPECT_FALSE(prompt.Rows[siDiskSize - 1]->isHidden());
    EXPECT_EQ(prompt.CriteriaCombos[siDiskSize - 1]->currentText(), "Equal");
    // The two items get different criteria, so a prompt that applied one choice to both would give
    // other volumes.
    prompt.CriteriaCombos[siDiskSize - 1]->setCurrentIndex(3);  // Less Than
    prompt.CriteriaCombos[siDiskFree - 1]->setCurrentIndex(5);  // Greater Than
    // A thousands separator is refused and the prompt stays open with no result, while the blanks
    // around the number further down are accepted.
    prompt.SizeEdits[0]->setText("2,000,000");
    prompt.ContinueBtn->click();
    EXPECT_EQ(prompt.ModalResult(), ui::mrNone);
    prompt.SizeEdits[0]->setText(" 2000000 ");
    prompt.SizeEdits[3]->setText("");  // blank is 0
    prompt.ContinueBtn->click();
    return ui::mrNone;
  });
  list.ActivateBtnClick();
  EXPECT_EQ(OpenedReport(), (std::vector<std::string>{"GAMES", "music"}));
}

TEST_F(CustomSummaryTest, PromptChecksDatesAndDrive) {
  TSummaryDefinition def = ByFreeSpace();
  // The items a prompt can ask for. With all of them marked, no row is hidden.
  for (int item : {siCatalogVolumeLabel, siDateFirstCataloged, siDateLastCataloged, siDiskSize, siDiskClusterSize,
                   siDiskUsed, siDiskFree, siFilesOnDisk, siFilesInArchives, siCatalogedFrom, siComment})
    def.MatchCriteria[item - 1] = kStoredPrompt;
  def.CatalogedFrom = "d:";  // no capital letter: no drive chosen
  def.CatalogedVolumeLabel = "*";
  Store("Everything", def);
  TCustomSummaryReportForm list;
  list.show();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer("Date First Cataloged Must Have A Value If Comparing")
      .Answer("Date Last Cataloged Must Have A Value If Comparing")
      .Answer("\"Drive Cataloged From\" Must Have A Value If Comparing");
  modal.Answer<TCustomSummaryReportPromptForm>("TCustomSummaryReportPromptForm", [](auto& prompt) {
    EXPECT_EQ(prompt.HiddenHeight(), 0);
    EXPECT_EQ(prompt.DriveCombo->currentIndex(), -1);
    // Each click stops at the first failing check. The first reports the empty first date; once
    // that is filled in, the second reports the last date. Choice 0 takes the last date out of the
    // comparison, so the third click gets as far as the drive.
    prompt.ContinueBtn->click();
    prompt.FirstCatalogedEdit->SetText("1/10/2003");
    prompt.CriteriaCombos[siDateFirstCataloged - 1]->setCurrentIndex(6);  // GT Or Equal
    prompt.ContinueBtn->click();
    prompt.CriteriaCombos[siDateLastCataloged - 1]->setCurrentIndex(0);
    prompt.ContinueBtn->click();
    // Entry 0 is the blank one and "A:" is 1, which puts "D:" at 4. With the remaining criteria
    // set to 0, the next click passes.
    prompt.DriveCombo->setCurrentIndex(4);  // D:
    for (int item : {siDiskSize, siDiskClusterSize, siDiskUsed, siDiskFree, siFilesOnDisk, siFilesInArchives, siComment})
      prompt.CriteriaCombos[item - 1]->setCurrentIndex(0);
    prompt.ContinueBtn->click();
    return ui::mrNone;
  });
  list.ActivateBtnClick();
  EXPECT_EQ(OpenedReport(), (std::vector<std::string>{"music", "BACKUP_01"}));
}

TEST_F(CustomSummaryTest, CancelledPromptStillMarksTheDefinitionUsed) {
  TSummaryDefinition def = ByFreeSpace();
  def.MatchCriteria[siComment - 1] = kStoredPrompt;
  Store("Cancelled", def);
  TCustomSummaryReportForm list;
  list.show();
  ui::ScriptModal modal;
  modal.Answer("TCustomSummaryReportPromptForm", ui::mrCancel);
  list.ActivateBtnClick();
  EXPECT_TRUE(OpenedReport().empty());
  // Reads through a table object of its own, which shows that the date was posted and isn't just
  // held in the list's buffer.
  query::TIsamTable t;
  Open(t, Program.Folder, "CustomSummaryReportDefs");
  EXPECT_EQ(t.FieldByName("DateDefinitionLastUsed").AsDateTime(), Today());
  t.Close();
}

TEST_F(CustomSummaryTest, EditingRewritesTheStoredRow) {
  TSummaryDefinition def = ByFreeSpace();
  def.Comment = "PHOTOS";
  def.MatchCriteria[siComment - 1] = 2;
  Store("Edited", def);
  TCustomSummaryReportForm list;
  list.show();
  ui::ScriptModal modal;
  modal.Answer<TCustomSummaryReportEditorForm>("TCustomSummaryReportEditorForm", [](auto& editor) {
    // An existing definition opens on the second page, unlike a new one, and with its stored
    // values loaded.
    EXPECT_EQ(editor.Notebook->PageIndex(), 1);
    EXPECT_EQ(editor.CommentMemo->toPlainText(), "PHOTOS");
    editor.CommentMemo->setPlainText("");
    editor.CriteriaCombos[siComment - 1]->setCurrentIndex(4);  // Blank Comment
    editor.SaveBtn->click();
    return ui::mrNone;
  });
  list.EditBtnClick();
  TSummaryDefinition stored;
  // Works on the edited row because the list has refreshed and moved to it after the save.
  ReadSummaryDefinition(list.DefTable, stored);
  EXPECT_EQ(stored.Comment, "");
  EXPECT_EQ(stored.MatchCriteria[siComment - 1], 4);
  EXPECT_EQ(list.DefTable.FieldByName("DateDefinitionLastUpdated").AsDateTime(), Today());
  // Runs the rewritten row, so the result must follow the new blank-comment criterion and not the
  // old "PHOTOS" one.
  list.ActivateBtnClick();
  EXPECT_EQ(OpenedReport(), (std::vector<std::string>{"ARCHIVE_X"}));
}

TEST_F(CustomSummaryTest, EmptyListAndDelete) {
  TCustomSummaryReportForm list;
  list.show();
  {
    ui::ScriptMessages messages;
    // Three handlers are called on an empty table, and each must stop at this message, with no
    // confirmation and no editor.
    messages.AnswerAlways(kNoDefinitionSelected);
    list.ActivateBtnClick();
    list.EditBtnClick();
    list.DeleteBtnClick();
    ASSERT_EQ(messages.Shown().size(), 3u);
    EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::None);
  }
  Store("Gone Soon", ByFreeSpace());
  // Store wrote through another table object, so the list must be refreshed before it can delete
  // the row.
  list.DefTable.Refresh();
  ui::ScriptMessages messages;
  // The answers are used in order: No must keep the row, and the second click with Yes removes it.
  messages.Answer(kConfirmDeleteDefinition, ui::mrNo).Answer(kConfirmDeleteDefinition, ui::mrYes);
  list.DeleteBtnClick();
  EXPECT_EQ(list.DefTable.RecordCount(), 1);
  list.DeleteBtnClick();
  EXPECT_EQ(list.DefTable.RecordCount(), 0);
}

// Stored choices lie one above the codes, so 3 gives 2 and 7 gives 6, while 0 and 1 both give 0.
// Comment choices jump from 4 on: 4 gives 10 and 7 gives 13. Prompt choices lie one lower than
// stored ones, so there 3 gives 3 for a size, and for the comment 3 gives 10 and 6 gives 13.
TEST(CustomSummaryDefinition, ChoicesMapToCriterionCodes) {
  EXPECT_EQ(StoredSummaryCode(siCatalogVolumeLabel, 0), 0);
  EXPECT_EQ(StoredSummaryCode(siCatalogVolumeLabel, 1), 0);
  EXPECT_EQ(StoredSummaryCode(siCatalogVolumeLabel, 3), 2);
  EXPECT_EQ(StoredSummaryCode(siDiskFree, 7), 6);
  EXPECT_EQ(StoredSummaryCode(siComment, 2), 1);
  EXPECT_EQ(StoredSummaryCode(siComment, 3), 2);
  EXPECT_EQ(StoredSummaryCode(siComment, 4), 10);
  EXPECT_EQ(StoredSummaryCode(siComment, 7), 13);
  // Slack space takes no criterion, so a choice that gives 2 for the label gives 0 here.
  EXPECT_EQ(StoredSummaryCode(siSlackSpace, 3), 0);
  EXPECT_EQ(PromptSummaryCode(siDiskSize, 3), 3);
  EXPECT_EQ(PromptSummaryCode(siComment, 2), 2);
  EXPECT_EQ(PromptSummaryCode(siComment, 3), 10);
  EXPECT_EQ(PromptSummaryCode(siComment, 6), 13);
  TSummaryDefinition def;
  // Three values the spec must reduce: the comment to its first line in capitals, the drive to its
  // letter despite the leading blank, and the 14-character label to its first 11 characters.
  def.Comment = "first line\r\nsecond";
  def.CatalogedFrom = " C:";
  def.CatalogedVolumeLabel = "ABCDEFGHIJKLMN";
  const TSummaryReportSpec spec = SummarySpecOfDefinition(def);
  EXPECT_EQ(spec.CommentText, "FIRST LINE");
  EXPECT_EQ(spec.CatalogedFromValue, "C");
  EXPECT_EQ(spec.VolumeLabelMask, "ABCDEFGHIJK");
}

}  // namespace
}  // namespace reports
