// The engine cursor operations the SQL statement objects call, gathered in
// one table so that the statement objects stand on their own. The cursor
// module fills the table with its own operations; tests fill it with fakes.
#pragma once

#include <cstdint>
#include <string>

#include "storage/tables/query_services.h"

namespace storage {
class TDataCursor;
class TDataDirectory;
}  // namespace storage

namespace query {

struct TCursorCalls {
  // TDataCursor.CreateCursor: a closed cursor registered with the database.
  storage::TDataCursor* (*CreateCursor)(storage::TDataDirectory* database) = nullptr;
  // Closes the cursor when it is open and frees it.
  void (*FreeCursor)(storage::TDataCursor* cursor) = nullptr;
  void (*StoreTableName)(storage::TDataCursor* cursor, const std::string& name) = nullptr;
  void (*StoreReadOnly)(storage::TDataCursor* cursor, bool on) = nullptr;
  void (*StoreExclusive)(storage::TDataCursor* cursor, bool on) = nullptr;
  void (*StoreInMemory)(storage::TDataCursor* cursor, bool on) = nullptr;
  void (*StoreSourceTable)(storage::TDataCursor* cursor, bool on) = nullptr;
  // A null procedure removes the callback.
  void (*SetPasswordCallback)(storage::TDataCursor* cursor, void* owner, storage::TPasswordProc proc) = nullptr;
  void (*OpenCursor)(storage::TDataCursor* cursor) = nullptr;
  void (*CloseCursor)(storage::TDataCursor* cursor) = nullptr;
  bool (*IsOpen)(const storage::TDataCursor* cursor) = nullptr;
  // Bytes of one record buffer.
  uint16_t (*RecordSize)(const storage::TDataCursor* cursor) = nullptr;
  // TDataCursor.GetTableFieldNumber: 0 when the table has no such column.
  uint16_t (*GetTableFieldNumber)(storage::TDataCursor* cursor, const std::string& name) = nullptr;
  // TDataCursor.GetTableFieldDesc: the 768-byte descriptor of field n.
  void (*GetTableFieldDesc)(storage::TDataCursor* cursor, uint16_t n, uint8_t* descriptor) = nullptr;
};

void SetCursorCalls(const TCursorCalls& calls);
const TCursorCalls& CursorCalls();

}  // namespace query
