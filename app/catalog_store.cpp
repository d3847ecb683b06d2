/*
 * Prepares the current catalog for use: it finds the catalog's CatalogConfigs record, then checks
 * its summary, file and log tables and creates those that are missing. ProgramState supplies the
 * name and folders and also carries the outcome, because Refuse clears CurrentCatalogName and the
 * later steps run only while it is set. CfgTable stays on the configuration record throughout,
 * while WorkTable is pointed at each of the three tables in turn. CreateCatalogConfigRecord writes
 * the record that a later activation looks for.
 */
#include "app/catalog_store.h"

#include <QDate>
#include <QString>

#include <exception>
#include <stdexcept>

#include "app/catalog_folder_recovery.h"
#include "app/catalog_name.h"
#include "app/catalog_restructure.h"
#include "app/msg_form.h"
#include "app/program_state.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "platform/locale.h"
#include "ui/message_box.h"

namespace app {
namespace {

constexpr const char* kCannotOpenConfigs = "Unable To Open File Containing Catalog Configurations";
constexpr const char* kNoDefinition = "Cannot Find Catalog Definition - You Need To Create A New Catalog";
constexpr const char* kUpdatingSummary = "Updating Summary File Format";
constexpr const char* kErrorRestructuringSummary = "Error Restructuring Summary File";
constexpr const char* kMissingSummary = "Cannot Find Summary File For Current Catalog - Creating A New One";
constexpr const char* kErrorCreatingSummary = "Error Creating Summary File";
constexpr const char* kMissingCatalog = "Cannot Find Data File For Current Catalog - Creating A New One";
constexpr const char* kErrorCreatingCatalog = "Error Creating Catalog File";
constexpr const char* kMissingLog = "Cannot Find Log File For Current Catalog - Creating A New One";
constexpr const char* kErrorCreatingLog = "Error Creating Log File";
constexpr const char* kCannotOpenConfigFile = "Unable To Open Catalog Configuration File";
constexpr const char* kCannotCreateConfig = "Unable To Create Configuration Record For New Catalog";

// Makes a key unique without regard to case, so "Disk1" and "DISK1" count as the same value.
constexpr uint8_t kCaseInsensitiveKey = data::ixPrimary | data::ixUnique | data::ixCaseInsensitive;

// Reports a failure and clears the current name. The Ensure methods return nothing, so the empty
// name is how ActivateCatalog learns that one of them failed.
void Refuse(const char* message) {
  ui::ShowError(QString::fromUtf8(message));
  ProgramState().CurrentCatalogName.clear();
}

// Trims before cutting, so leading blanks do not use up the limit: with 4 bytes, "  HOME" gives
// "HOME", whereas cutting first would leave only "HO".
std::string TrimmedCut(std::string text, size_t bytes) {
  return platform::CutUtf8(TrimCatalogName(text), bytes);
}

// The index list a new summary table ends up with. It repeats the indexes of DefineSummaryTable
// and adds the compression value, the last number of each entry, so a change to an index belongs
// in both places. The list is static because callers pass its address on.
const std::vector<TRestructureIndex>& FinalSummaryIndexes() {
  static const std::vector<TRestructureIndex> kIndexes = {
      {"", "CatalogVolumeLabel", kCaseInsensitiveKey, 3},
      {"ByActualVolumeLabel", "ActualVolumeLabel;CatalogVolumeLabel", data::ixUnique | data::ixCaseInsensitive, 3},
      {"ByFreeSpace", "DiskFree;CatalogVolumeLabel", data::ixDescending | data::ixCaseInsensitive, 3},
      {"ByTag", "Tag", 0, 0},
  };
  return kIndexes;
}

// Counterpart of DefineCatalogTable's indexes, with compression added. ByTag comes before
// ByVolumeLabel here, and this order replaces the one the table was created with.
const std::vector<TRestructureIndex>& FinalCatalogIndexes() {
  static const std::vector<TRestructureIndex> kIndexes = {
      {"", "FileName;VolumeLabel;FolderName;ArchiveID", kCaseInsensitiveKey, 3},
      {"ByTag", "Tag", 0, 0},
      {"ByVolumeLabel", "VolumeLabel;FileName;FolderName;ArchiveID", data::ixCaseInsensitive, 3},
  };
  return kIndexes;
}

// Looks a catalog's record up by the case-insensitive primary key.
bool FindConfigRecord(query::TIsamTable& configs, const std::string& name) {
  // The table must be open. On a hit it stays on the record found, which ActivateCatalog and
  // EnsureCatalogTable then read and update without another search.
  configs.BeginKeyEntry();
  configs.FieldByName("CatalogName").SetAsString(name);
  return configs.SeekKey();
}

}  // namespace

// Uses a table object of its own, so a store's position in CatalogConfigs is not disturbed.
// Exceptions go to the caller; false therefore means that the search ran and found no record.
bool CatalogExists(const std::string& name) {
  query::TIsamTable table;
  table.SetDatabaseName(ProgramState().SystemFolder);
  table.SetTableName("CatalogConfigs");
  table.Open();
  table.BeginKeyEntry();
  table.FieldByName("CatalogName").SetAsString(name);
  const bool found = table.SeekKey();
  table.Close();
  return found;
}

// The catalog name goes unchanged into the table name, "Home" giving Home_SUM, Home_CAT and
// Home_LOG. This is why the name is validated before these are used.
std::string SummaryTableName(const std::string& catalog) { return catalog + "_SUM"; }
std::string CatalogTableName(const std::string& catalog) { return catalog + "_CAT"; }
std::string LogTableName(const std::string& catalog) { return catalog + "_LOG"; }

// Only describes the table; CreateTable makes it. The old definitions are cleared first because
// WorkTable serves several tables and may still hold another one's.
void DefineSummaryTable(query::TIsamTable& table) {
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Clear();
  defs.Add("CatalogVolumeLabel", data::ftString, 11, true);
  defs.Add("ActualVolumeLabel", data::ftString, 11, true);
  defs.Add("SerialNumber", data::ftInteger);
  defs.Add("DateFirstCataloged", data::ftDate);
  defs.Add("DateLastCataloged", data::ftDate);
  defs.Add("DiskSize", data::ftBCD, 0);
  defs.Add("DiskClusterSize", data::ftBCD, 0);
  defs.Add("DiskUsed", data::ftBCD, 0);
  defs.Add("DiskFree", data::ftBCD, 0);
  defs.Add("FilesOnDisk", data::ftInteger);
  defs.Add("FilesInArchives", data::ftInteger);
  defs.Add("CatalogedFrom", data::ftString, 1);
  defs.Add("Comment", data::ftMemo);
  defs.Add("Tag", data::ftAutoInc);
  data::TIndexDefs& indexes = table.IndexDefs();
  indexes.Clear();
  indexes.Add("", "CatalogVolumeLabel", kCaseInsensitiveKey);
  // Unique over both labels together: two disks may share an actual label as long as their catalog
  // labels differ.
  indexes.Add("ByActualVolumeLabel", "ActualVolumeLabel;CatalogVolumeLabel", data::ixUnique | data::ixCaseInsensitive);
  indexes.Add("ByFreeSpace", "DiskFree;CatalogVolumeLabel", data::ixDescending | data::ixCaseInsensitive);
  indexes.Add("ByTag", "Tag", 0);
}

// Field order matters here. RestructureCatalogTable and EnsureCatalogTable reach FileName,
// FolderName and ArchiveID by positions 0, 2 and 3, so inserting or moving a field before them
// would make both work on the wrong widths.
void DefineCatalogTable(query::TIsamTable& table, const TNameFieldLengths& lengths) {
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Clear();
  defs.Add("FileName", data::ftString, lengths.FileName, true);
  defs.Add("VolumeLabel", data::ftString, 11);
  defs.Add("FolderName", data::ftString, lengths.FolderName);
  defs.Add("ArchiveID", data::ftString, lengths.ArchiveID);
  defs.Add("FileSize", data::ftBCD, 0);
  defs.Add("DateModified", data::ftDate);
  defs.Add("TimeModified", data::ftTime);
  defs.Add("Attribute", data::ftInteger);
  defs.Add("CategoryCode", data::ftString, 6);
  defs.Add("Comment", data::ftMemo);
  defs.Add("Tag", data::ftAutoInc);
  data::TIndexDefs& indexes = table.IndexDefs();
  indexes.Clear();
  // The key spans four fields, so the same file name may occur on several volumes, in several
  // folders and in several archives, but not twice in the same place.
  indexes.Add("", "Filename;VolumeLabel;FolderName;ArchiveID", kCaseInsensitiveKey);
  indexes.Add("ByVolumeLabel", "VolumeLabel;Filename;FolderName;ArchiveID", data::ixCaseInsensitive);
  indexes.Add("ByTag", "Tag", 0);
}

// Unlike the other two tables, the log is not restructured after creation, so these definitions
// are final.
void DefineLogTable(query::TIsamTable& table) {
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Clear();
  defs.Add("OpDate", data::ftDate, 0, true);
  defs.Add("OpTime", data::ftTime, 0, true);
  defs.Add("AutoInc", data::ftAutoInc, 0, true);
  defs.Add("Operation", data::ftString, 50);
  data::TIndexDefs& indexes = table.IndexDefs();
  indexes.Clear();
  // AutoInc ends the key so that entries made at the same date and time still have distinct keys,
  // in the order they were added.
  indexes.Add("", "OpDate;OpTime;AutoInc", data::ixPrimary);
  indexes.Add("ByOperation", "Operation;OpDate;OpTime;AutoInc", 0);
}

TCatalogStore::TCatalogStore() = default;

TCatalogStore::~TCatalogStore() { CloseTables(); }

// An unfinished edit or insert is cancelled before closing, so a half-filled record is dropped.
// Only CfgTable needs this, since WorkTable's records are not edited here. Nothing is thrown,
// which lets the destructor and the error paths call it.
void TCatalogStore::CloseTables() {
  try {
    if (CfgTable.State() == data::dsEdit || CfgTable.State() == data::dsInsert) CfgTable.Cancel();
    CfgTable.Close();
    WorkTable.Close();
  } catch (const std::exception&) {
    // Closing after a failure: the failure has been reported already.
  }
}

// With quiet set, the notices about missing tables are left out; errors are still shown. An empty
// current name means there is nothing to activate.
void TCatalogStore::ActivateCatalog(bool quiet) {
  TProgramState& state = ProgramState();
  if (state.CurrentCatalogName.empty()) return;
  // Checked before the name is used for any lookup or table name, as a name read from elsewhere
  // may not have passed the check.
  if (!IsValidCatalogName(state.CurrentCatalogName)) {
    ui::ShowError(QString::fromUtf8(kCatalogNameRefused.data(), static_cast<int>(kCatalogNameRefused.size())));
    state.CurrentCatalogName.clear();
    return;
  }
  // Before any missing table is made anew: a rename, delete or resequence
  // that a kill cut short is finished or undone first.
  RecoverCatalogFolder(state.CatalogFolder, state.SystemFolder, state.OpenReportCount > 0);
  try {
    // The table object is reused, so it is closed before its folder and name are set.
    CfgTable.Close();
    CfgTable.SetDatabaseName(state.SystemFolder);
    CfgTable.SetTableName("CatalogConfigs");
    CfgTable.Open();
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kCannotOpenConfigs));
    CloseTables();
    return;
  }
  try {
    if (!FindConfigRecord(CfgTable, state.CurrentCatalogName)) {
      Refuse(kNoDefinition);
      CloseTables();
      return;
    }
    // Read while CfgTable is on the record just found, and shortened to the label limit before it
    // enters the program state.
    state.CurrentLastVolumeLabel =
        TrimmedCut(CfgTable.FieldByName("LastVolumeLabel").AsString(), kVolumeLabelMaxLength);
  } catch (const std::exception&) {
    Refuse(kNoDefinition);
    CloseTables();
    return;
  }
  // Each step runs only if the one before kept the current name. CfgTable stays open until the
  // last has finished, because EnsureCatalogTable reads the widths from its record and may write
  // them back.
  EnsureSummaryTable(quiet);
  if (!state.CurrentCatalogName.empty()) EnsureCatalogTable(quiet);
  if (!state.CurrentCatalogName.empty()) EnsureLogTable(quiet);
  CloseTables();
}

