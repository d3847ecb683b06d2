/*
 * Turns rows of plain text into stored records and back, and SQL text into prepared statements.
 * The row helpers ask the cursor for each field's descriptor, so a column's type decides whether
 * its text travels as a 32-bit integer or as characters. The statement helpers build on each
 * other: parsing fills the master query, then the preparing helper works through every query the
 * parse made.
 */
#include "query/cursor_rows_testing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "query/query_planner.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"

namespace query::testing {

void AppendRows(storage::TDataCursor& cursor, const std::vector<TRow>& rows) {
  std::vector<uint8_t> record(cursor.RecordSize);
  for (const TRow& row : rows) {
    // One buffer serves all rows, so it is reset here; otherwise a row shorter than the one before
    // would keep that row's trailing values.
    cursor.InitRecordDefaults(record.data());
    for (size_t i = 0; i < row.size(); ++i) {
      // Field numbers start at 1: row[0] goes to field 1.
      const uint16_t field = static_cast<uint16_t>(i + 1);
      storage::TFieldDescriptor desc;
      cursor.GetTableFieldDesc(field, desc);
      uint8_t value[storage::kValueBufferSize] = {};
      if (desc.Type == storage::kFieldInteger) {
        // std::stoi throws on empty text, so "0" stands in; it is never stored, because an empty
        // value is written as NULL below.
        int32_t n = std::stoi(row[i].empty() ? "0" : row[i]);
        std::memcpy(value, &n, sizeof n);
      } else {
        // Copying at most one byte less than the zeroed buffer leaves a terminating zero; longer
        // text is cut.
        std::memcpy(value, row[i].data(), std::min<size_t>(row[i].size(), storage::kValueBufferSize - 1));
      }
      cursor.WriteTableFieldValue(field, record.data(), row[i].empty(), row[i].empty() ? nullptr : value);
    }
    cursor.AppendRecord(record.data(), false);
  }
}

void AppendRows(storage::TDataDirectory* database, const std::string& table, const std::vector<TRow>& rows) {
  storage::TDataCursor cursor(database);
  cursor.StoreTableName(table);
  cursor.StoreExclusive(true);
  cursor.OpenCursor();
  AppendRows(cursor, rows);
}

std::string FieldText(storage::TDataCursor& cursor, uint16_t n, const uint8_t* record) {
  storage::TFieldDescriptor desc;
  cursor.GetTableFieldDesc(n, desc);
  bool isNull = false;
  uint8_t value[storage::kValueBufferSize] = {};
  cursor.ReadFieldValueOfDesc(desc, record, isNull, value);
  if (isNull) return "";
  if (desc.Type == storage::kFieldInteger) {
    int32_t v = 0;
    std::memcpy(&v, value, sizeof v);
    return std::to_string(v);
  }
  return reinterpret_cast<const char*>(value);
}

std::unique_ptr<TQueryStatement> ParseStatement(storage::TDataDirectory* database, const std::string& text,
                                                bool requestLive) {
  auto statement = std::make_unique<TQueryStatement>(database);
  statement->Parser->SetText(text);
  statement->Parser->NextToken();
  ParseSqlStatement(statement->MasterQuery, false, false, nullptr);
  statement->StatementKind = statement->MasterQuery->StatementKind;
  if (statement->StatementKind == kStatementSelect) {
    // For a SELECT, either the text or the caller can ask for a live result; every other kind is
    // set live regardless of requestLive.
    statement->MasterQuery->RequestLive = statement->MasterQuery->RequestLive || requestLive;
  } else {
    statement->MasterQuery->RequestLive = true;
  }
  return statement;
}

std::unique_ptr<TQueryStatement> PrepareStatementText(storage::TDataDirectory* database, const std::string& text,
                                                      bool requestLive) {
  auto statement = ParseStatement(database, text, requestLive);
  // Testing i before lowering it lets the unsigned index stop at 0: three queries run as 2, 1, 0,
  // and an empty list runs none.
  for (size_t i = statement->Queries.size(); i-- > 0;) PrepareQuery(statement->Queries[i].get());
  return statement;
}

}  // namespace query::testing
