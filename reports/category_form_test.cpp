/*
 * Drives both category windows against a small Categories table from the fixture, which starts
 * with DOCS, GAMES and MP3. The maintenance window is reached through the main form's command,
 * while the others are built directly and their handlers called without being shown. Scripted
 * answers take the place of the user, and the messages they collect show which refusal appeared
 * and with which sound.
 */
#include "reports/category_form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/main_form.h"
#include "app/window_factory.h"
#include "platform/abort.h"
#include "reports/summary_fixture_testing.h"
#include "reports/summary_windows.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"

namespace reports {
namespace {

class CategoryTest : public testing::TSummaryFixtureTest {
 protected:
  std::vector<std::string> ListCodes(TCategoryForm& form) {
    std::vector<std::string> codes;
    // Walks the form's own table, so the codes come in the order of the current index and the
    // cursor is left at the end.
    for (form.CategoryTable.First(); !form.CategoryTable.Eof(); form.CategoryTable.Next())
      codes.push_back(form.CategoryTable.FieldByName("Code").AsString());
    return codes;
  }
};

TEST_F(CategoryTest, MaintenanceRefusesADuplicateCodeAndKeepsTheRowInEdit) {
  RegisterSummaryWindows();
  app::TMainForm main;
  main.UpdateCommandStates();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer(kCategoryExists);
  bool shown = false;
  modal.Answer<TCategoryForm>("TCategoryForm", [&](TCategoryForm& form) {
    shown = true;
    // Opened from the menu there is nothing to select for, so the Select button is hidden.
    EXPECT_TRUE(form.SelectBtn->isHidden());
    EXPECT_EQ(ListCodes(form), (std::vector<std::string>{"DOCS", "GAMES", "MP3"}));
    form.EditNavigator->BtnClick(ui::nbInsert);
    // SetText goes through the upper-casing handler, so this row collides with GAMES when posted.
    form.CategoryTable.FieldByName("Code").SetText("games");
    form.CategoryTable.FieldByName("Description").SetText("More Games");
    EXPECT_THROW(form.EditNavigator->BtnClick(ui::nbPost), platform::EAbort);
    // The failed post keeps the new row open, which is what lets the code be changed to "toys" and
    // posted below.
    EXPECT_EQ(form.CategoryTable.State(), data::dsInsert);
    EXPECT_EQ(form.CategoryTable.FieldByName("Code").AsString(), "GAMES");
    form.CategoryTable.FieldByName("Code").SetText("toys");
    form.EditNavigator->BtnClick(ui::nbPost);
    EXPECT_EQ(form.CategoryTable.State(), data::dsBrowse);
    form.ByDescr->setChecked(true);
    // Ordered by description now: the new row's "More Games" falls between "Games And Toys" and
    // "Music Files", so TOYS comes before MP3.
    EXPECT_EQ(ListCodes(form), (std::vector<std::string>{"DOCS", "GAMES", "TOYS", "MP3"}));
    return ui::mrCancel;
  });
  main.RunCommand(app::TCommand::FileCategories);
  EXPECT_TRUE(shown);
  ASSERT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::None);
  // Read from the table itself after the window has closed: TOYS was saved, and the refused GAMES
  // left no second row.
  EXPECT_EQ(Column(Program.Folder, "Categories", "Code"), (std::vector<std::string>{"DOCS", "GAMES", "MP3", "TOYS"}));
  for (const char* n : {"TSummaryReportScreenForm", "TCustomSummaryReportForm", "TCategoryForm", "TGetCategoryForm",
                        "TViewCatalogActivityLogForm", "TGetFileSizeDateForm", "TGetCommentForm"})
    app::ReportWindows().Unregister(n);
}

TEST_F(CategoryTest, SelectingNeedsARow) {
  {
    // The inner block destroys this form, and so closes its table, before the rows are deleted
    // below.
    TCategoryForm form;
    form.OpenCategories();
    form.CategoryTable.Next();
    form.SelectBtnClick();
    EXPECT_EQ(form.ModalResult(), ui::mrOk);
    EXPECT_EQ(form.CurrentCode(), "GAMES");
    EXPECT_EQ(form.CurrentDescription(), "Games And Toys");
  }
  query::TIsamTable t;
  Open(t, Program.Folder, "Categories");
  while (!t.IsEmpty()) t.Delete();
  t.Close();
  TCategoryForm empty;
  empty.OpenCategories();
  ui::ScriptMessages messages;
  messages.Answer(kNoCategorySelected);
  empty.SelectBtnClick();
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  EXPECT_NE(empty.ModalResult(), ui::mrOk);
}

TEST_F(CategoryTest, SelectCategoryLooksTheCodeUp) {
  TGetCategoryForm form;
  EXPECT_EQ(form.Description(), "No Category");
  form.CodeEdit->setText("MP3");
  // The form was never shown, so CodeExit opens the table itself.
  EXPECT_TRUE(form.CodeExit());
  EXPECT_EQ(form.Description(), "Music Files");
  form.CodeEdit->setText("   ");
  EXPECT_TRUE(form.CodeExit());
  EXPECT_EQ(form.Description(), "No Category");
  {
    ui::ScriptMessages messages;
    messages.Answer("Category Not Found - Use The \"Finger\" Button To Select From A List");
    form.CodeEdit->setText("NONE");
    form.OkBtnClick();
    EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::None);
    EXPECT_NE(form.ModalResult(), ui::mrOk);
  }
  ui::ScriptModal modal;
  modal.Answer<TCategoryForm>("TCategoryForm", [](TCategoryForm& picker) {
    // The last row in code order is MP3.
    picker.CategoryTable.Last();
    picker.SelectBtnClick();
    // The result comes from SelectBtnClick, not from this answer; the code copied below shows that
    // the picker ended with OK.
    return ui::mrNone;
  });
  form.AttachedButtonClick();
  EXPECT_EQ(form.Code(), "MP3");
  EXPECT_EQ(form.Description(), "Music Files");
  form.ClearCodeBtnClick();
  EXPECT_EQ(form.Code(), "");
  EXPECT_EQ(form.Description(), "No Category");
}

}  // namespace
}  // namespace reports