// Leaves the catalog with a summary table of user version 2.0, by accepting, upgrading or creating
// one. Failures go through Refuse, which stops the remaining steps.
void TCatalogStore::EnsureSummaryTable(bool quiet) {
  TProgramState& state = ProgramState();
  WorkTable.Close();
  WorkTable.SetDatabaseName(state.CatalogFolder);
  WorkTable.SetTableName(SummaryTableName(state.CurrentCatalogName));
  bool exists = false;
  try {
    exists = WorkTable.TableExists();
  } catch (const std::exception&) {
    Refuse(kErrorCreatingSummary);
    return;
  }
  if (exists) {
    try {
      // Version 2.0 marks a table that is already up to date. Anything else is rebuilt once and
      // stamped 2.0, so the next activation returns here.
      if (WorkTable.ReadUserMajorVersion() == 2 && WorkTable.ReadUserMinorVersion() == 0) return;
      Msg().show_msg(QString::fromUtf8(kUpdatingSummary));
      // Both null arguments keep the table's own indexes and field widths; the rebuild sets the
      // new user version.
      RestructureCatalogTable(WorkTable, 2, nullptr, nullptr);
      Msg().remove_msg();
    } catch (const std::exception&) {
      Msg().remove_msg();
      Refuse(kErrorRestructuringSummary);
    }
    return;
  }
  if (!quiet) ui::ShowInformation(QString::fromUtf8(kMissingSummary));
  try {
    DefineSummaryTable(WorkTable);
    WorkTable.CreateTable();
    // CreateTable makes the table from the plain definitions; this second step sets the index
    // compression and the version 2 that the check above looks for.
    RestructureCatalogTable(WorkTable, 2, &FinalSummaryIndexes(), nullptr);
  } catch (const std::exception&) {
    Refuse(kErrorCreatingSummary);
  }
}

