/*
 * Keeps a modeless list of stored report definitions and turns the selected row into a running
 * report. The row's numbers become a TFileReportSpec through SpecOfDefinition; items stored with
 * the prompt choice are then asked for, and the answers overwrite those parts of the spec before
 * the report is created. The grid and the button handlers share DefTable and act on its current
 * row, while editing happens in a separate form whose own table is synchronised with it both ways.
 * The table opens on first need, and FormClose closes it and clears the program-wide open flag.
 */
#include "reports/custom_file_report_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "app/program_state.h"
#include "app/short_strings.h"
#include "platform/date_time.h"
#include "reports/custom_file_report_editor_form.h"
#include "reports/custom_file_report_prompt_form.h"
#include "reports/file_report_screen_form.h"
#include "ui/date_edit.h"
#include "ui/db_grid.h"
#include "ui/message_box.h"
#include "ui/notebook.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

constexpr const char* kNoDefinition = "No Report Definition Selected";
constexpr const char* kConfirmDelete = "Confirm: Do You Really Want To Delete This Report Definition?";

// Builds the two-digit suffix of the numbered fields: item 5 gives "05", as in MatchCriteria05,
// and item 11 gives "11".
std::string Number2(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

int IntOf(const data::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

double Today() {
  const QDate today = QDate::currentDate();
  return platform::EncodeDate(today.year(), today.month(), today.day());
}

// A stored or typed count of bytes; blank is 0.
int64_t BytesOf(const std::string& text) {
  // Digits after a decimal point are dropped, so "1024.50" gives 1024. Text that does not start
  // with a number, or is too big for 64 bits, makes stoll throw and ends as 0.
  const std::string whole = text.substr(0, text.find('.'));
  if (whole.empty()) return 0;
  try {
    return std::stoll(whole);
  } catch (const std::exception&) {
    return 0;
  }
}

// Just the first line of a comment is searched for, in upper case: "blue" followed by a second
// line gives "BLUE".
std::string CommentCriterionText(const std::string& comment) { return UpperText(app::CommentFirstLine(comment)); }

// The prompt's rows and the items they ask for.
constexpr int kPromptItems[] = {app::fiFileName, app::fiVolumeLabel, app::fiFolderName, app::fiArchiveID,
                                app::fiFileSize, app::fiDateModified, app::fiCategoryCode, app::fiComment};

void MessageWithoutSound(const char* text) {
  ui::MessageDlg(QString::fromUtf8(text), ui::TMsgType::Error, ui::mbOK);
}

}  // namespace

// Choice 0 and the prompt choice both give 0. Past them the code is one less than the choice,
// since the prompt entry takes a place: 3 gives 2. For comments, choices from 4 up jump to 10 and
// beyond, so 4 gives 10 and 7 gives 13.
uint8_t CriterionOfStoredChoice(int item, int choice) {
  if (choice <= kPromptChoice) return 0;
  if (item == app::fiComment && choice >= 4) return static_cast<uint8_t>(choice + 6);
  return static_cast<uint8_t>(choice - 1);
}

// Without the prompt entry a choice is its own code, and the comment jump comes one place earlier:
// 3 gives 10 here, as 4 does for a stored choice. A combo box with nothing selected reports -1,
// which gives 0.
uint8_t CriterionOfPromptChoice(int item, int choice) {
  if (choice < 0) return 0;
  if (item == app::fiComment && choice >= 3) return static_cast<uint8_t>(choice + 7);
  return static_cast<uint8_t>(choice);
}

// Reads the current row without changing it. Duplicate and unique reports take neither masks nor
// criteria from the row, even if it holds some; both kinds of report take the title and the column
// positions.
app::TFileReportSpec SpecOfDefinition(data::TDataSet& d) {
  app::TFileReportSpec spec;
  spec.ReportTitle = d.FieldByName("ReportName").AsString();
  const bool specialty = d.FieldByName("OnlyDuplicate").AsBoolean() || d.FieldByName("OnlyUnique").AsBoolean();
  if (specialty) {
    spec.OnlyDuplicate = d.FieldByName("OnlyDuplicate").AsBoolean();
    spec.OnlyUnique = d.FieldByName("OnlyUnique").AsBoolean();
    spec.UseVersions = d.FieldByName("UseVersions").AsBoolean();
    spec.UseFileSize = d.FieldByName("UseFileSize").AsBoolean();
    // Listed in the order the scan compares, as the menu's reports are.
    uint8_t priority = 1;
    for (int item : {app::fiFileName, app::fiVolumeLabel, app::fiFolderName, app::fiArchiveID}) {
      spec.Item(item).SortPriority = priority++;
      spec.Item(item).SortDirection = app::kSortAscending;
    }
  } else {
    spec.FileNameMask = d.FieldByName("FileName").AsString();
    spec.VolumeLabelMask = d.FieldByName("VolumeLabel").AsString();
    spec.FolderNameMask = d.FieldByName("FolderName").AsString();
    spec.ArchiveIDMask = d.FieldByName("ArchiveID").AsString();
    spec.FileSizeValue = BytesOf(d.FieldByName("FileSize").AsString());
    const data::TField& date = d.FieldByName("DateModified");
    if (!date.IsNull()) spec.DateModifiedValue = date.AsDateTime();
    spec.CategoryCodeValue = d.FieldByName("CategoryCode").AsString().substr(0, 6);
    spec.CommentText = CommentCriterionText(d.FieldByName("Comment").AsString());
    for (int item : {1, 2, 3, 4, 5, 6, 9, 11})
      spec.Item(item).CriterionCode = CriterionOfStoredChoice(item, IntOf(d.FieldByName("MatchCriteria" + Number2(item))));
    spec.MatchesRequired = IntOf(d.FieldByName("MatchesRequired"));
    // Sorting covers item 12 where the criteria above cover item 11, so the two lists must stay
    // separate.
    for (int item : {1, 2, 3, 4, 5, 6, 9, 12}) {
      spec.Item(item).SortPriority = static_cast<uint8_t>(IntOf(d.FieldByName("SortColumnSpec" + Number2(item))));
      spec.Item(item).SortDirection = static_cast<uint8_t>(IntOf(d.FieldByName("SortCriteriaSpec" + Number2(item))));
    }
  }
  for (int item = 1; item <= 11; ++item)
    spec.Item(item).ColumnPosition = static_cast<uint8_t>(IntOf(d.FieldByName("ColumnCriteria" + Number2(item))));
  return spec;
}

// Sets the open flag at once, before the window is shown; FormClose takes it back. The table is
// just named here and is opened by FormShow.
TCustomFileReportForm::TCustomFileReportForm(QWidget* parent) : ui::TForm(parent) {
  app::ProgramState().CustomFileDefsOpen = true;
  setWindowTitle(QStringLiteral("Custom File Report Definitions"));
  SetHelpContext(51);
  SetFreeOnClose(true);
  setFixedWidth(640);
  setMinimumHeight(150);
  setMaximumHeight(QWIDGETSIZE_MAX);
  resize(640, 300);

  DefGrid = new ui::TDBGrid(this);
  DefGrid->setObjectName(QStringLiteral("DefGrid"));
  DefGrid->SetDataSource(&DefSource);
  DefSource.SetDataSet(&DefTable);
  DefGrid->AddColumn("ReportName", QStringLiteral("Report Name"), 375);
  for (auto [field, title] : {std::pair{"DateDefinitionLastUpdated", "Last Updated"},
                              std::pair{"DateDefinitionCreated", "Created On"},
                              std::pair{"DateDefinitionLastUsed", "Last Used"}}) {
    ui::TDBGridColumn& column = DefGrid->AddColumn(field, QString::fromLatin1(title), 75);
    column.TitleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
  }
  DefGrid->ApplyColumns();
  DefGrid->SetReadOnly(true);
  DefGrid->SetRowSelect(true);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  ActivateBtn = button("&Activate Report");
  NewBtn = button("&New Report");
  EditBtn = button("&Edit Report");
  DeleteBtn = button("&Delete Report");
  CloseBtn = button("Close");
  HelpBtn = button("Help");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DefGrid, 1);
  layout->addLayout(buttons);
  connect(ActivateBtn, &QPushButton::clicked, this, [this] { ActivateBtnClick(); });
  connect(NewBtn, &QPushButton::clicked, this, [this] { NewBtnClick(); });
  connect(EditBtn, &QPushButton::clicked, this, [this] { EditBtnClick(); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteBtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  SetHelpButton(HelpBtn);

  DefTable.SetDatabaseName(app::ProgramState().SystemFolder);
  DefTable.SetTableName("CustomFileReportDefs");
  ShowReport = [](TFileReportScreenForm* report) { report->Show(); };
}

// The grid is a child widget, deleted by the QWidget base after the DefSource and DefTable members
// are gone, so both links are cut here first.
TCustomFileReportForm::~TCustomFileReportForm() {
  FormClose();
  DefGrid->SetDataSource(nullptr);
  DefSource.SetDataSet(nullptr);
}

// Runs from an accepted close and again from the destructor. closed_ makes the second run do
// nothing; otherwise it could clear the flag after another form had set it. An exception from
// closing the table is swallowed so that the flag is still cleared.
void TCustomFileReportForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  try {
    DefTable.Close();
  } catch (const std::exception&) {
  }
  app::ProgramState().CustomFileDefsOpen = false;
}

void TCustomFileReportForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  FormShow();
}

