/*
 * Takes a disk through a catalog run, or through a plain directory scan, on the live progress
 * window. A starter function stores the window in the live pointer, and Start shows it, runs the
 * job and restores the starter. A full run reads the catalog's options, identifies the volume,
 * walks it into a scan table and merges that table into the catalog; a directory scan ends after
 * the walk and leaves the scan table to its caller. The stages share the window's Run.State and
 * the program-wide OperationAborted flag, which is tested between them so that a stop skips what
 * follows.
 */
#include "cataloging/catalog_driver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <exception>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "cataloging/catalog_progress_bad_entry_form.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/catalog_update.h"
#include "cataloging/folder_walk.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/run_omissions.h"
#include "cataloging/volume_identification.h"
#include "ui/elapsed_clock.h"
#include "ui/message_box.h"
#include "ui/meter.h"

namespace cataloging {
namespace {

constexpr const char* kNoCatalog = "Please Select A Catalog First";
constexpr const char* kNoConfig = "Cannot Find A Configuration Record For This Catalog On File";
constexpr const char* kErrorRetrievingConfig = "Error Retrieving Catalog Configuration";
constexpr const char* kNoFilesQuestion =
    "There Were No Files Passing Your Include/Exclude Specs Found On This Disk - Catalog It As Having No Files "
    "Anyway?";
constexpr const char* kErrorUpdatingCatalog = "Error Updating Catalog File - Operation Aborted";
constexpr const char* kScanCompleted = "Disk Scan Completed";

// CatalogConfigs fields behind the 19 archive switches, in their order.
constexpr const char* kSwitchFields[19] = {
    "DoARC", "DoARJ", "DoCAB", "DoDWC", "DoHYP", "DoLBR", "DoLZH", "DoLZS", "DoPAK", "DoRAR",
    "DoSQZ", "DoZIP", "DoZOO", "HandleArjMultiDisks", "GetMainComment", "DoSfxArchives", "UseDiz",
    "DizOverride", "CopyMainComment"};

// Paired with kSwitchFields by index, so both lists must keep one order. Index 15, for instance,
// reads field DoSfxArchives into member DoSFXArchives. A swap in one list would load a wrong
// switch without any error, since all are booleans.
constexpr bool TArchiveSwitches::*kSwitches[19] = {
    &TArchiveSwitches::DoARC,          &TArchiveSwitches::DoARJ,         &TArchiveSwitches::DoCAB,
    &TArchiveSwitches::DoDWC,          &TArchiveSwitches::DoHYP,         &TArchiveSwitches::DoLBR,
    &TArchiveSwitches::DoLZH,          &TArchiveSwitches::DoLZS,         &TArchiveSwitches::DoPAK,
    &TArchiveSwitches::DoRAR,          &TArchiveSwitches::DoSQZ,         &TArchiveSwitches::DoZIP,
    &TArchiveSwitches::DoZOO,          &TArchiveSwitches::HandleArjMultiDisks,
    &TArchiveSwitches::GetMainComment, &TArchiveSwitches::DoSFXArchives, &TArchiveSwitches::UseDIZ,
    &TArchiveSwitches::DIZOverride,    &TArchiveSwitches::CopyMainComment};

// Read afresh at every call, because a button handler can set the flag whenever events are
// processed.
bool Aborted() { return app::ProgramState().OperationAborted; }

// ReadCatalogOptions also calls this while handling an exception; a second one thrown by Close
// would escape there in place of the Failed result.
void CloseQuietly(query::TIsamTable& table) {
  try {
    table.Close();
  } catch (const std::exception&) {
    // Closing at the end of a run; there is nothing left to protect.
  }
}

// Clears what an earlier run on the same window may have left, before the record is read. The six
// switches that are not archive formats are cleared by name, so the outcome does not depend on how
// NoArchiveSwitches treats them.
void ResetOptionCopies(TCatalogRunState& s) {
  s.KeepActivityLog = s.SelectiveCataloging = s.SelectiveCatAutoTag = false;
  s.ConfiguredExpandMode = s.CurrentExpandMode = kExpandNever;
  s.ArchiveSwitches = TCatalogRunState::NoArchiveSwitches();
  s.ArchiveSwitches.HandleArjMultiDisks = s.ArchiveSwitches.GetMainComment = s.ArchiveSwitches.DoSFXArchives =
      s.ArchiveSwitches.UseDIZ = s.ArchiveSwitches.DIZOverride = s.ArchiveSwitches.CopyMainComment = false;
  s.Aliases = s.WarnIfExists = s.AutoEditDiskComments = s.CommentOverrideFromDisk = s.AutoEditFileComments = false;
}

// Missing and Failed lead to different messages. CatalogConfigs is left open on the record only
// for Found.
enum class TConfigRead { Found, Missing, Failed };

// Opens CatalogConfigs on the catalog's record and copies its options; the
// table stays open there for the rest of the run.
TConfigRead ReadCatalogOptions(TCatalogProgressForm& form, const std::string& catalog) {
  query::TIsamTable& configs = form.CatalogConfigs;
  TCatalogRunState& s = form.Run.State;
  try {
    // A window used for a second run may still have the table open, and the names are set on a
    // closed one.
    configs.Close();
    configs.SetDatabaseName(app::ProgramState().SystemFolder);
    configs.SetTableName("CatalogConfigs");
    configs.Open();
    configs.BeginKeyEntry();
    configs.FieldByName("CatalogName").SetAsString(catalog);
    if (!configs.SeekKey()) {
      configs.Close();
      return TConfigRead::Missing;
    }
    const auto flag = [&](const char* name) { return configs.FieldByName(name).AsBoolean(); };
    s.KeepActivityLog = flag("KeepActivityLog");
    s.SelectiveCataloging = flag("SelectiveCataloging");
    s.SelectiveCatAutoTag = flag("SelectiveCatAutotag");
    // The mode in use starts out equal to the configured one; both copies are kept in the state.
    s.ConfiguredExpandMode = s.CurrentExpandMode = configs.FieldByName("ExpandArchives").AsString();
    for (size_t i = 0; i < 19; ++i) s.ArchiveSwitches.*kSwitches[i] = flag(kSwitchFields[i]);
    s.Aliases = flag("Aliases");
    s.WarnIfExists = flag("WarnIfExists");
    s.AutoEditDiskComments = flag("AutoEditDiskComments");
    s.CommentOverrideFromDisk = flag("CommentOverrideFromDisk");
    s.AutoEditFileComments = flag("AutoEditFileComments");
    return TConfigRead::Found;
  } catch (const std::exception&) {
    // An exception halfway leaves the options copied so far in State. That does no harm because
    // the caller gives up on Failed.
    CloseQuietly(configs);
    return TConfigRead::Failed;
  }
}

void ResetCounters(TCatalogProgressForm& form) {
  TCatalogRunState& s = form.Run.State;
  // The root folder is counted in advance: a drive with folders a, b, dup and arc ends at 5.
  s.ScannedFolders = 1;
  s.ScannedFolderBytes = s.ScannedFiles = s.ScannedFileBytes = s.ScannedArchiveEntries = s.ScannedArchiveBytes =
      s.PendingEntries = s.PendingBytes = 0;
  s.LongestFolderNameLength = s.LongestArchiveIDLength = s.LongestFileNameLength = 0;
  s.WidestFolderNamePixels = s.WidestArchiveIDPixels = s.WidestFileNamePixels = 0;
  for (ui::TMeter* meter : {form.LongestFileNameMeter, form.LongestFolderNameMeter, form.LongestArchiveNameMeter})
    meter->SetValue(0);
  form.Run.RefreshProgressCounters();
}

// "X:" becomes "X:\", "X:\sub" becomes "X:\sub\", "X:\" stays as it is, and an empty folder
// becomes a single backslash.
void AppendBackslash(std::string& folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
}

void WalkTheDrive(TCatalogProgressForm& form) {
  TCatalogRun& run = form.Run;
  WalkVolume(run);
  form.MainOperationPanel->clear();
  if (!Aborted()) form.MainOperationLabel->setText(QString::fromUtf8(kScanCompleted));
  form.ArchiveOperationLabel->hide();
  form.ArchiveNamePanel->hide();
  // Shows the changes above, but can also let a late click on Abort through, so callers must test
  // Aborted() again after the walk.
  run.ProcessMessages();
}

// The scan table of a run, wired to the window's over-long entry dialog.
struct TRunScanTable {
  // Table is built on form.Run, and Run in turn gets a pointer to Table, valid for the life of
  // this object.
  explicit TRunScanTable(TCatalogProgressForm& form) : Form(form), Table(form.Run) {
    Table.AskOverlong = AskOverlongEntry;
    form.Run.ScanTable = &Table;
  }
  // The destructor body runs before Table is destroyed, so Run is not left pointing at a dead
  // table.
  ~TRunScanTable() { Form.Run.ScanTable = nullptr; }
  TCatalogProgressForm& Form;
  TIsamScanTable Table;
};

// The result stays false until the merge is done, so a refusal, a failed stage and a stop all
// report false. Later failures set OperationAborted, which makes the remaining steps fall through
// to the cleanup at the end.
bool RunCatalogOn(TCatalogProgressForm& form) {
  TCatalogRunState& s = form.Run.State;
  app::TProgramState& program = app::ProgramState();
  form.Clock->Reset();
  form.Clock->Start();
  // A name made of blanks counts as no catalog, and blanks around a name do not spoil the key
  // search.
  const std::string catalog = QString::fromStdString(program.CurrentCatalogName).trimmed().toStdString();
  if (catalog.empty()) {
    form.Clock->Stop();
    ui::ShowError(QString::fromUtf8(kNoCatalog));
    return false;
  }
  ResetOptionCopies(s);
  switch (ReadCatalogOptions(form, catalog)) {
    case TConfigRead::Found: break;
    case TConfigRead::Missing:
      form.Clock->Stop();
      ui::ShowError(QString::fromUtf8(kNoConfig));
      return false;
    case TConfigRead::Failed:
      form.Clock->Stop();
      ui::ShowError(QString::fromUtf8(kErrorRetrievingConfig));
      return false;
  }

  form.SummaryTable.Close();
  form.SummaryTable.SetDatabaseName(program.CatalogFolder);
  form.SummaryTable.SetTableName(app::SummaryTableName(catalog));
  // The catalog and log tables are only given their names here. The summary table alone is opened
  // in this function.
  form.CatalogTable.SetDatabaseName(program.CatalogFolder);
  form.CatalogTable.SetTableName(app::CatalogTableName(catalog));
  form.LogTable.SetDatabaseName(program.CatalogFolder);
  form.LogTable.SetTableName(app::LogTableName(catalog));
  try {
    form.SummaryTable.Open();
  } catch (const std::exception&) {
    // Then no already-cataloged check; the summary update fails later.
  }

  AppendBackslash(s.StartFolder);
  ResetCounters(form);

  bool result = false;
  if (IdentifyVolume(form)) {
    // Lives inside this block, so the scan table is detached from the run before the window's
    // tables are closed below.
    TRunScanTable scan(form);
    if (scan.Table.CreateScanTable(true)) {
      WalkTheDrive(form);
      try {
        if (!Aborted()) scan.Table.FinishScan();
        // Asked after FinishScan, when the number of pending entries is final. A statistics-only
        // run has none by design and is not asked; No turns the run into a stopped one.
        if (!Aborted() && !s.DiskStatsOnly && s.PendingEntries == 0 &&
            !ui::AskYesNo(QString::fromUtf8(kNoFilesQuestion)))
          program.OperationAborted = true;
        if (!Aborted() && s.PendingEntries > 0 && s.SelectiveCataloging) {
          // The selective window edits New through a table object of its own.
          scan.Table.ShareScanTable();
          if (!RunSelectiveCataloging(form, scan.Table)) program.OperationAborted = true;
        }
        // Comes after the selective window, so that it sees the rows as the user left them.
        if (!Aborted() && !CheckCatalogFieldSizes(form)) program.OperationAborted = true;
        // Nothing else opens New from here: the merge reads it held alone.
        if (!Aborted()) scan.Table.HoldScanTableAlone();
      } catch (const std::exception& e) {
        // The flag makes the merge below be skipped, while the scan table is still dropped.
        program.OperationAborted = true;
        ui::ShowError(QString::fromUtf8(e.what()));
      }
      if (!Aborted()) {
        // From here the run cannot be stopped.
        form.AbortBtn->setEnabled(false);
        try {
          CommitCatalogUpdate(form, scan.Table);
        } catch (const std::exception& e) {
          program.OperationAborted = true;
          ui::ShowError(QString::fromUtf8(kErrorUpdatingCatalog) + QStringLiteral("\r\n\r\n") +
                        QString::fromUtf8(e.what()));
        }
      }
      // Reached after success, a stop and a failed merge alike, so New does not outlive the run.
      scan.Table.DropScanTable();
      result = !Aborted();
      if (result) ShowRunOmissions(s.Omissions);
    }
  }
  CloseQuietly(form.SummaryTable);
  CloseQuietly(form.CatalogConfigs);
  // Stopped before Start waits for Close, so the time spent reading the figures is not counted.
  form.Clock->Stop();
  return result;
}

// Reads no configuration record: expand mode and archive switches stay as the starter set them. On
// true New is left for the caller to read and delete; after a stopped walk it is dropped here.
bool ScanDirectoryOnlyOn(TCatalogProgressForm& form) {
  TCatalogRunState& s = form.Run.State;
  form.Clock->Reset();
  form.Clock->Start();
  s.ShowDirectoryMode = true;
  s.KeepActivityLog = s.SelectiveCataloging = s.SelectiveCatAutoTag = false;
  s.Aliases = s.WarnIfExists = s.AutoEditDiskComments = s.CommentOverrideFromDisk = s.AutoEditFileComments = false;
  AppendBackslash(s.StartFolder);
  ResetCounters(form);
  TRunScanTable scan(form);
  // The order matters: the table is created only when the volume is known, so this exit has no
  // table to drop.
  if (!IdentifyVolume(form) || !scan.Table.CreateScanTable(true)) {
    form.Clock->Stop();
    return false;
  }
  WalkTheDrive(form);
  if (!Aborted()) scan.Table.FinishScan();
  if (Aborted()) {
    scan.Table.DropScanTable();
    form.Clock->Stop();
    return false;
  }
  form.Clock->Stop();
  return true;
}

// The job is any callable returning bool. The starter may be null; otherwise it is disabled during
// the run, so that a second run cannot be started from it while events are processed.
template <class TRun>
bool Start(QWidget* starter, TCatalogProgressForm& form, TRun run, bool offerClose) {
  app::TProgramState& program = app::ProgramState();
  // The previous run may have left the flag set, be it by a stop or by its Close, and this run
  // would then end at once.
  program.OperationAborted = false;
  form.Show();
  if (starter != nullptr) starter->setEnabled(false);
  bool result = false;
  try {
    result = run();
  } catch (...) {
    // Without this an exception would leave the starter disabled and the run window on the screen.
    if (starter != nullptr) starter->setEnabled(true);
    form.hide();
    throw;
  }
  if (result && offerClose) {
    form.CloseBtn->setEnabled(true);
    form.CloseBtn->show();
    form.CloseBtn->setFocus();
    form.AbortBtn->setEnabled(false);
    form.AbortBtn->hide();
    // From here the flag means that the user has closed the window. The outcome is already held in
    // result, so a successful run still returns true although the flag ends up set.
    // WaitForMoreEvents sleeps between events.
    program.OperationAborted = false;
    // The user reads the final figures until Close or the close box.
    while (!program.OperationAborted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (starter != nullptr) starter->setEnabled(true);
  form.hide();
  return result;
}

}  // namespace

// Null until a starter sets it. It is returned by reference so that starters can assign it, and it
// does not own the window.
TCatalogProgressForm*& CurrentCatalogProgressForm() {
  static TCatalogProgressForm* live = nullptr;
  return live;
}

bool RunCatalog() {
  TCatalogProgressForm* form = CurrentCatalogProgressForm();
  return form != nullptr && RunCatalogOn(*form);
}

bool ScanDirectoryOnly() {
  TCatalogProgressForm* form = CurrentCatalogProgressForm();
  return form != nullptr && ScanDirectoryOnlyOn(*form);
}

// The pointer is set first because RunCatalog takes its window from there. It stays set on return,
// and clearing it is the starter's duty.
bool StartCatalogRun(QWidget* starter, TCatalogProgressForm& form) {
  CurrentCatalogProgressForm() = &form;
  return Start(starter, form, [] { return RunCatalog(); }, true);
}

bool StartDirectoryScan(QWidget* starter, TCatalogProgressForm& form) {
  CurrentCatalogProgressForm() = &form;
  // With false there is no wait for Close, and the caller gets control as soon as the scan ends.
  return Start(starter, form, [] { return ScanDirectoryOnly(); }, false);
}

}  // namespace cataloging