// Widths flow in two directions: an existing table corrects the configuration record, while a
// missing table is created from the record's widths. CfgTable must therefore be on the catalog's
// record.
void TCatalogStore::EnsureCatalogTable(bool quiet) {
  TProgramState& state = ProgramState();
  WorkTable.Close();
  WorkTable.SetDatabaseName(state.CatalogFolder);
  WorkTable.SetTableName(CatalogTableName(state.CurrentCatalogName));
  try {
    if (WorkTable.TableExists()) {
      // The table's own widths win: the record follows them.
      WorkTable.FieldDefs().Updated = false;
      // With Updated cleared, the definitions are read from this table. WorkTable was used for the
      // summary table just before and could still describe that one.
      WorkTable.UpdateFieldDefs();
      const data::TFieldDefs& defs = WorkTable.FieldDefs();
      // Positions follow DefineCatalogTable; position 1 is VolumeLabel, whose width is fixed.
      const TNameFieldLengths table{defs[0].Size, defs[2].Size, defs[3].Size};
      const TNameFieldLengths record{CfgTable.FieldByName("FileNameFieldLength").AsInteger(),
                                     CfgTable.FieldByName("FolderNameFieldLength").AsInteger(),
                                     CfgTable.FieldByName("ArchiveIDFieldLength").AsInteger()};
      // The record is written only when a width differs. If the table has 60 for FileName and the
      // record 40, the record becomes 60; when all three agree, no edit is started.
      if (table.FileName != record.FileName || table.FolderName != record.FolderName ||
          table.ArchiveID != record.ArchiveID) {
        CfgTable.Edit();
        CfgTable.FieldByName("FileNameFieldLength").SetAsInteger(table.FileName);
        CfgTable.FieldByName("FolderNameFieldLength").SetAsInteger(table.FolderName);
        CfgTable.FieldByName("ArchiveIDFieldLength").SetAsInteger(table.ArchiveID);
        CfgTable.Post();
      }
      return;
    }
  } catch (const std::exception&) {
    // Drops a partly changed record before the error box is shown, so the old widths stay in
    // CatalogConfigs.
    if (CfgTable.State() == data::dsEdit) CfgTable.Cancel();
    Refuse(kErrorCreatingCatalog);
    return;
  }
  if (!quiet) ui::ShowInformation(QString::fromUtf8(kMissingCatalog));
  try {
    const TNameFieldLengths lengths{CfgTable.FieldByName("FileNameFieldLength").AsInteger(),
                                    CfgTable.FieldByName("FolderNameFieldLength").AsInteger(),
                                    CfgTable.FieldByName("ArchiveIDFieldLength").AsInteger()};
    DefineCatalogTable(WorkTable, lengths);
    WorkTable.CreateTable();
    // Replaces the indexes with the compressed final list. The widths need no change, as the table
    // was just created with them.
    RestructureCatalogTable(WorkTable, 0, &FinalCatalogIndexes(), nullptr);
  } catch (const std::exception&) {
    Refuse(kErrorCreatingCatalog);
  }
}