void TCustomFileReportForm::closeEvent(QCloseEvent* event) {
  ui::TForm::closeEvent(event);
  if (event->isAccepted()) FormClose();
}

// The button handlers call this too, so it does nothing once the table is open. After a failed
// open the next call tries again.
void TCustomFileReportForm::FormShow() {
  if (DefTable.Active()) return;
  try {
    DefTable.Open();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

// Guards edit, delete and activate. If the table cannot be opened, the open error appears first
// and then this refusal.
bool TCustomFileReportForm::HasDefinition() {
  FormShow();
  if (DefTable.Active() && !DefTable.IsEmpty()) return true;
  MessageWithoutSound(kNoDefinition);
  return false;
}

// For an existing row the editor's table is first placed on the list's row. After OK the list is
// refreshed and then placed on the saved row, which has to happen while the editor and its table
// still exist. Any other result leaves the list untouched.
void TCustomFileReportForm::RunEditor(bool isNew) {
  TCustomFileReportEditorForm editor(this);
  if (isNew) {
    editor.NewDefinition();
    editor.Notebook->SetPageIndex(TCustomFileReportEditorForm::kNamePage);
  } else {
    editor.DefTable.SyncToTable(DefTable);
    editor.Notebook->SetPageIndex(TCustomFileReportEditorForm::kDefinitionPage);
  }
  editor.FormShow();
  (isNew ? static_cast<QWidget*>(editor.ReportName) : static_cast<QWidget*>(editor.SearchSpecs[app::fiFileName]))
      ->setFocus();
  if (editor.ShowModal() != ui::mrOk) return;
  try {
    DefTable.Refresh();
    DefTable.SyncToTable(editor.DefTable);
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCustomFileReportForm::NewBtnClick() {
  FormShow();
  RunEditor(true);
}

void TCustomFileReportForm::EditBtnClick() {
  if (!HasDefinition()) return;
  RunEditor(false);
}

void TCustomFileReportForm::DeleteBtnClick() {
  if (!HasDefinition()) return;
  if (!ui::AskYesNo(QString::fromUtf8(kConfirmDelete), ui::TMsgType::Confirmation)) return;
  try {
    DefTable.Delete();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

// Stamps the row, builds the spec, asks for the prompted items and hands over the report. The
// stamp is posted first, so a cancelled prompt still counts as a use.
void TCustomFileReportForm::ActivateBtnClick() {
  if (!HasDefinition()) return;
  try {
    DefTable.Edit();
    DefTable.FieldByName("DateDefinitionLastUsed").SetAsDateTime(Today());
    DefTable.Post();
  } catch (const std::exception& e) {
    if (DefTable.State() == data::dsEdit) DefTable.Cancel();
    ui::ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // Owned here until release, so a cancelled prompt or a failed CreateReport destroys it.
  auto report = std::make_unique<TFileReportScreenForm>();
  report->ReportSpec = SpecOfDefinition(DefTable);
  app::TFileReportSpec& spec = report->ReportSpec;
  const bool specialty = spec.OnlyDuplicate || spec.OnlyUnique;
  std::array<bool, TCustomFileReportPromptForm::prRowCount> asked{};
  bool anyAsked = false;
  for (size_t r = 0; r < asked.size(); ++r) {
    const int item = kPromptItems[r];
    // kPromptItems and the prompt's row constants must stay in the same order, since asked is
    // filled by the one and read by the other. A specialty report does not prompt, whatever its
    // stored criteria.
    asked[r] = !specialty && IntOf(DefTable.FieldByName("MatchCriteria" + Number2(item))) == kPromptChoice;
    anyAsked = anyAsked || asked[r];
  }
  if (anyAsked) {
    TCustomFileReportPromptForm prompt(this);
    std::string* masks[] = {&spec.FileNameMask, &spec.VolumeLabelMask, &spec.FolderNameMask, &spec.ArchiveIDMask};
    using P = TCustomFileReportPromptForm;
    for (int r = P::prFileName; r <= P::prArchiveID; ++r)
      prompt.Values[static_cast<size_t>(r)]->setText(QString::fromStdString(*masks[r]));
    prompt.Values[P::prFileSize]->setText(QString::number(spec.FileSizeValue));
    if (spec.DateModifiedValue != 0) prompt.DateValue->SetDateValue(spec.DateModifiedValue);
    prompt.SetDateBlank(spec.DateModifiedValue == 0);
    prompt.Values[P::prCategoryCode]->setText(QString::fromStdString(spec.CategoryCodeValue));
    prompt.CommentValue->setPlainText(
        QString::fromStdString(DefTable.FieldByName("Comment").AsString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    prompt.MatchesRequired->SetValue(std::max(1, spec.MatchesRequired));
    // Index 1 is the first choice after the empty one, so a row accepted unchanged gives code 1
    // rather than 0.
    for (size_t r = 0; r < asked.size(); ++r)
      if (asked[r]) prompt.Criteria[r]->setCurrentIndex(1);
    prompt.ShowRows(asked);
    prompt.FormShow();
    if (prompt.ShowModal() != ui::mrOk) return;
    // Rows that were not asked were filled in as well, but they are not copied back and keep the
    // stored values.
    for (int r = P::prFileName; r <= P::prArchiveID; ++r)
      if (asked[static_cast<size_t>(r)]) *masks[r] = prompt.Values[static_cast<size_t>(r)]->text().toStdString();
    if (asked[P::prFileSize]) spec.FileSizeValue = BytesOf(prompt.Values[P::prFileSize]->text().trimmed().toStdString());
    if (asked[P::prDate]) spec.DateModifiedValue = prompt.DateBlank() ? 0 : prompt.DateValue->DateValue();
    if (asked[P::prCategoryCode])
      spec.CategoryCodeValue = prompt.Values[P::prCategoryCode]->text().toStdString().substr(0, 6);
    if (asked[P::prComment]) {
      spec.CommentText = CommentCriterionText(prompt.CommentValue->toPlainText().toStdString());
      spec.MatchesRequired = prompt.MatchesRequired->Value();
    }
    for (size_t r = 0; r < asked.size(); ++r)
      if (asked[r])
        spec.Item(kPromptItems[r]).CriterionCode = CriterionOfPromptChoice(kPromptItems[r], prompt.Criteria[r]->currentIndex());
  }
  if (!report->CreateReport()) return;
  ShowReport(report.release());
}

}  // namespace reports
