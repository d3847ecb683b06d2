#pragma once

#include <QString>

#include "ui/form.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

// The one-line text prompt "Information Needed". The caller may set the
// caption, the prompt, the edit's maximum length and character case and its
// first text, shows it modally and, on OK, reads ResultText().
class TGetStringForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TGetStringForm(QWidget* parent = nullptr);

  void SetPrompt(const QString& prompt);
  // At most this many bytes of UTF-8, as the field that keeps the answer
  // counts them; 0 means no limit. A longer text is cut between characters.
  void SetMaxLength(int bytes);
  int MaxLength() const { return maxLength_; }
  // Upper case for specs and labels: letters are mapped as the engine's
  // Western European case mapping does, which never changes a text's length.
  void SetUpperCase(bool upper);
  bool UpperCase() const { return upperCase_; }
  void SetText(const QString& text);
  QString ResultText() const;

  QFrame* PromptPanel;
  QLabel* Prompt;
  QLineEdit* ResultString;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // The edit's rule on its own: the text cased and cut to the limit.
  static QString Fit(const QString& text, int maxBytes, bool upper);

 private:
  int maxLength_ = 0;
  bool upperCase_ = false;
};

}  // namespace app
