/*
 * Takes an import whose rows are already in the scan table through the steps that end in a written
 * catalog: choosing rows, measuring the longest names again, checking field widths, and the
 * commit. Each step borrows the form's run state and tables, and the first three answer with a
 * bool whether the caller may go on. The commit fills the run state that the summary and merge
 * steps work from, joins three catalog tables in one transaction, and opens the comment editors
 * once that is over.
 */
#include "cataloging/import_catalog_update.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <exception>

#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "app/program_state.h"
#include "cataloging/catalog_merge.h"
#include "cataloging/catalog_update.h"
#include "cataloging/import_files_form.h"
#include "cataloging/import_text_file.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/longest_names.h"
#include "cataloging/summary_update.h"
#include "cataloging/text_file_import.h"
#include "cataloging/tf_import_progress_form.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "platform/locale.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr size_t kOperationLength = 50;
constexpr char kNoConfigRecord[] = "Error Reading Catalog Configuration Record - Procedure Aborted";

// A failure can come before Edit or after Post, when no record is pending, so the state is tested
// before Cancel is called.
void CancelPending(query::TIsamTable& table) {
  if (table.State() == data::dsEdit || table.State() == data::dsInsert) table.Cancel();
}

// The run's merge keeps a found entry's category and never empties a
// stored comment; an import carries the file's category into every entry
// and its comment into every entry whose comment was blank (or all of
// them when the catalog says the source overrides), blank ones included.
void ApplyImportedCategoriesAndComments(query::TIsamTable& catalog, query::TIsamTable& scan,
                                        const std::string& label, bool commentOverride) {
  catalog.Open();
  try {
    for (scan.First(); !scan.Eof(); scan.Next()) {
      // Tagged is compared as text without regard to case: True and TRUE both pass, while a blank
      // or other value leaves the catalog row alone.
      if (QString::fromStdString(scan.FieldByName("Tagged").AsString()).toUpper() != QLatin1String("TRUE")) continue;
      // The same file name can occur on other volumes, in other folders and inside archives, so
      // all four fields are needed to hit the one entry.
      catalog.BeginKeyEntry();
      catalog.FieldByName("FileName").SetAsString(scan.FieldByName("FileName").AsString());
      catalog.FieldByName("VolumeLabel").SetAsString(label);
      catalog.FieldByName("FolderName").SetAsString(scan.FieldByName("FolderName").AsString());
      catalog.FieldByName("ArchiveID").SetAsString(scan.FieldByName("ArchiveID").AsString());
      // This pass only updates rows that are already there; a tagged row without a match is passed
      // over, not inserted.
      if (!catalog.SeekKey()) continue;
      catalog.Edit();
      data::TField& category = catalog.FieldByName("CategoryCode");
      const std::string code = scan.FieldByName("CategoryCode").AsString();
      // An empty code is stored by clearing the field, so an entry cataloged earlier loses its old
      // category when the file gives none.
      if (code.empty())
        category.Clear();
      else
        category.SetAsString(code);
      // With the override off, a stored "old" stays and a comment of blanks alone takes the file's
      // text; with it on, "old" is replaced even by an empty text.
      if (commentOverride || TrimControls(catalog.FieldByName("Comment").AsString()).empty())
        catalog.FieldByName("Comment").SetAsString(scan.FieldByName("Comment").AsString());
      catalog.Post();
    }
  } catch (...) {
    // The pending edit is dropped and the table closed before the exception goes on; passing it on
    // is what keeps CommitImportedVolume from reaching its Commit.
    CancelPending(catalog);
    catalog.Close();
    throw;
  }
  catalog.Close();
}

void AppendImportLogLine(query::TIsamTable& log, const std::string& label, bool recataloged) {
  // The clock is read once for both fields, so an entry made around midnight cannot pair one day's
  // date with the next day's time.
  const QDateTime now = QDateTime::currentDateTime();
  log.Open();
  try {
    log.Insert();
    log.FieldByName("OpDate").SetAsDateTime(
        platform::EncodeDate(now.date().year(), now.date().month(), now.date().day()));
    log.FieldByName("OpTime").SetAsDateTime(
        platform::EncodeTime(now.time().hour(), now.time().minute(), now.time().second(), 0));
    // The fixed text takes 42 of the 50 places with RECATALOGED and 40 with CATALOGED, so a plain
    // label longer than 8 or 10 characters costs the end of "From Text File".
    log.FieldByName("Operation")
        .SetAsString(platform::CutUtf8(std::string(recataloged ? "RECATALOGED" : "CATALOGED") + ": Volume ID = \"" + label +
                                    "\" From Text File",
                                kOperationLength));
    log.Post();
  } catch (...) {
    CancelPending(log);
    log.Close();
    throw;
  }
  log.Close();
}

}  // namespace

