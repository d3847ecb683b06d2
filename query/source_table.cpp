/*
 * Stands for one table of a query: settles its bare name and database, opens a cursor on it and
 * holds the record buffer. AssignTableName prepares the names that OpenTable uses; the field
 * lookups and AllocRecordBuffer then work on the cursor it made. The object deletes its cursor and
 * gives its database back to the session, in that order.
 */
#include "query/source_table.h"

#include <cstring>

#include "query/data_query.h"
#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {
namespace {

constexpr size_t kShortString = 255;

std::string Short(const std::string& text) { return text.substr(0, storage::Utf8FitLength(text, kShortString)); }

// The folder part of a path name: everything up to its last separator or
// drive colon, without trailing separators (the root keeps its own).
std::string FolderPart(const std::string& name) {
  // With a backslash as delimiter, C:\data\items gives C:\data, C:items gives C: and plain items
  // gives an empty text.
  size_t end = name.find_last_of(std::string(1, storage::kPathDelimiter) + ":");
  if (end == std::string::npos) return {};
  std::string folder = name.substr(0, end + 1);
  while (folder.size() > 1 && folder.back() == storage::kPathDelimiter) folder.pop_back();
  return folder;
}

bool AskStatementPassword(void* owner, storage::TDataCursor*) {
  return static_cast<TQueryStatement*>(owner)->AskPassword();
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  std::string upperA = a;
  std::string upperB = b;
  storage::MapUpperCase(0, 0, upperA);
  storage::MapUpperCase(0, 0, upperB);
  return upperA == upperB;
}

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
  Joins.clear();
  // The cursor goes first because it leaves its database's cursor list on destruction, so the
  // database must still be there.
  FreeCursor();
  ReleaseDatabase();
}

bool TSourceTable::CursorIsOpen() const { return Cursor != nullptr && Cursor->Open; }

void TSourceTable::FreeCursor() {
  // The cursor closes itself (dropping its filters) and leaves its
  // database's cursor list when it is destroyed.
  std::unique_ptr<storage::TDataCursor> cursor(Cursor);
  // Cleared while the local pointer still holds the cursor, so CursorIsOpen answers false during
  // its destruction.
  Cursor = nullptr;
}

void TSourceTable::ReleaseDatabase() {
  if (Database == nullptr) return;
  storage::TDataDirectory* database = Database;
  Database = nullptr;
  database->Session->CloseDataDirectory(database, false);
}

void TSourceTable::AssignTableName(const std::string& name) {
  if (CursorIsOpen()) return;
  std::string path = storage::SlashesToBackslashes(name);
  if (path == TableName) return;
  TableName = Short(storage::ExtractBareName(path, ".DAT"));
  // InMemory outranks a folder in the name, and a folder outranks the statement's database.
  if (InMemory) {
    DatabaseName = kMemoryDatabaseName;
  } else if (storage::HasPathOrDrive(path)) {
    DatabaseName = Short(FolderPart(path));
  } else {
    // The statement's own database: its folder, or the in-memory database.
    const storage::TDataDirectory* database = Query != nullptr ? Query->Statement->Database : nullptr;
    // A database with an empty path stands for the in-memory one; with no database at all the name
    // becomes empty.
    if (database == nullptr || database->Path.empty()) {
      DatabaseName = database != nullptr ? kMemoryDatabaseName : "";
    } else {
      DatabaseName = FolderPart(database->Path);
    }
  }
  // A correlation name given earlier is kept, even when the table name changes.
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::AssignCorrelationName(const std::string& name) {
  if (CursorIsOpen() || name == CorrelationName) return;
  CorrelationName = name;
}

void TSourceTable::OpenTable(TDataQuery* query, bool live) {
  TQueryStatement* statement = query->Statement;
  FreeCursor();
  ReleaseDatabase();
  storage::TDataSession* session = statement->Session();
  if (InMemory || SameName(DatabaseName, std::string(kMemoryDatabaseName)))
    Database = session->OpenDataDirectory(std::string(kMemoryDatabaseName), "", false);
  else
    Database = session->OpenDataDirectory(DatabaseName, DatabaseName, false);

  Cursor = new storage::TDataCursor(Database);
  Cursor->StoreTableName(TableName);
  Cursor->StoreReadOnly(!live);
  Cursor->StoreExclusive(false);
  Cursor->StoreInMemory(InMemory);
  Cursor->StoreSourceTable(true);
  Cursor->SetPasswordCallback(statement, AskStatementPassword);
  try {
    Cursor->OpenCursor();
  } catch (...) {
    // The callback holds a bare pointer to the statement, so it is removed on failure as well as
    // on success.
    Cursor->SetPasswordCallback(nullptr, nullptr);
    throw;
  }
  Cursor->SetPasswordCallback(nullptr, nullptr);
  // A buffer sized for an earlier cursor may not fit this one; AllocRecordBuffer makes the new
  // one.
  RecordSize = 0;
  RecordBuffer.reset();
}

uint16_t TSourceTable::FieldNumberOf(const std::string& columnName) const {
  return static_cast<uint16_t>(Cursor->GetTableFieldNumber(columnName));
}

TFieldNumberAndName TSourceTable::FirstFieldDesc() const {
  storage::TFieldDescriptor descriptor;
  Cursor->GetTableFieldDesc(1, descriptor);
  return {descriptor.Number, descriptor.Name};
}

void TSourceTable::AllocRecordBuffer() {
  RecordBuffer.reset();
  RecordSize = Cursor->RecordSize;
  // A record size of 0 still gets one byte, while RecordSize stays 0.
  RecordBuffer = std::make_unique<uint8_t[]>(RecordSize == 0 ? 1 : RecordSize);
}

namespace {

int CompareUnsigned(int16_t a, int16_t b) {
  // The numbers are compared by their unsigned value, so -1 counts as 65535 and comes after 1.
  auto ua = static_cast<uint16_t>(a);
  auto ub = static_cast<uint16_t>(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

}  // namespace

int CompareTableNumbers(const TSourceTable* a, const TSourceTable* b) {
  return CompareUnsigned(a->TableNumber, b->TableNumber);
}

int CompareJoinDepths(const TSourceTable* a, const TSourceTable* b) {
  return CompareUnsigned(a->JoinDepth, b->JoinDepth);
}

}  // namespace query
