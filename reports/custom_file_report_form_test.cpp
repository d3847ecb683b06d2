/*
 * Drives the definition list, the editor and the prompt without a user, against the fixture
 * catalog. Store writes definitions straight to the table, ListOn opens a list standing on one of
 * them, and activated reports land in shown_ instead of on the screen. Modal forms and message
 * boxes are answered by scripts queued before the call that raises them; a script's function fills
 * in the form while the handler under test waits in ShowModal. Saved fields are read back through
 * separately opened tables, so they show what was posted and not what a form still holds.
 */
#include "reports/custom_file_report_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <map>

#include "platform/date_time.h"
#include "reports/custom_file_report_editor_form.h"
#include "reports/custom_file_report_prompt_form.h"
#include "reports/file_report_screen_form.h"
#include "reports/report_fixture_testing.h"
#include "ui/date_edit.h"
#include "ui/db_grid.h"
#include "ui/notebook.h"
#include "ui/script_testing.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using testing::FixtureRowName;

double Today() {
  const QDate today = QDate::currentDate();
  return platform::EncodeDate(today.year(), today.month(), today.day());
}

std::string N2(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A stored definition: field name to text; numbers not named are 0.
using TDefinition = std::map<std::string, std::string>;

class CustomFileReportTest : public testing::TFixtureCatalogTest {
 protected:
  // The reports are destroyed before the base class tears down. Left to the destructor of shown_,
  // they would outlive that call.
  void TearDown() override {
    shown_.clear();
    testing::TFixtureCatalogTest::TearDown();
  }

  // Writes one row through a table of its own, so a list that is already open has to be refreshed
  // before it is searched for the row.
  void Store(const TDefinition& fields) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CustomFileReportDefs");
    table.Open();
    table.Append();
    for (int item = 1; item <= 12; ++item)
      for (const char* prefix : {"MatchCriteria", "ColumnCriteria", "SortColumnSpec", "SortCriteriaSpec"})
        table.FieldByName(prefix + N2(item)).SetAsInteger(0);
    table.FieldByName("MatchesRequired").SetAsInteger(1);
    table.FieldByName("FileSize").SetAsString("0");
    for (const char* name : {"OnlyDuplicate", "OnlyUnique", "UseVersions", "UseFileSize"})
      table.FieldByName(name).SetAsBoolean(false);
    // Applied after the defaults, so the named fields win. Values are given as text and converted
    // by the field, such as "True" for a flag or "2" for a criterion.
    for (const auto& [name, value] : fields) table.FieldByName(name).SetAsString(value);
    table.Post();
    table.Close();
  }

  // Looks the row up by its key. A missing row gives a marker text, which keeps it apart from an
  // existing row whose field is empty.
  std::string Field(const std::string& report, const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CustomFileReportDefs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("ReportName").SetAsString(report);
    const std::string value = table.SeekKey() ? table.FieldByName(field).AsString() : "<none>";
    table.Close();
    return value;
  }

  // The list, standing on the definition of that name.
  std::unique_ptr<TCustomFileReportForm> ListOn(const std::string& report) {
    auto list = std::make_unique<TCustomFileReportForm>();
    // The window is not shown here, so no show event opens the table and it is opened by hand.
    list->FormShow();
    list->ShowReport = [this](TFileReportScreenForm* form) { shown_.emplace_back(form); };
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
    // function must return one.
    EXPECT_TRUE(list->DefTable.Locate("ReportName", {report}, data::loCaseInsensitive));
    return list;
  }

  static std::vector<std::string> Shown(TFileReportScreenForm& form) {
    std::vector<std::string> rows;
    for (form.Query.First(); !form.Query.Eof(); form.Query.Next())
      rows.push_back(testing::RowName(form.Query.FieldByName("FileName").AsString(),
                                      form.Query.FieldByName("VolumeLabel").AsString(),
                                      form.Query.FieldByName("FolderName").AsString(),
                                      form.Query.FieldByName("ArchiveID").AsString()));
    return rows;
  }

  std::vector<std::unique_ptr<TFileReportScreenForm>> shown_;
};

