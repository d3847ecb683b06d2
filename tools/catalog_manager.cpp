/*
 * Deletes, relabels, renumbers, copies and moves the volumes of a catalog, held as a summary table
 * with a row per volume and a catalog table with its file rows. OpenSource builds a side table of
 * tag numbers, which the multi-volume operations use up one by one. Each volume changes inside its
 * own transaction: a TWorkDatabase must be alive before InVolumeTransaction runs, because it
 * supplies the shared update_ pointer. Resequence goes another way and swaps in checked file
 * copies. The work tables are shared members, so these operations cannot be nested. An activity
 * line follows once the work is done.
 */
#include "tools/catalog_manager.h"

#include <QDateTime>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <system_error>

#include "app/catalog_folder_recovery.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "data/database_error.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/wildcard.h"
#include "query/isam_database.h"
#include "query/isam_session.h"

namespace tools {
namespace {

// WriteActivityLine cuts its text to this limit before storing it, so an entry with long labels or
// catalog names loses its tail.
constexpr int kOperationLength = 50;

// Tag is missing from this list and from the summary one. It numbers rows within one catalog, so a
// value carried to another catalog could clash with a row already there.
const char* const kFileFields[] = {"FileName",     "VolumeLabel",  "FolderName", "ArchiveID",
                                   "FileSize",     "DateModified", "TimeModified", "Attribute",
                                   "CategoryCode", "Comment"};
const char* const kSummaryFields[] = {"CatalogVolumeLabel", "ActualVolumeLabel", "SerialNumber",
                                      "DateFirstCataloged", "DateLastCataloged", "DiskSize",
                                      "DiskClusterSize",    "DiskUsed",          "DiskFree",
                                      "FilesOnDisk",        "FilesInArchives",   "CatalogedFrom",
                                      "Comment"};

// The layouts the resequencing restructures to; a size of -1 keeps the
// table's own (the name widths, the BCD decimals).
struct TLayoutField {
  const char* Name;
  data::TFieldType Type;
  int Size;
  bool Required;
};
// Tag must stay the last entry of both layouts: RestructureForResequence recognises it by
// position, not by name, when it makes that field auto-increment.
const TLayoutField kSummaryLayout[] = {
    {"CatalogVolumeLabel", data::ftString, 11, true}, {"ActualVolumeLabel", data::ftString, 11, true},
    {"SerialNumber", data::ftInteger, 0, false},      {"DateFirstCataloged", data::ftDate, 0, false},
    {"DateLastCataloged", data::ftDate, 0, false},    {"DiskSize", data::ftBCD, -1, false},
    {"DiskClusterSize", data::ftBCD, -1, false},      {"DiskUsed", data::ftBCD, -1, false},
    {"DiskFree", data::ftBCD, -1, false},             {"FilesOnDisk", data::ftInteger, 0, false},
    {"FilesInArchives", data::ftInteger, 0, false},   {"CatalogedFrom", data::ftString, 1, false},
    {"Comment", data::ftMemo, 0, false},              {"Tag", data::ftInteger, 0, false},
};
// DestinationLengths reads FileName, FolderName and ArchiveID by position (0, 2 and 3), which
// matches the order here. Moving one of them means changing both places.
const TLayoutField kCatalogLayout[] = {
    {"FileName", data::ftString, -1, true},    {"VolumeLabel", data::ftString, 11, false},
    {"FolderName", data::ftString, -1, false}, {"ArchiveID", data::ftString, -1, false},
    {"FileSize", data::ftBCD, -1, false},      {"DateModified", data::ftDate, 0, false},
    {"TimeModified", data::ftTime, 0, false},  {"Attribute", data::ftInteger, 0, false},
    {"CategoryCode", data::ftString, 6, false}, {"Comment", data::ftMemo, 0, false},
    {"Tag", data::ftInteger, 0, false},
};

// Table names cannot be bound as SQL parameters, so they are escaped and quoted into the statement
// text. Labels go in as parameters instead.
std::string QuotedName(const std::string& name) { return "\"" + app::QuoteSqlText(name) + "\""; }

std::string Upper(std::string text) {
  platform::MapWesternCase(text.data(), text.size(), true);
  return text;
}

// Does nothing unless an edit or insert is open, so cleanup code can call it without knowing how
// far the failed work had got.
void CancelPending(query::TIsamTable& table) {
  if (table.Active() && (table.State() == data::dsEdit || table.State() == data::dsInsert)) table.Cancel();
}

// The target must already be in edit or insert state, and posting is left to the caller. Nulls are
// cleared explicitly so that they arrive as nulls rather than as a zero or an empty text.
void CopyFields(query::TIsamTable& from, query::TIsamTable& to, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const data::TField& source = from.FieldByName(names[i]);
    data::TField& target = to.FieldByName(names[i]);
    if (source.IsNull())
      target.Clear();
    else if (source.IsBlob())
      target.SetAsString(source.AsString());
    else
      target.SetValue(source.Value());
  }
}

// Rounds to the nearest whole number: 3 of 8 is 37.5 and gives 38. An empty total gives 0 instead
// of a division by zero. The result is not clamped, so part must not exceed whole.
int Percent(double part, double whole) {
  if (whole <= 0) return 0;
  return static_cast<int>(std::lround(part / whole * 100.0));
}

}  // namespace

