#pragma once

// The small criteria dialogs of the main window's report and comment
// editor commands: a file size or date with a comparison, and a comment
// phrase or keyword list.

#include "app/report_windows.h"
#include "ui/form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace ui {
class TDateEdit;
class TSpinEdit;
}  // namespace ui

namespace reports {

class TGetFileSizeDateForm : public ui::TForm, public app::TGetFileSizeDateWindow {
  Q_OBJECT

 public:
  explicit TGetFileSizeDateForm(QWidget* parent = nullptr);

  void PrepareForDate(const QString& prompt, const QString& groupCaption, double date) override;
  int32_t FileSize() const override;
  double FileDate() const override;
  TChoices Choices() const override;

  QLabel* Prompt;
  QLineEdit* FileSizeEdit;
  ui::TDateEdit* FileDateEdit;
  QGroupBox* GroupBox;
  QRadioButton* EQ;
  QRadioButton* NE;
  QRadioButton* LT;
  QRadioButton* LE;
  QRadioButton* GT;
  QRadioButton* GE;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

class TGetCommentForm : public ui::TForm, public app::TGetCommentWindow {
  Q_OBJECT

 public:
  explicit TGetCommentForm(QWidget* parent = nullptr);

  QStringList MemoLines() const override;
  bool MatchText() const override;
  bool KeywordSome() const override;
  bool KeywordAll() const override;
  int32_t MatchesRequired() const override;

  void MatchesRequiredChange();

  QPlainTextEdit* Memo;
  QRadioButton* MatchTextBtn;
  QRadioButton* KeywordAllBtn;
  QRadioButton* KeywordSomeBtn;
  ui::TSpinEdit* MatchesRequiredEdit;
  QLabel* WordLabel;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace reports