// An existing log is accepted as it is, with no check of its version or fields.
void TCatalogStore::EnsureLogTable(bool quiet) {
  TProgramState& state = ProgramState();
  WorkTable.Close();
  WorkTable.SetDatabaseName(state.CatalogFolder);
  WorkTable.SetTableName(LogTableName(state.CurrentCatalogName));
  try {
    if (WorkTable.TableExists()) return;
    if (!quiet) ui::ShowInformation(QString::fromUtf8(kMissingLog));
    DefineLogTable(WorkTable);
    WorkTable.CreateTable();
  } catch (const std::exception&) {
    Refuse(kErrorCreatingLog);
  }
}

// Writes the configuration record for the name in ProgramState; the tables are made when the
// catalog is activated. A converted catalog ignores lengths and starts from the defaults of
// TNameFieldLengths, and EnsureCatalogTable later takes over the widths its table really has.
void TCatalogStore::CreateCatalogConfigRecord(bool converted, const TNameFieldLengths& lengths) {
  TProgramState& state = ProgramState();
  try {
    CfgTable.Close();
    CfgTable.SetDatabaseName(state.SystemFolder);
    CfgTable.SetTableName("CatalogConfigs");
    CfgTable.Open();
  } catch (const std::exception&) {
    Refuse(kCannotOpenConfigFile);
    CloseTables();
    return;
  }
  try {
    // Thrown so that a refused name takes the same path as a failed write: the handler below shows
    // its own message, clears the name and leaves no record.
    if (!IsValidCatalogName(state.CurrentCatalogName)) throw std::runtime_error("refused name");
    const TNameFieldLengths used = converted ? TNameFieldLengths{} : lengths;
    CfgTable.Append();
    auto set = [&](const char* field, const std::string& text) { CfgTable.FieldByName(field).SetAsString(text); };
    set("CatalogName", state.CurrentCatalogName);
    CfgTable.FieldByName("FileNameFieldLength").SetAsInteger(used.FileName);
    CfgTable.FieldByName("FolderNameFieldLength").SetAsInteger(used.FolderName);
    CfgTable.FieldByName("ArchiveIDFieldLength").SetAsInteger(used.ArchiveID);
    set("ExpandArchives", "Never");
    set("DoARC", "False");
    set("DoARJ", "False");
    set("DoCAB", "True");
    // Of the archive formats only CAB and ZIP start enabled. The names must match kArchiveFields
    // in the options form, which edits the same fields.
    for (const char* field : {"DoDWC", "DoHYP", "DoLBR", "DoLZH", "DoLZS", "DoPAK", "DoRAR", "DoSQZ"})
      set(field, "False");
    set("DoZIP", "True");
    set("DoZOO", "False");
    for (const char* field : {"HandleArjMultiDisks", "DoSfxArchives", "GetMainComment", "CopyMainComment", "UseDiz",
                              "DizOverride", "CommentOverrideFromDisk", "AutoEditDiskComments",
                              "AutoEditFileComments", "SelectiveCataloging", "TfiSelectiveCataloging",
                              "SelectiveCatAutotag", "Aliases", "SuggestVol"})
      set(field, "False");
    set("WarnIfExists", "True");
    const QDate today = QDate::currentDate();
    // Flags1 receives today's date, without a time of day.
    CfgTable.FieldByName("Flags1").SetAsDateTime(platform::EncodeDate(today.year(), today.month(), today.day()));
    set("KeepActivityLog", "False");
    set("LastVolumeLabel", "");
    CfgTable.FieldByName("LastPointer").SetAsInteger(0);
    // Nothing is stored before this point. If a step above or the post itself fails, CloseTables
    // cancels the pending insert.
    CfgTable.Post();
  } catch (const std::exception&) {
    Refuse(kCannotCreateConfig);
  }
  CloseTables();
}

// Runs on a store that lives for this call only, so no table stays open afterwards. Callers read
// the outcome from ProgramState.
void ActivateCatalog(bool quiet) {
  TCatalogStore store;
  store.ActivateCatalog(quiet);
}

void CreateCatalogConfigRecord(bool converted, const TNameFieldLengths& lengths) {
  TCatalogStore store;
  store.CreateCatalogConfigRecord(converted, lengths);
}

}  // namespace app
