// Test helpers of the dataset components: a private folder, tables made
// through the engine cursor in a folder or in "Memory", and a fixture
// that stops the default session after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "query/isam_data_set.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "storage/cursor/data_cursor.h"
#include "storage/index/index_file_header.h"

namespace query::testing {

class TTestFolder {
 public:
  TTestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "isam-XXXXXX").string();
    Folder = mkdtemp(pattern.data());
    Folder += '/';
  }
  ~TTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::string Folder;
};

struct TFieldSpec {
  std::string Name;
  uint8_t Type = 1;
  uint8_t Length = 0;
  uint8_t Subtype = 0;
  bool Required = false;
  uint8_t Decimals = 0;
};

struct TIndexSpec {
  std::string Name;
  std::vector<uint16_t> Fields;
  bool CaseInsensitive = false;
  bool Unique = false;
  bool Descending = false;
};

// Creates a table in `database` (a folder path or "Memory"); without a
// primary index the table keeps the internal record order.
inline void CreateTestTable(const std::string& database, const std::string& table, const std::vector<TFieldSpec>& fields,
                            const std::vector<TIndexSpec>& secondary = {}, const TIndexSpec* primary = nullptr) {
  TIsamSession& session = GetDefaultSession();
  TIsamDatabase& db = session.OpenDatabase(database, nullptr);
  std::vector<storage::TFieldDescriptor> descs;
  for (size_t i = 0; i < fields.size(); ++i) {
    storage::TFieldDescriptor d;
    d.Number = static_cast<int16_t>(i + 1);
    d.Name = fields[i].Name;
    d.Type = fields[i].Type;
    d.Subtype = fields[i].Subtype;
    d.Length = fields[i].Length;
    d.Decimals = fields[i].Decimals;
    d.Required = fields[i].Required;
    descs.push_back(d);
  }
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  indexes[32] = storage::SysTextDescriptor();
  auto fill = [](storage::TIndexDescriptor& d, const TIndexSpec& spec) {
    d.Name = spec.Name;
    d.CaseInsensitive = spec.CaseInsensitive;
    d.Unique = spec.Unique;
    d.Descending = spec.Descending;
    d.FieldCount = static_cast<uint8_t>(spec.Fields.size());
    for (size_t k = 0; k < spec.Fields.size(); ++k) d.FieldNumbers[k] = spec.Fields[k];
  };
  if (primary != nullptr) fill(indexes[0], *primary);
  for (size_t i = 0; i < secondary.size(); ++i) fill(indexes[i + 1], secondary[i]);
  {
    storage::TDataCursor cursor(db.Handle());
    cursor.StoreTableName(table);
    cursor.StoreInMemory(data::SameName(database, kMemoryDatabaseName));
    cursor.StoreExclusive(true);
    cursor.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(descs.size()), descs,
                       static_cast<uint8_t>(secondary.size()), indexes, primary == nullptr, nullptr, {}, {}, false);
  }
  session.CloseDatabase(&db);
}

// The smallest dataset over a table: its cursor opened on TableName.
class TTestDataSet : public TIsamDBDataSet {
 public:
  explicit TTestDataSet(void* owner = nullptr) : TIsamDBDataSet(owner) {}
  ~TTestDataSet() override { Close(); }
  std::string TableName;
  std::string IndexName;

 protected:
  storage::TDataCursor* OpenEngineCursor() override {
    auto cursor = std::make_unique<storage::TDataCursor>(DBHandle());
    cursor->StoreTableName(TableName);
    cursor->StoreInMemory(data::SameName(DatabaseName(), kMemoryDatabaseName));
    cursor->OpenCursor();
    if (!IndexName.empty()) cursor->SelectIndex(IndexName);
    return cursor.release();
  }
};

// Stops the default session (and with it the engine) after each test, so
// no test sees another's databases.
class TSessionTest : public ::testing::Test {
 protected:
  void TearDown() override { GetDefaultSession().SetActive(false); }
};

}  // namespace query::testing