// Runs one index through both mappings, which read it against different lists: for item 1, choice
// 2 is code 1 when stored but code 2 in the prompt.
TEST(CustomFileCriteria, StoredAndPromptedChoicesMapToCodes) {
  struct Case { int item; int choice; uint8_t stored; uint8_t prompted; };
  const Case cases[] = {
      {1, 0, 0, 0},   {1, 1, 0, 1},   {1, 2, 1, 2},   {1, 3, 2, 3},  {5, 4, 3, 4},  {5, 7, 6, 7},
      {6, 6, 5, 6},   {9, 3, 2, 3},   {11, 2, 1, 2},  {11, 3, 2, 10}, {11, 4, 10, 11}, {11, 5, 11, 12},
      {11, 6, 12, 13}, {11, 7, 13, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "item " << c.item << " choice " << c.choice);
    EXPECT_EQ(CriterionOfStoredChoice(c.item, c.choice), c.stored);
    // The prompt's list lacks one of the eight stored comment choices, so its last index is 6 and
    // 7 is not compared.
    if (!(c.item == 11 && c.choice == 7)) EXPECT_EQ(CriterionOfPromptChoice(c.item, c.choice), c.prompted);
  }
}

// Each case starts from a new definition with a name, makes it unacceptable in its own way, and
// checks the message, the page and the focus.
TEST_F(CustomFileReportTest, SavingRefusesEachFaultWithItsMessage) {
  struct Case {
    const char* message;
    std::function<void(TCustomFileReportEditorForm&)> fill;
    int page;
    // A function, because the widget exists only once the case's own editor has been made.
    std::function<QWidget*(TCustomFileReportEditorForm&)> focus;
  };
  // The order of the checks shows too: the first case has no column either, yet the name is what
  // gets reported.
  const Case cases[] = {
      {"The Report Name Must Be Filled In", [](TCustomFileReportEditorForm& e) { e.ReportName->setText("  "); },
       TCustomFileReportEditorForm::kNamePage, [](TCustomFileReportEditorForm& e) { return e.ReportName; }},
      {"You Must Fill In At Least One Column Spec", [](TCustomFileReportEditorForm&) {},
       TCustomFileReportEditorForm::kDefinitionPage,
       [](TCustomFileReportEditorForm& e) { return e.ColumnSpecs[app::fiFileName]; }},
      {"Duplicate Column Spec",
       [](TCustomFileReportEditorForm& e) {
         e.ColumnSpecs[app::fiFileName]->SetValue(3);
         // The later of the two equal items gets the focus, here the folder name.
         e.ColumnSpecs[app::fiFolderName]->SetValue(3);
         e.SortPriorities[app::fiFileName]->SetValue(1);
         e.SortPriorities[app::fiExtension]->SetValue(1);  // checked only after the columns
       },
       TCustomFileReportEditorForm::kDefinitionPage,
       [](TCustomFileReportEditorForm& e) { return e.ColumnSpecs[app::fiFolderName]; }},
      {"Duplicate Sort Column Spec",
       [](TCustomFileReportEditorForm& e) {
         // A valid column is needed to get past the column checks.
         e.ColumnSpecs[app::fiFileName]->SetValue(1);
         e.SortPriorities[app::fiFileName]->SetValue(1);
         e.SortPriorities[app::fiExtension]->SetValue(1);
       },
       TCustomFileReportEditorForm::kDefinitionPage,
       [](TCustomFileReportEditorForm& e) { return e.SortPriorities[app::fiExtension]; }},
      {"Date Modified Must Have A Value If Comparing",
       [](TCustomFileReportEditorForm& e) {
         e.ColumnSpecs[app::fiFileName]->SetValue(1);
         e.SearchCriteria[app::fiDateModified]->setCurrentIndex(4);  // Less Than
       },
       TCustomFileReportEditorForm::kDefinitionPage,
       [](TCustomFileReportEditorForm& e) { return e.DateModified; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TCustomFileReportEditorForm editor;
    editor.NewDefinition();
    editor.FormShow();
    editor.ReportName->setText("New One");
    c.fill(editor);
    // Opens the page the case does not expect, so the page check below proves that the refusal
    // switched it.
    editor.Notebook->SetPageIndex(c.page == 0 ? 1 : 0);
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(c.message));
    editor.BitBtn1Click();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::Error);
    EXPECT_EQ(editor.ModalResult(), ui::mrNone);
    EXPECT_EQ(editor.Notebook->PageIndex(), c.page);
    // Qt remembers the child last given focus even in a window that is not shown, so the editor
    // can stay hidden.
    EXPECT_EQ(editor.focusWidget(), c.focus(editor));
  }
  EXPECT_EQ(Field("New One", "ReportName"), "<none>");
}

