/*
 * Lays out the five program tables and creates those that are missing. Each Define function
 * replaces the field and index definitions held by a table object, and CreateProgramTables pairs
 * those functions with table names and takes one object through the list. Only TalloryOptions is
 * opened: a new one gets its record, and either way the record is loaded into the program state.
 * SystemFolder must be set before the call, since it decides where the tables are looked for and
 * created.
 */
#include "app/program_tables.h"

#include <cstdio>

#include "app/program_options.h"
#include "app/program_state.h"
#include "data/field.h"

namespace app {
namespace {

using data::ftBCD;
using data::ftBoolean;
using data::ftDate;
using data::ftInteger;
using data::ftMemo;
using data::ftString;
using data::ftTime;
using data::ftWord;

// Key of the tables whose records are found by name: "Home" and "HOME" count as the same name and
// cannot both be stored.
constexpr uint8_t kNameKey = data::ixPrimary | data::ixUnique | data::ixCaseInsensitive;

std::string Numbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%02d", prefix, n);
  return text;
}

// Adds prefix01 up to the given count, in order. String fields pass a width; the other types used
// here keep size 0.
void AddNumbered(data::TFieldDefs& defs, const char* prefix, int count, data::TFieldType type, int size = 0) {
  for (int n = 1; n <= count; ++n) defs.Add(Numbered(prefix, n), type, size);
}

// One table object takes several layouts in turn, so without this the fields of the previous table
// would be carried into the next.
void Reset(query::TIsamTable& table) {
  table.FieldDefs().Clear();
  table.IndexDefs().Clear();
}

// The report definitions' criteria and column settings, one per item.
void AddItemSettings(data::TFieldDefs& defs, int items) {
  // Adds four numbered groups and one single field, 4 * items + 1 in all. With 14 items that is 57
  // fields, with 12 items 49.
  AddNumbered(defs, "MatchCriteria", items, ftInteger);
  defs.Add("MatchesRequired", ftInteger);
  AddNumbered(defs, "ColumnCriteria", items, ftInteger);
  AddNumbered(defs, "SortColumnSpec", items, ftInteger);
  AddNumbered(defs, "SortCriteriaSpec", items, ftInteger);
}

}  // namespace

void DefineCategoriesTable(query::TIsamTable& table) {
  Reset(table);
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Add("Code", ftString, 6, true);
  defs.Add("Description", ftString, 30);
  // Without the case-insensitive option "GAME" and "game" are two different codes.
  table.IndexDefs().Add("", "Code", data::ixPrimary | data::ixUnique);
  // Not unique, so categories may share a description; Code as the second field then puts them in
  // order.
  table.IndexDefs().Add("ByDescription", "Description;Code", data::ixCaseInsensitive);
}

void DefineTalloryOptionsTable(query::TIsamTable& table) {
  Reset(table);
  data::TFieldDefs& defs = table.FieldDefs();
  // The counts and widths repeat kFileSpecCount, kSquelchSpecCount, kDriveCount and the spec
  // lengths as plain numbers. LoadProgramOptions asks for each field by a name built from those
  // constants, so the two have to change together.
  AddNumbered(defs, "IncludeSpec", 20, ftString, 250);
  AddNumbered(defs, "ExcludeSpec", 20, ftString, 250);
  AddNumbered(defs, "SquelchSpec", 40, ftString, 11);
  AddNumbered(defs, "SquelchDrive", 26, ftBoolean);
  AddNumbered(defs, "DCSquelchSpec", 40, ftString, 11);
  AddNumbered(defs, "DCSquelchDrive", 26, ftBoolean);
  table.IndexDefs().Add("", "IncludeSpec01", data::ixPrimary | data::ixUnique);
}

void DefineCatalogConfigsTable(query::TIsamTable& table) {
  Reset(table);
  data::TFieldDefs& defs = table.FieldDefs();
  // The width matches kCatalogNameMaxLength, and LastVolumeLabel below matches
  // kVolumeLabelMaxLength.
  defs.Add("CatalogName", ftString, 20, true);
  defs.Add("FileNameFieldLength", ftInteger);
  defs.Add("FolderNameFieldLength", ftInteger);
  defs.Add("ArchiveIDFieldLength", ftInteger);
  defs.Add("ExpandArchives", ftString, 9);
  // The list order is the field order in the table. Five fields come before these 28, so DoARC is
  // at position 5 and WarnIfExists at 32, counted from 0.
  for (const char* name : {"DoARC", "DoARJ", "DoCAB", "DoDWC", "DoHYP", "DoLBR", "DoLZH", "DoLZS", "DoPAK",
                           "DoRAR", "DoSQZ", "DoZIP", "DoZOO", "HandleArjMultiDisks", "DoSfxArchives",
                           "GetMainComment", "CopyMainComment", "UseDiz", "DizOverride",
                           "CommentOverrideFromDisk", "AutoEditDiskComments", "AutoEditFileComments",
                           "SelectiveCataloging", "TfiSelectiveCataloging", "SelectiveCatAutotag", "Aliases",
                           "SuggestVol", "WarnIfExists"})
    defs.Add(name, ftBoolean);
  defs.Add("Flags1", ftDate);
  defs.Add("KeepActivityLog", ftBoolean);
  defs.Add("LastVolumeLabel", ftString, 11);
  defs.Add("LastPointer", ftWord);
  table.IndexDefs().Add("", "CatalogName", kNameKey);
}