// The file rows in SCatalogTable2 follow the volume SSummaryTable2 stands on. The link takes
// effect once VerifyCopy or CopyVolumes sets the index and the master field; after that, moving
// the summary row is enough to select its files.
TCatalogManager::TCatalogManager() {
  SSummarySource2.SetDataSet(&SSummaryTable2);
  SCatalogTable2.SetMasterSource(&SSummarySource2);
  // Runs whenever the list calculates its fields and seeks in STagTable, so it moves that table's
  // cursor. Code that needs a certain tag row must seek it again after anything that may refresh
  // the list.
  SSummaryTable.OnCalcFields = [this](data::TDataSet& row) {
    row.FieldByName("Tagged").SetAsString(TaggedMark(row.FieldByName("Tag").AsInteger()));
  };
}

// The list is closed before the tag table is dropped, because its calculated field looks tags up
// there. Exceptions stop here, since one leaving a destructor would end the program.
TCatalogManager::~TCatalogManager() {
  try {
    CloseWorkTables();
    SSummaryTable.Close();
    DSummaryTable.Close();
    SCatalogTable.Close();
    LogTable.Close();
    CCTable.Close();
    DropTagTable();
  } catch (const std::exception&) {
    // Leaving: a tag table that cannot go is only a leftover.
  }
}

// Leaves the table closed and its index name untouched. Callers therefore choose the index
// themselves before opening, or they would inherit the one from the previous operation.
void TCatalogManager::PointAt(query::TIsamTable& table, const std::string& name) {
  table.Close();
  table.SetDatabaseName(app::ProgramState().CatalogFolder);
  table.SetTableName(name);
}

void TCatalogManager::CloseWorkTables() {
  // The detail table comes before its master, so closing the summary does not disturb open file
  // rows. A cancel that fails is swallowed so that the remaining tables still get closed.
  for (query::TIsamTable* table : {&SCatalogTable2, &SSummaryTable2, &DSummaryTable2, &DCatalogTable2}) {
    try {
      CancelPending(*table);
    } catch (const std::exception&) {
    }
    table->Close();
  }
  // The tag-driven operations leave this on ByTag, while lookups by label need the default index.
  SSummaryTable2.SetIndexName("");
  Query.Close();
}

// ---------------------------------------------------------------- the lists

void TCatalogManager::OpenSource(const std::string& catalog) {
  // SourceName stays empty from here until the table has opened, so a failed open leaves no source
  // selected rather than the old name over a closed table.
  CloseSource();
  try {
    PointAt(SSummaryTable, app::SummaryTableName(catalog));
    // Adding a calculated field means the table's own fields must be created explicitly as well,
    // from freshly read definitions. The fields outlast a close, so this happens on the first open
    // and is skipped when another catalog is opened later.
    if (SSummaryTable.FindField("Tagged") == nullptr) {
      SSummaryTable.FieldDefs().Updated = false;
      SSummaryTable.UpdateFieldDefs();
      SSummaryTable.CreateFields();
      SSummaryTable.CreateField<data::TStringField>("Tagged", data::fkCalculated, 2);
    }
    // Tag numbers mean something only within one catalog, so the old tags are thrown away. It
    // comes before Open because the Tagged field asks for the tag table as soon as rows are shown.
    RecreateTagTable();
    SSummaryTable.Open();
  } catch (...) {
    SSummaryTable.Close();
    throw;
  }
  SourceName = catalog;
}

void TCatalogManager::OpenDestination(const std::string& catalog) {
  CloseDestination();
  PointAt(DSummaryTable, app::SummaryTableName(catalog));
  DSummaryTable.Open();
  // Set last, so that a destination that failed to open is not remembered.
  DestName = catalog;
}

// The tag table is left open with its rows; the next OpenSource rebuilds it.
void TCatalogManager::CloseSource() {
  SSummaryTable.Close();
  SourceName.clear();
}

void TCatalogManager::CloseDestination() {
  DSummaryTable.Close();
  DestName.clear();
}

int TCatalogManager::SourceCount() { return SSummaryTable.Active() ? SSummaryTable.RecordCount() : 0; }
int TCatalogManager::DestinationCount() { return DSummaryTable.Active() ? DSummaryTable.RecordCount() : 0; }

// ---------------------------------------------------------------- tags

void TCatalogManager::RecreateTagTable() {
  STagTable.Close();
  STagTable.SetDatabaseName(app::ProgramState().CatalogFolder);
  // The name is drawn once and kept, so later calls delete and rebuild the same table instead of
  // leaving a trail of them. Random names are tried until one is not in use in the catalog folder.
  if (tagTableName_.empty()) {
    // A name no other window or program holds, kept for this window's life.
    do {
      tagTableName_ = "TaggedEntries_" + std::to_string(app::Random(2147483647));
      STagTable.SetTableName(tagTableName_);
    } while (STagTable.TableExists());
  }
  STagTable.SetTableName(tagTableName_);
  if (STagTable.TableExists()) STagTable.DeleteTable();
  data::TFieldDefs& fields = STagTable.FieldDefs();
  fields.Clear();
  fields.Add("Tag", data::ftInteger, 0, true);
  data::TIndexDefs& indexes = STagTable.IndexDefs();
  indexes.Clear();
  // IsTagged seeks through this index, and its uniqueness bars a volume from being tagged twice.
  indexes.Add("", "Tag", data::ixPrimary | data::ixUnique);
  STagTable.CreateTable();
  STagTable.Open();
}

