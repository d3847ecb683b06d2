/*
 * Builds two dialogs that collect a criterion and leave its use to the caller.
 * TGetFileSizeDateForm asks for a size and a comparison; PrepareForDate turns the same window into
 * a date prompt by swapping one edit for the other, and Choices reports the comparison.
 * TGetCommentForm takes a text and one of three ways to match it, with a word count for the third.
 * Their OK buttons close with a fixed result and no check, so the accessors have to cope with
 * whatever the fields hold.
 */
#include "reports/criteria_dialogs.h"

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/date_edit.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  return b;
}

QRadioButton* Choice(QWidget* parent, const char* caption, const char* name) {
  auto* b = new QRadioButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  return b;
}

// Stretch on both sides keeps the buttons centred. The row has no parent until the caller adds it
// to a layout, which then owns it.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  row->addStretch(1);
  return row;
}

}  // namespace

TGetFileSizeDateForm::TGetFileSizeDateForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("GetFileSizeDateForm"));
  setWindowTitle(QStringLiteral("File Size Criteria For File Comment Editor"));
  SetHelpContext(42);
  Prompt = new QLabel(QStringLiteral("Enter File Size Here"), this);
  Prompt->setObjectName(QStringLiteral("Prompt"));
  Prompt->setAlignment(Qt::AlignCenter);
  FileSizeEdit = new QLineEdit(QStringLiteral("0"), this);
  FileSizeEdit->setObjectName(QStringLiteral("FileSize"));
  FileSizeEdit->setMaxLength(11);
  // The upper limit is the largest 32-bit signed value, matching the int32_t that FileSize
  // returns. An empty field can still be left behind, as the validator treats it as unfinished
  // input.
  FileSizeEdit->setValidator(new QIntValidator(0, 2147483647, FileSizeEdit));
  FileSizeEdit->setAlignment(Qt::AlignRight);
  FileDateEdit = new ui::TDateEdit(this);
  FileDateEdit->setObjectName(QStringLiteral("FileDate"));
  // Size is the starting mode; the date edit stays hidden and disabled until PrepareForDate.
  FileDateEdit->hide();
  FileDateEdit->setEnabled(false);

  GroupBox = new QGroupBox(QStringLiteral("Include File In List If File Size"), this);
  GroupBox->setObjectName(QStringLiteral("GroupBox"));
  // The six buttons share GroupBox as parent, so Qt lets only one be checked at a time. With GE
  // checked below, a comparison is chosen from the start.
  EQ = Choice(GroupBox, "Equals The Above", "EQ");
  NE = Choice(GroupBox, "Does Not Equal The Above", "NE");
  LT = Choice(GroupBox, "Is Less Than The Above", "LT");
  LE = Choice(GroupBox, "Is Less Than Or Equal To The Above", "LE");
  GT = Choice(GroupBox, "Is Greater Than The Above", "GT");
  GE = Choice(GroupBox, "Is Greater Than Or Equal To The Above", "GE");
  GE->setChecked(true);
  auto* group = new QVBoxLayout(GroupBox);
  for (QRadioButton* b : {EQ, NE, LT, LE, GT, GE}) group->addWidget(b);

  OkBtn = Button(this, "OK", "OkBtn");
  CancelBtn = Button(this, "Cancel", "CancelBtn");
  HelpBtn = Button(this, "&Help", "HelpBtn");
  SetDefaultButton(OkBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(OkBtn, ui::mrOk);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);

  auto* value = new QHBoxLayout;
  value->addStretch(1);
  value->addWidget(FileSizeEdit);
  value->addWidget(FileDateEdit);
  value->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Prompt);
  layout->addLayout(value);
  layout->addWidget(GroupBox);
  layout->addLayout(ButtonRow({OkBtn, CancelBtn, HelpBtn}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Nothing switches back to size mode, so a form prepared for a date stays a date prompt.
void TGetFileSizeDateForm::PrepareForDate(const QString& prompt, const QString& groupCaption, double date) {
  Prompt->setText(prompt);
  GroupBox->setTitle(groupCaption);
  FileDateEdit->setEnabled(true);
  FileDateEdit->show();
  FileDateEdit->SetDateValue(date);
  // Comes after enabling and showing, since a disabled widget cannot take the focus, and before
  // the size edit is hidden, so the focus has already moved.
  FileDateEdit->setFocus();
  FileSizeEdit->setEnabled(false);
  FileSizeEdit->hide();
}

// Text that is no number in range reads as 0: an empty field and "3000000000", too large for an
// int, both fail the conversion, and "-5" converts but is turned down by the sign check.
int32_t TGetFileSizeDateForm::FileSize() const {
  bool ok = false;
  const int value = FileSizeEdit->text().trimmed().toInt(&ok);
  return ok && value >= 0 ? value : 0;
}

double TGetFileSizeDateForm::FileDate() const { return FileDateEdit->DateValue(); }

// EQ has no flag of its own: when it is picked, all five flags are false, and that is how the
// caller recognises it. Any other choice sets exactly one.
app::TGetFileSizeDateWindow::TChoices TGetFileSizeDateForm::Choices() const {
  TChoices c;
  c.NE = NE->isChecked();
  c.LT = LT->isChecked();
  c.LE = LE->isChecked();
  c.GT = GT->isChecked();
  c.GE = GE->isChecked();
  return c;
}

// Comment text ------------------------------------------------------------

TGetCommentForm::TGetCommentForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("GetCommentForm"));
  setWindowTitle(QStringLiteral("Comment Specification For File Comment Editor"));
  SetHelpContext(43);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFixedSize(440, 90);
  // The three choices have the form itself as parent, which makes them exclude each other although
  // the third sits in a nested layout. Giving one another parent would break that.
  MatchTextBtn = Choice(this, "Find The Above Text Anywhere In The Comment", "MatchText");
  MatchTextBtn->setChecked(true);
  KeywordAllBtn = Choice(this, "Perform Keyword Search (Must Match All Keywords)", "KeywordAll");
  KeywordSomeBtn = Choice(this, "Perform Keyword Search ", "KeywordSome");
  MatchesRequiredEdit = new ui::TSpinEdit(this);
  MatchesRequiredEdit->setObjectName(QStringLiteral("MatchesRequired"));
  // The lower limit of 1 means a keyword search can never ask for zero matches.
  MatchesRequiredEdit->SetRange(1, 100);
  MatchesRequiredEdit->SetValue(1);
  WordLabel = new QLabel(QStringLiteral("Word)"), this);
  WordLabel->setObjectName(QStringLiteral("WordLabel"));
  // Connected last, because the handler uses WordLabel, which has no value before the line above
  // creates it. The label already starts in the singular to suit the value 1.
  connect(MatchesRequiredEdit, &QSpinBox::valueChanged, this, [this] { MatchesRequiredChange(); });
  auto* note = new QLabel(QStringLiteral("Note That Upper/Lower Case Does Not Matter Here"), this);
  note->setAlignment(Qt::AlignCenter);

  OkBtn = Button(this, "OK", "OkBtn");
  CancelBtn = Button(this, "Cancel", "CancelBtn");
  HelpBtn = Button(this, "&Help", "HelpBtn");
  SetDefaultButton(OkBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(OkBtn, ui::mrOk);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);

  auto* some = new QHBoxLayout;
  some->addWidget(KeywordSomeBtn);
  // The sentence is split around the spin box and reads "(Must Match At Least 1 Word)".
  some->addWidget(new QLabel(QStringLiteral("(Must Match At Least"), this));
  some->addWidget(MatchesRequiredEdit);
  some->addWidget(WordLabel);
  some->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo);
  layout->addWidget(MatchTextBtn);
  layout->addWidget(KeywordAllBtn);
  layout->addLayout(some);
  layout->addWidget(note);
  layout->addLayout(ButtonRow({OkBtn, CancelBtn, HelpBtn}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TGetCommentForm::MatchesRequiredChange() {
  // Keeps the closing word in step with the number: 1 gives "Word)", 2 gives "Words)".
  WordLabel->setText(MatchesRequiredEdit->Value() == 1 ? QStringLiteral("Word)") : QStringLiteral("Words)"));
}

// Empty lines are kept: "a", a blank line and "b" give three entries. An empty memo gives one
// empty entry, not an empty list, so callers cannot test for "no text" by the list's size.
QStringList TGetCommentForm::MemoLines() const { return Memo->toPlainText().split(QLatin1Char('\n')); }
bool TGetCommentForm::MatchText() const { return MatchTextBtn->isChecked(); }
bool TGetCommentForm::KeywordSome() const { return KeywordSomeBtn->isChecked(); }
bool TGetCommentForm::KeywordAll() const { return KeywordAllBtn->isChecked(); }
// Returns the spin box's number whichever choice is picked, so it has to be read together with
// KeywordSome.
int32_t TGetCommentForm::MatchesRequired() const { return MatchesRequiredEdit->Value(); }

}  // namespace reports
