// INSERT, UPDATE and DELETE: binding their columns and values, writing the
// values into the target record, and running the rows inside the
// statement's own transaction with its interval commits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/abort.h"
#include "platform/bytes.h"
#include "query/join_planner.h"
#include "query/query_planner.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "query/statement_execution.h"
#include "query/statement_execution_support.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/expression_operators.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace query {

using storage::TExpNode;
using storage::TExpToken;

namespace {

constexpr const char* kUpdateValues = "update values";
constexpr const char* kInsertValues = "insert values";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

[[noreturn]] void RaiseInvalidColumn(const std::string& column, const std::string& table) {
  RaiseSqlError("Invalid column name " + Quoted(column) + " or table correlation name " + Quoted(table) +
                " specified in table columns");
}

bool IsDateTimeType(uint8_t type) {
  return type == storage::kFieldDate || type == storage::kFieldTime || type == storage::kFieldTimeStamp;
}

std::string DatabaseText(const TDataQuery* query) {
  const storage::TDataDirectory* database = query->Statement->Database;
  return database != nullptr ? database->GetDisplayName() : "";
}

// Size is taken from StoredSize, the bytes the column fills, and not from the declared length,
// because the conversions further down work on stored bytes.
void TakeColumn(TUpdateField& field, TSourceTable& table, const storage::TFieldDescriptor& desc) {
  field.SourceTable = &table;
  field.TableName = table.CorrelationName;
  field.ColumnName = desc.Name;
  field.FieldNumber = desc.Number;
  field.DataType = desc.Type;
  field.SubType = desc.Subtype;
  field.Size = desc.StoredSize;
  field.Scale = desc.Decimals;
}

// The table whose records the statement writes: the first one written.
TSourceTable& TargetTable(const TDataQuery* query) {
  // Looked up by TableNumber because OrderByJoinDepth may have moved the target away from the
  // front. There must be at least one source table.
  for (const auto& table : query->SourceTables)
    if (table->TableNumber == 1) return *table;
  return *query->SourceTables.front();
}

// A missing or NULL value counts as false, so a condition that comes out unknown does not select
// the row, as in SQL.
bool IsTrue(const TExpToken* value) {
  return value != nullptr && !value->IsNull && value->Value != nullptr && platform::GetU16(value->Value.get()) != 0;
}

bool ConditionHolds(TDataQuery* query, const TExpToken* condition) {
  TExpNode value = storage::EvaluateExpression(condition, nullptr, QueryContext(query), ReadSourceColumnValue,
                                               query->LanguageId, static_cast<uint16_t>(query->SortId));
  return IsTrue(value.get());
}

void CheckBlobCode(storage::TDataCursor& cursor, uint16_t code, const TUpdateField& field) {
  if (code != 0) cursor.CheckBlobResult(code, field.ColumnName);
}

// The bytes of a value bound for a BLOB column: texts without their zero.
size_t BlobValueLength(const TExpToken& value) {
  // A negative Size counts as 0 and the allocated capacity caps the result, so no byte outside the
  // value is read. The text 'abc' with Size and capacity 21 gives 3, as the count stops at the
  // zero; other values count in full, zeros included.
  const size_t size = static_cast<size_t>(std::max<int32_t>(value.Size, 0));
  const size_t held = std::min<size_t>(size, value.ValueCapacity);
  const bool text = value.DataType == storage::kFieldString ||
                    (value.DataType == storage::kFieldBlob && value.SubType == storage::kSubtypeMemo);
  return text ? strnlen(reinterpret_cast<const char*>(value.Value.get()), held) : held;
}

}  // namespace

// ---------------------------------------------------------------- binding

