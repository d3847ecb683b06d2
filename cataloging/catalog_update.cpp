/*
 * Carries a finished scan's New table into the catalog: the user may pick entries, the catalog's
 * name fields are checked against the names found, and the volume is written. The two steps before
 * the write return at once when the run is already aborted, and report a cancel through both the
 * run's aborted flag and their result. The write puts the summary, catalog and log tables under
 * one transaction; the configuration table and the comment editors follow only after the commit.
 */
#include "cataloging/catalog_update.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <exception>
#include <memory>
#include <string>

#include "app/program_state.h"
#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "cataloging/catalog_merge.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/longest_names.h"
#include "cataloging/resize_warning_form.h"
#include "cataloging/run_omissions.h"
#include "cataloging/selective_catalog_form.h"
#include "cataloging/summary_update.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "platform/locale.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kUpdateCompleted = "Catalog Update Completed";
constexpr const char* kErrorSelective = "Error Opening Temporary Database For Selective Cataloging Purposes";

// A post that failed can leave the table in edit or insert state; in other states there is nothing
// to cancel.
void CancelPending(query::TIsamTable& table) {
  if (table.State() == data::dsEdit || table.State() == data::dsInsert) table.Cancel();
}

// Edits whichever CatalogConfigs record is current, so the table must already stand on the run's
// catalog.
void WriteLastVolumeLabel(TCatalogProgressForm& form, const std::string& label) {
  query::TIsamTable& configs = form.CatalogConfigs;
  configs.Edit();
  configs.FieldByName("LastVolumeLabel").SetAsString(label);
  configs.Post();
}

// The caller passes the clock reading, so both rows of one run carry the same date and time.
void InsertLogRow(query::TIsamTable& log, const QDateTime& now, const std::string& operation) {
  log.Insert();
  log.FieldByName("OpDate").SetAsDateTime(
      platform::EncodeDate(now.date().year(), now.date().month(), now.date().day()));
  log.FieldByName("OpTime").SetAsDateTime(
      platform::EncodeTime(now.time().hour(), now.time().minute(), now.time().second(), 0));
  log.FieldByName("Operation").SetAsString(operation);
  log.Post();
}

void AppendLogLine(TCatalogProgressForm& form, const std::string& label, const std::string& drive) {
  const TCatalogRunState& state = form.Run.State;
  const QDateTime now = QDateTime::currentDateTime();
  query::TIsamTable& log = form.LogTable;
  log.Open();
  // A second run of volume BACKUP from drive X gives: RECATALOGED: Volume ID = "BACKUP" From Drive
  // X:
  InsertLogRow(log, now,
               std::string(state.VolumeRecataloged ? "RECATALOGED" : "CATALOGED") + ": Volume ID = \"" + label +
                   "\" From Drive " + drive + ":");
  // What the run left out, counted: the line above has no room for it.
  if (const std::string omitted = OmissionsLogLine(state.Omissions); !omitted.empty())
    InsertLogRow(log, now, omitted);
  log.Close();
}

}  // namespace

bool ShowSelectiveCatalogWindow(QWidget* parent, const TCatalogRunState& state, query::TIsamTable& newData) {
  std::unique_ptr<TSelectiveCatalogForm> window;
  try {
    // The window edits New through its own table object.
    window = std::make_unique<TSelectiveCatalogForm>(parent);
    window->NewDataTable.SetDatabaseName(ScanTableDatabase(state.TempTableInMemory));
    window->CatalogLabel = platform::CutUtf8(state.CatalogLabel, app::kVolumeLabelMaxLength);
    window->NewDataTable.Open();
    window->WidenNameColumns(state.WidestFileNamePixels, state.WidestFolderNamePixels, state.WidestArchiveIDPixels);
    const bool ok = window->ShowModal() == ui::mrOk;
    // Flushed and closed before newData is refreshed below, so that the scan's own table object
    // finds the window's edits.
    window->NewDataTable.FlushBuffers();
    window->NewDataTable.Close();
    window.reset();
    newData.Refresh();
    return ok;
  } catch (const std::exception&) {
    window.reset();
    ui::ShowError(QString::fromUtf8(kErrorSelective));
    return false;
  }
}