void TCatalogManager::DropTagTable() {
  // An empty name means no tag table was ever created, so there is nothing to delete.
  if (tagTableName_.empty()) return;
  STagTable.Close();
  STagTable.SetDatabaseName(app::ProgramState().CatalogFolder);
  STagTable.SetTableName(tagTableName_);
  if (STagTable.TableExists()) STagTable.DeleteTable();
}

// Besides answering, a hit leaves STagTable standing on the tag's row. UntagVolume,
// ToggleVolumeTag and the tag loops rely on that when they call Delete straight afterwards.
bool TCatalogManager::IsTagged(int32_t tag) {
  if (!STagTable.Active()) return false;
  STagTable.BeginKeyEntry();
  STagTable.FieldByName("Tag").SetAsInteger(tag);
  return STagTable.SeekKey();
}

void TCatalogManager::TagVolume(int32_t tag) {
  // The check for an existing tag makes repeated tagging harmless; without it Post would run into
  // the unique key.
  if (!STagTable.Active() || IsTagged(tag)) return;
  STagTable.Append();
  STagTable.FieldByName("Tag").SetAsInteger(tag);
  STagTable.Post();
}

void TCatalogManager::UntagVolume(int32_t tag) {
  if (STagTable.Active() && IsTagged(tag)) STagTable.Delete();
}

void TCatalogManager::ToggleVolumeTag(int32_t tag) {
  if (!STagTable.Active()) return;
  if (IsTagged(tag))
    STagTable.Delete();
  else
    TagVolume(tag);
}

int TCatalogManager::TagCount() { return STagTable.Active() ? STagTable.RecordCount() : 0; }

// Each mark is two characters wide, the size given to the Tagged field, so the column keeps its
// width. The question marks show that tags cannot be looked up at the moment.
std::string TCatalogManager::TaggedMark(int32_t tag) {
  if (!STagTable.Active()) return "??";
  return IsTagged(tag) ? "<>" : "  ";
}

// Visits all rows of the list with its controls switched off, then returns to the row it started
// from. afterStep runs for each row, matching or not, so it can drive a progress display.
void TCatalogManager::TagByMask(TTagAction action, const std::string& spec, const std::function<void()>& afterStep) {
  const data::TBookmark place = SSummaryTable.GetBookmark();
  SSummaryTable.DisableControls();
  try {
    // Built inside the try so that a mask that throws also switches the controls back on.
    const platform::TTextMask mask(spec);
    for (SSummaryTable.First(); !SSummaryTable.Eof(); SSummaryTable.Next()) {
      if (mask.Matches(SSummaryTable.FieldByName("CatalogVolumeLabel").AsString())) {
        const int32_t tag = SSummaryTable.FieldByName("Tag").AsInteger();
        if (action == TagMatching)
          TagVolume(tag);
        else if (action == UntagMatching)
          UntagVolume(tag);
        else
          ToggleVolumeTag(tag);
      }
      if (afterStep) afterStep();
    }
  } catch (...) {
    if (!place.empty()) SSummaryTable.GotoBookmark(place);
    SSummaryTable.EnableControls();
    throw;
  }
  if (!place.empty()) SSummaryTable.GotoBookmark(place);
  SSummaryTable.EnableControls();
}

// ---------------------------------------------------------------- activity log

void TCatalogManager::WriteActivityLine(const std::string& operation) {
  // Callers get here after their changes are committed. An exception from this method therefore
  // means that the log entry failed, not that the operation was undone.
  const app::TProgramState& state = app::ProgramState();
  CCTable.Close();
  CCTable.SetDatabaseName(state.SystemFolder);
  CCTable.SetTableName("CatalogConfigs");
  CCTable.Open();
  bool keep = false;
  try {
    CCTable.BeginKeyEntry();
    CCTable.FieldByName("CatalogName").SetAsString(SourceName);
    // A catalog without a configuration row counts as not keeping a log, and so does a value other
    // than TRUE in upper, lower or mixed case.
    keep = CCTable.SeekKey() && Upper(CCTable.FieldByName("KeepActivityLog").AsString()) == "TRUE";
  } catch (...) {
    CCTable.Close();
    throw;
  }
  CCTable.Close();
  if (!keep) return;
  PointAt(LogTable, app::LogTableName(SourceName));
  LogTable.Open();
  try {
    // Read once for both fields: two readings around midnight could pair one day's date with the
    // next day's time.
    const QDateTime now = QDateTime::currentDateTime();
    LogTable.Append();
    LogTable.FieldByName("OpDate").SetAsDateTime(
        platform::EncodeDate(now.date().year(), now.date().month(), now.date().day()));
    LogTable.FieldByName("OpTime").SetAsDateTime(
        platform::EncodeTime(now.time().hour(), now.time().minute(), now.time().second(), 0));
    LogTable.FieldByName("Operation").SetAsString(platform::CutUtf8(operation, kOperationLength));
    LogTable.Post();
  } catch (...) {
    CancelPending(LogTable);
    LogTable.Close();
    throw;
  }
  LogTable.Close();
}