void BindUpdateColumns(TDataQuery* query, bool starAllowed) {
  // The bound list is built beside the old one because a * turns into several columns at its own
  // place. It replaces UpdateFields at the end, when each entry has its table, number and type.
  // Computed and internal columns are left out of a *. INSERT may use it; UPDATE may not.
  std::vector<std::unique_ptr<TUpdateField>> bound;
  for (auto& field : query->UpdateFields) {
    if (field->ColumnName == "*") {
      TSourceTable* table = starAllowed ? FindSourceTable(query, field->TableName) : nullptr;
      if (table == nullptr) RaiseInvalidColumn("*", field->TableName);
      const int32_t count = table->Cursor->TableFieldCount();
      for (int32_t n = 1; n <= count; ++n) {
        storage::TFieldDescriptor desc;
        table->Cursor->GetTableFieldDesc(static_cast<uint16_t>(n), desc);
        if (desc.Computed || desc.Internal) continue;
        auto column = std::make_unique<TUpdateField>(query);
        TakeColumn(*column, *table, desc);
        column->SourceText = desc.Name;
        bound.push_back(std::move(column));
      }
      continue;
    }
    TSourceTable* table = FindSourceColumn(query, field->TableName, field->ColumnName);
    const uint16_t number = table != nullptr ? table->FieldNumberOf(field->ColumnName) : 0;
    if (number == 0) RaiseInvalidColumn(field->ColumnName, field->TableName);
    storage::TFieldDescriptor desc;
    table->Cursor->GetTableFieldDesc(number, desc);
    TakeColumn(*field, *table, desc);
    bound.push_back(std::move(field));
  }
  query->UpdateFields = std::move(bound);
  // Values and columns are paired by position: BindUpdateValues and WriteValues index both lists
  // with one counter. For INSERT ... SELECT the values must therefore have been made before this
  // check.
  if (query->UpdateFields.size() != query->UpdateValues.size())
    RaiseSqlError("The number of values must match the number of table columns");
  query->HasBlobColumns = std::any_of(query->UpdateFields.begin(), query->UpdateFields.end(),
                                      [](const auto& field) { return field->DataType == storage::kFieldBlob; });
}

// Binds the value expressions and checks constants against their columns once, at preparation, so
// that a wrong constant fails before a row is touched. UPDATE values may name columns and get a
// resolver; INSERT ... VALUES gets none. The values of INSERT ... SELECT come from
// MakeInsertSelectValues and are left alone.
void BindUpdateValues(TDataQuery* query) {
  if (query->InsertFromSelect) return;
  const bool update = query->StatementKind == kStatementUpdate;
  const std::string database = DatabaseText(query);
  for (size_t i = 0; i < query->UpdateValues.size(); ++i) {
    const TUpdateField& field = *query->UpdateFields[i];
    TExpToken* value = query->UpdateValues[i]->Expression.get();
    if (value == nullptr) continue;
    if (update)
      storage::BindExpression(kSqlParseError, database, "", kUpdateValues, value, nullptr, QueryContext(query),
                              ResolveSourceColumn, false, true);
    else
      storage::BindExpression(kSqlParseError, database, "", kInsertValues, value, nullptr, QueryContext(query),
                              nullptr, false, false);
    // A parameter's type is known only when it is given its value.
    if (value->Kind != storage::kConstantNode || value->IsParameter || value->IsNull ||
        value->DataType == field.DataType)
      continue;
    const std::string text = value->DataType == storage::kFieldString ? value->ValueText() : value->Text;
    // A date written as text, such as '2024-02-29', is turned into the column's stored form here,
    // and the constant takes over the column's type. WriteValue then finds equal types and does
    // not convert it again for each row.
    if (IsDateTimeType(field.DataType) && value->DataType == storage::kFieldString) {
      storage::TValueBuffer buffer{};
      std::memcpy(buffer.data(), value->ValueText(), strnlen(value->ValueText(), buffer.size() - 1));
      if (!storage::TextToStoredDateTime(storage::TValueSpan(buffer), field.DataType))
        RaiseSqlError("Date, time, or timestamp expression expected, instead found " + Quoted(text) +
                      " in update values");
      value->DataType = field.DataType;
      value->SubType = field.SubType;
      value->Size = field.Size;
      value->Scale = field.Scale;
      value->SetValueCapacity(static_cast<int64_t>(std::max<size_t>(field.Size, 1)));
      std::memcpy(value->Value.get(), buffer.data(), std::min<size_t>(field.Size, buffer.size()));
    } else if (!storage::OperandTypesMatch(storage::kOpEqual, field.DataType, field.SubType, value->DataType,
                                           value->SubType)) {
      RaiseSqlError("Type mismatch between column " + Quoted(field.ColumnName) + " and constant " + Quoted(text) +
                    " in update values");
    }
  }
}