void DefineCustomSummaryReportDefsTable(query::TIsamTable& table) {
  Reset(table);
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Add("ReportName", ftString, 60, true);
  defs.Add("DateDefinitionCreated", ftDate);
  defs.Add("DateDefinitionLastUpdated", ftDate);
  defs.Add("DateDefinitionLastUsed", ftDate);
  defs.Add("CatalogedVolumeLabel", ftString, 11);
  defs.Add("DateFirstCataloged", ftDate);
  defs.Add("DateLastCataloged", ftDate);
  defs.Add("DiskSize", ftBCD, 0);
  defs.Add("DiskClusterSize", ftBCD, 0);
  defs.Add("DiskUsed", ftBCD, 0);
  defs.Add("DiskFree", ftBCD, 0);
  defs.Add("FilesOnDisk", ftInteger);
  defs.Add("FilesInArchives", ftInteger);
  defs.Add("CatalogedFrom", ftString, 2);
  defs.Add("Comment", ftMemo);
  // Together with the 15 fields above, the 14 items bring the table to 72 fields.
  AddItemSettings(defs, 14);
  table.IndexDefs().Add("", "ReportName", kNameKey);
}

void DefineCustomFileReportDefsTable(query::TIsamTable& table) {
  Reset(table);
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Add("ReportName", ftString, 60, true);
  defs.Add("DateDefinitionCreated", ftDate);
  defs.Add("DateDefinitionLastUpdated", ftDate);
  defs.Add("DateDefinitionLastUsed", ftDate);
  defs.Add("FileName", ftString, 200);
  defs.Add("VolumeLabel", ftString, 11);
  defs.Add("FolderName", ftString, 200);
  defs.Add("ArchiveID", ftString, 90);
  defs.Add("FileSize", ftBCD, 0);
  defs.Add("DateModified", ftDate);
  defs.Add("TimeModified", ftTime);
  defs.Add("CategoryCode", ftString, 6);
  defs.Add("Comment", ftMemo);
  defs.Add("OnlyDuplicate", ftBoolean);
  defs.Add("OnlyUnique", ftBoolean);
  defs.Add("UseVersions", ftBoolean);
  defs.Add("UseFileSize", ftBoolean);
  // Together with the 17 fields above, the 12 items bring the table to 66 fields.
  AddItemSettings(defs, 12);
  table.IndexDefs().Add("", "ReportName", kNameKey);
}

void CreateProgramTables(query::TIsamTable& table) {
  const std::string& folder = ProgramState().SystemFolder;
  struct TProgramTable {
    const char* Name;
    void (*Define)(query::TIsamTable&);
  };
  static constexpr TProgramTable kTables[] = {
      {"Categories", DefineCategoriesTable},
      {"TalloryOptions", DefineTalloryOptionsTable},
      {"CatalogConfigs", DefineCatalogConfigsTable},
      {"CustomSummaryReportDefs", DefineCustomSummaryReportDefsTable},
      {"CustomFileReportDefs", DefineCustomFileReportDefsTable},
  };
  for (const TProgramTable& t : kTables) {
    // The object may arrive open, or still be set to the previous table, so it is closed before
    // its names change.
    table.Close();
    table.SetDatabaseName(folder);
    table.SetTableName(t.Name);
    // Remembered before CreateTable runs, because afterwards a new table could not be told from an
    // old one, and only a new one gets a record appended.
    const bool created = !table.TableExists();
    if (created) {
      t.Define(table);
      table.CreateTable();
    }
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (std::string_view(t.Name) != "TalloryOptions") continue;
    table.Open();
    if (created) {
      table.Append();
      // Only the offload drives get an explicit "False". The cleanup drives and the specs are left
      // unset in the new record.
      for (int n = 1; n <= static_cast<int>(kDriveCount); ++n)
        table.FieldByName(SquelchDriveFieldName(n)).SetAsString("False");
      table.Post();
    } else {
      // LoadProgramOptions reads the current record, so an existing table is first put on its one
      // record.
      table.First();
    }
    // Runs for new and existing tables alike, so lists left in the state from before are
    // overwritten in both cases.
    LoadProgramOptions(table);
    table.Close();
  }
  table.Close();
}

}  // namespace app
