#include "cataloging/catalog_update.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <exception>
#include <memory>
#include <string>

#include "app/program_state.h"
#include "cataloging/catalog_merge.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/longest_names.h"
#include "cataloging/resize_warning_form.h"
#include "cataloging/selective_catalog_form.h"
#include "cataloging/summary_update.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kUpdateCompleted = "Catalog Update Completed";
constexpr const char* kErrorSelective = "Error Opening Temporary Database For Selective Cataloging Purposes";

std::string CutToCharacters(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

void CancelPending(query::TIsamTable& table) {
  if (table.State() == data::dsEdit || table.State() == data::dsInsert) table.Cancel();
}

// The databases of one update: the catalog folder's, and the program
// folder's when CatalogConfigs lives elsewhere. Each runs one transaction;
// the catalog's commits first.
class TUpdateTransaction {
 public:
  explicit TUpdateTransaction(void* owner) : owner_(owner) {
    const app::TProgramState& program = app::ProgramState();
    query::TIsamSession& session = query::GetDefaultSession();
    catalog_ = &session.OpenDatabase(program.CatalogFolder, owner_);
    configs_ = &session.OpenDatabase(program.SystemFolder, owner_);
    if (configs_ == catalog_) {
      session.CloseDatabase(configs_);
      configs_ = nullptr;
    }
  }
  ~TUpdateTransaction() {
    query::TIsamSession& session = query::GetDefaultSession();
    for (query::TIsamDatabase* db : {catalog_, configs_}) {
      if (db == nullptr) continue;
      try {
        if (Active(db)) db->RollbackTransaction();
        session.CloseDatabase(db);
      } catch (const std::exception&) {
        // Leaving after a failure that is reported already.
      }
    }
  }
  TUpdateTransaction(const TUpdateTransaction&) = delete;
  TUpdateTransaction& operator=(const TUpdateTransaction&) = delete;

  void Start() {
    catalog_->OpenTransaction();
    if (configs_ != nullptr) configs_->OpenTransaction();
  }
  void Commit() {
    catalog_->CommitTransaction(true);
    if (configs_ != nullptr) configs_->CommitTransaction(true);
  }
  void Rollback() {
    std::exception_ptr failure;
    for (query::TIsamDatabase* db : {catalog_, configs_}) {
      try {
        if (db != nullptr && Active(db)) db->RollbackTransaction();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  static bool Active(query::TIsamDatabase* db) { return db->Handle() != nullptr && db->Handle()->InTransaction; }

  void* owner_;
  query::TIsamDatabase* catalog_ = nullptr;
  query::TIsamDatabase* configs_ = nullptr;
};

void WriteLastVolumeLabel(TCatalogProgressForm& form, const std::string& label) {
  query::TIsamTable& configs = form.CatalogConfigs;
  configs.Edit();
  configs.FieldByName("LastVolumeLabel").SetAsString(label);
  configs.Post();
}

void AppendLogLine(TCatalogProgressForm& form, const std::string& label, const std::string& drive) {
  const TCatalogRunState& state = form.Run.State;
  const QDateTime now = QDateTime::currentDateTime();
  query::TIsamTable& log = form.LogTable;
  log.Open();
  log.Insert();
  log.FieldByName("OpDate").SetAsDateTime(
      platform::EncodeDate(now.date().year(), now.date().month(), now.date().day()));
  log.FieldByName("OpTime").SetAsDateTime(
      platform::EncodeTime(now.time().hour(), now.time().minute(), now.time().second(), 0));
  log.FieldByName("Operation")
      .SetAsString(std::string(state.VolumeRecataloged ? "RECATALOGED" : "CATALOGED") + ": Volume ID = \"" + label +
                   "\" From Drive " + drive + ":");
  log.Post();
  log.Close();
}

}  // namespace

bool RunSelectiveCataloging(TCatalogProgressForm& form, TIsamScanTable& scan) {
  TCatalogRun& run = form.Run;
  const TCatalogRunState& state = run.State;
  if (run.OperationAborted()) return false;
  if (state.PendingEntries > 0 && state.SelectiveCataloging) {
    std::unique_ptr<TSelectiveCatalogForm> window;
    try {
      // The window edits New through its own table object.
      window = std::make_unique<TSelectiveCatalogForm>(&form);
      window->NewDataTable.SetDatabaseName(ScanTableDatabase(state.TempTableInMemory));
      window->CatalogLabel = CutToCharacters(state.CatalogLabel, app::kVolumeLabelMaxLength);
      window->NewDataTable.Open();
      window->WidenNameColumns(state.WidestFileNamePixels, state.WidestFolderNamePixels,
                               state.WidestArchiveIDPixels);
      if (window->ShowModal() != ui::mrOk) run.SetOperationAborted();
      window->NewDataTable.FlushBuffers();
      window->NewDataTable.Close();
      window.reset();
      scan.NewDataTable.Refresh();
    } catch (const std::exception&) {
      window.reset();
      ui::ShowError(QString::fromUtf8(kErrorSelective));
      run.SetOperationAborted();
    }
  }
  if (run.OperationAborted()) return false;
  if (state.SelectiveCataloging) {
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
  form.AbortBtn->setEnabled(false);
  if (!form.SummaryTable.Active()) form.SummaryTable.Open();

  TUpdateTransaction transaction(&form);
  std::string label;
  try {
    transaction.Start();
    UpdateSummaryTable(form);
    label = form.SummaryTable.FieldByName("CatalogVolumeLabel").AsString();
    MergeCatalogTable(form, scan.NewDataTable);
    WriteLastVolumeLabel(form, label);
    if (state.KeepActivityLog)
      AppendLogLine(form, label, form.SummaryTable.FieldByName("CatalogedFrom").AsString());
    transaction.Commit();
  } catch (...) {
    for (query::TIsamTable* table : {&form.SummaryTable, &form.CatalogConfigs, &form.LogTable}) {
      try {
        CancelPending(*table);
      } catch (const std::exception&) {
      }
    }
    try {
      form.LogTable.Close();
      transaction.Rollback();
      // The tables show what the rollback left, not what was written.
      if (form.SummaryTable.Active()) form.SummaryTable.Refresh();
      if (form.CatalogConfigs.Active()) form.CatalogConfigs.Refresh();
    } catch (const std::exception&) {
      // The update's own failure is the one to report.
    }
    form.ProgressBar->hide();
    throw;
  }
  program.CurrentLastVolumeLabel = CutToCharacters(label, app::kVolumeLabelMaxLength);

  form.MainOperationLabel->clear();
  form.MainOperationPanel->setAlignment(Qt::AlignCenter);
  form.MainOperationPanel->setText(QString::fromUtf8(kUpdateCompleted));
  form.ProgressBar->hide();
  ui::ProcessMessages();

  // The user's edits never wait on, nor fall with, the volume's update.
  OpenDiskCommentEditorAfterUpdate(form);
  OpenFileCommentEditorAfterMerge(form);
}

}  // namespace cataloging
