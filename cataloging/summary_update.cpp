/*
 * Writes the volume's figures into its summary row and can then open the comment editor on that
 * row. UpdateSummaryTable opens the table if needed and hands the run's state to WriteSummaryRow,
 * which seeks the label, edits or inserts, and posts. The editor finds the volume by the label in
 * the same state, so the row has to be written before it is opened.
 */
#include "cataloging/summary_update.h"

#include <QDate>
#include <QLabel>
#include <QString>

#include <exception>
#include <memory>
#include <string>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/tool_windows.h"
#include "app/window_factory.h"
#include "cataloging/catalog_progress_form.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "ui/application.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kUpdatingSummary = "Updating Summary File";
constexpr const char* kNoLabel = "<None>";
constexpr const char* kErrorDiskEditor =
    "An Error Occurred While Trying To Set Up To Edit The Disk Comment - Continuing";

// Strips spaces only; tabs and line breaks stay. In a text of two blanks, A, a blank, B and a
// blank, first is 2 and the last hit is 4, so 4 - 2 + 1 = 3 characters remain.
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Needs the table in edit or insert state. It sets the figures that change with each run and
// leaves the label and DateFirstCataloged to WriteSummaryRow.
void SetFigures(query::TIsamTable& summary, const TCatalogRunState& state, double today) {
  // The trimmed text serves for the test alone: a label of blanks becomes <None>, any other is
  // stored as it is.
  const std::string actual = TrimBlanks(state.DisplayVolumeLabel).empty() ? kNoLabel : state.DisplayVolumeLabel;
  summary.FieldByName("ActualVolumeLabel").SetAsString(actual);
  // The serial's 32 bits as the field keeps them.
  summary.FieldByName("SerialNumber").SetAsInteger(static_cast<int32_t>(state.VolumeSerial));
  summary.FieldByName("DateLastCataloged").SetAsDateTime(today);
  summary.FieldByName("DiskSize").SetAsLargeInt(state.DiskSizeBytes);
  summary.FieldByName("DiskClusterSize").SetAsLargeInt(static_cast<int32_t>(state.DiskClusterBytes));
  summary.FieldByName("DiskUsed").SetAsLargeInt(state.ScannedFileBytes);
  summary.FieldByName("DiskFree").SetAsLargeInt(state.DiskFreeBytes);
  summary.FieldByName("FilesOnDisk").SetAsInteger(static_cast<int32_t>(state.ScannedFiles));
  summary.FieldByName("FilesInArchives").SetAsInteger(static_cast<int32_t>(state.ScannedArchiveEntries));
  summary.FieldByName("CatalogedFrom").SetAsString(std::string(1, state.ScanDrive));
}

}  // namespace

double TodayDate() {
  const QDate today = QDate::currentDate();
  // Built from the day alone, so the value carries no time and two runs on one day store the same
  // date.
  return platform::EncodeDate(today.year(), today.month(), today.day());
}

void WriteSummaryRow(query::TIsamTable& summary, TCatalogRunState& state, double today) {
  summary.BeginKeyEntry();
  summary.FieldByName("CatalogVolumeLabel").SetAsString(TrimBlanks(state.CatalogLabel));
  // An existing row keeps its DateFirstCataloged, which the insert branch alone sets. Both
  // branches set VolumeRecataloged, so no value from an earlier call survives.
  if (summary.SeekKey()) {
    state.VolumeRecataloged = true;
    summary.Edit();
  } else {
    state.VolumeRecataloged = false;
    summary.Insert();
    summary.FieldByName("CatalogVolumeLabel").SetAsString(state.CatalogLabel);
    summary.FieldByName("DateFirstCataloged").SetAsDateTime(today);
  }
  try {
    SetFigures(summary, state, today);
    summary.Post();
  } catch (...) {
    // Cancel drops a half-filled row, which would otherwise keep the table in edit or insert
    // state. The state is tested because the failure may come when no edit is pending any more.
    if (summary.State() == data::dsEdit || summary.State() == data::dsInsert) summary.Cancel();
    throw;
  }
}

void UpdateSummaryTable(TCatalogProgressForm& form) {
  form.MainOperationLabel->setText(QString::fromUtf8(kUpdatingSummary));
  // Lets the label be painted before the table work holds up the event loop.
  ui::ProcessMessages();
  if (!form.SummaryTable.Active()) form.SummaryTable.Open();
  WriteSummaryRow(form.SummaryTable, form.Run.State, TodayDate());
  form.MainOperationLabel->clear();
  ui::ProcessMessages();
}

void OpenDiskCommentEditorAfterUpdate(TCatalogProgressForm& form) {
  const TCatalogRunState& state = form.Run.State;
  if (state.SilentRun || !state.AutoEditDiskComments) return;
  std::unique_ptr<ui::TForm> editor(app::ToolWindows().Create(QStringLiteral("TEditDiskCommentForm"), &form));
  // The cast gives null both when no form was created and when the form lacks the editor's calls;
  // either way the step is left out without a message.
  auto* contract = dynamic_cast<app::TEditDiskCommentWindow*>(editor.get());
  if (contract == nullptr) return;
  const app::TProgramState& program = app::ProgramState();
  try {
    contract->OpenSummaryTable(program.CatalogFolder, app::SummaryTableName(program.CurrentCatalogName));
    contract->LocateVolume(TrimBlanks(state.CatalogLabel));
  } catch (const std::exception&) {
    // The editor goes before the message appears. contract points into the same object, so it must
    // not be used after this. The run itself counts as done, so the failure is told and not passed
    // on.
    editor.reset();
    ui::ShowError(QString::fromUtf8(kErrorDiskEditor));
    return;
  }
  editor->ShowModal();
}

}  // namespace cataloging