// Gives each result column of the SELECT one value, in order. With a live result the column's
// expression is copied and evaluated for each row; otherwise, or without an expression, the value
// is a column node that names the result field by number. ExecuteInsertSelect picks its reader by
// the same LiveResult flag, so the two must stay in step.
void MakeInsertSelectValues(TDataQuery* query) {
  TDataQuery* source = query->InsertSource;
  if (source == nullptr) return;
  query->UpdateValues.clear();
  for (const auto& result : source->ResultFields) {
    auto value = std::make_unique<TUpdateValue>(query);
    value->SourceText = result->ResultName;
    if (source->LiveResult && result->Expression) {
      value->Expression = storage::CopyExpressionTree(result->Expression.get());
      // The copy is a root of its own and must not point back into the SELECT's tree.
      value->Expression->Parent = nullptr;
    } else {
      TExpNode column = storage::NewExpressionNode();
      column->Kind = storage::kColumnNode;
      column->FieldNumber = static_cast<uint16_t>(result->ResultFieldNumber);
      column->ColumnName = result->ResultName;
      column->Text = result->ResultName;
      column->TableName = result->TableName;
      column->DataType = result->ResultDataType;
      column->SubType = result->ResultSubType;
      column->Size = result->ResultSize;
      column->Scale = result->ResultScale;
      value->Expression = std::move(column);
    }
    query->UpdateValues.push_back(std::move(value));
  }
}

// ---------------------------------------------------------------- preparation

namespace {

void OpenFunctionTables(TDataQuery* query) {
  for (const auto& table : query->FunctionTables) table->OpenTable(query, false);
}

void OrderByJoinDepth(TDataQuery* query) {
  // The sort is stable, so tables of equal depth keep their order. Depths are then renumbered 1,
  // 2, 3 without gaps and the first table drives the joins. TableNumber is not touched, so
  // TargetTable can still find the target.
  std::stable_sort(query->SourceTables.begin(), query->SourceTables.end(),
                   [](const auto& a, const auto& b) { return CompareJoinDepths(a.get(), b.get()) < 0; });
  int16_t depth = 0;
  for (const auto& table : query->SourceTables) table->JoinDepth = ++depth;
  query->DrivingTable = query->SourceTables.empty() ? nullptr : query->SourceTables.front().get();
}

}  // namespace

// The order matters: tables are opened before their columns are looked up, the SELECT's values are
// made before BindUpdateColumns compares the counts, and columns are bound before BindUpdateValues
// checks constants against their types.
void PrepareInsert(TDataQuery* query) {
  OpenSourceTables(query);
  for (const auto& table : query->SourceTables) table->AllocRecordBuffer();
  query->DrivingTable = query->SourceTables.front().get();
  query->CheckStatementRight(query->DrivingTable->Database);
  if (query->InsertFromSelect) MakeInsertSelectValues(query);
  BindUpdateColumns(query, true);
  BindUpdateValues(query);
  OpenFunctionTables(query);
}

void PrepareUpdateOrDelete(TDataQuery* query) {
  OpenSourceTables(query);
  OpenFunctionTables(query);
  for (const auto& table : query->SourceTables) table->AllocRecordBuffer();
  // Links each table to the next by a join without a condition: three tables give 1 to 2 and 2 to
  // 3, a single table none. The test adds to i because size - 1 would wrap for an empty list.
  // ChangeRows later walks joins of this kind, kJoinChain.
  for (size_t i = 0; i + 1 < query->SourceTables.size(); ++i)
    query->SourceTables[i]->Joins.push_back(std::make_unique<TTableJoin>(
        query->SourceTables[i].get(), query->SourceTables[i + 1].get(), nullptr, kJoinChain));
  if (query->WhereCondition) ExtractJoinConditions(query);
  OrderByJoinDepth(query);
  query->CheckStatementRight(TargetTable(query).Database);
  PruneJoins(query);
  if (query->StatementKind == kStatementUpdate) {
    BindUpdateColumns(query, false);
    BindUpdateValues(query);
  }
  OpenFunctionTables(query);
}

