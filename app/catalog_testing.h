// Test helpers of the catalog store: a program folder and a data folder of
// their own, the program-wide state pointed at them, and tables made at a
// chosen user version (as older editions of the program left them).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/program_tables.h"
#include "data/field.h"
#include "query/isam_data_set.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "query/isam_testing.h"
#include "storage/cursor/data_cursor.h"

namespace app::testing {

// Creates the table that `defined` describes (its FieldDefs and IndexDefs,
// a primary index first) at the user version given.
inline void CreateTableAtVersion(query::TIsamTable& defined, uint16_t major, uint16_t minor) {
  query::TIsamSession& session = query::GetDefaultSession();
  query::TIsamDatabase& db = session.OpenDatabase(defined.DatabaseName(), nullptr);
  const data::TFieldDefs& defs = defined.FieldDefs();
  std::vector<storage::TFieldDescriptor> fields(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    storage::TFieldDescriptor& d = fields[static_cast<size_t>(i)];
    d.Number = static_cast<int16_t>(i + 1);
    d.Name = defs[i].Name;
    query::EngineTypeOf(defs[i].DataType, d.Type, d.Subtype);
    if (defs[i].DataType == data::ftString) d.Length = static_cast<uint8_t>(defs[i].Size);
    d.Required = defs[i].Required;
  }
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  indexes[storage::kIndexSlotCount - 1] = storage::SysTextDescriptor();
  const data::TIndexDefs& list = defined.IndexDefs();
  size_t slot = (list.Count() > 0 && (list[0].Options & data::ixPrimary) != 0) ? 0 : 1;
  const uint8_t secondary = static_cast<uint8_t>(slot == 0 ? list.Count() - 1 : list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    storage::TIndexDescriptor& d = indexes[slot++];
    d.Name = list[i].Name;
    d.CaseInsensitive = (list[i].Options & data::ixCaseInsensitive) != 0;
    d.Unique = (list[i].Options & data::ixUnique) != 0;
    d.Descending = (list[i].Options & data::ixDescending) != 0;
    for (const std::string& name : data::SplitFieldNames(list[i].Fields)) {
      d.FieldDescending[d.FieldCount] = d.Descending ? 1 : 0;
      d.FieldNumbers[d.FieldCount++] = static_cast<uint16_t>(defs.IndexOf(name) + 1);
    }
  }
  {
    storage::TDataCursor cursor(db.Handle());
    cursor.StoreTableName(defined.TableName());
    cursor.StoreExclusive(true);
    cursor.CreateTable(0, 0, major, minor, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields,
                       secondary, indexes, true, nullptr, {}, {}, false);
  }
  session.CloseDatabase(&db);
}

// A program folder with its five tables and an empty data folder; the
// program-wide state points at them and is reset afterwards.
class TCatalogStoreTest : public query::testing::TSessionTest {
 protected:
  void SetUp() override {
    ProgramState() = TProgramState{};
    ProgramState().SystemFolder = Program.Folder;
    ProgramState().CatalogFolder = Data.Folder;
    query::TIsamTable table;
    CreateProgramTables(table);
  }
  void TearDown() override {
    ProgramState() = TProgramState{};
    query::testing::TSessionTest::TearDown();
  }

  // The text of a field of a catalog's CatalogConfigs record; "<none>"
  // without a record.
  std::string ConfigField(const std::string& catalog, const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(catalog);
    const std::string value = table.SeekKey() ? table.FieldByName(field).AsString() : "<none>";
    table.Close();
    return value;
  }
  bool TableExists(const std::string& folder, const std::string& name) {
    query::TIsamTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    return table.TableExists();
  }
  std::vector<std::string> CatalogNames() {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("CatalogName").AsString());
    table.Close();
    return names;
  }

  query::testing::TTestFolder Program;
  query::testing::TTestFolder Data;
};

}  // namespace app::testing
