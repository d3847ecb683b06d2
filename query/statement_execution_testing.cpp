#include "query/statement_execution_testing.h"

#include <cstring>
#include <memory>

#include "query/query_planner.h"
#include "query/query_statement.h"
#include "query/statement_execution.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"

namespace query::testing {
namespace {

void PrepareByKind(TDataQuery* query) {
  switch (query->StatementKind) {
    case kStatementSelect: PrepareQuery(query); break;
    case kStatementInsert: PrepareInsert(query); break;
    case kStatementUpdate:
    case kStatementDelete: PrepareUpdateOrDelete(query); break;
    case kStatementCreateTable:
    case kStatementAlterTable:
    case kStatementDropTable:
    case kStatementCreateIndex:
    case kStatementDropIndex: PrepareTableDefinition(query); break;
    default: break;
  }
}

void ExecuteByKind(TDataQuery* query) {
  switch (query->StatementKind) {
    case kStatementInsert: query->InsertFromSelect ? ExecuteInsertSelect(query) : ExecuteInsertValues(query); break;
    case kStatementUpdate: ExecuteUpdate(query); break;
    case kStatementDelete: ExecuteDelete(query); break;
    case kStatementCreateTable: ExecuteCreateTable(query); break;
    case kStatementAlterTable: ExecuteAlterTable(query); break;
    case kStatementDropTable: ExecuteDropTable(query); break;
    case kStatementCreateIndex: ExecuteCreateIndex(query); break;
    case kStatementDropIndex: ExecuteDropIndex(query); break;
    case kStatementStartTransaction: ExecuteStartTransaction(query); break;
    case kStatementRollback: ExecuteRollback(query); break;
    case kStatementCommit: ExecuteCommit(query); break;
    default: break;
  }
}

void BindParameter(storage::TExpToken& node, const TParameter& value) {
  node.DataType = storage::kFieldString;
  node.SubType = 0;
  node.Scale = 0;
  node.IsNull = !value.has_value();
  const std::string text = value.value_or("");
  node.Size = static_cast<int32_t>(text.size() + 1);
  node.SetValueCapacity(static_cast<int64_t>(text.size() + 1));
  std::memset(node.Value.get(), 0, text.size() + 1);
  std::memcpy(node.Value.get(), text.data(), text.size());
}

struct TAbortAt {
  int32_t Percent = 0;
};

void AbortWhenReached(void* context, TQueryStatement*, int32_t percent, bool* abort) {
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
  TAbortAt abort{abortAt};
  if (abortAt >= 0) statement.SetProgressCallback(&abort, AbortWhenReached);
  statement.Parser->SetText(text);
  statement.Parser->NextToken();
  int32_t rows = 0;
  for (bool first = true; first || !statement.Parser->IsTokenKind(storage::kTokenEnd); first = false) {
    if (!first) {
      statement.FreeQueries();
      statement.NewMasterQuery();
    }
    ParseSqlStatement(statement.MasterQuery, false, false, nullptr);
    TDataQuery* master = statement.MasterQuery;
    if (master->StatementKind != kStatementSelect) {
      master->RequestLive = true;
      master->MaxRowCount = -1;
    }
    for (size_t i = statement.Queries.size(); i-- > 0;) PrepareByKind(statement.Queries[i].get());
    if (first)
      for (size_t i = 0; i < parameters.size() && i < statement.Parameters.size(); ++i)
        BindParameter(*statement.Parameters[i], parameters[i]);
    for (size_t i = statement.Queries.size(); i-- > 0;) ExecuteByKind(statement.Queries[i].get());
    rows = master->RowsAffected;
  }
  return rows;
}

std::vector<TRow> TStatementRunTest::Rows(const std::string& table) {
  storage::TDataCursor cursor(Database);
  cursor.StoreTableName(table);
  cursor.StoreReadOnly(true);
  cursor.OpenCursor();
  std::vector<TRow> rows;
  std::vector<uint8_t> record(cursor.RecordSize);
  cursor.SetToBegin();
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
  for (const TRow& row : Rows(table)) column.push_back(row.at(n - 1u));
  return column;
}

}  // namespace query::testing