// ---------------------------------------------------------------- writing values

namespace {

// How the values of one statement read the columns they name.
struct TValueSource {
  // Null means that the writing statement is its own context. INSERT ... SELECT sets it to the
  // SELECT, whose columns the values name.
  TDataQuery* ContextQuery = nullptr;
  storage::TColumnCallback Callback = nullptr;
  const uint8_t* Record = nullptr;
};

const char* StatementWord(const TDataQuery* query) {
  return query->StatementKind == kStatementUpdate ? "UPDATE" : "INSERT";
}

// A NULL that is inserted becomes a plain null field. In an UPDATE the column may already hold a
// BLOB, so it is opened and cut to 0 bytes first, and a NULL stops there. Without the cut, 'short'
// put over 300 characters would leave the last 295 in place.
void WriteBlobValue(TDataQuery* query, const TUpdateField& field, const TExpToken& value,
                    storage::TDataCursor& cursor, uint8_t* record) {
  const bool update = query->StatementKind == kStatementUpdate;
  const auto number = static_cast<uint16_t>(field.FieldNumber);
  if (value.IsNull && !update) {
    cursor.WriteTableFieldValue(number, record, true, nullptr);
    return;
  }
  int32_t size = 0;
  CheckBlobCode(cursor, cursor.OpenBlob(number, record, false, size, true, true, storage::TBlobBuffer::kModeWrite),
                field);
  if (update) CheckBlobCode(cursor, cursor.TruncateBlob(number, record, true, 0), field);
  if (value.IsNull) return;
  const size_t length = BlobValueLength(value);
  if (length > 0)
    CheckBlobCode(cursor, cursor.PutBlob(number, record, true, static_cast<int32_t>(length), value.Value.get(), 0),
                  field);
}

// Evaluates one value for the current row and stores it in the record in the column's type. BLOB
// columns branch off early, since their bytes do not go through the fixed-size buffer used here.
// Language and sort come from the writing query even when the SELECT is the context.
void WriteValue(TDataQuery* query, const TUpdateField& field, const TUpdateValue& source,
                const TValueSource& reader, storage::TDataCursor& cursor, uint8_t* record) {
  const TDataQuery* context = reader.ContextQuery != nullptr ? reader.ContextQuery : query;
  TExpNode value = storage::EvaluateExpression(source.Expression.get(), reader.Record,
                                               QueryContext(const_cast<TDataQuery*>(context)), reader.Callback,
                                               query->LanguageId, static_cast<uint16_t>(query->SortId));
  if (field.DataType == storage::kFieldBlob) {
    WriteBlobValue(query, field, *value, cursor, record);
    return;
  }
  const auto number = static_cast<uint16_t>(field.FieldNumber);
  if (value->IsNull) {
    cursor.WriteTableFieldValue(number, record, true, nullptr);
    return;
  }
  // Zeroed, so that bytes the value does not fill are zero. The copy below is capped by both the
  // value's capacity and the buffer's size.
  storage::TValueBuffer buffer{};
  uint8_t type = value->DataType;
  size_t size = static_cast<size_t>(std::max<int32_t>(value->Size, 0));
  if (value->Value != nullptr)
    std::memcpy(buffer.data(), value->Value.get(), std::min<size_t>(value->ValueCapacity, buffer.size()));
  if (type == storage::kFieldBlob && value->SubType == storage::kSubtypeMemo) {
    // A long text travels as a memo; into any other column it is a text.
    const size_t length = BlobValueLength(*value);
    // Clears everything after the text, so that it ends in a zero, and counts that zero in size: a
    // memo of 3 bytes is cleared from index 3 and gets size 4. A longer memo is cut to one byte
    // less than the buffer.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(std::min(length, buffer.size() - 1)), buffer.end(), 0);
    type = storage::kFieldString;
    size = std::min(length, buffer.size() - 1) + 1;
  }
  // The conversion works in place, so buffer holds the column's form afterwards. Equal types skip
  // it, as do the dates that BindUpdateValues has already converted.
  if (type != field.DataType &&
      !storage::ConvertFieldValue(type, size, value->Scale, field.DataType, field.Size, field.Scale,
                                  storage::TValueSpan(buffer)))
    RaiseSqlError("Type mismatch between column " + field.ColumnName + " and constant value " + source.SourceText +
                  " in " + StatementWord(query) + " statement");
  cursor.WriteTableFieldValue(number, record, false, buffer.data());
}

void WriteValues(TDataQuery* query, const TValueSource& reader, storage::TDataCursor& cursor, uint8_t* record) {
  for (size_t i = 0; i < query->UpdateFields.size(); ++i)
    WriteValue(query, *query->UpdateFields[i], *query->UpdateValues[i], reader, cursor, record);
}

// Drops the BLOB values a failed write left open on the record.
void ReleaseRecordBlobs(TDataQuery* query, storage::TDataCursor& cursor, uint8_t* record) {
  if (!query->HasBlobColumns) return;
  try {
    cursor.FreeRecordBlobs(record);
  } catch (...) {
    // the failure that got us here is the one to report
  }
}

// Set on each run, false included, so that a setting left on the cursor by an earlier run does not
// carry over.
void SetAutoIncSuppression(TDataQuery* query, storage::TDataCursor& cursor) { cursor.SuppressAutoInc(query->NoAutoInc); }

// Progress in the session's steps over a known total.
class TRowProgress {
 public:
  TRowProgress(TDataQuery* query, int32_t total)
      : Statement(query->Statement), Total(total), Step(query->Statement->ProgressStepPercent()) {}