// Covers a full save, then a name that is taken, then a second attempt from the same editor.
TEST_F(CustomFileReportTest, SavingWritesTheRowAndRefusesATakenName) {
  {
    TCustomFileReportEditorForm editor;
    editor.NewDefinition();
    editor.FormShow();
    editor.ReportName->setText("Music");
    editor.SearchSpecs[app::fiFileName]->setText("*.mp3");
    // Stored as the plain list index; it becomes a criterion code when the report is activated.
    editor.SearchCriteria[app::fiFileName]->setCurrentIndex(2);
    editor.SearchCriteria[app::fiDateModified]->setCurrentIndex(kPromptChoice);  // blank date is fine
    editor.ColumnSpecs[app::fiFileName]->SetValue(1);
    editor.ColumnSpecs[app::fiFileSize]->SetValue(2);
    editor.SortPriorities[app::fiFileSize]->SetValue(1);
    editor.SortCriteria[app::fiFileSize]->setCurrentIndex(2);
    editor.BitBtn1Click();
    EXPECT_EQ(editor.ModalResult(), ui::mrOk);
  }
  EXPECT_EQ(Field("Music", "FileName"), "*.MP3");  // typed text is upper-cased
  EXPECT_EQ(Field("Music", "MatchCriteria01"), "2");
  EXPECT_EQ(Field("Music", "MatchCriteria06"), "1");
  EXPECT_EQ(Field("Music", "SortCriteriaSpec05"), "2");
  EXPECT_EQ(Field("Music", "MatchesRequired"), "1");
  // Saving does not count as a use, so the date stays empty until activation.
  EXPECT_EQ(Field("Music", "DateDefinitionLastUsed"), "");

  TCustomFileReportEditorForm editor;
  editor.NewDefinition();
  editor.FormShow();
  // Differs from the stored name in case alone, so the refusal shows that names are matched
  // without case.
  editor.ReportName->setText("MUSIC");
  editor.ColumnSpecs[app::fiFileName]->SetValue(1);
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("There Is Already A Report On File By This Name"));
  editor.BitBtn1Click();
  EXPECT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::Error);
  EXPECT_EQ(editor.ModalResult(), ui::mrNone);
  EXPECT_EQ(editor.DefTable.State(), data::dsInsert);  // still being edited
  // The refused row is still open for insertion, so a new name is enough to save it.
  editor.ReportName->setText("Music Two");
  editor.BitBtn1Click();
  EXPECT_EQ(editor.ModalResult(), ui::mrOk);
  EXPECT_EQ(Field("Music Two", "ColumnCriteria01"), "1");
}