// ---------------------------------------------------------------- volumes

class TCatalogManager::TWorkDatabase {
 public:
  // Joins the four work tables and Query to one transaction and lends it to the manager for as
  // long as this object lives. Only one may exist at a time, since a second would replace the
  // pointer and then reset it to null on leaving.
  explicit TWorkDatabase(TCatalogManager& manager)
      : manager_(manager), update_(app::ProgramState().CatalogFolder, false) {
    for (query::TIsamDBDataSet* dataSet : std::initializer_list<query::TIsamDBDataSet*>{
             &manager.SSummaryTable2, &manager.SCatalogTable2, &manager.DSummaryTable2, &manager.DCatalogTable2,
             &manager.Query})
      update_.Join(*dataSet);
    manager_.update_ = &update_;
  }
  ~TWorkDatabase() { manager_.update_ = nullptr; }
  TWorkDatabase(const TWorkDatabase&) = delete;
  TWorkDatabase& operator=(const TWorkDatabase&) = delete;

 private:
  TCatalogManager& manager_;
  app::TCatalogTransaction update_;
};

template <class Fn>
void TCatalogManager::InVolumeTransaction(const Fn& work) {
  // Requires a live TWorkDatabase in the caller. The scope is a single volume: when the third of
  // five fails, the first two stay committed and only the third is rolled back.
  app::TCatalogTransaction& update = *update_;
  update.Start();
  try {
    work();
    Query.Close();
    update.Commit();
  } catch (...) {
    // The work tables go first: their rows are read again afterwards.
    CloseWorkTables();
    try {
      update.Rollback();
    } catch (const std::exception&) {
      // The volume's own failure is the one to report.
    }
    throw;
  }
}

int64_t TCatalogManager::ExecuteWithLabel(const std::string& sql, const std::string& label,
                                          const std::string& newLabel) {
  Query.Close();
  Query.SetSQL(sql);
  Query.PrepareSql();
  Query.ParamByName("Label").SetAsString(label);
  // The parameter is bound only when a new label is given, so a statement that contains :NewLabel
  // must come with a non-empty one.
  if (!newLabel.empty()) Query.ParamByName("NewLabel").SetAsString(newLabel);
  Query.ExecuteSql();
  return Query.RowsAffected();
}

bool TCatalogManager::SourceHasLabel(const std::string& label) {
  // Borrows SSummaryTable2 and closes it afterwards, so this must not be called while a volume
  // operation is standing on a row of that table.
  PointAt(SSummaryTable2, app::SummaryTableName(SourceName));
  SSummaryTable2.SetIndexName("");
  SSummaryTable2.Open();
  bool found = false;
  try {
    SSummaryTable2.BeginKeyEntry();
    SSummaryTable2.FieldByName("CatalogVolumeLabel").SetAsString(label);
    found = SSummaryTable2.SeekKey();
  } catch (...) {
    SSummaryTable2.Close();
    throw;
  }
  SSummaryTable2.Close();
  return found;
}

// SSummaryTable2 stands on the volume.
void TCatalogManager::DeleteLocatedVolume() {
  // Read before the transaction starts, because both the file-row statement and the hook need the
  // label while the summary row itself is removed last.
  const std::string label = SSummaryTable2.FieldByName("CatalogVolumeLabel").AsString();
  InVolumeTransaction([&] {
    ExecuteWithLabel("DELETE FROM " + QuotedName(app::CatalogTableName(SourceName)) + " WHERE VolumeLabel = :Label",
                     label);
    // Runs between the two deletions. If the hook throws, the file rows come back with the
    // rollback and the volume stays whole.
    if (AfterFileRows) AfterFileRows(label);
    SSummaryTable2.Delete();
  });
}

void TCatalogManager::DeleteVolume(const std::string& label) {
  PointAt(SSummaryTable2, app::SummaryTableName(SourceName));
  SSummaryTable2.SetIndexName("");
  TWorkDatabase work(*this);
  try {
    SSummaryTable2.Open();
    SSummaryTable2.BeginKeyEntry();
    SSummaryTable2.FieldByName("CatalogVolumeLabel").SetAsString(label);
    // Raised before a transaction has started, so closing the tables is cleanup enough, and no log
    // line is written for a volume that was not there.
    if (!SSummaryTable2.SeekKey()) data::DatabaseError("The volume " + label + " is no longer cataloged");
    DeleteLocatedVolume();
  } catch (...) {
    CloseWorkTables();
    throw;
  }
  CloseWorkTables();
  WriteActivityLine("Deleted Volume \"" + label + "\"");
}