  // Reports the position and advances it; answers the abort flag.
  bool Advance() {
    if (Total > 0) {
      const auto percent = static_cast<int32_t>(std::lround(static_cast<double>(Position) / Total * 100.0));
      // With a total of 8 and a step of 25, row 1 is 12.5, rounded to 13, and is not reported; row
      // 2 is 25 and is; the next report comes at 50 with row 4. A total of 0 skips the division.
      if (percent >= Last + Step) {
        Last = percent;
        Statement->ReportProgress(percent, &Aborted);
      }
    }
    ++Position;
    return Aborted;
  }
  // Brings the reports up to 100 when the loop ended short of it, but not after an abort.
  void Finish() {
    if (Last != 100 && !Aborted) {
      Last = 100;
      Statement->ReportProgress(100, &Aborted);
    }
  }
  bool Aborted = false;

 private:
  TQueryStatement* Statement;
  int32_t Total;
  int32_t Step;
  int32_t Position = 1;
  int32_t Last = 0;
};

// Drops what an earlier run placed on the source cursors, binds the
// conditions anew (parameters may have changed type) and places them.
void PlaceConditions(TDataQuery* query) {
  for (const auto& table : query->SourceTables) {
    for (const auto& join : table->Joins) join->DropFilter();
    table->Cursor->DropAllFilters();
    table->AtEnd = false;
  }
  query->WhereFilter = nullptr;
  query->RowCondition.reset();
  query->HasRowCondition = false;
  BindQueryConditions(query);
  for (const auto& table : query->SourceTables) table->Cursor->Refresh();
  for (const auto& table : query->FunctionTables)
    if (table->Cursor != nullptr) table->Cursor->Refresh();
  if (!query->HasWhere || !query->WhereCondition) return;
  // The clause is split once before the join order is settled and once after, so the final split
  // works on the order that ReorderJoins left. Reordering is considered just for several tables
  // and not when NoJoinOptimize is set.
  SplitWhereClause(query, true);
  if (query->MultipleTables && !query->NoJoinOptimize && ShouldReorderJoins(query)) ReorderJoins(query);
  SplitWhereClause(query, false);
}

// Both conditions must hold where they are present; with neither, the row is accepted. A condition
// that gives NULL rejects the row, because IsTrue counts it as false.
bool RowQualifies(TDataQuery* query) {
  if (query->HasResidualCondition && query->ResidualCondition &&
      !ConditionHolds(query, query->ResidualCondition.get()))
    return false;
  if (query->HasRowCondition && query->RowCondition && !ConditionHolds(query, query->RowCondition.get()))
    return false;
  return true;
}

// The rows of UPDATE and DELETE: each qualifying joined row is handed to
// the action, which answers whether it deleted the target's record.
template <class TAction>
int32_t ChangeRows(TDataQuery* query, TDataChangeTransaction& transaction, TAction&& action) {
  // The loop follows the driving table, which the join order may have made a different one from
  // the target, the table whose records change. The steps that depend on it compare the two.
  TSourceTable& target = TargetTable(query);
  TSourceTable* driving = query->DrivingTable != nullptr ? query->DrivingTable : &target;
  // Records are visited in their physical order, where a change or a
  // deletion moves nothing: no row is met twice or skipped.
  if (driving == &target) SwitchIndexNumber(*target.Cursor, storage::TDataCursor::kNoIndex);
  TRowProgress progress(query, VisibleRecordCount(*target.Cursor));
  int32_t count = 0;
  int32_t lastCounted = 0;
  int32_t lastSeen = 0;
  bool found = driving->FirstRow(kJoinChain);
  while (found) {
    const int32_t physical = driving->Cursor->CurrentPhysicalRecord();
    // One driving record can come back for several joined rows, so progress moves only when the
    // record changes. An abort leaves the loop before the action runs on the current row.
    if (physical != lastSeen) {
      lastSeen = physical;
      if (progress.Advance()) break;
    }
    bool deleted = false;
    if (RowQualifies(query)) {
      deleted = action(target);
      // Counts target records, not joined rows: if record 5 is updated for three joined rows in
      // succession, the action runs three times but the count rises once. A deletion is counted
      // each time and resets lastCounted to 0, so the next record is not taken for the one just
      // removed.
      if (deleted || target.Cursor->CurrentPhysicalRecord() != lastCounted) {
        lastCounted = deleted ? 0 : target.Cursor->CurrentPhysicalRecord();
        ++count;
        transaction.RowDone();
      }
    }
    // After a deletion in the driving table the row just handled is gone, so the search resumes
    // from where the cursor stands; stepping on could pass over a record not yet looked at.
    // Otherwise NextRow moves on as usual.
    found = deleted && driving == &target ? driving->FirstRowFromHere() : driving->NextRow();
  }
  if (progress.Aborted) transaction.Abort();
  progress.Finish();
  return count;
}

}  // namespace

