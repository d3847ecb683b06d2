/*
 * Defines the tables that hold import profiles and turns their records into column spans. The item
 * lists drive everything: the same entries name the fields when a table is created, when defaults
 * are filled in and when columns are read back. Preparing a table points it at the system folder
 * and, if it does not exist, creates it with one default record. The caller opens it afterwards.
 */
#include "cataloging/import_profiles.h"

#include <functional>

#include "app/program_state.h"
#include "data/field.h"

namespace cataloging {

// The order here is also the order of the spans from ReadColumns, so code that picks a span by
// index depends on it.
const std::vector<TProfileItem> kCommentProfileItems = {
    {"FileName", "FNStartCol", "FNEndCol"},
    {"Volume Label", "VLStartCol", "VLEndCol"},
    {"Folder Name", "FldStartCol", "FldEndCol"},
    {"Archive ID", "ArcStartCol", "ArcEndCol"},
    {"Comment", "CmtStartCol", "CmtEndCol"},
};

// FileName is index 0 and Comment index 8; moving or inserting an item shifts the spans of those
// after it.
const std::vector<TProfileItem> kEntryProfileItems = {
    {"FileName", "FNStartCol", "FNEndCol"},
    {"Folder Name", "FldStartCol", "FldEndCol"},
    {"Archive ID", "ArcStartCol", "ArcEndCol"},
    {"File Size", "FSizeStartCol", "FSizeEndCol"},
    {"Date Modified", "FDateStartCol", "FDateEndCol"},
    {"Time Modified", "FTimeStartCol", "FTimeEndCol"},
    {"Attribute", "FAttrStartCol", "FAttrEndCol"},
    {"Category Code", "FCatCodeStartCol", "FCatCodeEndCol"},
    {"Comment", "CmtStartCol", "CmtEndCol"},
};

namespace {

// Makes the profile name the unique key, so a second record with the same name is refused when
// posted.
constexpr uint8_t kProfileKey = data::ixPrimary | data::ixUnique;

// Closes the table first, since its database and name are not to be changed while it is open.
void Point(query::TIsamTable& table, const char* name) {
  table.Close();
  table.SetDatabaseName(app::ProgramState().SystemFolder);
  table.SetTableName(name);
}

void CreateWithDefault(query::TIsamTable& table, const std::function<void(query::TIsamTable&)>& defaults) {
  table.CreateTable();
  table.Open();
  try {
    table.Append();
    defaults(table);
    table.Post();
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();
}

}  // namespace

void PrepareCommentProfiles(query::TIsamTable& table) {
  Point(table, kCommentProfilesTable);
  // An existing table is used as it stands. A new item in the list therefore does not add its
  // fields to tables already created.
  if (table.TableExists()) return;
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Clear();
  defs.Add("ProfileName", data::ftString, 20, true);
  defs.Add("ImportFrom", data::ftString, 250);
  defs.Add("SkipLines", data::ftInteger);
  // Two integer fields per item: the five items here add ten.
  for (const TProfileItem& item : kCommentProfileItems) {
    defs.Add(item.StartField, data::ftInteger);
    defs.Add(item.EndField, data::ftInteger);
  }
  // 18 characters hold the longest criteria texts exactly: "Overwrite Existing" and "Append To
  // Existing" are both 18 long.
  defs.Add("CmtProcCriteria", data::ftString, 18);
  table.IndexDefs().Clear();
  table.IndexDefs().Add("", "ProfileName", kProfileKey);
  CreateWithDefault(table, FillCommentProfileDefaults);
}

void PrepareEntryProfiles(query::TIsamTable& table) {
  Point(table, kEntryProfilesTable);
  if (table.TableExists()) return;
  data::TFieldDefs& defs = table.FieldDefs();
  defs.Clear();
  defs.Add("ProfileName", data::ftString, 20, true);
  defs.Add("ImportFrom", data::ftString, 250);
  defs.Add("SkipLines", data::ftInteger);
  for (const TProfileItem& item : kEntryProfileItems) {
    defs.Add(item.StartField, data::ftInteger);
    defs.Add(item.EndField, data::ftInteger);
  }
  table.IndexDefs().Clear();
  table.IndexDefs().Add("", "ProfileName", kProfileKey);
  CreateWithDefault(table, FillEntryProfileDefaults);
}

void FillCommentProfileDefaults(query::TIsamTable& table) {
  table.FieldByName("ProfileName").SetAsString(kDefaultProfileName);
  table.FieldByName("ImportFrom").SetAsString("");
  table.FieldByName("SkipLines").SetAsInteger(0);
  // Zeroes all the columns first; the values set below must come after this loop or they would be
  // lost. The defaults put the file name in columns 1 to 16 and the comment in 18 to 255, leaving
  // column 17 between them.
  for (const TProfileItem& item : kCommentProfileItems) {
    table.FieldByName(item.StartField).SetAsInteger(0);
    table.FieldByName(item.EndField).SetAsInteger(0);
  }
  table.FieldByName("FNStartCol").SetAsInteger(1);
  table.FieldByName("FNEndCol").SetAsInteger(16);
  table.FieldByName("CmtStartCol").SetAsInteger(18);
  table.FieldByName("CmtEndCol").SetAsInteger(255);
  table.FieldByName("CmtProcCriteria").SetAsString(kDoNotOverwrite);
}

void FillEntryProfileDefaults(query::TIsamTable& table) {
  table.FieldByName("ProfileName").SetAsString(kDefaultProfileName);
  table.FieldByName("ImportFrom").SetAsString("");
  table.FieldByName("SkipLines").SetAsInteger(0);
  // As above, zeroing comes first. Just the file name then gets a span, 1 to 16.
  for (const TProfileItem& item : kEntryProfileItems) {
    table.FieldByName(item.StartField).SetAsInteger(0);
    table.FieldByName(item.EndField).SetAsInteger(0);
  }
  table.FieldByName("FNStartCol").SetAsInteger(1);
  table.FieldByName("FNEndCol").SetAsInteger(16);
}

// Returns one span per item in list order. A default entry record gives 1 to 16 first, then eight
// spans of 0 to 0.
std::vector<TColumnSpan> ReadColumns(const query::TIsamTable& table, const std::vector<TProfileItem>& items) {
  std::vector<TColumnSpan> spans;
  for (const TProfileItem& item : items)
    spans.push_back({table.FieldByName(item.StartField).AsInteger(), table.FieldByName(item.EndField).AsInteger()});
  return spans;
}

std::string EndBeforeStartMessage(const char* caption) {
  return std::string("The Ending Column For The ") + caption + " Cannot Be Less Than Its Starting Column";
}

}  // namespace cataloging
