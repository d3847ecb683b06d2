// Test helpers of the SQL engine's reading: rows written into real tables,
// field texts of a record, and prepared statements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "query/cursor_rows.h"
#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"

namespace query::testing {

// A field value written as text: "" is NULL; integers as decimal digits.
using TRow = std::vector<std::string>;

// Appends the rows to the open cursor's table, in its record layout.
void AppendRows(storage::TDataCursor& cursor, const std::vector<TRow>& rows);
// Opens the table exclusively and appends the rows.
void AppendRows(storage::TDataDirectory* database, const std::string& table, const std::vector<TRow>& rows);

// The text of field n of a record ("" for NULL).
std::string FieldText(storage::TDataCursor& cursor, uint16_t n, const uint8_t* record);

// Parses the first statement of the text into a new statement.
std::unique_ptr<TQueryStatement> ParseStatement(storage::TDataDirectory* database, const std::string& text,
                                                bool requestLive = false);
// Parses, then prepares every query, last made first.
std::unique_ptr<TQueryStatement> PrepareStatementText(storage::TDataDirectory* database, const std::string& text,
                                                      bool requestLive = false);
// The detail of the SQL error the call raises, or "" when none.
template <class F>
std::string SqlErrorOf(F&& call);

}  // namespace query::testing

#include "storage/runtime/engine_error.h"

template <class F>
std::string query::testing::SqlErrorOf(F&& call) {
  try {
    call();
  } catch (const storage::EIsamEngineError& error) {
    return error.ErrorCode == kSqlParseError ? error.ExtraText : error.Message;
  }
  return "";
}
