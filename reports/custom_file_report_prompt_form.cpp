/*
 * Lays out a modal window with one row per askable item, each holding a caption, a value control
 * and a criterion combo, and keeps it open until the typed values can be taken. The expected order
 * is to build the form, hide unwanted rows with ShowRows, then show it; BitBtn1Click checks the
 * remaining rows and sets the OK result. Rows, Values and Criteria share the TRow index, and
 * Values stays null for the date and comment rows, which have controls of their own. All sizes are
 * fixed, so the window height follows from the row heights.
 */
#include "reports/custom_file_report_prompt_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "app/program_state.h"
#include "app/report_windows.h"
#include "app/window_factory.h"
#include "reports/custom_file_report_editor_form.h"
#include "ui/date_edit.h"
#include "ui/message_box.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

constexpr const char* kDateMissing = "Date Modified Must Have A Value If Comparing";
constexpr const char* kSizeNotNumber = "File Size Must Be A Whole Number";
constexpr const char* kCategoryNotFound =
    "Category Code Not Found - Try Using The \"Finger\" Button To Select From A List";
// A position in the shortened list that PromptChoices builds, not in the full list; it has to move
// if the captions before it change.
constexpr int kKeywordsSomePromptChoice = 5;

// The choices without "Prompt".
template <size_t N>
QComboBox* PromptChoices(QWidget* parent, const std::array<const char*, N>& choices) {
  // The list closes up over the skipped entry, so a combo index past kPromptChoice is one less
  // than in the full array.
  auto* list = new QComboBox(parent);
  for (size_t i = 0; i < N; ++i)
    if (static_cast<int>(i) != kPromptChoice) list->addItem(QString::fromUtf8(choices[i]));
  return list;
}

// In TRow order, because the constructor indexes it with r.
constexpr const char* kCaptions[] = {"FileName:",  "Volume Label:", "Folder Name:",   "Archive ID:",
                                     "File Size:", "File Date:",    "Category Code:", "Comment"};
// Covers just the rows up to prArchiveID, the first branch of the constructor's loop; a text row
// added there needs an entry at the same place.
constexpr int kTextBytes[] = {200, 11, 200, 90};
constexpr int kWidth = 560;
constexpr int kHeaderHeight = 24;
constexpr int kButtonsHeight = 44;

}  // namespace

