/*
 * Checks the program tables as they are stored in the fixture's program folder. Layouts are turned
 * into lists of text, once from the files and once from the Define functions, and compared. The
 * other tests look at the first options record, run CreateProgramTables again over a mix of
 * existing and missing tables, and post records whose keys collide. The tests expect the tables to
 * be there when their bodies start, and the options test also expects the lists to be loaded.
 */
#include "app/program_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/catalog_testing.h"
#include "app/program_options.h"
#include "app/program_state.h"
#include "storage/runtime/engine_error.h"

namespace app {
namespace {

using testing::TCatalogStoreTest;

// A table's fields as "Name:type:size:required" and its indexes as
// "Name:fields:options", read back from the files.
struct TLayout {
  std::vector<std::string> Fields;
  std::vector<std::string> Indexes;
};

// The table is not opened; UpdateIndexDefs is called before the field and index definitions are
// read. The type and the options go into the text as numbers.
TLayout ReadLayout(const std::string& folder, const std::string& name) {
  query::TIsamTable table;
  table.SetDatabaseName(folder);
  table.SetTableName(name);
  table.UpdateIndexDefs();
  TLayout layout;
  const data::TFieldDefs& fields = table.FieldDefs();
  for (int i = 0; i < fields.Count(); ++i)
    layout.Fields.push_back(fields[i].Name + ":" + std::to_string(fields[i].DataType) + ":" +
                            std::to_string(fields[i].Size) + ":" + (fields[i].Required ? "R" : "-"));
  const data::TIndexDefs& indexes = table.IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i)
    layout.Indexes.push_back(indexes[i].Name + ":" + indexes[i].Fields + ":" + std::to_string(indexes[i].Options));
  return layout;
}

// The table object gets no folder or name, so only the definitions in memory are used. The text is
// built exactly as in ReadLayout, which lets the two results be compared directly.
TLayout DefinedLayout(void (*define)(query::TIsamTable&)) {
  query::TIsamTable table;
  define(table);
  TLayout layout;
  const data::TFieldDefs& fields = table.FieldDefs();
  for (int i = 0; i < fields.Count(); ++i)
    layout.Fields.push_back(fields[i].Name + ":" + std::to_string(fields[i].DataType) + ":" +
                            std::to_string(fields[i].Size) + ":" + (fields[i].Required ? "R" : "-"));
  const data::TIndexDefs& indexes = table.IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i)
    layout.Indexes.push_back(indexes[i].Name + ":" + indexes[i].Fields + ":" + std::to_string(indexes[i].Options));
  return layout;
}

class ProgramTablesTest : public TCatalogStoreTest {};

