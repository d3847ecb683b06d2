/*
 * Gives each query test a session and a database in a temporary folder of its own, and builds
 * tables there or in memory from short specs. Construction makes the folder before opening the
 * database on it, and destruction closes the database before deleting the folder.
 */
#include "query/query_testing.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "storage/cursor/data_cursor.h"
#include "storage/files/file_list.h"
#include "storage/index/key_encoding.h"

namespace query::testing {

TQueryTest::TQueryTest() {
  std::string pattern = platform::OsGetTempDir() + "query-XXXXXX";
  // mkdtemp writes the final name over the X characters in place, so it needs the string's own
  // writable buffer.
  if (::mkdtemp(pattern.data()) != nullptr) Folder = pattern + "/";
  Session.LockRetryCount = 1;
  Session.LockWaitTime = 0;
  Database = Session.OpenDataDirectory("Test", Folder, false);
}

TQueryTest::~TQueryTest() {
  Session.CloseDataDirectory(Database, false);
  storage::DestroyFileList();
  if (!Folder.empty()) std::filesystem::remove_all(Folder);
}

storage::TIndexDescriptor IndexDescriptor(const TQueryIndexSpec& spec) {
  storage::TIndexDescriptor index;
  index.Name = spec.Name;
  index.Descending = spec.Descending;
  index.CaseInsensitive = spec.CaseInsensitive;
  index.Unique = spec.Unique;
  index.FieldCount = static_cast<uint8_t>(spec.Fields.size());
  for (size_t i = 0; i < spec.Fields.size(); ++i) {
    index.FieldNumbers[i] = spec.Fields[i];
    // A field without its own entry follows the index's direction: two fields with the single
    // entry true and Descending false give 1, 0.
    bool descending = i < spec.FieldDescending.size() ? spec.FieldDescending[i] : spec.Descending;
    index.FieldDescending[i] = descending ? 1 : 0;
  }
  return index;
}

void TQueryTest::CreateTable(const std::string& name, const TTableSpec& spec) {
  std::vector<storage::TFieldDescriptor> fields;
  for (size_t i = 0; i < spec.Columns.size(); ++i) {
    storage::TFieldDescriptor field;
    field.Number = static_cast<int16_t>(i + 1);
    field.Name = spec.Columns[i].Name;
    field.Type = spec.Columns[i].Type;
    field.Length = spec.Columns[i].Length;
    field.Subtype = spec.Columns[i].Subtype;
    fields.push_back(field);
  }
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  // Slot 0 is for the primary index and stays a default descriptor when that has no name.
  // Secondary ones start at slot 1, so two of them fill 1 and 2; they must not reach the text
  // slot.
  indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
  if (!spec.Primary.Name.empty()) indexes[0] = IndexDescriptor(spec.Primary);
  for (size_t i = 0; i < spec.Secondary.size(); ++i) indexes[i + 1] = IndexDescriptor(spec.Secondary[i]);

  storage::TDataDirectory* database =
      spec.InMemory ? Session.OpenDataDirectory("Memory", "", false) : Database;
  auto cursor = std::make_unique<storage::TDataCursor>(database);
  cursor->StoreTableName(name);
  cursor->StoreExclusive(true);
  cursor->StoreInMemory(spec.InMemory);
  storage::TCharSet none{};
  cursor->CreateTable(0, 0, 1, 0, !spec.Password.empty(), spec.Password, "", 512, static_cast<uint16_t>(fields.size()), fields,
                      static_cast<uint8_t>(spec.Secondary.size()), indexes, true, nullptr, none, none, true);
  // The cursor was made on this database, so it has to go before an in-memory database is closed.
  cursor.reset();
  if (spec.InMemory) Session.CloseDataDirectory(database, false);
}

}  // namespace query::testing