bool RunImportSelectiveCataloging(TTFImportProgressForm& form, TTextFileImport& import) {
  return ShowSelectiveCatalogWindow(&form, form.Run.State, import.NewDataTable);
}

bool RedetermineImportLongestNames(TTFImportProgressForm& form, TTextFileImport& import) {
  // The run's re-determination stops through the program-wide flag.
  app::TProgramState& program = app::ProgramState();
  // A true left from an earlier operation would read as a stop of this one. The result is taken
  // before the second clearing, so that a stop here does not reach the next operation either.
  program.OperationAborted = false;
  RedetermineLongestNames(form, import.NewDataTable);
  const bool done = !program.OperationAborted;
  program.OperationAborted = false;
  return done;
}

bool CheckImportFieldSizes(TTFImportProgressForm& form, const TImportCatalogOptions&) {
  // The run's check reads the catalog's widths from the window's record of
  // CatalogConfigs and stops through the program-wide flag.
  app::TProgramState& program = app::ProgramState();
  query::TIsamTable& configs = form.CatalogConfigs;
  try {
    configs.Close();
    configs.SetDatabaseName(program.SystemFolder);
    configs.SetTableName("CatalogConfigs");
    configs.Open();
    configs.BeginKeyEntry();
    configs.FieldByName("CatalogName").SetAsString(program.CurrentCatalogName);
    // Without a record there are no widths to compare with, so this counts as a stop, the same
    // false the caller gets for names that do not fit.
    if (!configs.SeekKey()) {
      configs.Close();
      ui::ShowError(QString::fromUtf8(kNoConfigRecord));
      return false;
    }
  } catch (const std::exception& e) {
    configs.Close();
    ui::ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  program.OperationAborted = false;
  // configs stays open on the found record during the check, because the widths are read from it;
  // it may be closed only afterwards.
  const bool fits = CheckCatalogFieldSizes(form);
  program.OperationAborted = false;
  configs.Close();
  return fits;
}

void CommitImportedVolume(TTFImportProgressForm& form, TTextFileImport& import, const std::string& label,
                          const TImportCatalogOptions& options, bool& summaryExisted,
                          const std::function<void()>& beforeCommit) {
  TCatalogRunState& state = form.Run.State;
  const app::TProgramState& program = app::ProgramState();
  // The summary row of a listing: no serial, cluster size or free space;
  // the bytes outside archives are the disk's size and use.
  state.CatalogLabel = label;
  state.DisplayVolumeLabel = label;
  state.VolumeSerial = 0;
  // Taken from the run state, so the listing must have been read to its end before this method is
  // called.
  state.DiskSizeBytes = state.ScannedFileBytes;
  state.DiskClusterBytes = 0;
  state.DiskFreeBytes = 0;
  state.ScanDrive = '*';
  state.SilentRun = false;
  // The shared steps are handed the form and not the options, so these choices reach them only
  // through the run state.
  state.CommentOverrideFromDisk = options.CommentOverrideFromDisk;
  state.AutoEditDiskComments = options.AutoEditDiskComments;
  state.AutoEditFileComments = options.AutoEditFileComments;
  for (query::TIsamTable* table : {&form.SummaryTable, &form.CatalogTable, &form.LogTable}) {
    table->Close();
    table->SetDatabaseName(program.CatalogFolder);
  }
  form.SummaryTable.SetTableName(app::SummaryTableName(program.CurrentCatalogName));
  form.CatalogTable.SetTableName(app::CatalogTableName(program.CurrentCatalogName));
  form.LogTable.SetTableName(app::LogTableName(program.CurrentCatalogName));

  {
    // The summary row, the file rows and the log line as one transaction.
    app::TCatalogTransaction update(program.CatalogFolder);
    // The tables join before the first write. An exception in any step below leaves the block
    // without Commit, and all three tables go back together.
    for (query::TIsamTable* table : {&form.SummaryTable, &form.CatalogTable, &form.LogTable}) update.Join(*table);
    UpdateSummaryTable(form);
    // Read only after UpdateSummaryTable has run, and before the commit, so the caller's variable
    // may already be set when a later step throws.
    summaryExisted = state.VolumeRecataloged;
    MergeCatalogTable(form, import.NewDataTable);
    // Follows the merge, so that entries new to the catalog already have rows for SeekKey to find.
    ApplyImportedCategoriesAndComments(form.CatalogTable, import.NewDataTable, label, options.CommentOverrideFromDisk);
    if (options.KeepActivityLog) AppendImportLogLine(form.LogTable, label, summaryExisted);
    if (beforeCommit) beforeCommit();
    update.Commit();
  }
  // Stands outside the block, so queued window events are handled with the transaction already
  // finished.
  ui::ProcessMessages();
  // The user's edits never wait on, nor fall with, the volume's update.
  OpenDiskCommentEditorAfterUpdate(form);
  OpenFileCommentEditorAfterMerge(form, true);
}

}  // namespace cataloging
