/*
 * Runs a modal prompt for the report items whose stored criterion is kStoredPrompt. The
 * constructor builds one row per entry of kPromptItems, and Fill then hides the rows not asked for
 * and loads the starting values. Continue runs BitBtn1Click, which closes the form only when the
 * input passes, and ReadBack then copies the answers into the spec. Fill has to come first,
 * because the checks and ReadBack both go by prompted_, which starts out all false. Item numbers
 * count from one, so the arrays are indexed with item - 1.
 */
#include "reports/custom_summary_report_prompt_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "reports/blank_date_edit.h"
#include "reports/custom_summary_report_editor_form.h"
#include "reports/summary_criteria.h"
#include "ui/message_box.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using namespace app;

// The items the prompt asks, in its order.
constexpr int kPromptItems[] = {siCatalogVolumeLabel, siDateFirstCataloged, siDateLastCataloged, siDiskSize,
                                siDiskClusterSize,    siDiskUsed,           siDiskFree,          siFilesOnDisk,
                                siFilesInArchives,    siCatalogedFrom,      siComment};

// The pattern also accepts an empty text and spaces around the digits, and those spaces count
// toward the length limit. The validator restrains typing but not setText, so BitBtn1Click still
// parses the text.
QLineEdit* DigitsEdit(QWidget* parent, int digits) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(digits);
  edit->setAlignment(Qt::AlignRight);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("\\s*\\d{0,%1}\\s*").arg(digits)), edit));
  return edit;
}

}  // namespace

