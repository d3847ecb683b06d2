/*
 * Lists the stored report definitions in a grid and carries out the button actions on the current
 * row. Every action opens the table first if need be, so a handler can be called before the window
 * is shown. New and Edit run a modal editor with a table object of its own, and the list then
 * catches up with the row it saved. Activate goes from the stored row to a definition, then to a
 * report spec the user may complete in a prompt, and last to a separate report window.
 */
#include "reports/custom_summary_report_form.h"

#include <QDate>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/program_state.h"
#include "reports/custom_summary_definition.h"
#include "reports/custom_summary_report_editor_form.h"
#include "reports/custom_summary_report_prompt_form.h"
#include "reports/summary_report_screen_form.h"
#include "ui/date_edit.h"
#include "ui/db_grid.h"
#include "ui/message_box.h"

namespace reports {

TCustomSummaryReportForm::TCustomSummaryReportForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CustomSummaryReportForm"));
  setWindowTitle(QStringLiteral("Custom Summary Report Definitions"));
  SetHelpContext(50);
  setFixedWidth(640);
  setMinimumHeight(150);
  resize(640, 300);
  // Cleared again in the destructor, so the flag is true for the life of the object, shown or
  // hidden.
  app::ProgramState().CustomSummaryDefsOpen = true;
  DefSource.SetDataSet(&DefTable);

  DefGrid = new ui::TDBGrid(this);
  DefGrid->setObjectName(QStringLiteral("DefGrid"));
  DefGrid->SetDataSource(&DefSource);
  DefGrid->AddColumn("ReportName", QStringLiteral("Report Name"), 375);
  for (auto [field, title] : {std::pair{"DateDefinitionLastUpdated", "Last Updated"},
                              std::pair{"DateDefinitionCreated", "Created On"},
                              std::pair{"DateDefinitionLastUsed", "Last Used"}})
    DefGrid->AddColumn(field, QString::fromUtf8(title), 75).Alignment = Qt::AlignHCenter;
  DefGrid->ApplyColumns();
  DefGrid->SetReadOnly(true);
  DefGrid->SetRowSelect(true);

  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  ActivateBtn = button("&Activate Report", "ActivateBtn");
  NewBtn = button("&New Report", "NewBtn");
  EditBtn = button("&Edit Report", "EditBtn");
  DeleteBtn = button("&Delete Report", "DeleteBtn");
  CloseBtn = button("Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(ActivateBtn, &QPushButton::clicked, this, [this] { ActivateBtnClick(); });
  connect(NewBtn, &QPushButton::clicked, this, [this] { NewBtnClick(); });
  connect(EditBtn, &QPushButton::clicked, this, [this] { EditBtnClick(); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteBtnClick(); });

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {ActivateBtn, NewBtn, EditBtn, DeleteBtn, CloseBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DefGrid, 1);
  layout->addLayout(buttons);
  SetFreeOnClose(true);
}

// The grid is a child widget, destroyed by the base class only after DefSource and DefTable are
// gone, so it must let go of them here. An exception must not leave a destructor, hence the empty
// catch.
TCustomSummaryReportForm::~TCustomSummaryReportForm() {
  DefGrid->SetDataSource(nullptr);
  DefSource.SetDataSet(nullptr);
  try {
    DefTable.Close();
  } catch (const std::exception&) {
  }
  app::ProgramState().CustomSummaryDefsOpen = false;
}

// Does nothing when the table is already open. A failed open is shown and not passed on, so
// callers can't take an active table for granted.
void TCustomSummaryReportForm::OpenDefinitions() {
  if (DefTable.Active()) return;
  try {
    DefTable.SetDatabaseName(app::ProgramState().SystemFolder);
    DefTable.SetTableName("CustomSummaryReportDefs");
    DefTable.Open();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCustomSummaryReportForm::showEvent(QShowEvent* event) {
  OpenDefinitions();
  ui::TForm::showEvent(event);
}

// Also true when the table could not be opened; the user then sees the open error followed by this
// message. Active() is tested first so that IsEmpty() is asked of an open table only.
bool TCustomSummaryReportForm::Empty() {
  OpenDefinitions();
  if (DefTable.Active() && !DefTable.IsEmpty()) return false;
  ui::MessageDlg(QString::fromUtf8(kNoDefinitionSelected), ui::TMsgType::Error, ui::mbOK);
  return true;
}

void TCustomSummaryReportForm::NewBtnClick() {
  OpenDefinitions();
  try {
    TCustomSummaryReportEditorForm editor(this);
    editor.StartNew();
    if (editor.ShowModal() == ui::mrOk) {
      // The row was written through the editor's table, so the list is refreshed before it looks
      // for it. Both steps need the editor alive, since SyncToTable takes the position from its
      // table.
      DefTable.Refresh();
      DefTable.SyncToTable(editor.DefTable);
    }
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCustomSummaryReportForm::EditBtnClick() {
  if (Empty()) return;
  try {
    TCustomSummaryReportEditorForm editor(this);
    editor.StartEdit(DefTable);
    if (editor.ShowModal() == ui::mrOk) {
      DefTable.Refresh();
      DefTable.SyncToTable(editor.DefTable);
    }
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCustomSummaryReportForm::DeleteBtnClick() {
  if (Empty()) return;
  // Anything but Yes keeps the row, including a dialog closed without a choice.
  if (ui::MessageDlg(QString::fromUtf8(kConfirmDeleteDefinition), ui::TMsgType::Confirmation, ui::mbYesNo) !=
      ui::mrYes)
    return;
  try {
    DefTable.Delete();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCustomSummaryReportForm::ActivateBtnClick() {
  if (Empty()) return;
  TSummaryDefinition def;
  try {
    // The date is posted before the prompt opens, so a definition counts as used even when the
    // prompt is cancelled.
    DefTable.Edit();
    DefTable.FieldByName("DateDefinitionLastUsed").SetAsDateTime(ui::TDateEdit::FromDate(QDate::currentDate()));
    DefTable.Post();
    ReadSummaryDefinition(DefTable, def);
  } catch (const std::exception& e) {
    // ReadSummaryDefinition runs after Post and can fail too, when there is no edit left to
    // cancel.
    if (DefTable.State() == data::dsEdit) DefTable.Cancel();
    ui::ShowError(QString::fromUtf8(e.what()));
    return;
  }
  app::TSummaryReportSpec spec = SummarySpecOfDefinition(def);
  if (SummaryDefinitionPrompts(def)) {
    TCustomSummaryReportPromptForm prompt(this);
    prompt.Fill(def, spec);
    if (prompt.ShowModal() != ui::mrOk) return;
    prompt.ReadBack(spec);
  }
  // Without a parent the report window can stay open after this list is closed. The spec must be
  // set before CreateReport, which takes no arguments; on false the window was never shown and is
  // deleted here.
  auto* report = new TSummaryReportScreenForm(nullptr);
  report->ReportSpec = spec;
  if (report->CreateReport())
    report->Show();
  else
    delete report;
}

}  // namespace reports
