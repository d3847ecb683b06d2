/*
 * Edits one row of CustomSummaryReportDefs in a two-page window, with the name on the first page
 * and a grid of all items on the second. StartNew or StartEdit puts DefTable on the row and
 * LoadControls copies its fields into the controls; from then on typing changes the controls
 * alone. Save collects them with ControlsDefinition, has CheckSummaryDefinition judge the result
 * and only then writes and posts the row. The control arrays are indexed by item number minus 1
 * and hold null where an item lacks that control, so loops over them test for null.
 */
#include "reports/custom_summary_report_editor_form.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/program_state.h"
#include "data/field.h"
#include "platform/abort.h"
#include "reports/blank_date_edit.h"
#include "reports/summary_criteria.h"
#include "ui/date_edit.h"
#include "ui/message_box.h"
#include "ui/notebook.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using namespace app;

double Today() { return ui::TDateEdit::FromDate(QDate::currentDate()); }

// The length limit and the pattern use the same digit count. An empty field is valid, and
// ParseWholeNumber later reads it as 0.
QLineEdit* DigitsEdit(QWidget* parent, int digits) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(digits);
  edit->setAlignment(Qt::AlignRight);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("\\d{0,%1}").arg(digits)), edit));
  return edit;
}

// Listens to textEdited, which setText does not emit, so the handler cannot call itself; text
// loaded by code is left as it is.
void UpperCaseOnTyping(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    // setText moves the cursor to the end. After typing b between A and C it would jump from 2 to
    // 3, so the position is put back.
    const int at = edit->cursorPosition();
    edit->setText(QString::fromStdString(UpperText(text.toStdString())));
    edit->setCursorPosition(at);
  });
}

ui::TSpinEdit* BlankZeroSpin(QWidget* parent, int maxValue) {
  auto* spin = new ui::TSpinEdit(parent);
  spin->SetRange(0, maxValue);
  // Qt shows this text in place of the minimum value, so 0, meaning unused, looks blank. It has to
  // be a space because an empty text switches the feature off.
  spin->setSpecialValueText(QStringLiteral(" "));
  spin->setFixedWidth(52);
  return spin;
}

// 0 is the blank date and gives an empty text instead of the date that number would convert to.
QString DateText(double date) {
  return date == 0 ? QString() : ui::TDateEdit::ToDate(date).toString(QStringLiteral("M/d/yyyy"));
}

}  // namespace

QStringList DriveChoices() {
  // The two blanks equal the default CatalogedFrom of a new definition, so a new row shows a
  // matching entry.
  QStringList list = {QStringLiteral("  ")};
  for (char c = 'A'; c <= 'Z'; ++c) list << QString(QLatin1Char(c)) + QLatin1Char(':');
  return list;
}