// Checks how the duplicate and unique switches lock the criteria and exclude one another, and when
// the keyword count shows.
TEST_F(CustomFileReportTest, SpecialtySwitchesAndTheKeywordCount) {
  TCustomFileReportEditorForm editor;
  editor.NewDefinition();
  editor.FormShow();
  EXPECT_FALSE(editor.UseVersions->isEnabled());
  editor.Duplicate->setChecked(true);
  // In Qt, setChecked does not emit clicked, so the handler is called by hand, after the state of
  // the box has changed.
  editor.DuplicateClick();
  EXPECT_FALSE(editor.SearchSpecs[app::fiFileName]->isEnabled());
  EXPECT_FALSE(editor.SearchCriteria[app::fiComment]->isEnabled());
  EXPECT_FALSE(editor.SortPriorities[app::fiExtension]->isEnabled());
  EXPECT_FALSE(editor.DateModified->isEnabled());
  // Columns stay open, since a specialty report still takes its columns from the definition.
  EXPECT_TRUE(editor.ColumnSpecs[app::fiFileName]->isEnabled());
  EXPECT_TRUE(editor.UseVersions->isEnabled());
  editor.Unique->setChecked(true);
  editor.UniqueClick();
  EXPECT_FALSE(editor.Duplicate->isChecked());
  // Going from one switch to the other must leave the criteria locked, as one of them is still on.
  EXPECT_FALSE(editor.SearchSpecs[app::fiFileName]->isEnabled());
  editor.UseFileSize->setChecked(true);
  editor.UseFileSizeClick();
  editor.UseVersions->setChecked(true);
  editor.UseVersionsClick();
  EXPECT_FALSE(editor.UseFileSize->isChecked());
  editor.Unique->setChecked(false);
  editor.UniqueClick();
  EXPECT_TRUE(editor.SearchSpecs[app::fiFileName]->isEnabled());
  EXPECT_FALSE(editor.UseVersions->isEnabled());

  editor.Notebook->SetPageIndex(1);
  // No handler is called here, so the change of index itself has to drive the visibility of the
  // count.
  editor.SearchCriteria[app::fiComment]->setCurrentIndex(7);  // Keywords-All
  // isVisibleTo tells whether the widget would show if the editor did, so the editor need not be
  // shown.
  EXPECT_FALSE(editor.MatchesRequired->isVisibleTo(&editor));
  editor.SearchCriteria[app::fiComment]->setCurrentIndex(6);  // Keywords-Some
  EXPECT_TRUE(editor.MatchesRequired->isVisibleTo(&editor));
  editor.Notebook->SetPageIndex(0);
  EXPECT_FALSE(editor.SpecialtyPanel->isVisibleTo(&editor));
  editor.Notebook->SetPageIndex(1);
  EXPECT_TRUE(editor.SpecialtyPanel->isVisibleTo(&editor));
}

// Runs a stored definition without a prompt. Stored criterion 2 becomes code 1, so the mask
// applies, and file size in descending order is left as the sole sort key.
TEST_F(CustomFileReportTest, ActivationMakesTheReportOfTheDefinition) {
  Store({{"ReportName", "Music By Size"}, {"FileName", "*.MP3"}, {"MatchCriteria01", "2"},
         {"ColumnCriteria01", "1"}, {"ColumnCriteria05", "2"}, {"SortColumnSpec05", "1"}, {"SortCriteriaSpec05", "2"},
         {"SortColumnSpec01", "2"}, {"SortCriteriaSpec01", "0"}});
  auto list = ListOn("Music By Size");
  list->ActivateBtnClick();
  ASSERT_EQ(shown_.size(), 1u);
  TFileReportScreenForm& report = *shown_[0];
  EXPECT_EQ(report.ReportSpec.ReportTitle, "Music By Size");
  // Compared without sorting first, because the order by falling size is part of the result.
  EXPECT_EQ(Shown(report), (std::vector<std::string>{FixtureRowName(12), FixtureRowName(11), FixtureRowName(13),
                                                     FixtureRowName(29)}));
  EXPECT_EQ(report.OrderByText, "Order By FileSize DESC");  // "No Sort" adds no key
  EXPECT_EQ(report.FileReportGrid->ColumnCount(), 2);
  query::TIsamTable table;
  table.SetDatabaseName(Program.Folder);
  table.SetTableName("CustomFileReportDefs");
  table.Open();
  EXPECT_EQ(table.FieldByName("DateDefinitionLastUsed").AsDateTime(), Today());
}