void TCatalogManager::DeleteTaggedVolumes(const TPercent& progress) {
  PointAt(SSummaryTable2, app::SummaryTableName(SourceName));
  // The loop seeks by tag number, which needs the index on Tag. CloseWorkTables sets the default
  // one back.
  SSummaryTable2.SetIndexName("ByTag");
  // Taken before the loop, because the tag table shrinks with each volume and a live count would
  // distort the percentage.
  const int total = TagCount();
  int done = 0;
  TWorkDatabase work(*this);
  try {
    SSummaryTable2.Open();
    // Takes the first remaining tag until none is left. After a failure the tags still present are
    // the volumes not yet deleted, including the one that failed, so running the operation again
    // carries on from there.
    while (STagTable.Active() && !STagTable.IsEmpty()) {
      STagTable.First();
      const int32_t tag = STagTable.FieldByName("Tag").AsInteger();
      if (!SSummaryTable2.Active()) SSummaryTable2.Open();
      SSummaryTable2.BeginKeyEntry();
      SSummaryTable2.FieldByName("Tag").SetAsInteger(tag);
      if (SSummaryTable2.SeekKey()) DeleteLocatedVolume();
      // The tag goes once its volume is gone (or was never there).
      if (IsTagged(tag)) STagTable.Delete();
      ++done;
      if (progress) progress(Percent(done, total));
    }
  } catch (...) {
    CloseWorkTables();
    throw;
  }
  CloseWorkTables();
  WriteActivityLine("Delete Multiple Volumes");
}

void TCatalogManager::RelabelVolume(const std::string& oldLabel, const std::string& newLabel) {
  TWorkDatabase work(*this);
  InVolumeTransaction([&] {
    const int64_t volumes = ExecuteWithLabel("UPDATE " + QuotedName(app::SummaryTableName(SourceName)) +
                                                 " SET CatalogVolumeLabel = :NewLabel WHERE CatalogVolumeLabel = :Label",
                                             oldLabel, newLabel);
    // The summary row must be matched exactly once. Throwing here rolls the update back before the
    // file rows are touched, so the two tables cannot end up with different labels.
    if (volumes != 1) data::DatabaseError("The volume " + oldLabel + " is no longer cataloged");
    ExecuteWithLabel("UPDATE " + QuotedName(app::CatalogTableName(SourceName)) +
                         " SET VolumeLabel = :NewLabel WHERE VolumeLabel = :Label",
                     oldLabel, newLabel);
    if (AfterFileRows) AfterFileRows(oldLabel);
  });
  WriteActivityLine("Rename Volume \"" + oldLabel + "\" To \"" + newLabel + "\"");
}

// ---------------------------------------------------------------- resequencing

void TCatalogManager::RestructureForResequence(query::TIsamTable& table, bool summary, bool autoIncrement,
                                               int32_t lastValue) {
  query::TRestructureFieldDefs& fields = table.RestructureFieldDefs();
  query::TRestructureIndexDefs& indexes = table.RestructureIndexDefs();
  // Clearing the flags, here and again at the end, makes each pass read the table's current
  // structure. The table is restructured twice per resequencing, and definitions kept from the
  // first pass would be out of date in the second.
  fields.Loaded = false;
  indexes.Loaded = false;
  fields.LoadFromTable();
  indexes.LoadFromTable();
  struct TKept {
    int32_t FieldNo;
    uint16_t Size;
  };
  // Field numbers and sizes are saved first because ClearDefinitions discards them, and the new
  // definitions need both.
  std::vector<TKept> kept;
  const TLayoutField* layout = summary ? kSummaryLayout : kCatalogLayout;
  const size_t count = summary ? std::size(kSummaryLayout) : std::size(kCatalogLayout);
  for (size_t i = 0; i < count; ++i) {
    const query::TRestructureFieldDef& loaded = fields.FindDefinition(layout[i].Name);
    kept.push_back({loaded.FieldNo, loaded.Size});
  }
  fields.ClearDefinitions();
  for (size_t i = 0; i < count; ++i) {
    const TLayoutField& f = layout[i];
    // In the summary layout with its 14 entries this is true at i = 13, in the catalog layout with
    // 11 at i = 10.
    const bool isTag = i + 1 == count;
    const data::TFieldType type = isTag && autoIncrement ? data::ftAutoInc : f.Type;
    fields.AddDefinition(kept[i].FieldNo, f.Name, type, f.Size < 0 ? kept[i].Size : f.Size, f.Required);
  }
  try {
    // The summary table stays at its own version, so the next activation
    // leaves it alone.
    table.RestructureTable(0, 0, summary ? 2 : 0, 0, false, "", "", 512, lastValue, true);
  } catch (...) {
    fields.Loaded = false;
    indexes.Loaded = false;
    throw;
  }
  fields.Loaded = false;
  indexes.Loaded = false;
}

namespace {

// A closed table's files copied under another name in the same folder.
void CopyTableFiles(const std::string& folder, const std::string& from, const std::string& to) {
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    const std::string source = platform::OsResolveFileName(base + from + extension);
    // Not every table has all three files, so a missing one is skipped; the sound-and-complete
    // check in Resequence follows later.
    if (!platform::OsFileExists(source)) continue;
    std::error_code error;
    // With no overwrite option an existing target is an error, so a leftover work file stops the
    // run instead of being mixed in.
    std::filesystem::copy_file(source, base + to + extension, std::filesystem::copy_options::none, error);
    if (error) data::DatabaseError("Cannot copy " + source + ": " + error.message());
  }
}