TCustomFileReportPromptForm::TCustomFileReportPromptForm(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Enter Specific Report Requirements"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetHelpContext(99);
  SetStorePlacement(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  // No gaps between rows: the window height is a plain sum of fixed heights, and ShowRows
  // subtracts whole rows from it.
  layout->setSpacing(0);
  auto* header = new QWidget(this);
  header->setFixedHeight(kHeaderHeight);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  auto headerLabel = [&](const char* text, int width) {
    auto* label = new QLabel(QString::fromLatin1(text), header);
    label->setFixedWidth(width);
    headerLayout->addWidget(label);
  };
  headerLabel("Item", 100);
  headerLabel("Search Spec", 280);
  headerLabel("Search Criteria", 140);
  headerLayout->addStretch(1);
  layout->addWidget(header);

  for (int r = 0; r < prRowCount; ++r) {
    // Caption, value and criterion share one row widget, so hiding it removes all three, and
    // BitBtn1Click can ask it whether the item is in play.
    auto* row = new QWidget(this);
    row->setFixedHeight(r == prComment ? kCommentRowHeight : kRowHeight);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 1, 0, 1);
    auto* caption = new QLabel(QString::fromLatin1(kCaptions[r]), row);
    caption->setFixedWidth(100);
    h->addWidget(caption, 0, Qt::AlignTop);
    if (r <= prArchiveID) {
      Values[static_cast<size_t>(r)] = new QLineEdit(row);
      MakeUpperCaseField(Values[static_cast<size_t>(r)], kTextBytes[r]);
      Values[static_cast<size_t>(r)]->setFixedWidth(280);
      h->addWidget(Values[static_cast<size_t>(r)]);
      Criteria[static_cast<size_t>(r)] = PromptChoices(row, TextCriterionChoices());
    } else if (r == prFileSize) {
      Values[prFileSize] = new QLineEdit(row);
      // Thirteen digits at most, which fits a 64-bit number; an empty field is accepted too. The
      // edit owns the validator.
      Values[prFileSize]->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,13}")), Values[prFileSize]));
      Values[prFileSize]->setFixedWidth(280);
      h->addWidget(Values[prFileSize]);
      Criteria[prFileSize] = PromptChoices(row, ValueCriterionChoices());
    } else if (r == prDate) {
      DateValue = new ui::TDateEdit(row);
      DateValue->setObjectName(QStringLiteral("DateValue"));
      DateValue->setFixedWidth(280);
      h->addWidget(DateValue);
      Criteria[prDate] = PromptChoices(row, ValueCriterionChoices());
    } else if (r == prCategoryCode) {
      Values[prCategoryCode] = new QLineEdit(row);
      MakeUpperCaseField(Values[prCategoryCode], 6);
      Values[prCategoryCode]->setFixedWidth(250);
      OvcAttachedButton1 = new QToolButton(row);
      OvcAttachedButton1->setText(QStringLiteral("..."));
      OvcAttachedButton1->setToolTip(QStringLiteral("Select From A List"));
      OvcAttachedButton1->setFixedWidth(26);
      h->addWidget(Values[prCategoryCode]);
      h->addWidget(OvcAttachedButton1);
      Criteria[prCategoryCode] = PromptChoices(row, CodeCriterionChoices());
    } else {
      CommentValue = new QPlainTextEdit(row);
      CommentValue->setObjectName(QStringLiteral("CommentValue"));
      CommentValue->setFixedWidth(280);
      h->addWidget(CommentValue);
      Criteria[prComment] = PromptChoices(row, CommentCriterionChoices());
    }
    Criteria[static_cast<size_t>(r)]->setFixedWidth(140);
    if (r == prComment) {
      auto* v = new QVBoxLayout;
      v->setSpacing(1);
      v->addWidget(Criteria[prComment]);
      auto* keywords = new QHBoxLayout;
      KeywordsLabel = new QLabel(QStringLiteral("Keywords To Match"), row);
      MatchesRequired = new ui::TSpinEdit(row);
      MatchesRequired->SetRange(1, 999);
      keywords->addWidget(KeywordsLabel);
      keywords->addWidget(MatchesRequired);
      v->addLayout(keywords);
      h->addLayout(v);
    } else {
      h->addWidget(Criteria[static_cast<size_t>(r)], 0, Qt::AlignTop);
    }
    h->addStretch(1);
    Rows[static_cast<size_t>(r)] = row;
    layout->addWidget(row);
  }

  ContinueBtn = new QPushButton(QStringLiteral("&Continue"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  SetDefaultButton(ContinueBtn);
  SetCancelButton(CancelBtn);
  // Cancel gets a ready result; Continue gets none, because its click has to pass BitBtn1Click
  // first.
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QWidget(this);
  buttons->setFixedHeight(kButtonsHeight);
  auto* b = new QHBoxLayout(buttons);
  b->addStretch(1);
  b->addWidget(ContinueBtn);
  b->addWidget(CancelBtn);
  b->addWidget(HelpBtn);
  layout->addWidget(buttons);
  // 24 + 7 * 25 + 52 + 44 + 8 = 303 pixels, the last 8 being the top and bottom margins of 4. A
  // new row must be added to this sum as well.
  setFixedSize(kWidth, kHeaderHeight + 7 * kRowHeight + kCommentRowHeight + kButtonsHeight + 8);

  connect(ContinueBtn, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Criteria[prComment], &QComboBox::currentIndexChanged, this, [this] { SrchC11Change(); });
  connect(Values[prCategoryCode], &QLineEdit::editingFinished, this, [this] { CategoryCodeExit(); });
  connect(OvcAttachedButton1, &QToolButton::clicked, this, [this] { OvcAttachedButton1Click(); });
  // A change of date by code also marks the field as filled, so a caller that presets a date and
  // wants it blank must call SetDateBlank(true) afterwards.
  connect(DateValue, &QDateEdit::dateChanged, this, [this] { dateBlank_ = false; });

  CategoryTable.SetDatabaseName(app::ProgramState().SystemFolder);
  CategoryTable.SetTableName("Categories");
  // A table that can't be opened does not stop the prompt: CategoryCodeExit skips its lookup when
  // the table is not active.
  try {
    CategoryTable.Open();
  } catch (const std::exception&) {
  }
  SrchC11Change();
}

TCustomFileReportPromptForm::~TCustomFileReportPromptForm() {
  // An exception leaving the destructor would end the program, so a failed close is dropped.
  try {
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
}

bool TCustomFileReportPromptForm::DateBlank() const { return dateBlank_; }

void TCustomFileReportPromptForm::SetDateBlank(bool blank) { dateBlank_ = blank; }

// Call this once, on the full-size window: a second call would subtract the same heights again.
// Asking only for size and date hides five normal rows and the comment, 5 * 25 + 52 = 177, so the
// height goes from 303 to 126 and the window moves down 88.
void TCustomFileReportPromptForm::ShowRows(const std::array<bool, prRowCount>& asked) {
  int hidden = 0;
  for (int r = 0; r < prRowCount; ++r) {
    if (asked[static_cast<size_t>(r)]) continue;
    Rows[static_cast<size_t>(r)]->hide();
    hidden += r == prComment ? kCommentRowHeight : kRowHeight;
  }
  setFixedSize(width(), height() - hidden);
  move(x(), y() + hidden / 2);
}

void TCustomFileReportPromptForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // The criteria may have been preset since the constructor ran, so the keyword controls are
  // matched to the combo again.
  FormShow();
}

void TCustomFileReportPromptForm::FormShow() { SrchC11Change(); }

void TCustomFileReportPromptForm::SrchC11Change() {
  const bool some = Criteria[prComment]->currentIndex() == kKeywordsSomePromptChoice;
  KeywordsLabel->setVisible(some);
  MatchesRequired->setVisible(some);
}

// Stops at the first failure with a message and the focus on that field; the window stays open
// because the result is set only at the end.
void TCustomFileReportPromptForm::BitBtn1Click() {
  const QString size = Values[prFileSize]->text().trimmed();
  bool number = true;
  // An empty size skips the conversion and passes, as number starts out true.
  if (!size.isEmpty()) size.toLongLong(&number);
  // isVisibleTo(this) tells whether ShowRows hid the row, whatever the state of the form itself; a
  // hidden row is not checked.
  if (Rows[prFileSize]->isVisibleTo(this) && !number) {
    ui::ShowError(QString::fromUtf8(kSizeNotNumber));
    Values[prFileSize]->setFocus();
    return;
  }
  // The first criterion entry needs no date. A date edit always holds some date, so dateBlank_ has
  // to say whether it counts.
  if (Rows[prDate]->isVisibleTo(this) && Criteria[prDate]->currentIndex() != 0 && dateBlank_) {
    ui::ShowError(QString::fromUtf8(kDateMissing));
    DateValue->setFocus();
    return;
  }
  SetModalResult(ui::mrOk);
}

// Looks the code up by key when editing ends. A blank code or a closed table skips the lookup; an
// unknown code brings the focus back to the field.
void TCustomFileReportPromptForm::CategoryCodeExit() {
  const std::string code = Values[prCategoryCode]->text().trimmed().toStdString();
  if (code.empty() || !CategoryTable.Active()) return;
  CategoryTable.BeginKeyEntry();
  CategoryTable.FieldByName("Code").SetAsString(code);
  if (CategoryTable.SeekKey()) return;
  ui::MessageDlg(QString::fromUtf8(kCategoryNotFound), ui::TMsgType::Error, ui::mbOK);
  Values[prCategoryCode]->setFocus();
}

void TCustomFileReportPromptForm::OvcAttachedButton1Click() {
  // The pointer owns the window and deletes it on return; picker is a second view of the same
  // object, so its code is read before that.
  std::unique_ptr<ui::TForm> form(app::ReportWindows().Create(QStringLiteral("TCategoryForm"), this));
  auto* picker = dynamic_cast<app::TCategoryWindow*>(form.get());
  // Covers a null form as well, since dynamic_cast of null gives null.
  if (picker == nullptr) return;
  if (form->ShowModal() != ui::mrOk) return;
  Values[prCategoryCode]->setText(picker->CurrentCode());
  Criteria[prCategoryCode]->setFocus();
}

}  // namespace reports
