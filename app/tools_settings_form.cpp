/*
 * Lets the user edit two sets of squelched volumes and drives, one per notebook page. Volume
 * entries change in ProgramState while they are typed, whereas the check boxes are loaded in
 * showEvent and copied back only by SaveBtnClick. That is why Saved matters: DoClose reads the
 * lists back from the options table when it is still false. OptionsTable is opened for one save or
 * one restore and closed again afterwards.
 */
#include "app/tools_settings_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

#include "app/get_string_form.h"
#include "app/program_options.h"
#include "app/program_state.h"
#include "app/spec_list_editor.h"
#include "ui/message_box.h"
#include "ui/notebook.h"

namespace app {
namespace {

constexpr const char* kErrorSaving = "Error Saving Squelch Settings";
constexpr const char* kErrorRestoring = "Error Restoring Original Squelch Settings";

// Upper case, blanks trimmed, at most 11 bytes.
std::string FitSquelchSpec(const QString& text) {
  // Trimming happens before the cut, so leading blanks use up none of the 11 bytes, and again
  // after it, because the cut may fall just behind an inner blank.
  const std::string spec =
      TGetStringForm::Fit(text.trimmed(), static_cast<int>(kSquelchSpecMaxLength), true).toStdString();
  size_t begin = 0, end = spec.size();
  while (begin < end && spec[begin] == ' ') ++begin;
  while (end > begin && spec[end - 1] == ' ') --end;
  return spec.substr(begin, end - begin);
}

// Builds one page and hands the editor and the boxes back through the reference parameters, which
// are the form's own members. The editor keeps a pointer to the data of specs, so that array must
// outlive the page.
QWidget* SquelchPage(QWidget* parent, TSpecListEditor*& editor, const char* editorName, TSquelchSpecs& specs,
                     const char* drivesCaption, std::array<QCheckBox*, 26>& boxes, const char* boxPrefix) {
  auto* page = new QWidget(parent);
  auto* volumes = new QGroupBox(QStringLiteral("Squelch These Volumes"), page);
  editor = new TSpecListEditor(specs.data(), kSquelchSpecCount, kSquelchSpecMaxLength, true, volumes);
  editor->setObjectName(QString::fromUtf8(editorName));
  (new QVBoxLayout(volumes))->addWidget(editor);
  auto* drives = new QGroupBox(QString::fromUtf8(drivesCaption), page);
  auto* grid = new QGridLayout(drives);
  // The boxes fill two columns of 13: A to M on the left, and N, with i = 13, at row 0 of column
  // 1. Object names end in the letter, as in DrvA.
  for (int i = 0; i < 26; ++i) {
    const QChar letter(static_cast<char16_t>('A' + i));
    boxes[static_cast<size_t>(i)] = new QCheckBox(QStringLiteral("Drive %1:").arg(letter), drives);
    boxes[static_cast<size_t>(i)]->setObjectName(QString::fromUtf8(boxPrefix) + letter);
    grid->addWidget(boxes[static_cast<size_t>(i)], i % 13, i / 13);
  }
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(volumes);
  layout->addWidget(drives);
  return page;
}

}  // namespace

TToolsSettingsForm::TToolsSettingsForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ToolsSettingsForm"));
  setWindowTitle(QStringLiteral("Bonus Utility Settings"));
  SetHelpContext(10);
  TProgramState& state = ProgramState();
  Notebook = new ui::TNotebook(this);
  // The lists are passed by reference to the program state itself, not as copies, so an edit takes
  // effect before any save.
  Notebook->addTab(SquelchPage(Notebook, Volsq, "Volsq", state.OffloadSquelchSpecs,
                               "Do Not Recommend Disks Cataloged From Checked Drives", Drv, "Drv"),
                   QStringLiteral("\"Offload Files\" Squelch Settings"));
  Notebook->addTab(SquelchPage(Notebook, DCVolSQ, "DCVolSQ", state.CleanupSquelchSpecs,
                               "Do Not Include Files On Disks Cataloged From Checked Drives", DCDrv, "DCDrv"),
                   QStringLiteral("\"Cleanup\" Squelch Settings"));
  SaveBtn = new QPushButton(QStringLiteral("&Save"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(SaveBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Notebook, 1);
  layout->addLayout(buttons);
}

// An exception leaving a destructor would end the program, so a failing Close is swallowed.
TToolsSettingsForm::~TToolsSettingsForm() {
  try {
    OptionsTable.Close();
  } catch (const std::exception&) {
  }
}

void TToolsSettingsForm::showEvent(QShowEvent* event) {
  // Each showing starts out as unsaved, so a save made in an earlier one cannot suppress the
  // restore.
  Saved = false;
  const TProgramState& state = ProgramState();
  for (size_t i = 0; i < kDriveCount; ++i) {
    Drv[i]->setChecked(state.OffloadSquelchDrives[i]);
    DCDrv[i]->setChecked(state.CleanupSquelchDrives[i]);
  }
  ui::TForm::showEvent(event);
}

void TToolsSettingsForm::SaveBtnClick() {
  TProgramState& state = ProgramState();
  // All fields are set within one Edit and Post, so the record is written as a whole.
  try {
    OpenOptionsRecord(OptionsTable, state.SystemFolder);
    OptionsTable.Edit();
    for (size_t i = 0; i < kDriveCount; ++i) {
      state.OffloadSquelchDrives[i] = Drv[i]->isChecked();
      state.CleanupSquelchDrives[i] = DCDrv[i]->isChecked();
    }
    // Tells DoClose to leave the lists in memory as they were edited.
    Saved = true;
    auto set = [this](const std::string& field, const std::string& text) {
      OptionsTable.FieldByName(field).SetAsString(text);
    };
    // Field names count from 1 and the arrays from 0, hence n - 1. The specs are fitted here as
    // well, since the editor fits only the entries that were changed in it.
    for (int n = 1; n <= static_cast<int>(kSquelchSpecCount); ++n) {
      set(SquelchSpecFieldName(n), FitSquelchSpec(QString::fromStdString(state.OffloadSquelchSpecs[n - 1])));
      set(DCSquelchSpecFieldName(n), FitSquelchSpec(QString::fromStdString(state.CleanupSquelchSpecs[n - 1])));
    }
    for (int n = 1; n <= static_cast<int>(kDriveCount); ++n) {
      set(SquelchDriveFieldName(n), state.OffloadSquelchDrives[n - 1] ? "True" : "False");
      set(DCSquelchDriveFieldName(n), state.CleanupSquelchDrives[n - 1] ? "True" : "False");
    }
    OptionsTable.Post();
    OptionsTable.Close();
  } catch (const std::exception&) {
    // An edit is cancelled only if one was begun, as the failure may have come while opening. A
    // second failure is swallowed so that the message is still shown.
    try {
      if (OptionsTable.State() == data::dsEdit) OptionsTable.Cancel();
      OptionsTable.Close();
    } catch (const std::exception&) {
    }
    ui::ShowError(QString::fromUtf8(kErrorSaving));
  }
  SetModalResult(ui::mrOk);
}

// Undoes the edits made in place by loading both volume lists and both drive lists from the table.
// The values go into ProgramState only; the boxes are set from there at the next showEvent.
void TToolsSettingsForm::RestoreSquelchLists() {
  TProgramState& state = ProgramState();
  try {
    OpenOptionsRecord(OptionsTable, state.SystemFolder);
    auto text = [this](const std::string& field) { return OptionsTable.FieldByName(field).AsString(); };
    for (int n = 1; n <= static_cast<int>(kSquelchSpecCount); ++n) {
      state.OffloadSquelchSpecs[n - 1] = FitSquelchSpec(QString::fromStdString(text(SquelchSpecFieldName(n))));
      state.CleanupSquelchSpecs[n - 1] = FitSquelchSpec(QString::fromStdString(text(DCSquelchSpecFieldName(n))));
    }
    for (int n = 1; n <= static_cast<int>(kDriveCount); ++n) {
      // Only the exact text "True", as SaveBtnClick writes it, counts as set; an empty field or
      // another spelling reads as false.
      state.OffloadSquelchDrives[n - 1] = text(SquelchDriveFieldName(n)) == "True";
      state.CleanupSquelchDrives[n - 1] = text(DCSquelchDriveFieldName(n)) == "True";
    }
    OptionsTable.Close();
  } catch (const std::exception&) {
    try {
      OptionsTable.Close();
    } catch (const std::exception&) {
    }
    ui::ShowError(QString::fromUtf8(kErrorRestoring));
  }
}

void TToolsSettingsForm::DoClose() {
  // Covers every unsaved way out, Cancel as well as the title bar, because it looks at Saved and
  // not at the modal result.
  if (!Saved) RestoreSquelchLists();
}

}  // namespace app