TEST_F(ProgramTablesTest, AnEmptyProgramFolderGetsAllFiveTablesWithTheirLayouts) {
  struct Case {
    const char* name;
    void (*define)(query::TIsamTable&);
    size_t fieldCount;
  };
  // The counts are written out because a field dropped from a Define function would vanish from
  // both compared layouts. For TalloryOptions 20 + 20 + 40 + 26 + 40 + 26 = 172; for
  // CustomSummaryReportDefs 15 + 4 * 14 + 1 = 72.
  const Case cases[] = {
      {"Categories", DefineCategoriesTable, 2},
      {"TalloryOptions", DefineTalloryOptionsTable, 172},
      {"CatalogConfigs", DefineCatalogConfigsTable, 37},
      {"CustomSummaryReportDefs", DefineCustomSummaryReportDefsTable, 72},
      {"CustomFileReportDefs", DefineCustomFileReportDefsTable, 66},
  };
  for (const Case& c : cases) {
    // Adds the table's name to a failure in this pass, as the checks are the same for all five.
    SCOPED_TRACE(c.name);
    const TLayout stored = ReadLayout(Program.Folder, c.name);
    const TLayout defined = DefinedLayout(c.define);
    EXPECT_EQ(stored.Fields.size(), c.fieldCount);
    EXPECT_EQ(stored.Fields, defined.Fields);
    EXPECT_EQ(stored.Indexes, defined.Indexes);
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName(c.name);
    EXPECT_EQ(table.ReadUserMajorVersion(), 1);
    EXPECT_EQ(table.ReadUserMinorVersion(), 0);
  }
  // A few fields spelled out, so a wrong definition cannot hide behind
  // itself.
  const TLayout configs = ReadLayout(Program.Folder, "CatalogConfigs");
  EXPECT_EQ(configs.Fields[0], "CatalogName:" + std::to_string(data::ftString) + ":20:R");
  // Five fields come before the flags and DoSfxArchives is the fifteenth flag, so its index is 5 +
  // 14 = 19.
  EXPECT_EQ(configs.Fields[19], "DoSfxArchives:" + std::to_string(data::ftBoolean) + ":0:-");
  EXPECT_EQ(configs.Fields[33], "Flags1:" + std::to_string(data::ftDate) + ":0:-");
  EXPECT_EQ(configs.Fields[36], "LastPointer:" + std::to_string(data::ftWord) + ":0:-");
  // The primary index has an empty name, so its text begins with the colon.
  EXPECT_EQ(configs.Indexes,
            std::vector<std::string>{":CatalogName:" +
                                     std::to_string(data::ixPrimary | data::ixUnique | data::ixCaseInsensitive)});
  const TLayout categories = ReadLayout(Program.Folder, "Categories");
  // The parentheses around the vector are needed: the macro would otherwise split its arguments at
  // the comma between the two strings.
  EXPECT_EQ(categories.Indexes,
            (std::vector<std::string>{":Code:" + std::to_string(data::ixPrimary | data::ixUnique),
                                      "ByDescription:Description;Code:" + std::to_string(data::ixCaseInsensitive)}));
  const TLayout files = ReadLayout(Program.Folder, "CustomFileReportDefs");
  EXPECT_EQ(files.Fields[10], "TimeModified:" + std::to_string(data::ftTime) + ":0:-");
  // Index 65 is the last of 66 fields, so a field added or lost anywhere before it shows up here.
  EXPECT_EQ(files.Fields[65], "SortCriteriaSpec12:" + std::to_string(data::ftInteger) + ":0:-");
  const TLayout summaries = ReadLayout(Program.Folder, "CustomSummaryReportDefs");
  EXPECT_EQ(summaries.Fields[14], "Comment:" + std::to_string(data::ftMemo) + ":0:-");
  EXPECT_EQ(summaries.Fields[71], "SortCriteriaSpec14:" + std::to_string(data::ftInteger) + ":0:-");
}

TEST_F(ProgramTablesTest, ANewOptionsTableHoldsOneRecordWithEmptySpecsAndFalseDrives) {
  query::TIsamTable table;
  table.SetDatabaseName(Program.Folder);
  table.SetTableName("TalloryOptions");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("IncludeSpec01").AsString(), "");
  EXPECT_EQ(table.FieldByName("SquelchDrive01").AsString(), "False");
  EXPECT_EQ(table.FieldByName("SquelchDrive26").AsString(), "False");
  // A new record gets "False" only in the SquelchDrive fields, so this one is still null.
  EXPECT_TRUE(table.FieldByName("DCSquelchDrive01").IsNull());
  table.Close();
  // Nothing in this test loads the options, so these values come from the set-up.
  for (const std::string& spec : ProgramState().IncludeSpecs) EXPECT_EQ(spec, "");
  for (bool drive : ProgramState().OffloadSquelchDrives) EXPECT_FALSE(drive);
}

