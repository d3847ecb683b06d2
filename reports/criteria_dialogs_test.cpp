/*
 * Drives the size or date dialog and the comment dialog through their controls without showing
 * them, then checks the values they report and what the app functions make of those values.
 */
#include "reports/criteria_dialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "app/report_commands.h"
#include "ui/date_edit.h"
#include "ui/script_testing.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

TEST(CriteriaDialogs, SizeDialogDefaultsToGreaterOrEqual) {
  TGetFileSizeDateForm form;
  EXPECT_EQ(form.windowTitle(), "File Size Criteria For File Comment Editor");
  // With no button touched the choices map to operator 5; the checks below get 2 for LT and 0 for
  // EQ.
  EXPECT_EQ(app::SizeDateOperator(form.Choices()), 5);  // "Is Greater Than Or Equal To The Above"
  form.FileSizeEdit->setText("123456");
  form.LT->setChecked(true);
  EXPECT_EQ(form.FileSize(), 123456);
  EXPECT_EQ(app::SizeDateOperator(form.Choices()), 2);
  form.EQ->setChecked(true);
  EXPECT_EQ(app::SizeDateOperator(form.Choices()), 0);
}

TEST(CriteriaDialogs, DateModeSwapsTheValueFields) {
  TGetFileSizeDateForm form;
  form.PrepareForDate("Enter File Date Here", "Include File In List If File Date", 37000);
  EXPECT_EQ(form.Prompt->text(), "Enter File Date Here");
  EXPECT_EQ(form.GroupBox->title(), "Include File In List If File Date");
  EXPECT_TRUE(form.FileDateEdit->isEnabled());
  // isHidden reports the hide flag itself, so it works on a form that is never shown, where
  // isVisible would be false for both fields.
  EXPECT_FALSE(form.FileDateEdit->isHidden());
  EXPECT_TRUE(form.FileSizeEdit->isHidden());
  EXPECT_FALSE(form.FileSizeEdit->isEnabled());
  EXPECT_EQ(form.FileDate(), 37000);
}

TEST(CriteriaDialogs, CommentDialogCountsWords) {
  TGetCommentForm form;
  EXPECT_EQ(form.WordLabel->text(), "Word)");
  EXPECT_TRUE(form.MatchText());
  form.MatchesRequiredEdit->SetValue(2);
  EXPECT_EQ(form.WordLabel->text(), "Words)");
  form.MatchesRequiredEdit->SetValue(1);
  EXPECT_EQ(form.WordLabel->text(), "Word)");
  // The outer blanks go, the two inside the first line stay, and the empty line adds no extra
  // blank before MUSIC.
  form.Memo->setPlainText(" old  games\n\nmusic ");
  form.KeywordSomeBtn->setChecked(true);
  EXPECT_TRUE(form.KeywordSome());
  EXPECT_FALSE(form.MatchText());
  EXPECT_EQ(app::CommentPromptText(form.MemoLines()), "OLD  GAMES MUSIC");
}

}  // namespace
}  // namespace reports