TEST_F(CustomFileReportTest, APromptAsksOnlyForTheMarkedItems) {
  Store({{"ReportName", "Ask Name"}, {"FileName", "*.DOC"}, {"MatchCriteria01", "1"}, {"ColumnCriteria01", "1"}});
  auto list = ListOn("Ask Name");
  ui::ScriptModal modal;
  // Measured on a prompt with no rows hidden yet, to tell how much height ShowRows takes away.
  int fullHeight = 0;
  {
    TCustomFileReportPromptForm full;
    fullHeight = full.height();
  }
  // Runs inside ActivateBtnClick, at the point where the prompt is shown modally.
  modal.Answer<TCustomFileReportPromptForm>(QStringLiteral("TCustomFileReportPromptForm"),
                                            [&](TCustomFileReportPromptForm& p) {
                                              EXPECT_EQ(p.height(), fullHeight - 202);
                                              EXPECT_TRUE(p.Rows[0]->isVisibleTo(&p));
                                              EXPECT_FALSE(p.Rows[TCustomFileReportPromptForm::prComment]->isVisibleTo(&p));
                                              EXPECT_EQ(p.Values[0]->text().toStdString(), "*.DOC");
                                              EXPECT_EQ(p.Criteria[0]->currentText().toStdString(), "Matches");
                                              p.Values[0]->setText("*.zip");
                                              p.Criteria[0]->setCurrentIndex(2);  // Doesn't Match
                                              p.BitBtn1Click();
                                              // Returning mrNone keeps the result the click has
                                              // set; without an OK no report would follow.
                                              return ui::mrNone;
                                            });
  list->ActivateBtnClick();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(Shown(*shown_[0]).size(), 26u);  // all but the four ZIP files
  EXPECT_EQ(shown_[0]->ReportSpec.FileNameMask, "*.ZIP");

  // Cancelled: no report, but the definition was used.
  modal.Answer(QStringLiteral("TCustomFileReportPromptForm"), ui::mrCancel);
  list->ActivateBtnClick();
  EXPECT_EQ(shown_.size(), 1u);
  // The report built for the cancelled run has been destroyed again and does not count as open.
  EXPECT_EQ(app::ProgramState().OpenReportCount, 1u);
}

// Takes three prompted items through their conversions: a blank date is refused first, then a
// date, a blank size and an untouched comment are accepted.
TEST_F(CustomFileReportTest, APromptedDateAndSizeAndComment) {
  Store({{"ReportName", "Ask All"}, {"MatchCriteria05", "1"}, {"MatchCriteria06", "1"}, {"MatchCriteria11", "1"},
         {"Comment", "blue\r\nsecond line"}, {"ColumnCriteria01", "1"}});
  auto list = ListOn("Ask All");
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Date Modified Must Have A Value If Comparing"));
  modal.Answer<TCustomFileReportPromptForm>(QStringLiteral("TCustomFileReportPromptForm"),
                                            [&](TCustomFileReportPromptForm& p) {
                                              using P = TCustomFileReportPromptForm;
                                              EXPECT_EQ(p.CommentValue->toPlainText().toStdString(), "blue\nsecond line");
                                              EXPECT_TRUE(p.DateBlank());
                                              p.BitBtn1Click();  // "Equal" on a blank date
                                              EXPECT_EQ(p.ModalResult(), ui::mrNone);
                                              p.DateValue->SetDateValue(platform::EncodeDate(2002, 3, 2));
                                              // For dates and sizes the prompt's index is the code
                                              // itself, so this 6 and the 5 below reappear in the
                                              // spec.
                                              p.Criteria[P::prDate]->setCurrentIndex(6);  // GT Or Equal
                                              // A lone space is trimmed to nothing and then read
                                              // as 0 bytes.
                                              p.Values[P::prFileSize]->setText(" ");
                                              p.Criteria[P::prFileSize]->setCurrentIndex(5);  // Greater Than 0
                                              p.BitBtn1Click();
                                              return ui::mrNone;
                                            });
  list->ActivateBtnClick();
  ASSERT_EQ(shown_.size(), 1u);
  const app::TFileReportSpec& spec = shown_[0]->ReportSpec;
  EXPECT_EQ(spec.CommentText, "BLUE");
  EXPECT_EQ(spec.FileSizeValue, 0);
  EXPECT_EQ(spec.Item(app::fiFileSize).CriterionCode, 5);
  EXPECT_EQ(spec.Item(app::fiDateModified).CriterionCode, 6);
  // Left at its preset index 1, which is also its code.
  EXPECT_EQ(spec.Item(app::fiComment).CriterionCode, 1);
  std::vector<std::string> rows = Shown(*shown_[0]);
  // The definition has no sort key, so the rows are put into a fixed order before they are
  // compared.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{FixtureRowName(13), FixtureRowName(12)}));  // blue, from 2002-03-02
}