TEST_F(ProgramTablesTest, ExistingTablesAreKeptAndTheOptionsRecordLoaded) {
  {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("TalloryOptions");
    table.Open();
    table.First();
    // Changes the existing record instead of adding one, so the table still holds a single record
    // to load.
    table.Edit();
    // The blanks and the tab go into the table as they are; they are trimmed only on loading,
    // where "*.TXT" is expected.
    table.FieldByName("IncludeSpec01").SetAsString("  *.TXT\t");
    // The entries sit at or near the ends of their lists to catch a shift by one: field 20 must
    // reach index 19, field 40 index 39 and drive 26 index 25.
    table.FieldByName("ExcludeSpec20").SetAsString("*.BAK");
    table.FieldByName("SquelchSpec40").SetAsString(" BACKUP* ");
    table.FieldByName("SquelchDrive03").SetAsString("True");
    table.FieldByName("DCSquelchDrive26").SetAsString("True");
    table.FieldByName("DCSquelchSpec01").SetAsString("TEMP");
    table.Post();
    table.Close();
    query::TIsamTable categories;
    categories.SetDatabaseName(Program.Folder);
    categories.SetTableName("Categories");
    categories.Open();
    // This record is the proof that an existing table is kept, since a table created anew would be
    // empty.
    categories.Append();
    categories.FieldByName("Code").SetAsString("GAME");
    categories.Post();
    categories.Close();
  }
  query::TIsamTable missing;
  missing.SetDatabaseName(Program.Folder);
  missing.SetTableName("CustomFileReportDefs");
  // With one table deleted, the same call has to create a missing table and leave the others
  // alone.
  missing.DeleteTable();
  // Emptying the state means the values checked later can only come from the table. It also clears
  // SystemFolder, which CreateProgramTables needs, so that is set again.
  ProgramState() = TProgramState{};
  ProgramState().SystemFolder = Program.Folder;

  query::TIsamTable table;
  CreateProgramTables(table);
  EXPECT_FALSE(table.Active());
  EXPECT_TRUE(TableExists(Program.Folder, "CustomFileReportDefs"));
  const TProgramState& state = ProgramState();
  EXPECT_EQ(state.IncludeSpecs[0], "*.TXT");
  EXPECT_EQ(state.ExcludeSpecs[19], "*.BAK");
  EXPECT_EQ(state.OffloadSquelchSpecs[39], "BACKUP*");
  EXPECT_TRUE(state.OffloadSquelchDrives[2]);
  // The neighbour of drive C: must stay clear, which a shifted index would not leave so.
  EXPECT_FALSE(state.OffloadSquelchDrives[3]);
  EXPECT_TRUE(state.CleanupSquelchDrives[25]);
  EXPECT_EQ(state.CleanupSquelchSpecs[0], "TEMP");

  query::TIsamTable categories;
  categories.SetDatabaseName(Program.Folder);
  categories.SetTableName("Categories");
  categories.Open();
  // Still the one GAME record added before the second run.
  EXPECT_EQ(categories.RecordCount(), 1);
}

TEST_F(ProgramTablesTest, KeysCollideByTheirCaseRules) {
  // Adds one record through a table object of its own and returns 0, or the engine's error code if
  // Post throws. Setting one field is enough, because the field passed in is the only required one
  // in each of these tables.
  auto add = [&](const char* tableName, const char* field, const char* value) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName(tableName);
    table.Open();
    table.Append();
    table.FieldByName(field).SetAsString(value);
    try {
      table.Post();
    } catch (const std::exception& e) {
      // Drops the rejected record, so the table is not left in the middle of an insert when it
      // goes out of scope.
      table.Cancel();
      return static_cast<int>(storage::EngineErrorCodeOf(e));
    }
    return 0;
  };
  EXPECT_EQ(add("Categories", "Code", "GAME"), 0);
  EXPECT_EQ(add("Categories", "Code", "game"), 0) << "category codes keep their case";
  EXPECT_EQ(add("CatalogConfigs", "CatalogName", "Home"), 0);
  // The name differs from "Home" only in case, which is a collision under this key; 9729 is the
  // code expected for each collision here.
  EXPECT_EQ(add("CatalogConfigs", "CatalogName", "HOME"), 9729);
  EXPECT_EQ(add("CustomFileReportDefs", "ReportName", "Big files"), 0);
  EXPECT_EQ(add("CustomFileReportDefs", "ReportName", "Big files"), 9729);
  EXPECT_EQ(add("CustomSummaryReportDefs", "ReportName", "Full"), 0);
  EXPECT_EQ(add("CustomSummaryReportDefs", "ReportName", "full"), 9729);
}

}  // namespace
}  // namespace app
