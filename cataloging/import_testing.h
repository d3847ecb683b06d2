// Test helpers of the two imports: a catalog "DISKS" with its three tables,
// input files in a folder of their own and readers of the catalog's rows.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "query/isam_table.h"

namespace cataloging::testing {

// Puts a catalog in place for a test and reads back what an import left in it. SetUp must run
// first, since the other helpers open tables it creates. AddRows, Comments and Column each work
// through a local table object and close it before returning, so a test can run an import between
// two calls without a helper's table still open. SetConfig changes the settings record instead,
// and WriteInput supplies the path to import from.
class TImportTest : public app::testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    app::ProgramState().CurrentCatalogName = "DISKS";
    app::CreateCatalogConfigRecord(false);
    MakeCatalogTables();
  }

  // The catalog's three tables in the catalog folder.
  void MakeCatalogTables() {
    // One table object serves all three: the name is set, the definitions filled and the table
    // created before the next name replaces it.
    query::TIsamTable table;
    table.SetDatabaseName(app::ProgramState().CatalogFolder);
    table.SetTableName(app::SummaryTableName("DISKS"));
    app::DefineSummaryTable(table);
    table.CreateTable();
    table.SetTableName(app::CatalogTableName("DISKS"));
    app::DefineCatalogTable(table, {});
    table.CreateTable();
    table.SetTableName(app::LogTableName("DISKS"));
    app::DefineLogTable(table);
    table.CreateTable();
  }

  struct TRow {
    std::string FileName, VolumeLabel, FolderName, ArchiveID, Comment;
  };

  void AddRows(const std::vector<TRow>& rows) {
    query::TIsamTable table;
    table.SetDatabaseName(app::ProgramState().CatalogFolder);
    table.SetTableName(app::CatalogTableName("DISKS"));
    table.Open();
    for (const TRow& row : rows) {
      table.Append();
      table.FieldByName("FileName").SetAsString(row.FileName);
      table.FieldByName("VolumeLabel").SetAsString(row.VolumeLabel);
      table.FieldByName("FolderName").SetAsString(row.FolderName);
      table.FieldByName("ArchiveID").SetAsString(row.ArchiveID);
      table.FieldByName("Comment").SetAsString(row.Comment);
      table.Post();
    }
    table.Close();
  }

  // "name|label|folder|archive" -> comment, for every catalog row.
  std::map<std::string, std::string> Comments() {
    // Rows equal in all four key fields fall together here and the last one read wins, so the map
    // can be smaller than the table. A plain file A.TXT on VOL1 in DOCS has the key
    // "A.TXT|VOL1|DOCS|", closing bar included.
    std::map<std::string, std::string> comments;
    query::TIsamTable table;
    table.SetDatabaseName(app::ProgramState().CatalogFolder);
    table.SetTableName(app::CatalogTableName("DISKS"));
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
      comments[table.FieldByName("FileName").AsString() + "|" + table.FieldByName("VolumeLabel").AsString() + "|" +
               table.FieldByName("FolderName").AsString() + "|" + table.FieldByName("ArchiveID").AsString()] =
          table.FieldByName("Comment").AsString();
    table.Close();
    return comments;
  }

  // The values of one field of a table, in its primary order.
  std::vector<std::string> Column(const std::string& folder, const std::string& tableName, const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(tableName);
    table.Open();
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsString());
    table.Close();
    return values;
  }

  bool TableExists(const std::string& folder, const std::string& name) {
    query::TIsamTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    return table.TableExists();
  }

  void SetConfig(const char* field, const std::string& value) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString("DISKS");
    // A failed assertion leaves only this function, with nothing written; the calling test goes on
    // unless it checks for the failure.
    ASSERT_TRUE(table.SeekKey());
    table.Edit();
    table.FieldByName(field).SetAsString(value);
    table.Post();
    table.Close();
  }

  // Writes an input file (bytes as given) and returns its path.
  std::string WriteInput(const std::string& name, const std::string& bytes) {
    const std::string path = Files.Folder + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are written
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  query::testing::TTestFolder Files;
};

}  // namespace cataloging::testing
