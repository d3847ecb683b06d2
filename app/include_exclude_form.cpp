/*
 * Lets the user change the include and exclude file specs of the running program, and stores them
 * or takes the changes back. The two editors work directly on the arrays in ProgramState, so an
 * edit counts at once and Save only has to write the arrays to the options record. Leaving without
 * Save reads that record over the arrays again. The flag saved_ carries this choice from
 * SaveBtnClick to DoClose.
 */
#include "app/include_exclude_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

#include "app/program_options.h"
#include "app/program_state.h"
#include "app/spec_list_editor.h"
#include "ui/message_box.h"

namespace app {
namespace {

constexpr const char* kErrorSaving = "Error Saving Include/Exclude Specs";
constexpr const char* kErrorRestoring = "Error Restoring Original Include/Exclude Specs";


}  // namespace

TIncludeExcludeForm::TIncludeExcludeForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("IncludeExcludeForm"));
  setWindowTitle(QStringLiteral("File Include/Exclude Specs"));
  SetHelpContext(9);
  resize(592, 365);
  TProgramState& state = ProgramState();
  IncludeEditor = new TSpecListEditor(state.IncludeSpecs.data(), kFileSpecCount, kFileSpecMaxLength, false, this);
  IncludeEditor->setObjectName(QStringLiteral("IncludeEditor"));
  ExcludeEditor = new TSpecListEditor(state.ExcludeSpecs.data(), kFileSpecCount, kFileSpecMaxLength, false, this);
  ExcludeEditor->setObjectName(QStringLiteral("ExcludeEditor"));
  SaveBtn = new QPushButton(QStringLiteral("&Save"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(SaveBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // SaveBtn has no fixed modal result as CancelBtn has: SaveBtnClick sets mrOk itself once the
  // write has been tried.
  connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
  auto* columns = new QGridLayout;
  columns->addWidget(new QLabel(QStringLiteral("File Include Specs"), this), 0, 0);
  columns->addWidget(new QLabel(QStringLiteral("File Exclude Specs"), this), 0, 1);
  columns->addWidget(IncludeEditor, 1, 0);
  columns->addWidget(ExcludeEditor, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addLayout(buttons);
}

TIncludeExcludeForm::~TIncludeExcludeForm() {
  // An exception that leaves a destructor ends the program, so a failing Close is swallowed here.
  try {
    OptionsTable.Close();
  } catch (const std::exception&) {
  }
}

void TIncludeExcludeForm::SaveBtnClick() {
  // Whatever the outcome, the edited specs stay in force.
  saved_ = true;
  const TProgramState& state = ProgramState();
  try {
    OpenOptionsRecord(OptionsTable, state.SystemFolder);
    OptionsTable.Edit();
    // Field names count from 1 and the arrays from 0: the first field gets IncludeSpecs[0].
    for (int n = 1; n <= static_cast<int>(kFileSpecCount); ++n) {
      OptionsTable.FieldByName(IncludeSpecFieldName(n)).SetAsString(CleanSpec(state.IncludeSpecs[n - 1], kFileSpecMaxLength));
      OptionsTable.FieldByName(ExcludeSpecFieldName(n)).SetAsString(CleanSpec(state.ExcludeSpecs[n - 1], kFileSpecMaxLength));
    }
    OptionsTable.Post();
    OptionsTable.Close();
  } catch (const std::exception&) {
    // The failure may have come before Edit or after Post, so Cancel is called only while the
    // record is still being edited. The inner handler keeps a second failure from replacing the
    // message below.
    try {
      if (OptionsTable.State() == data::dsEdit) OptionsTable.Cancel();
      OptionsTable.Close();
    } catch (const std::exception&) {
    }
    ui::MessageDlg(QString::fromUtf8(kErrorSaving), ui::TMsgType::Error, ui::mbOK);
  }
  // The caller gets mrOk after a failed write too, so mrOk does not prove that the specs are
  // stored.
  SetModalResult(ui::mrOk);
}

// Undoes the edits by reading the stored record over the shared arrays, with the same CleanSpec
// step and length as on saving.
void TIncludeExcludeForm::RestoreSpecs() {
  TProgramState& state = ProgramState();
  try {
    OpenOptionsRecord(OptionsTable, state.SystemFolder);
    for (int n = 1; n <= static_cast<int>(kFileSpecCount); ++n) {
      state.IncludeSpecs[n - 1] =
          CleanSpec(OptionsTable.FieldByName(IncludeSpecFieldName(n)).AsString(), kFileSpecMaxLength);
      state.ExcludeSpecs[n - 1] =
          CleanSpec(OptionsTable.FieldByName(ExcludeSpecFieldName(n)).AsString(), kFileSpecMaxLength);
    }
    OptionsTable.Close();
  } catch (const std::exception&) {
    try {
      OptionsTable.Close();
    } catch (const std::exception&) {
    }
    ui::MessageDlg(QString::fromUtf8(kErrorRestoring), ui::TMsgType::Error, ui::mbOK);
  }
}

void TIncludeExcludeForm::DoClose() {
  if (!saved_) RestoreSpecs();
  // Cleared so that another showing of the same form starts as not saved.
  saved_ = false;
}

}  // namespace app