// One prefix covers the summary and the catalog copy along with their separate files. It must be
// one that no original table name begins with.
void DeleteTableFiles(const std::string& folder, const std::string& prefix) {
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : platform::OsFolderNames(folder))
    if (name.compare(0, prefix.size(), prefix) == 0) platform::OsDeleteFile(base + name);
}

}  // namespace

void TCatalogManager::Resequence(const std::function<void(const char*)>& stage, const TPercent& progress) {
  using TStep = EResequenceFailed::TStep;
  const app::TProgramState& state = app::ProgramState();
  const std::string folder = state.CatalogFolder;
  const int pid = static_cast<int>(::getpid());
  const std::string work = app::ResequenceWorkName(pid, SourceName);
  const std::string summaryName = app::SummaryTableName(SourceName);
  const std::string catalogName = app::CatalogTableName(SourceName);
  const std::string workSummary = work + "_SUM";
  const std::string workCatalog = work + "_CAT";
  // Kept up to date before each stage so that the handler at the end can report which one failed.
  TStep step = TStep::SummaryRestructure;
  const auto finished = [&](TStep done) {
    if (AfterResequenceStep) AfterResequenceStep(static_cast<int>(done));
  };
  // Walks a table in its current index, numbering Tag from 1.
  const auto renumber = [&](query::TIsamTable& table) -> int32_t {
    table.Open();
    const int total = table.RecordCount();
    int32_t next = 0;
    // The current index must not contain Tag: posting a new number would move the row within the
    // index during the walk, and rows could be skipped or met twice. Returns the last number
    // given, 0 for an empty table.
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.FieldByName("Tag").SetAsInteger(++next);
      table.Post();
      if (progress) progress(Percent(next, total));
    }
    table.Close();
    return next;
  };
  // The program's own open tables would stand in the way of the exclusive opening below. When this
  // method fails, the list stays closed and the caller has to open it again.
  SSummaryTable.Close();
  CloseWorkTables();
  SCatalogTable.Close();
  // The originals are held, unchanged, while copies of them are renumbered
  // and checked; only complete, sound copies ever replace them.
  query::TIsamTable heldSummary;
  query::TIsamTable heldCatalog;
  int heldRows[2] = {0, 0};
  try {
    int i = 0;
    for (auto [held, name] : {std::pair{&heldSummary, summaryName}, std::pair{&heldCatalog, catalogName}}) {
      held->SetDatabaseName(folder);
      held->SetTableName(name);
      // Exclusive use keeps others from changing the originals while the copies are made and
      // renumbered; such changes would vanish when the copies take over.
      held->SetExclusive(true);
      held->Open();
      heldRows[i++] = held->RecordCount();
    }
    CopyTableFiles(folder, summaryName, workSummary);
    CopyTableFiles(folder, catalogName, workCatalog);

    if (stage) stage("Resequencing Summary Table");
    PointAt(SSummaryTable2, workSummary);
    SSummaryTable2.SetIndexName("");
    RestructureForResequence(SSummaryTable2, true, false, -1);
    finished(step);
    step = TStep::SummaryRenumber;
    const int32_t volumes = renumber(SSummaryTable2);
    finished(step);
    step = TStep::SummaryRestructure;
    // The first pass made Tag a plain integer so that it could be written. This one turns it into
    // an auto-increment field and hands over the last number used: after 12 volumes it passes 12.
    RestructureForResequence(SSummaryTable2, true, true, volumes);

    if (stage) stage("Resequencing Catalog Table");
    step = TStep::CatalogRestructure;
    PointAt(SCatalogTable, workCatalog);
    // Walking in label order gives the files of one volume consecutive numbers: with three files
    // in the first volume, they get 1 to 3 and the second volume starts at 4.
    SCatalogTable.SetIndexName("ByVolumeLabel");
    RestructureForResequence(SCatalogTable, false, false, -1);
    finished(step);
    step = TStep::CatalogRenumber;
    const int32_t files = renumber(SCatalogTable);
    finished(step);
    step = TStep::CatalogRestructure;
    RestructureForResequence(SCatalogTable, false, true, files);
    SCatalogTable.SetIndexName("");

    // Checked before anything is replaced: sound, and every row there.
    for (auto [table, rows] : {std::pair{&SSummaryTable2, heldRows[0]}, std::pair{&SCatalogTable, heldRows[1]}}) {
      if (!table->VerifyTable()) data::DatabaseError("The resequenced copy of " + table->TableName() + " is not sound");
      table->Open();
      const int copied = table->RecordCount();
      table->Close();
      if (copied != rows) data::DatabaseError("The resequenced copy of " + table->TableName() + " lost rows");
    }
    // Written last, when both copies have passed. Until it exists, a failure just deletes the
    // copies and leaves the originals as they were.
    const std::string marker = app::ResequenceMarkerFile(folder, pid, SourceName);
    const platform::TOsHandle handle = platform::OsCreateFile(marker, false);
    if (handle == platform::kNoOsHandle || !platform::OsCloseFile(handle))
      data::DatabaseError("Cannot write " + marker);
  } catch (const std::exception& e) {
    for (query::TIsamTable* table : {&SSummaryTable2, &SCatalogTable}) {
      try {
        CancelPending(*table);
      } catch (const std::exception&) {
      }
      table->Close();
    }
    SCatalogTable.SetIndexName("");
    // All handles are released before the work files are deleted. The originals were only held,
    // not written, so nothing in them needs restoring.
    heldSummary.Close();
    heldCatalog.Close();
    DeleteTableFiles(folder, work);
    throw EResequenceFailed(step, e.what());
  }
  // The originals must be let go before their files can be replaced.
  heldSummary.Close();
  heldCatalog.Close();
  // From the marker on the copies replace the originals, here or, after a
  // kill, at the next activation.
  if (!app::ReplaceResequencedTables(folder, pid, SourceName))
    throw EResequenceFailed(TStep::CatalogRestructure, "The resequenced tables could not replace the originals");
  // The old tag numbers now name other volumes.
  RecreateTagTable();
  SSummaryTable.Open();
  WriteActivityLine("Resequence Tables");
}

