#include "query/cursor_rows_testing.h"

#include <cstring>
#include <string>

#include "query/query_planner.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"

namespace query::testing {

TFakeRows* TFakeRows::Current = nullptr;

namespace {

TFakeFilter* AsFilter(TFilterHandle handle) { return static_cast<TFakeFilter*>(handle); }

TFakeFilter& HeldFilter(storage::TDataCursor& cursor, TFilterHandle handle) {
  for (auto& filter : TFakeRows::Current->Table(cursor).Filters)
    if (filter.get() == AsFilter(handle)) return *filter;
  storage::RaiseEngineError(10050, {.table = cursor.TableName});
}

}  // namespace

TFakeRows::TFakeRows() {
  Current = this;
  TCursorRowCalls calls;
  calls.SetToBegin = [](storage::TDataCursor& cursor) { Current->Table(cursor).Next = 0; };
  calls.GetNextRecord = [](storage::TDataCursor& cursor, uint8_t* buffer) -> uint16_t {
    TFakeTable& table = Current->Table(cursor);
    while (table.Next < table.Records.size()) {
      const std::vector<uint8_t>& record = table.Records[table.Next++];
      if (!Current->Passes(cursor, record.data())) continue;
      std::memcpy(buffer, record.data(), record.size());
      return 0;
    }
    table.Next = table.Records.size() + 1;
    cursor.ClearRecordBuffer(buffer);
    return kEndOfTable;
  };
  calls.AddExprFilter = [](storage::TDataCursor& cursor, void* owner, storage::TExpNode tree,
                           bool appendLast) -> TFilterHandle {
    auto filter = std::make_unique<TFakeFilter>();
    filter->Tree = std::move(tree);
    filter->Owner = owner;
    filter->AppendLast = appendLast;
    TFilterHandle handle = filter.get();
    auto& filters = Current->Table(cursor).Filters;
    if (appendLast) {
      filters.push_back(std::move(filter));
    } else {
      // In front of the filters added to go last.
      auto at = std::find_if(filters.begin(), filters.end(), [](const auto& f) { return f->AppendLast; });
      filters.insert(at, std::move(filter));
    }
    ++Current->FiltersAdded;
    return handle;
  };
  calls.ActivateFilter = [](storage::TDataCursor& cursor, TFilterHandle handle) {
    HeldFilter(cursor, handle).Active = true;
  };
  calls.ReplaceFilterExpression = [](storage::TDataCursor& cursor, storage::TExpNode tree, TFilterHandle handle) {
    TFakeFilter& filter = HeldFilter(cursor, handle);
    filter.Tree = std::move(tree);
    ++filter.Replaced;
  };
  calls.DropFilter = [](storage::TDataCursor& cursor, TFilterHandle handle) {
    auto& filters = Current->Table(cursor).Filters;
    HeldFilter(cursor, handle);
    filters.erase(std::find_if(filters.begin(), filters.end(),
                               [&](const auto& f) { return f.get() == AsFilter(handle); }));
  };
  calls.EstimateFilterOptimization = [](storage::TDataCursor& cursor, const storage::TExpToken& tree) -> uint8_t {
    const storage::TExpToken* column = storage::FindFirstColumn(const_cast<storage::TExpToken*>(&tree));
    if (column == nullptr) return kOptimizeNone;
    return Current->Table(cursor).Indexed.count(column->FieldNumber) != 0 ? kOptimizeFull : kOptimizeNone;
  };
  calls.VisibleRecordCount = [](storage::TDataCursor& cursor) -> int32_t {
    int32_t count = 0;
    for (const auto& record : Current->Table(cursor).Records)
      if (Current->Passes(cursor, record.data())) ++count;
    return count;
  };
  SetCursorRowCalls(calls);
}

TFakeRows::~TFakeRows() {
  SetCursorRowCalls({});
  Current = nullptr;
}

bool TFakeRows::Passes(storage::TDataCursor& cursor, const uint8_t* record) {
  for (const auto& filter : Table(cursor).Filters) {
    if (!filter->Active) continue;
    auto* query = static_cast<TDataQuery*>(filter->Owner);
    // A sub-select's filter reads the columns of its result.
    storage::TColumnCallback callback =
        query->SubqueryFilter == filter.get() ? ReadResultColumnValue : ReadSourceColumnValue;
    storage::TExpNode result = storage::EvaluateExpression(filter->Tree.get(), record, QueryContext(query), callback,
                                                           query->LanguageId, static_cast<uint16_t>(query->SortId));
    bool pass = !result->IsNull && (result->Value[0] != 0 || result->Value[1] != 0);
    storage::ReleaseExpressionNode(result);
    if (!pass) return false;
  }
  return true;
}

void TFakeRows::AddRows(storage::TDataCursor& cursor, const std::vector<TRow>& rows) {
  for (const TRow& row : rows) {
    std::vector<uint8_t> record(cursor.RecordSize);
    cursor.ClearRecordBuffer(record.data());
    for (size_t i = 0; i < row.size(); ++i) {
      const uint16_t field = static_cast<uint16_t>(i + 1);
      storage::TFieldDescriptor desc;
      cursor.GetTableFieldDesc(field, desc);
      uint8_t value[storage::kValueBufferSize] = {};
      if (desc.Type == storage::kFieldInteger) {
        int32_t n = std::stoi(row[i].empty() ? "0" : row[i]);
        std::memcpy(value, &n, sizeof n);
      } else {
        std::memcpy(value, row[i].data(), std::min<size_t>(row[i].size(), storage::kValueBufferSize - 1));
      }
      cursor.WriteTableFieldValue(field, record.data(), row[i].empty(), value);
    }
    Table(cursor).Records.push_back(std::move(record));
  }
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
    statement->MasterQuery->RequestLive = statement->MasterQuery->RequestLive || requestLive;
  } else {
    statement->MasterQuery->RequestLive = true;
  }
  return statement;
}

std::unique_ptr<TQueryStatement> PrepareStatementText(storage::TDataDirectory* database, const std::string& text,
                                                      bool requestLive) {
  auto statement = ParseStatement(database, text, requestLive);
  for (size_t i = statement->Queries.size(); i-- > 0;) PrepareQuery(statement->Queries[i].get());
  return statement;
}

}  // namespace query::testing