// ---------------------------------------------------------------- execution

void ExecuteInsertValues(TDataQuery* query) {
  TSourceTable& target = TargetTable(query);
  storage::TDataCursor& cursor = *target.Cursor;
  uint8_t* record = target.RecordBufferOf();
  SetAutoIncSuppression(query, cursor);
  query->RowsAffected = 0;
  // Defaults go in first, so columns that the INSERT does not name keep them.
  cursor.InitRecordDefaults(record);
  try {
    WriteValues(query, {}, cursor, record);
    cursor.AppendRecord(record, false);
  } catch (...) {
    // Covers a failed AppendRecord as well as a failed value. RowsAffected stays 0, since it is
    // set only after success.
    ReleaseRecordBlobs(query, cursor, record);
    throw;
  }
  query->RowsAffected = 1;
}

// Reads the SELECT's rows into one buffer and builds the target's record in another. A failure in
// a row releases that row's BLOBs, goes through the transaction's Fail and is passed on, with
// RowsAffected still 0.
void ExecuteInsertSelect(TDataQuery* query) {
  TSourceTable& target = TargetTable(query);
  storage::TDataCursor& cursor = *target.Cursor;
  uint8_t* record = target.RecordBufferOf();
  TDataQuery* source = query->InsertSource;
  storage::TDataCursor& rows = *source->ResultCursor;
  SetAutoIncSuppression(query, cursor);
  query->RowsAffected = 0;
  TDataChangeTransaction transaction(query, target);
  int32_t count = 0;
  try {
    // reader keeps the buffer's address and each fetched row overwrites the same bytes, so row
    // must not be resized inside the loop. The minimum of 1 byte gives data() real memory to point
    // at.
    std::vector<uint8_t> row(std::max<size_t>(rows.RecordSize, 1));
    const TValueSource reader{source, source->LiveResult ? ReadSourceColumnValue : ReadResultColumnValue, row.data()};
    TRowProgress progress(query, VisibleRecordCount(rows));
    SetToBegin(rows);
    while (GetNextRecord(rows, row.data()) == 0) {
      if (progress.Advance()) break;
      // Repeated for each row; otherwise a column that is not in the list would carry over what
      // the previous row left in it.
      cursor.InitRecordDefaults(record);
      try {
        WriteValues(query, reader, cursor, record);
        cursor.AppendRecord(record, false);
      } catch (...) {
        ReleaseRecordBlobs(query, cursor, record);
        throw;
      }
      ++count;
      transaction.RowDone();
    }
    if (progress.Aborted) transaction.Abort();
    progress.Finish();
    transaction.Finish();
  } catch (...) {
    transaction.Fail();
    throw;
  }
  query->RowsAffected = count;
}