// ---------------------------------------------------------------- copy and move

TCatalogManager::TCopyCheck TCatalogManager::VerifyCopy(const std::string& highlightedLabel,
                                                        const TPercent& progress) {
  TCopyCheck check;
  PointAt(SSummaryTable2, app::SummaryTableName(SourceName));
  PointAt(SCatalogTable2, app::CatalogTableName(SourceName));
  PointAt(DSummaryTable2, app::SummaryTableName(DestName));
  // The tags are read first: the list's marks look tags up while it paints.
  std::vector<int32_t> tags;
  if (STagTable.Active())
    for (STagTable.First(); !STagTable.Eof(); STagTable.Next()) tags.push_back(STagTable.FieldByName("Tag").AsInteger());
  // With tags the volumes are found by number, without them by the highlighted label, and each
  // search needs its own index.
  SSummaryTable2.SetIndexName(tags.empty() ? "" : "ByTag");
  SCatalogTable2.SetIndexName("ByVolumeLabel");
  SCatalogTable2.SetMasterFields("CatalogVolumeLabel");
  // Maps one volume's rows onto its slice of the whole. For the third of four tags base is 50 and
  // share 0.25, so halfway through its rows the progress is 50 + 50 * 0.25 = 62.5, shown as 63.
  const auto measure = [&](double base, double share) {
    const std::string label = SSummaryTable2.FieldByName("CatalogVolumeLabel").AsString();
    DSummaryTable2.BeginKeyEntry();
    DSummaryTable2.FieldByName("CatalogVolumeLabel").SetAsString(label);
    // A label the destination already has is reported and its names are not measured.
    if (DSummaryTable2.SeekKey()) {
      check.ExistingLabels.push_back(label);
      return;
    }
    const int rows = SCatalogTable2.RecordCount();
    int done = 0;
    for (SCatalogTable2.First(); !SCatalogTable2.Eof(); SCatalogTable2.Next()) {
      app::TNameFieldLengths& l = check.Longest;
      // Lengths are counted in bytes of the stored text, not in characters.
      l.FileName = std::max(l.FileName, static_cast<int>(SCatalogTable2.FieldByName("FileName").AsString().size()));
      l.FolderName =
          std::max(l.FolderName, static_cast<int>(SCatalogTable2.FieldByName("FolderName").AsString().size()));
      l.ArchiveID = std::max(l.ArchiveID, static_cast<int>(SCatalogTable2.FieldByName("ArchiveID").AsString().size()));
      ++done;
      if (progress) progress(static_cast<int>(std::lround(base + Percent(done, rows) * share)));
    }
  };
  try {
    SSummaryTable2.Open();
    SCatalogTable2.Open();
    DSummaryTable2.Open();
    if (!tags.empty()) {
      const double total = static_cast<double>(tags.size());
      for (size_t i = 0; i < tags.size(); ++i) {
        SSummaryTable2.BeginKeyEntry();
        SSummaryTable2.FieldByName("Tag").SetAsInteger(tags[i]);
        // A tag whose volume no longer exists is passed over but still advances the progress.
        if (SSummaryTable2.SeekKey()) measure(i / total * 100.0, 1.0 / total);
        if (progress) progress(Percent(static_cast<double>(i + 1), total));
      }
    } else {
      SSummaryTable2.BeginKeyEntry();
      SSummaryTable2.FieldByName("CatalogVolumeLabel").SetAsString(highlightedLabel);
      if (SSummaryTable2.SeekKey()) measure(0, 1.0);
    }
  } catch (...) {
    CloseWorkTables();
    throw;
  }
  CloseWorkTables();
  return check;
}

