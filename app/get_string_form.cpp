/*
 * Asks the user for one line of text, limited in UTF-8 bytes and upper-cased on request. Text set
 * by the program goes through Fit, which shortens it, while typed text goes through the validator,
 * which refuses an edit that is too long. Both read the same limit and case setting, and changing
 * either setting fits the present text again.
 */
#include "app/get_string_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include <string>

#include "platform/locale.h"

namespace app {
namespace {

std::string UpperUtf8(std::string text) {
  platform::MapWesternCase(text.data(), text.size(), true);
  return text;
}

// UTF-8 continuation bytes start with the bits 10: 0xA9 masked with 0xC0 gives 0x80, while the
// lead byte 0xC3 gives 0xC0.
bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Cuts to at most maxBytes, never inside a character.
std::string CutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The byte at end is the first one dropped; if it continues a character, the cut moves back to
  // that character's start. Cutting "aé" (61 C3 A9) to 2 bytes finds A9 at index 2, steps back to
  // C3 at index 1 and leaves "a".
  size_t end = maxBytes;
  while (end > 0 && IsContinuation(text[end])) --end;
  text.resize(end);
  return text;
}

// Refuses an edit that would pass the byte limit and cases what is typed.
class TFitValidator : public QValidator {
 public:
  TFitValidator(const TGetStringForm* form, QObject* parent) : QValidator(parent), form_(form) {}

  State validate(QString& input, int& pos) const override {
    std::string text = input.toStdString();
    // The size is in bytes, not characters: with a limit of 4, "café" takes 5 bytes and is
    // refused. A limit of 0 means none.
    if (form_->MaxLength() > 0 && text.size() > static_cast<size_t>(form_->MaxLength()))
      return Invalid;
    // The mapping keeps every character's length, so pos stays valid.
    if (form_->UpperCase()) input = QString::fromStdString(UpperUtf8(std::move(text)));
    return Acceptable;
  }

 private:
  const TGetStringForm* form_;
};

}  // namespace

TGetStringForm::TGetStringForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("GetStringForm"));
  setWindowTitle(QStringLiteral("Information Needed"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetHelpContext(71);
  SetStorePlacement(false);
  setFixedSize(343, 148);

  PromptPanel = new QFrame(this);
  PromptPanel->setObjectName(QStringLiteral("Panel1"));
  PromptPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Prompt = new QLabel(PromptPanel);
  Prompt->setObjectName(QStringLiteral("Prompt"));
  Prompt->setAlignment(Qt::AlignCenter);
  Prompt->setWordWrap(true);
  ResultString = new QLineEdit(PromptPanel);
  ResultString->setObjectName(QStringLiteral("ResultString"));
  // The line edit owns the validator, which keeps a pointer to the form and reads the settings at
  // each edit, so later changes need no new validator.
  ResultString->setValidator(new TFitValidator(this, ResultString));
  auto* panelLayout = new QVBoxLayout(PromptPanel);
  panelLayout->addWidget(Prompt);
  panelLayout->addWidget(ResultString);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PromptPanel);
  layout->addLayout(buttons);

  ResultString->setFocus();
}

// Applies the same limit and case rules as the validator but shortens the text where the validator
// would refuse it. A maxBytes of 0 or less leaves the length alone.
QString TGetStringForm::Fit(const QString& text, int maxBytes, bool upper) {
  std::string fitted = text.toStdString();
  if (maxBytes > 0) fitted = CutUtf8(std::move(fitted), static_cast<size_t>(maxBytes));
  if (upper) fitted = UpperUtf8(std::move(fitted));
  return QString::fromStdString(fitted);
}

void TGetStringForm::SetPrompt(const QString& prompt) { Prompt->setText(prompt); }

void TGetStringForm::SetMaxLength(int bytes) {
  // A negative limit is stored as 0, no limit. Characters cut by a smaller limit do not return
  // when it is raised later.
  maxLength_ = bytes < 0 ? 0 : bytes;
  SetText(ResultString->text());
}

void TGetStringForm::SetUpperCase(bool upper) {
  upperCase_ = upper;
  // Turning the setting off leaves the present text in upper case, since its former case is not
  // kept.
  SetText(ResultString->text());
}

void TGetStringForm::SetText(const QString& text) {
  ResultString->setText(Fit(text, maxLength_, upperCase_));
}

QString TGetStringForm::ResultText() const { return ResultString->text(); }

}  // namespace app
