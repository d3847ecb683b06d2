// Test helpers for cursors: a session on a private folder and tables made
// through the cursor's own table creation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/cursor/data_cursor.h"
#include "storage/files/data_file_testing.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace storage::testing {

// The 33 index entries of a table whose primary order is internal.
inline std::vector<TIndexDescriptor> NoIndexes() {
  std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
  indexes[kSysTextSlot] = SysTextDescriptor();
  return indexes;
}

struct TTableSpec {
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes = NoIndexes();
  uint8_t IndexCount = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint16_t BlobBlockSize = 512;
  const TLanguageStringList* StopWords = nullptr;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
};

class TCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session.LockRetryCount = 1;
    Session.LockWaitTime = 0;
    Database = Session.OpenDataDirectory("Test", Folder.Folder, false);
  }

  std::unique_ptr<TDataCursor> NewCursor(const std::string& table, bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->StoreTableName(table);
    cursor->StoreExclusive(exclusive);
    return cursor;
  }
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& table, bool exclusive = false) {
    auto cursor = NewCursor(table, exclusive);
    cursor->OpenCursor();
    return cursor;
  }
  void Create(const std::string& table, TTableSpec spec) {
    for (size_t i = 0; i < spec.Fields.size(); ++i)
      if (spec.Fields[i].Number == 0) spec.Fields[i].Number = static_cast<int16_t>(i + 1);
    auto cursor = NewCursor(table, true);
    cursor->CreateTable(0, 0, 1, 0, spec.Encrypted, spec.Password, spec.Description, spec.BlobBlockSize,
                        static_cast<uint16_t>(spec.Fields.size()), spec.Fields, spec.IndexCount, spec.Indexes, true,
                        spec.StopWords, spec.SpaceChars, spec.IncludeChars, false);
  }

  TTempFolder Folder;  // first made, last gone
  TDataSession Session{false};
  TDataDirectory* Database = nullptr;
};

}  // namespace storage::testing