// Conditions are placed before the transaction object is made, so a fault in binding them has no
// changes to undo.
void ExecuteUpdate(TDataQuery* query) {
  TSourceTable& target = TargetTable(query);
  SetAutoIncSuppression(query, *target.Cursor);
  query->RowsAffected = 0;
  PlaceConditions(query);
  TDataChangeTransaction transaction(query, target);
  int32_t count = 0;
  try {
    count = ChangeRows(query, transaction, [query](TSourceTable& table) {
      storage::TDataCursor& cursor = *table.Cursor;
      uint8_t* record = table.RecordBufferOf();
      // The whole record is fetched before the new values go in, so that columns missing from the
      // SET list keep theirs when ModifyRecord writes it back.
      const uint16_t code = cursor.GetCurrentRecord(record, true);
      if (code != 0) cursor.RaiseCursorError(code);
      try {
        WriteValues(query, {nullptr, ReadSourceColumnValue, nullptr}, cursor, record);
      } catch (...) {
        // BLOBs opened on the record are released before CancelRecord gives up the edit; after
        // that the outer handler deals with the transaction.
        ReleaseRecordBlobs(query, cursor, record);
        cursor.CancelRecord();
        throw;
      }
      cursor.ModifyRecord(record, true, false);
      cursor.GetCurrentRecord(record, false);
      // Tells ChangeRows that the record is still there, so it goes on with NextRow.
      return false;
    });
    transaction.Finish();
  } catch (...) {
    transaction.Fail();
    throw;
  }
  query->RowsAffected = count;
}

void ExecuteDelete(TDataQuery* query) {
  TSourceTable& target = TargetTable(query);
  query->RowsAffected = 0;
  PlaceConditions(query);
  TDataChangeTransaction transaction(query, target);
  int32_t count = 0;
  try {
    count = ChangeRows(query, transaction, [](TSourceTable& table) {
      table.Cursor->DeleteRecord(table.RecordBufferOf(), false);
      // Makes ChangeRows count the record and, when the target drives the loop, resume from the
      // current position instead of stepping on.
      return true;
    });
    // Stands inside the try, so an error while finishing is also handed to Fail.
    transaction.Finish();
  } catch (...) {
    transaction.Fail();
    throw;
  }
  query->RowsAffected = count;
}

}  // namespace query