app::TNameFieldLengths TCatalogManager::DestinationLengths() {
  PointAt(DCatalogTable2, app::CatalogTableName(DestName));
  // Forces the definitions to be read again, since this table object may have described another
  // catalog before. The table does not have to be opened for this.
  DCatalogTable2.FieldDefs().Updated = false;
  DCatalogTable2.UpdateFieldDefs();
  const data::TFieldDefs& defs = DCatalogTable2.FieldDefs();
  return {defs[0].Size, defs[2].Size, defs[3].Size};
}

// SSummaryTable2 stands on the volume, SCatalogTable2 shows its file rows.
void TCatalogManager::CopyLocatedVolume(bool move, const std::function<void(int64_t, int64_t)>& rowDone) {
  const std::string label = SSummaryTable2.FieldByName("CatalogVolumeLabel").AsString();
  InVolumeTransaction([&] {
    const int64_t rows = SCatalogTable2.RecordCount();
    // A move reports each file twice, once when appended and once when deleted: 10 files count to
    // 20, while a copy counts to 10.
    const int64_t total = rows * (move ? 2 : 1);
    int64_t done = 0;
    for (SCatalogTable2.First(); !SCatalogTable2.Eof(); SCatalogTable2.Next()) {
      DCatalogTable2.Append();
      CopyFields(SCatalogTable2, DCatalogTable2, kFileFields, std::size(kFileFields));
      DCatalogTable2.Post();
      if (rowDone) rowDone(++done, total);
    }
    if (move) {
      // Deleting starts only after all rows have been copied. Each deletion shrinks the volume's
      // set, so the loop takes the first row until none remains instead of stepping with Next.
      while (!SCatalogTable2.IsEmpty()) {
        SCatalogTable2.First();
        SCatalogTable2.Delete();
        if (rowDone) rowDone(++done, total);
      }
    }
    if (AfterFileRows) AfterFileRows(label);
    DSummaryTable2.Append();
    CopyFields(SSummaryTable2, DSummaryTable2, kSummaryFields, std::size(kSummaryFields));
    DSummaryTable2.Post();
    // Comes last because this row is the master that selects the file rows; without it
    // SCatalogTable2 would lose the volume it is showing.
    if (move) SSummaryTable2.Delete();
  });
}

void TCatalogManager::CopyVolumes(bool move, const std::string& highlightedLabel, const TPercent& progress) {
  PointAt(SSummaryTable2, app::SummaryTableName(SourceName));
  PointAt(SCatalogTable2, app::CatalogTableName(SourceName));
  PointAt(DSummaryTable2, app::SummaryTableName(DestName));
  PointAt(DCatalogTable2, app::CatalogTableName(DestName));
  // Tags take precedence: if there are any, the highlighted label is ignored.
  const bool byTags = TagCount() > 0;
  SSummaryTable2.SetIndexName(byTags ? "ByTag" : "");
  SCatalogTable2.SetIndexName("ByVolumeLabel");
  SCatalogTable2.SetMasterFields("CatalogVolumeLabel");
  const auto open = [&] {
    for (query::TIsamTable* table : {&SSummaryTable2, &SCatalogTable2, &DSummaryTable2, &DCatalogTable2})
      if (!table->Active()) table->Open();
  };
  TWorkDatabase work(*this);
  // Stays empty when the highlighted volume is not found, and then nothing is logged.
  std::string line;
  try {
    open();
    if (byTags) {
      const double total = TagCount();
      int done = 0;
      while (STagTable.Active() && !STagTable.IsEmpty()) {
        STagTable.First();
        const int32_t tag = STagTable.FieldByName("Tag").AsInteger();
        SSummaryTable2.BeginKeyEntry();
        SSummaryTable2.FieldByName("Tag").SetAsInteger(tag);
        if (SSummaryTable2.SeekKey())
          CopyLocatedVolume(move, [&](int64_t j, int64_t n) {
            // Adds the current volume's fraction to the volumes already done: with 1 of 4 finished
            // and 5 of 10 rows through the next, 1.5 / 4 gives 38. n cannot be zero, since the
            // callback runs only for rows that exist.
            if (progress) progress(Percent(done + static_cast<double>(j) / static_cast<double>(n), total));
          });
        // Handled (or of no volume): the tag is used up.
        if (IsTagged(tag)) STagTable.Delete();
        ++done;
        if (progress) progress(Percent(done, total));
      }
      line = (move ? "Move Multiple Volumes To " : "Copy Multiple Volumes To ") + DestName;
    } else {
      SSummaryTable2.BeginKeyEntry();
      SSummaryTable2.FieldByName("CatalogVolumeLabel").SetAsString(highlightedLabel);
      if (SSummaryTable2.SeekKey()) {
        const std::string label = SSummaryTable2.FieldByName("CatalogVolumeLabel").AsString();
        CopyLocatedVolume(move, [&](int64_t j, int64_t n) {
          if (progress) progress(Percent(static_cast<double>(j), static_cast<double>(n)));
        });
        line = (move ? "Move Volume \"" : "Copy Volume \"") + label + "\" To " + DestName;
      }
    }
  } catch (...) {
    CloseWorkTables();
    throw;
  }
  CloseWorkTables();
  if (!line.empty()) WriteActivityLine(line);
}

}  // namespace tools
