/*
 * Runs SQL texts through a statement object and reads tables back through a cursor of their own,
 * so a test sees stored records and not the statement's view of them. Run and RunWithAbortAt both
 * end in RunText, where a negative percent stands for no progress callback. Rows opens the table
 * afresh on each call, and Column picks one field out of its result.
 */
#include "query/statement_execution_testing.h"

#include <cstring>
#include <memory>

#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"

namespace query::testing {
namespace {

// As the query component hands a text over: a long one as a memo.
TParameterValue EngineValue(const TParameter& value) {
  TParameterValue result;
  result.DataType = storage::kFieldString;
  result.IsNull = !value.has_value();
  // NULL also gets an empty text as its bytes; IsNull is what tells it from a given empty text.
  const std::string text = value.value_or("");
  result.Bytes.assign(text.begin(), text.end());
  // A text of 250 characters still goes as a string, one of 251 as a memo.
  if (text.size() > 250) {
    result.DataType = storage::kFieldBlob;
    result.SubType = storage::kSubtypeMemo;
  } else {
    // Only the string form carries a closing zero byte, so "abc" is passed as four bytes.
    result.Bytes.push_back(0);
  }
  return result;
}

struct TAbortAt {
  int32_t Percent = 0;
};

void AbortWhenReached(void* context, TQueryStatement*, int32_t percent, bool* abort) {
  // The test is "at least", so a progress report that jumps past the wanted percent still aborts.
  if (percent >= static_cast<TAbortAt*>(context)->Percent) *abort = true;
}

}  // namespace

int32_t TStatementRunTest::Run(const std::string& text, const std::vector<TParameter>& parameters) {
  return RunText(text, parameters, -1);
}

int32_t TStatementRunTest::RunWithAbortAt(int32_t percent, const std::string& text) {
  return RunText(text, {}, percent);
}

int32_t TStatementRunTest::RunText(const std::string& text, const std::vector<TParameter>& parameters,
                                   int32_t abortAt) {
  TQueryStatement statement(Database);
  // The callback gets a pointer to this local, so it must stay alive until ExecuteStatement is
  // done.
  TAbortAt abort{abortAt};
  if (abortAt >= 0) statement.SetProgressCallback(&abort, AbortWhenReached);
  statement.PrepareStatement(text);
  std::vector<TParameterValue> values;
  for (const TParameter& parameter : parameters) values.push_back(EngineValue(parameter));
  storage::TDataCursor* result = nullptr;
  statement.ExecuteStatement(result, values, abortAt >= 0);
  return statement.RowsAffected;
}

std::vector<TRow> TStatementRunTest::Rows(const std::string& table) {
  storage::TDataCursor cursor(Database);
  cursor.StoreTableName(table);
  // Reading back must not change the table under test.
  cursor.StoreReadOnly(true);
  cursor.OpenCursor();
  std::vector<TRow> rows;
  // The record size is taken after OpenCursor, when the cursor knows its table.
  std::vector<uint8_t> record(cursor.RecordSize);
  cursor.SetToBegin();
  // Zero means a record was read; any other code ends the loop.
  while (cursor.GetNextRecord(record.data()) == 0) {
    TRow row;
    for (int32_t n = 1; n <= cursor.TableFieldCount(); ++n)
      row.push_back(FieldText(cursor, static_cast<uint16_t>(n), record.data()));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> TStatementRunTest::Column(const std::string& table, uint16_t n) {
  std::vector<std::string> column;
  // Fields count from 1 and the row's elements from 0. With n as 0 the index wraps to a huge
  // number, and at() throws for it as for a field past the last.
  for (const TRow& row : Rows(table)) column.push_back(row.at(n - 1u));
  return column;
}

}  // namespace query::testing