// Builds all controls before opening DefTable and loads nothing yet; a row is chosen afterwards by
// StartNew or StartEdit.
TCustomSummaryReportEditorForm::TCustomSummaryReportEditorForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CustomSummaryReportEditorForm"));
  setWindowTitle(QStringLiteral("Custom Summary Report Definition Editor"));
  SetHelpContext(63);

  Notebook = new ui::TNotebook(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  // The page order counts: StartNew, StartEdit and BitBtn1Click use 0 for the name and 1 for the
  // definition.
  QWidget* namePage = Notebook->AddPage(QStringLiteral("Report Name"));
  QWidget* defPage = Notebook->AddPage(QStringLiteral("Report Definition"));

  ReportNameEdit = new QLineEdit(namePage);
  ReportNameEdit->setObjectName(QStringLiteral("ReportName"));
  ReportNameEdit->setMaxLength(60);
  ReportNameEdit->setMinimumWidth(420);
  CreatedLabel = new QLabel(namePage);
  UpdatedLabel = new QLabel(namePage);
  UsedLabel = new QLabel(namePage);
  auto* nameGrid = new QGridLayout(namePage);
  nameGrid->addWidget(new QLabel(QStringLiteral("Report Name"), namePage), 0, 0);
  nameGrid->addWidget(ReportNameEdit, 0, 1);
  nameGrid->addWidget(new QLabel(QStringLiteral("Date Created"), namePage), 1, 0);
  nameGrid->addWidget(CreatedLabel, 1, 1);
  nameGrid->addWidget(new QLabel(QStringLiteral("Last Updated"), namePage), 2, 0);
  nameGrid->addWidget(UpdatedLabel, 2, 1);
  nameGrid->addWidget(new QLabel(QStringLiteral("Last Used"), namePage), 3, 0);
  nameGrid->addWidget(UsedLabel, 3, 1);
  nameGrid->setRowStretch(4, 1);

  auto* grid = new QGridLayout(defPage);
  grid->setVerticalSpacing(2);
  const char* const headings[] = {"Item", "Search Spec", "Search Criteria", "Col Spec", "Col Sort Priority",
                                  "Sort Criteria"};
  // The headings take grid row 0, which lets item n sit in grid row n.
  for (int c = 0; c < 6; ++c) {
    auto* h = new QLabel(QString::fromUtf8(headings[c]), defPage);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    grid->addWidget(h, 0, c);
  }
  VolumeLabelEdit = new QLineEdit(defPage);
  VolumeLabelEdit->setObjectName(QStringLiteral("CatalogedVolumeLabel"));
  VolumeLabelEdit->setMaxLength(11);
  UpperCaseOnTyping(VolumeLabelEdit);
  FirstCatalogedEdit = new TBlankDateEdit(defPage);
  FirstCatalogedEdit->setObjectName(QStringLiteral("DateFirstCataloged"));
  LastCatalogedEdit = new TBlankDateEdit(defPage);
  LastCatalogedEdit->setObjectName(QStringLiteral("DateLastCataloged"));
  for (int i = 0; i < 4; ++i) SizeEdits[i] = DigitsEdit(defPage, 13);
  // Eleven digits can exceed what a count may hold: 3000000000 can be typed here but is refused by
  // CheckSummaryDefinition on save.
  for (int i = 0; i < 2; ++i) CountEdits[i] = DigitsEdit(defPage, 11);
  DriveCombo = new QComboBox(defPage);
  DriveCombo->setObjectName(QStringLiteral("CatalogedFrom"));
  // The combo must be editable before lineEdit() is used below, as it returns null otherwise.
  DriveCombo->setEditable(true);
  DriveCombo->addItems(DriveChoices());
  DriveCombo->lineEdit()->setMaxLength(2);
  CommentMemo = new QPlainTextEdit(defPage);
  CommentMemo->setObjectName(QStringLiteral("Comment"));
  CommentMemo->setFixedHeight(52);
  KeywordsLabel = new QLabel(QStringLiteral("Keywords To Match"), defPage);
  KeywordsEdit = new ui::TSpinEdit(defPage);
  KeywordsEdit->setObjectName(QStringLiteral("MatchesRequired"));
  KeywordsEdit->SetRange(1, 999);

  // One entry per item in item order; null marks an item that has nothing to search for and leaves
  // its grid cell empty.
  QWidget* values[kSummaryItemCount] = {VolumeLabelEdit, nullptr,       nullptr,       FirstCatalogedEdit,
                                        LastCatalogedEdit, SizeEdits[0], SizeEdits[1], SizeEdits[2],
                                        SizeEdits[3],     nullptr,       CountEdits[0], CountEdits[1],
                                        DriveCombo,       CommentMemo};
  for (int n = 1; n <= kSummaryItemCount; ++n) {
    const int i = n - 1;
    const int row = n;
    grid->addWidget(new QLabel(QString::fromUtf8(SummaryItemCaption(n)), defPage), row, 0,
                    n == siComment ? Qt::AlignTop : Qt::Alignment{});
    if (values[i] != nullptr) grid->addWidget(values[i], row, 1);
    const TSummaryChoiceKind kind = SummaryChoiceKind(n);
    // Items of kind ckNone get no combo, so LoadControls and ControlsDefinition skip them.
    if (kind != ckNone) {
      auto* combo = new QComboBox(defPage);
      combo->setObjectName(QStringLiteral("SrchC%1").arg(n, 2, 10, QLatin1Char('0')));
      // The list includes "Prompt", so the combo's index is exactly the number kept in
      // MatchCriteria.
      for (const char* c : SummaryChoiceCaptions(kind, true)) combo->addItem(QString::fromUtf8(c));
      CriteriaCombos[i] = combo;
      if (n == siComment) {
        auto* box = new QVBoxLayout;
        box->addWidget(combo);
        auto* keywords = new QHBoxLayout;
        keywords->addWidget(KeywordsLabel);
        keywords->addWidget(KeywordsEdit);
        box->addLayout(keywords);
        grid->addLayout(box, row, 2);
      } else {
        grid->addWidget(combo, row, 2);
      }
    }
    // The upper limit of 14 gives each item room for its own column; sort priorities stop at 13
    // because the comment cannot be sorted on.
    ColumnEdits[i] = BlankZeroSpin(defPage, 14);
    ColumnEdits[i]->setObjectName(QStringLiteral("ColSpec%1").arg(n, 2, 10, QLatin1Char('0')));
    grid->addWidget(ColumnEdits[i], row, 3, n == siComment ? Qt::AlignTop : Qt::Alignment{});
    if (n != siComment) {
      SortPriorityEdits[i] = BlankZeroSpin(defPage, 13);
      SortPriorityEdits[i]->setObjectName(QStringLiteral("SortSpec%1").arg(n, 2, 10, QLatin1Char('0')));
      grid->addWidget(SortPriorityEdits[i], row, 4);
      auto* dir = new QComboBox(defPage);
      // The index is the stored direction, so this order must stay: 0 for no sort, 1 for
      // ascending, 2 for descending.
      dir->addItems({QStringLiteral("No Sort"), QStringLiteral("ASC"), QStringLiteral("DESC")});
      SortDirectionCombos[i] = dir;
      grid->addWidget(dir, row, 5);
    }
  }
  connect(CriteriaCombos[siComment - 1], &QComboBox::currentIndexChanged, this, [this] { SrchC14Change(); });

  SaveBtn = new QPushButton(QStringLiteral("&Save"), this);
  SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // Save has no fixed button result: the window closes only if the row was really posted,
  // otherwise it stays open with the user's input intact.
  connect(SaveBtn, &QPushButton::clicked, this, [this] {
    if (BitBtn1Click()) SetModalResult(ui::mrOk);
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {SaveBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Notebook);
  layout->addLayout(buttons);
  // Ties the window to the size its layout asks for, so the user can't resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Fills each appended row, and is set before StartNew can call Append. LoadControls then shows
  // these defaults like any stored values.
  DefTable.OnNewRecord = [](data::TDataSet& ds) { SetNewSummaryDefinitionDefaults(ds, Today()); };
  DefTable.OnPostError = [](data::TDataSet&, const std::exception& e, data::TDataAction& action) {
    // Other errors keep the action they came with and are shown by BitBtn1Click.
    if (std::string(e.what()).find("9729") == std::string::npos) return;
    ui::ShowError(QString::fromUtf8(kDuplicateReportName));
    action = data::daAbort;
  };
  DefTable.SetDatabaseName(ProgramState().SystemFolder);
  DefTable.SetTableName("CustomSummaryReportDefs");
  // Not guarded: without the table there is nothing to edit, so a failure to open leaves the
  // constructor as an exception.
  DefTable.Open();
}

// Closing without a save after StartNew leaves an appended row that was never posted, so it is
// cancelled before the table closes. Errors are dropped because none may leave a destructor.
TCustomSummaryReportEditorForm::~TCustomSummaryReportEditorForm() {
  try {
    if (DefTable.State() == data::dsEdit || DefTable.State() == data::dsInsert) DefTable.Cancel();
    DefTable.Close();
  } catch (const std::exception&) {
  }
}

// Append has to come first, since LoadControls reads the current row and would otherwise show a
// different one.
void TCustomSummaryReportEditorForm::StartNew() {
  DefTable.Append();
  Notebook->SetPageIndex(0);
  LoadControls();
  ReportNameEdit->setFocus();
}

// Places DefTable by the caller's list table, then opens on the definition page. The row is not
// put into edit state here; BitBtn1Click does that on save, so looking and cancelling changes
// nothing.
void TCustomSummaryReportEditorForm::StartEdit(query::TIsamTable& listTable) {
  DefTable.SyncToTable(listTable);
  Notebook->SetPageIndex(1);
  LoadControls();
  VolumeLabelEdit->setFocus();
}

void TCustomSummaryReportEditorForm::showEvent(QShowEvent* event) {
  // Loads only if neither StartNew nor StartEdit did. Loading at every show would overwrite what
  // the user had typed.
  if (!loaded_) LoadControls();
  ui::TForm::showEvent(event);
}

// Copies the current row into the controls, replacing whatever they held. The three bookkeeping
// dates are not part of the definition struct, so they are read from the table directly.
void TCustomSummaryReportEditorForm::LoadControls() {
  loaded_ = true;
  TSummaryDefinition def;
  ReadSummaryDefinition(DefTable, def);
  auto date = [this](const char* field) {
    const data::TField& f = DefTable.FieldByName(field);
    return f.IsNull() ? QString() : DateText(f.AsDateTime());
  };
  ReportNameEdit->setText(QString::fromStdString(def.ReportName));
  CreatedLabel->setText(date("DateDefinitionCreated"));
  UpdatedLabel->setText(date("DateDefinitionLastUpdated"));
  UsedLabel->setText(date("DateDefinitionLastUsed"));
  VolumeLabelEdit->setText(QString::fromStdString(def.CatalogedVolumeLabel));
  FirstCatalogedEdit->SetDateValue(def.DateFirstCataloged);
  LastCatalogedEdit->SetDateValue(def.DateLastCataloged);
  for (int i = 0; i < 4; ++i) SizeEdits[i]->setText(QString::fromStdString(def.Sizes[i]));
  for (int i = 0; i < 2; ++i) CountEdits[i]->setText(QString::fromStdString(def.Counts[i]));
  DriveCombo->setCurrentText(QString::fromStdString(def.CatalogedFrom));
  CommentMemo->setPlainText(QString::fromStdString(def.Comment));
  KeywordsEdit->SetValue(def.MatchesRequired);
  for (int i = 0; i < kSummaryItemCount; ++i) {
    if (CriteriaCombos[i] != nullptr) CriteriaCombos[i]->setCurrentIndex(def.MatchCriteria[i]);
    ColumnEdits[i]->SetValue(def.ColumnCriteria[i]);
    // Priority and direction are created together, so one null test covers both.
    if (SortPriorityEdits[i] != nullptr) {
      SortPriorityEdits[i]->SetValue(def.SortColumnSpec[i]);
      SortDirectionCombos[i]->setCurrentIndex(def.SortCriteriaSpec[i]);
    }
  }
  // Called directly because the combo emits no signal when the loaded choice equals the one it
  // already shows, as with "Ignore" on a new row.
  SrchC14Change();
}

// Only "Keywords-Some" needs a number of matches. The hidden spin edit keeps its value, and
// ControlsDefinition still saves it.
void TCustomSummaryReportEditorForm::SrchC14Change() {
  const bool some = CriteriaCombos[siComment - 1]->currentIndex() == kKeywordsSomeChoice;
  KeywordsLabel->setVisible(some);
  KeywordsEdit->setVisible(some);
}

// The reverse of LoadControls; a field added to one has to be added to the other, or saving would
// reset it to its default. Items without a control keep the 0 from the struct.
TSummaryDefinition TCustomSummaryReportEditorForm::ControlsDefinition() const {
  TSummaryDefinition def;
  def.ReportName = ReportNameEdit->text().toStdString();
  def.CatalogedVolumeLabel = VolumeLabelEdit->text().toStdString();
  def.DateFirstCataloged = FirstCatalogedEdit->DateValue();
  def.DateLastCataloged = LastCatalogedEdit->DateValue();
  for (int i = 0; i < 4; ++i) def.Sizes[i] = SizeEdits[i]->text().toStdString();
  for (int i = 0; i < 2; ++i) def.Counts[i] = CountEdits[i]->text().toStdString();
  def.CatalogedFrom = DriveCombo->currentText().toStdString();
  def.Comment = CommentMemo->toPlainText().toStdString();
  def.MatchesRequired = KeywordsEdit->Value();
  for (int i = 0; i < kSummaryItemCount; ++i) {
    if (CriteriaCombos[i] != nullptr) def.MatchCriteria[i] = CriteriaCombos[i]->currentIndex();
    def.ColumnCriteria[i] = ColumnEdits[i]->Value();
    if (SortPriorityEdits[i] != nullptr) {
      def.SortColumnSpec[i] = SortPriorityEdits[i]->Value();
      def.SortCriteriaSpec[i] = SortDirectionCombos[i]->currentIndex();
    }
  }
  return def;
}

// Returns true only when the row has been posted. A failed check returns before the table is
// touched, so the user can correct the entry and press Save again.
bool TCustomSummaryReportEditorForm::BitBtn1Click() {
  const TSummaryDefinition def = ControlsDefinition();
  if (auto problem = CheckSummaryDefinition(def)) {
    ui::ShowError(QString::fromStdString(problem->Message));
    using F = TDefinitionField;
    // The page is switched before the focus is set, as a control on a hidden page could not show
    // it.
    Notebook->SetPageIndex(problem->Field == F::Name ? 0 : 1);
    QWidget* focus = ReportNameEdit;
    switch (problem->Field) {
      case F::Name: break;
      // Item counts from 1 for columns and sort priorities but is already an array index for sizes
      // and counts, hence the missing - 1 further down.
      case F::Column: focus = ColumnEdits[problem->Item - 1]; break;
      case F::SortPriority: focus = SortPriorityEdits[problem->Item - 1]; break;
      case F::DateFirst: focus = FirstCatalogedEdit; break;
      case F::DateLast: focus = LastCatalogedEdit; break;
      case F::Drive: focus = DriveCombo; break;
      case F::Size: focus = SizeEdits[problem->Item]; break;
      case F::Count: focus = CountEdits[problem->Item]; break;
    }
    focus->setFocus();
    return false;
  }
  try {
    // After StartNew the row is already being inserted, and after a failed post it may still be
    // open, so Edit is called only when neither state holds.
    if (DefTable.State() != data::dsEdit && DefTable.State() != data::dsInsert) DefTable.Edit();
    // Written separately because WriteSummaryDefinition leaves out the name and the dates kept
    // about the definition itself.
    DefTable.FieldByName("ReportName").SetAsString(def.ReportName);
    WriteSummaryDefinition(def, DefTable);
    DefTable.FieldByName("DateDefinitionLastUpdated").SetAsDateTime(Today());
    DefTable.Post();
    return true;
  } catch (const platform::EAbort&) {
    // Quiet on purpose: OnPostError has its own message for a duplicate name, and a second one
    // here would only repeat it.
    return false;
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace reports