TCustomSummaryReportPromptForm::TCustomSummaryReportPromptForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CustomSummaryReportPromptForm"));
  setWindowTitle(QStringLiteral("Enter Specific Report Requirements"));
  SetHelpContext(62);

  VolumeLabelEdit = new QLineEdit(this);
  VolumeLabelEdit->setMaxLength(11);
  // textEdited fires for the user's edits but not for setText, so replacing the text here does not
  // call the handler again. setText moves the cursor to the end, hence the saved position; without
  // it, typing in the middle of a label would jump.
  connect(VolumeLabelEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int at = VolumeLabelEdit->cursorPosition();
    VolumeLabelEdit->setText(QString::fromStdString(UpperText(text.toStdString())));
    VolumeLabelEdit->setCursorPosition(at);
  });
  FirstCatalogedEdit = new TBlankDateEdit(this);
  LastCatalogedEdit = new TBlankDateEdit(this);
  // Thirteen digits match the limit of 9999999999999 that BitBtn1Click applies to sizes. The
  // eleven characters of a count can exceed its limit of 2147483647, so there the range check
  // matters.
  for (int i = 0; i < 4; ++i) SizeEdits[i] = DigitsEdit(this, 13);
  for (int i = 0; i < 2; ++i) CountEdits[i] = DigitsEdit(this, 11);
  DriveCombo = new QComboBox(this);
  DriveCombo->addItems(DriveChoices());
  CommentMemo = new QPlainTextEdit(this);
  KeywordsLabel = new QLabel(QStringLiteral("Keywords To Match"), this);
  KeywordsEdit = new ui::TSpinEdit(this);
  KeywordsEdit->SetRange(1, 999);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  auto* header = new QWidget(this);
  header->setFixedHeight(kRowHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(2, 0, 2, 0);
  for (const char* h : {"Item", "Search Spec", "Search Criteria"}) {
    auto* label = new QLabel(QString::fromUtf8(h), header);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setFixedWidth(170);
    headerRow->addWidget(label);
  }
  layout->addWidget(header);

  // Maps an item to its editor. The default case serves siComment, the one entry of kPromptItems
  // without a case of its own.
  auto value = [this](int item) -> QWidget* {
    switch (item) {
      case siCatalogVolumeLabel: return VolumeLabelEdit;
      case siDateFirstCataloged: return FirstCatalogedEdit;
      case siDateLastCataloged: return LastCatalogedEdit;
      case siDiskSize: return SizeEdits[0];
      case siDiskClusterSize: return SizeEdits[1];
      case siDiskUsed: return SizeEdits[2];
      case siDiskFree: return SizeEdits[3];
      case siFilesOnDisk: return CountEdits[0];
      case siFilesInArchives: return CountEdits[1];
      case siCatalogedFrom: return DriveCombo;
      default: return CommentMemo;
    }
  };
  for (int item : kPromptItems) {
    auto* row = new QWidget(this);
    row->setFixedHeight(item == siComment ? kCommentRowHeight : kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(2, 1, 2, 1);
    auto* caption = new QLabel(QString::fromUtf8(SummaryItemCaption(item)), row);
    caption->setFixedWidth(170);
    line->addWidget(caption, 0, item == siComment ? Qt::AlignTop : Qt::Alignment{});
    QWidget* v = value(item);
    // The editors were created as children of the form. Moving them into the row lets Fill hide
    // caption, editor and criterion together by hiding the row alone.
    v->setParent(row);
    v->setFixedWidth(170);
    line->addWidget(v);
    auto* combo = new QComboBox(row);
    // The item number is padded to two digits, so item 3 gives SrchC03.
    combo->setObjectName(QStringLiteral("SrchC%1").arg(item, 2, 10, QLatin1Char('0')));
    for (const char* c : SummaryChoiceCaptions(SummaryChoiceKind(item), false)) combo->addItem(QString::fromUtf8(c));
    combo->setFixedWidth(120);
    // Slots of items outside kPromptItems stay null, here and in Rows, so loops over these arrays
    // should go through kPromptItems.
    CriteriaCombos[item - 1] = combo;
    if (item == siComment) {
      auto* box = new QVBoxLayout;
      box->setSpacing(1);
      box->addWidget(combo);
      auto* keywords = new QHBoxLayout;
      KeywordsLabel->setParent(row);
      KeywordsEdit->setParent(row);
      keywords->addWidget(KeywordsLabel);
      keywords->addWidget(KeywordsEdit);
      box->addLayout(keywords);
      line->addLayout(box);
    } else {
      line->addWidget(combo, 0, Qt::AlignTop);
    }
    line->addStretch(1);
    Rows[item - 1] = row;
    layout->addWidget(row);
  }
  // Connected after the loop because the combo does not exist earlier. Filling it has already
  // moved its index from -1 to 0, so the handler is called directly at the end of the constructor.
  connect(CriteriaCombos[siComment - 1], &QComboBox::currentIndexChanged, this, [this] { SrchC14Change(); });

  ContinueBtn = new QPushButton(QStringLiteral("&Continue"), this);
  ContinueBtn->setObjectName(QStringLiteral("ContinueBtn"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  SetDefaultButton(ContinueBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // A failed check sets no modal result, which keeps the prompt open with the user's entries
  // intact.
  connect(ContinueBtn, &QPushButton::clicked, this, [this] {
    if (BitBtn1Click()) SetModalResult(ui::mrOk);
  });
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 8, 0, 0);
  buttons->addStretch(1);
  for (QPushButton* b : {ContinueBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // The window follows the layout's size hint and cannot be resized by hand. Hidden rows take no
  // space in the layout, so the window shrinks with them.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SrchC14Change();
}

void TCustomSummaryReportPromptForm::Fill(const TSummaryDefinition& def, const TSummaryReportSpec& spec) {
  // Starts from zero so that a second call does not add to the heights of the first. Rows are
  // hidden below but not shown again.
  hiddenHeight_ = 0;
  for (int item : kPromptItems) {
    const bool asked = def.MatchCriteria[item - 1] == kStoredPrompt;
    prompted_[item - 1] = asked;
    if (!asked) {
      Rows[item - 1]->hide();
      // Two plain rows and the comment row hidden give 25 + 25 + 52 = 102, and the window then
      // moves down by 51.
      hiddenHeight_ += item == siComment ? kCommentRowHeight : kRowHeight;
      continue;
    }
    // Index 0 means no comparison to BitBtn1Click, so a prompted item starts on the first choice
    // that does compare.
    CriteriaCombos[item - 1]->setCurrentIndex(1);
  }
  // Values are loaded for hidden rows too. That has no effect on the result, since ReadBack skips
  // items that were not prompted.
  VolumeLabelEdit->setText(QString::fromStdString(spec.VolumeLabelMask));
  FirstCatalogedEdit->SetDateValue(spec.FirstCatalogedValue);
  LastCatalogedEdit->SetDateValue(spec.LastCatalogedValue);
  const int64_t sizes[4] = {spec.DiskSizeValue, spec.ClusterSizeValue, spec.DiskUsedValue, spec.DiskFreeValue};
  for (int i = 0; i < 4; ++i) SizeEdits[i]->setText(QString::number(sizes[i]));
  CountEdits[0]->setText(QString::number(spec.FilesOnDiskValue));
  CountEdits[1]->setText(QString::number(spec.FilesInArchivesValue));
  const std::string& drive = spec.CatalogedFromValue;
  // An empty value selects entry 0, 'A' entry 1 and 'C' entry 3. Anything else, a lower-case
  // letter included, leaves nothing selected, which BitBtn1Click refuses if the drive is being
  // compared.
  if (drive.empty())
    DriveCombo->setCurrentIndex(0);
  else if (drive[0] >= 'A' && drive[0] <= 'Z')
    DriveCombo->setCurrentIndex(drive[0] - 'A' + 1);
  else
    DriveCombo->setCurrentIndex(-1);
  // The comment and the number of matches start from the definition, while the other values come
  // from the spec. ReadBack puts both into the spec.
  CommentMemo->setPlainText(QString::fromStdString(def.Comment));
  KeywordsEdit->SetValue(def.MatchesRequired);
  // The combo signals only when its index changes, so the keyword controls are brought up to date
  // explicitly.
  SrchC14Change();
  adjustSize();
  move(x(), y() + hiddenHeight_ / 2);
}

// Shows the keyword count only for the choice that needs it. kKeywordsSomeChoice counts from one
// and the combo from zero, hence the subtraction.
void TCustomSummaryReportPromptForm::SrchC14Change() {
  const bool some = CriteriaCombos[siComment - 1]->currentIndex() == kKeywordsSomeChoice - 1;
  KeywordsLabel->setVisible(some);
  KeywordsEdit->setVisible(some);
}

// Stops at the first failed check, shows its message and puts the focus on the field concerned.
// Missing values are checked before malformed ones.
bool TCustomSummaryReportPromptForm::BitBtn1Click() {
  auto refuse = [](const std::string& message, QWidget* focus) {
    ui::ShowError(QString::fromStdString(message));
    focus->setFocus();
    return false;
  };
  // True for a prompted item whose criterion is not the first choice; only such an item must have
  // a value.
  auto asking = [this](int item) { return prompted_[item - 1] && CriteriaCombos[item - 1]->currentIndex() != 0; };
  if (asking(siDateFirstCataloged) && FirstCatalogedEdit->IsBlank())
    return refuse("Date First Cataloged Must Have A Value If Comparing", FirstCatalogedEdit);
  if (asking(siDateLastCataloged) && LastCatalogedEdit->IsBlank())
    return refuse("Date Last Cataloged Must Have A Value If Comparing", LastCatalogedEdit);
  // Covers both entry 0, no drive, and -1, no selection.
  if (asking(siCatalogedFrom) && DriveCombo->currentIndex() <= 0)
    return refuse("\"Drive Cataloged From\" Must Have A Value If Comparing", DriveCombo);
  // Text that is no date or no whole number never reaches the report.
  const std::pair<int, TBlankDateEdit*> dates[] = {{siDateFirstCataloged, FirstCatalogedEdit},
                                                   {siDateLastCataloged, LastCatalogedEdit}};
  for (const auto& [item, edit] : dates)
    if (prompted_[item - 1] && !edit->IsValid())
      return refuse(std::string(SummaryItemCaption(item)) + " Must Be A Valid Date", edit);
  const std::pair<int, QLineEdit*> numbers[] = {{siDiskSize, SizeEdits[0]},      {siDiskClusterSize, SizeEdits[1]},
                                                {siDiskUsed, SizeEdits[2]},      {siDiskFree, SizeEdits[3]},
                                                {siFilesOnDisk, CountEdits[0]},  {siFilesInArchives, CountEdits[1]}};
  // Numbers are checked on each prompted row, even one that is not comparing, because ReadBack
  // takes its value regardless of the criterion.
  for (const auto& [item, edit] : numbers) {
    if (!prompted_[item - 1]) continue;
    const bool count = item == siFilesOnDisk || item == siFilesInArchives;
    int64_t value = 0;
    // The parsed value is dropped here, as only success matters; ReadBack parses the text again. A
    // count is held to 2147483647 because the spec stores it in 32 bits.
    if (!ParseWholeNumber(edit->text().toStdString(), count ? 2147483647 : 9999999999999LL, value))
      return refuse(std::string(SummaryItemCaption(item)) + " Must Be A Whole Number", edit);
  }
  return true;
}

// Writes only prompted items and leaves the rest of the spec as it was. It reports no errors, so
// call it after BitBtn1Click has returned true.
void TCustomSummaryReportPromptForm::ReadBack(TSummaryReportSpec& spec) const {
  auto asked = [this](int item) { return prompted_[item - 1]; };
  for (int item : kPromptItems)
    if (asked(item)) spec.Item(item).CriterionCode = PromptSummaryCode(item, CriteriaCombos[item - 1]->currentIndex());
  // The cut counts bytes of UTF-8, whereas the field's limit counts UTF-16 units, so a label with
  // accented letters can reach 11 bytes sooner.
  if (asked(siCatalogVolumeLabel)) spec.VolumeLabelMask = VolumeLabelEdit->text().toStdString().substr(0, 11);
  // A blank date, possible when the item is not compared, keeps the value the spec already had.
  if (asked(siDateFirstCataloged) && !FirstCatalogedEdit->IsBlank())
    spec.FirstCatalogedValue = FirstCatalogedEdit->DateValue();
  if (asked(siDateLastCataloged) && !LastCatalogedEdit->IsBlank())
    spec.LastCatalogedValue = LastCatalogedEdit->DateValue();
  int64_t* sizes[4] = {&spec.DiskSizeValue, &spec.ClusterSizeValue, &spec.DiskUsedValue, &spec.DiskFreeValue};
  const int sizeItems[4] = {siDiskSize, siDiskClusterSize, siDiskUsed, siDiskFree};
  // The field's 13 characters already bound the number, so the widest limit is enough here.
  for (int i = 0; i < 4; ++i)
    if (asked(sizeItems[i])) ParseWholeNumber(SizeEdits[i]->text().toStdString(), INT64_MAX, *sizes[i]);
  // Both counts pass through this variable; the limit given to the parser makes the narrowing
  // casts lossless.
  int64_t count = 0;
  if (asked(siFilesOnDisk) && ParseWholeNumber(CountEdits[0]->text().toStdString(), 2147483647, count))
    spec.FilesOnDiskValue = static_cast<int32_t>(count);
  if (asked(siFilesInArchives) && ParseWholeNumber(CountEdits[1]->text().toStdString(), 2147483647, count))
    spec.FilesInArchivesValue = static_cast<int32_t>(count);
  // Reverses the mapping in Fill: entry 3 gives 'A' + 3 - 1, which is 'C', and no drive gives an
  // empty string.
  if (asked(siCatalogedFrom))
    spec.CatalogedFromValue =
        DriveCombo->currentIndex() <= 0 ? std::string() : std::string(1, static_cast<char>('A' + DriveCombo->currentIndex() - 1));
  if (asked(siComment)) {
    spec.CommentText = CommentCriterionText(CommentMemo->toPlainText().toStdString());
    spec.MatchesRequired = KeywordsEdit->Value();
  }
}

}  // namespace reports
