// Test helpers for cursors: a session on a private folder and tables made
// through the cursor's own table creation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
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

// Everything Create hands to CreateTable, with defaults so that a test sets just what it is about.
// IndexCount is not derived from Indexes, so a test that fills in indexes sets both. Fields with
// Number 0 are numbered by Create.
struct TTableSpec {
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes = NoIndexes();
  uint8_t IndexCount = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint16_t BlobBlockSize = 512;
  uint16_t LanguageId = 0;
  const TLanguageStringList* StopWords = nullptr;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
};

// The usual path of a test is Create, OpenCursor, then NewRecord and the Set and Get helpers on
// its buffer. Cursors have to go before the fixture does, because their destructor reaches the
// session's database object.
class TCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session.LockRetryCount = 1;
    Session.LockWaitTime = 0;
    Database = Session.OpenDataDirectory("Test", Folder.Folder, false);
  }

  // The properties go in before the open, since the Store functions raise an error on an open
  // cursor.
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
    // Numbers follow position, starting at 1: a third field left at 0 becomes field 3, while a
    // number the test gave is kept. The spec is a copy, so the caller's is unchanged.
    for (size_t i = 0; i < spec.Fields.size(); ++i)
      if (spec.Fields[i].Number == 0) spec.Fields[i].Number = static_cast<int16_t>(i + 1);
    // This cursor ends with the function, so its exclusive claim does not stand in the way of a
    // later OpenCursor.
    auto cursor = NewCursor(table, true);
    cursor->CreateTable(spec.LanguageId, 0, 1, 0, spec.Encrypted, spec.Password, spec.Description, spec.BlobBlockSize,
                        static_cast<uint16_t>(spec.Fields.size()), spec.Fields, spec.IndexCount, spec.Indexes, true,
                        spec.StopWords, spec.SpaceChars, spec.IncludeChars, false);
  }

  // Field values of a record buffer, by field number.
  static void SetInt(TDataCursor& c, std::vector<uint8_t>& buffer, uint16_t field, int32_t value) {
    uint8_t bytes[kValueBufferSize] = {};
    platform::PutI32(bytes, value);
    c.WriteFieldValue(field, buffer.data(), false, false, bytes);
  }
  static void SetText(TDataCursor& c, std::vector<uint8_t>& buffer, uint16_t field, const std::string& text) {
    uint8_t bytes[kValueBufferSize] = {};
    // One byte less than the buffer is copied at most, so the text stays zero-terminated; a longer
    // text is cut.
    std::memcpy(bytes, text.data(), std::min(text.size(), kValueBufferSize - 1));
    c.WriteFieldValue(field, buffer.data(), text.empty(), false, bytes);
  }
  static int32_t GetInt(TDataCursor& c, const std::vector<uint8_t>& buffer, uint16_t field) {
    uint8_t bytes[kValueBufferSize] = {};
    bool isNull = false;
    c.ReadFieldValue(field, buffer.data(), isNull, bytes);
    // INT32_MIN stands for null here, so a test should not store that number as a value.
    return isNull ? INT32_MIN : platform::GetI32(bytes);
  }
  static std::string GetText(TDataCursor& c, const std::vector<uint8_t>& buffer, uint16_t field) {
    uint8_t bytes[kValueBufferSize + 1] = {};
    bool isNull = false;
    c.ReadFieldValue(field, buffer.data(), isNull, bytes);
    return reinterpret_cast<const char*>(bytes);
  }
  static std::vector<uint8_t> NewRecord(TDataCursor& c) {
    // RecordSize is set when the cursor opens, so the cursor must be open before this is called.
    std::vector<uint8_t> buffer(c.RecordSize, 0);
    c.InitRecordDefaults(buffer.data());
    return buffer;
  }

  TTempFolder Folder;  // first made, last gone
  TDataSession Session{false};
  TDataDirectory* Database = nullptr;
};

}  // namespace storage::testing