// The duplicate flag overrides the prompt choice stored for item 1: no answer to a prompt is
// queued, and the report still comes.
TEST_F(CustomFileReportTest, SpecialtyDefinitionsRunWithoutPromptInTheStandardOrder) {
  Store({{"ReportName", "Dups"}, {"OnlyDuplicate", "True"}, {"UseVersions", "True"}, {"MatchCriteria01", "1"},
         {"ColumnCriteria01", "1"}, {"ColumnCriteria02", "2"}});
  auto list = ListOn("Dups");
  list->ActivateBtnClick();
  ASSERT_EQ(shown_.size(), 1u);
  const std::vector<std::string> rows = Shown(*shown_[0]);
  EXPECT_EQ(rows.size(), 16u);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
    // Compares the part before the @ without regard to case, as the file name is the leading sort
    // key.
    return UpperText(a.substr(0, a.find('@'))) < UpperText(b.substr(0, b.find('@')));
  }));
  EXPECT_EQ(shown_[0]->FileReportGrid->ColumnCount(), 2);
}

// Takes one list from empty through adding, editing and deleting to closing.
TEST_F(CustomFileReportTest, TheListRefusesWithoutDefinitionsAndDeletesOnYes) {
  TCustomFileReportForm list;
  EXPECT_TRUE(app::ProgramState().CustomFileDefsOpen);
  list.FormShow();
  ui::ScriptMessages messages;
  messages.AnswerAlways(QStringLiteral("No Report Definition Selected"));
  list.ActivateBtnClick();
  list.EditBtnClick();
  list.DeleteBtnClick();
  ASSERT_EQ(messages.Shown().size(), 3u);
  // The list's refusal comes without a sound, while the editor's refusals are checked for the
  // error sound.
  EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::None);

  ui::ScriptModal modal;
  modal.Answer<TCustomFileReportEditorForm>(QStringLiteral("TCustomFileReportEditorForm"),
                                            [](TCustomFileReportEditorForm& e) {
                                              EXPECT_EQ(e.Notebook->PageIndex(), 0);
                                              e.ReportName->setText("Zeta");
                                              e.ColumnSpecs[app::fiFileName]->SetValue(1);
                                              e.BitBtn1Click();
                                              return ui::mrNone;
                                            });
  list.NewBtnClick();
  // A second row, so that the edit and the delete below show that they act on the row the list
  // stands on.
  Store({{"ReportName", "Alpha"}, {"ColumnCriteria01", "1"}});
  list.DefTable.Refresh();
  ASSERT_TRUE(list.DefTable.Locate("ReportName", {std::string("Zeta")}, 0));
  modal.Answer<TCustomFileReportEditorForm>(QStringLiteral("TCustomFileReportEditorForm"),
                                            [](TCustomFileReportEditorForm& e) {
                                              EXPECT_EQ(e.Notebook->PageIndex(), 1);
                                              EXPECT_EQ(e.ReportName->text().toStdString(), "Zeta");
                                              return ui::mrCancel;
                                            });
  list.EditBtnClick();
  // Answered No first, to show that the row survives.
  messages.Answer(QStringLiteral("Confirm: Do You Really Want To Delete This Report Definition?"), ui::mrNo);
  list.DeleteBtnClick();
  EXPECT_EQ(Field("Zeta", "ReportName"), "Zeta");
  messages.Answer(QStringLiteral("Confirm: Do You Really Want To Delete This Report Definition?"), ui::mrYes);
  list.DeleteBtnClick();
  EXPECT_EQ(Field("Zeta", "ReportName"), "<none>");
  EXPECT_EQ(Field("Alpha", "ReportName"), "Alpha");
  // Closing alone clears the flag, while the form object still exists.
  list.close();
  EXPECT_FALSE(app::ProgramState().CustomFileDefsOpen);
}

}  // namespace
}  // namespace reports