bool RunSelectiveCataloging(TCatalogProgressForm& form, TIsamScanTable& scan) {
  TCatalogRun& run = form.Run;
  const TCatalogRunState& state = run.State;
  if (run.OperationAborted()) return false;
  if (state.PendingEntries > 0 && state.SelectiveCataloging) {
    // A cancel and a window that failed to open both come back as false, and both abort the run.
    if (!ShowSelectiveCatalogWindow(&form, state, scan.NewDataTable)) run.SetOperationAborted();
  }
  if (run.OperationAborted()) return false;
  if (state.SelectiveCataloging) {
    // The user's choice may have changed which names matter, and CheckCatalogFieldSizes reads the
    // longest lengths next. This is done in selective mode even when nothing was pending and no
    // window was shown.
    RedetermineLongestNames(form, scan.NewDataTable);
    run.RefreshProgressCounters();
  }
  return !run.OperationAborted();
}

bool CheckCatalogFieldSizes(TCatalogProgressForm& form) {
  TCatalogRun& run = form.Run;
  if (run.OperationAborted()) return false;
  const TCatalogRunState& state = run.State;
  query::TIsamTable& configs = form.CatalogConfigs;
  const app::TNameFieldLengths configured{configs.FieldByName("FileNameFieldLength").AsInteger(),
                                          configs.FieldByName("FolderNameFieldLength").AsInteger(),
                                          configs.FieldByName("ArchiveIDFieldLength").AsInteger()};
  const app::TNameFieldLengths found{state.LongestFileNameLength, state.LongestFolderNameLength,
                                     state.LongestArchiveIDLength};
  // An equal width is enough: a name of 40 fits a field of 40. One field that is too narrow is
  // enough to bring up the resize window.
  if (configured.FileName >= found.FileName && configured.FolderName >= found.FolderName &&
      configured.ArchiveID >= found.ArchiveID)
    return true;
  {
    TResizeWarningForm resize(&form);
    const app::TProgramState& program = app::ProgramState();
    resize.Table.SetDatabaseName(program.CatalogFolder);
    resize.Table.SetTableName(app::CatalogTableName(program.CurrentCatalogName));
    resize.ShowLengths(configured, found);
    if (resize.ShowModal() != ui::mrOk) run.SetOperationAborted();
  }
  // The record as the window left it.
  configs.Refresh();
  return !run.OperationAborted();
}

void CommitCatalogUpdate(TCatalogProgressForm& form, TIsamScanTable& scan) {
  TCatalogRunState& state = form.Run.State;
  app::TProgramState& program = app::ProgramState();
  // From here on the button can no longer interrupt the run.
  form.AbortBtn->setEnabled(false);
  std::string label;
  try {
    // The summary row, the file rows and the log line go in together or
    // not at all; a refused post or any failure rolls all three back.
    app::TCatalogTransaction update(program.CatalogFolder);
    // All three join before the first row is written, so no write falls outside the transaction.
    for (query::TIsamTable* table : {&form.SummaryTable, &form.CatalogTable, &form.LogTable}) update.Join(*table);
    form.SummaryTable.Open();
    UpdateSummaryTable(form);
    // Label and drive are read back from the row UpdateSummaryTable left current, so the log line
    // and LastVolumeLabel agree with what was stored.
    label = form.SummaryTable.FieldByName("CatalogVolumeLabel").AsString();
    const std::string drive = form.SummaryTable.FieldByName("CatalogedFrom").AsString();
    MergeCatalogTable(form, scan.NewDataTable);
    if (state.KeepActivityLog) AppendLogLine(form, label, drive);
    update.Commit();
  } catch (...) {
    // The failure goes on to the caller, so neither LastVolumeLabel nor CurrentLastVolumeLabel is
    // changed for a volume that was not written.
    form.ProgressBar->hide();
    throw;
  }
  // CatalogConfigs lives in another folder: it learns of the volume only
  // once the volume is in.
  try {
    WriteLastVolumeLabel(form, label);
  } catch (const std::exception& e) {
    // The volume is already committed, so a failure here is only shown. Cancelling drops the
    // half-made edit, and the run goes on to its end.
    CancelPending(form.CatalogConfigs);
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  program.CurrentLastVolumeLabel = platform::CutUtf8(label, app::kVolumeLabelMaxLength);

  form.MainOperationLabel->clear();
  form.MainOperationPanel->setAlignment(Qt::AlignCenter);
  form.MainOperationPanel->setText(QString::fromUtf8(kUpdateCompleted));
  form.ProgressBar->hide();
  // Lets the window show the completed message before an editor opens over it.
  ui::ProcessMessages();

  // The user's edits never wait on, nor fall with, the volume's update.
  OpenDiskCommentEditorAfterUpdate(form);
  OpenFileCommentEditorAfterMerge(form);
}

}  // namespace cataloging
