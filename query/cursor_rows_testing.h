// A stand-in for the cursor's row reading and filters, for tests of the
// SQL engine until the engine's own navigation and filter modules are in.
// Each cursor gets rows written in its real record layout; its expression
// filters are evaluated by the real evaluator on every candidate record.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "query/cursor_rows.h"
#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"

namespace query::testing {

// A field value written as text: "" is NULL; integers as decimal digits.
using TRow = std::vector<std::string>;

struct TFakeFilter {
  storage::TExpNode Tree;
  void* Owner = nullptr;
  bool Active = false;
  bool AppendLast = false;
  int Replaced = 0;
};

struct TFakeTable {
  std::vector<std::vector<uint8_t>> Records;
  size_t Next = 0;  // the record the next read looks at first
  std::vector<std::unique_ptr<TFakeFilter>> Filters;
  // Table field numbers whose conditions an index answers.
  std::set<uint16_t> Indexed;
};

// Installs itself while it lives.
class TFakeRows {
 public:
  TFakeRows();
  ~TFakeRows();
  TFakeRows(const TFakeRows&) = delete;
  TFakeRows& operator=(const TFakeRows&) = delete;

  void AddRows(storage::TDataCursor& cursor, const std::vector<TRow>& rows);
  TFakeTable& Table(storage::TDataCursor& cursor) { return Tables[&cursor]; }
  // Whether the record passes the cursor's active filters.
  bool Passes(storage::TDataCursor& cursor, const uint8_t* record);

  std::map<storage::TDataCursor*, TFakeTable> Tables;
  int FiltersAdded = 0;
  static TFakeRows* Current;
};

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
