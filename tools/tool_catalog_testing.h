// A small catalog "Test" for the tools' tests: program folder, data folder,
// and the rows each test names.
#pragma once

#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "platform/date_time.h"
#include "query/isam_table.h"

namespace tools::testing {

// One file record for AddFiles. An empty Category or Comment means that field is not written at
// all, while the other members are written even when empty or zero.
struct TFileRow {
  std::string FileName, VolumeLabel, FolderName, ArchiveID;
  int64_t Size = 0;
  platform::TDateTime Date = 0;
  std::string Category, Comment;
};

// One disk record for AddVolumes. Free is not worked out from the others: Size 100 and Used 30
// store a Free of 0 unless the test gives 70.
struct TVolumeRow {
  std::string Label;
  std::string Comment;
  int64_t Size = 0, Used = 0, Free = 0;
  std::string From = "C";
};

// Fixture that gives each test an active, freshly configured catalog. Tests fill it with AddFiles
// and AddVolumes, run a tool, and check the outcome with Column.
class TToolCatalogTest : public app::testing::TCatalogStoreTest {
 protected:
  // The base fixture is set up first, and the catalog's name is in place before its record is
  // created and activated. The closing assertion stops a test at once if activation ended on
  // another catalog.
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    app::ProgramState().CurrentCatalogName = "Test";
    app::CreateCatalogConfigRecord(false, {40, 40, 20});
    app::ActivateCatalog(true);
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, "Test");
  }

  // Names the table before it is opened and returns the same object, so that Open can be chained.
  query::TIsamTable& Point(query::TIsamTable& table, const char* name) {
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(name);
    return table;
  }

  void AddFiles(const std::vector<TFileRow>& rows) {
    query::TIsamTable cat;
    Point(cat, "Test_CAT").Open();
    for (const TFileRow& r : rows) {
      cat.Append();
      cat.FieldByName("FileName").SetAsString(r.FileName);
      cat.FieldByName("VolumeLabel").SetAsString(r.VolumeLabel);
      cat.FieldByName("FolderName").SetAsString(r.FolderName);
      cat.FieldByName("ArchiveID").SetAsString(r.ArchiveID);
      // Sizes go in as decimal text, which carries the full 64-bit value, such as 5000000000.
      cat.FieldByName("FileSize").SetAsString(std::to_string(r.Size));
      cat.FieldByName("DateModified").SetAsDateTime(r.Date);
      cat.FieldByName("TimeModified").SetAsDateTime(0.5);
      cat.FieldByName("Attribute").SetAsInteger(0x21);
      if (!r.Category.empty()) cat.FieldByName("CategoryCode").SetAsString(r.Category);
      if (!r.Comment.empty()) cat.FieldByName("Comment").SetAsString(r.Comment);
      cat.Post();
    }
    cat.Close();
  }

  // The label is stored as both the catalog's and the actual volume label, so rows made here never
  // differ in the two.
  void AddVolumes(const std::vector<TVolumeRow>& rows) {
    query::TIsamTable sum;
    Point(sum, "Test_SUM").Open();
    for (const TVolumeRow& r : rows) {
      sum.Append();
      sum.FieldByName("CatalogVolumeLabel").SetAsString(r.Label);
      sum.FieldByName("ActualVolumeLabel").SetAsString(r.Label);
      sum.FieldByName("DiskSize").SetAsString(std::to_string(r.Size));
      sum.FieldByName("DiskUsed").SetAsString(std::to_string(r.Used));
      sum.FieldByName("DiskFree").SetAsString(std::to_string(r.Free));
      sum.FieldByName("CatalogedFrom").SetAsString(r.From);
      sum.FieldByName("DateFirstCataloged").SetAsDateTime(37900);
      sum.FieldByName("DateLastCataloged").SetAsDateTime(37900);
      if (!r.Comment.empty()) sum.FieldByName("Comment").SetAsString(r.Comment);
      sum.Post();
    }
    sum.Close();
  }

  // A field of every row of a table, in its primary order.
  std::vector<std::string> Column(const char* table, const char* field) {
    // A table object of its own starts each call at the first row; an empty table gives an empty
    // vector.
    query::TIsamTable t;
    Point(t, table).Open();
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field).AsString());
    t.Close();
    return values;
  }
};

}  // namespace tools::testing
