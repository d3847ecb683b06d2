/*
 * Prepares a parsed query for execution: opens its source tables, binds the names in its clauses
 * to columns, and then either presents the driving table's own cursor as a live result or creates
 * a separate, canned result table. PrepareQuery sets the order, and the steps pass their findings
 * on through the TDataQuery: binding needs the open cursors, while HAVING, ORDER BY and GROUP BY
 * need the result names and numbers BindSelectColumns gives out. The resolve and read functions
 * near the top are callbacks for the expression binder and evaluator. The last part lets an outer
 * query bind to a sub-select's first column and filter its result.
 */
#include "query/query_planner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "query/join_planner.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "query/sql_grammar_rules.h"
#include "query/statement_execution.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace query {

using storage::TExpNode;
using storage::TExpToken;

namespace {

constexpr const char* kSourceColumns = "source columns";
constexpr const char* kHavingClause = "HAVING clause";
constexpr size_t kMaxCalculatedString = 250;
// One more than kMaxCalculatedString, because a string's bound size counts an extra byte that is
// taken off again when the field's Length is set: a size of 251 gives a Length of 250.
constexpr uint8_t kMaxBoundSize = 251;
constexpr size_t kQualifiedLength = 100;
// The hidden field's number is appended to this base. With four visible columns the first hidden
// field is number 5 and is called Sys__Avg__Count5, so two hidden fields of one table cannot share
// a name.
constexpr const char* kAverageCountName = "Sys__Avg__Count";
constexpr const char* kAverageSumName = "Sys__Avg__Sum";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string InvalidColumn(const std::string& column, const std::string& table, const char* where) {
  return "Invalid column name " + Quoted(column) + " or table correlation name " + Quoted(table) + " specified in " +
         where;
}

// The last bytes of a text, never starting inside a UTF-8 character.
std::string LastBytes(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  // UTF-8 continuation bytes look like 10xxxxxx, so the start moves forward past them and the
  // result may be shorter than n. For the bytes 61 C3 A9 62 and n = 2 the start is A9, which is
  // skipped, leaving just 62.
  size_t start = text.size() - n;
  while (start < text.size() && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

std::string FirstBytes(const std::string& text, size_t n) { return text.substr(0, storage::Utf8FitLength(text, n)); }

// Relies on the aggregate function codes lying together in one range, with no other function's
// code between kFnSum and kFnAvg.
bool IsAggregateCode(uint8_t code) { return code >= storage::kFnSum && code <= storage::kFnAvg; }

bool IsAggregateNode(const TExpToken* node) {
  return node != nullptr && node->Kind == storage::kFunctionNode && IsAggregateCode(node->Code);
}

// A calculated column whose expression refers to no column.
bool IsColumnFree(const TResultField& field) {
  return field.IsExpression && field.AggregateKind == kAggregateNone && !storage::HasColumnReference(field.Expression.get());
}

// An aggregate counts as calculated even over a plain column, since its value is in no source
// field. This is why FindOrderByIndex gives up on such a column.
bool IsCalculated(const TResultField& field) { return field.IsExpression || field.AggregateKind != kAggregateNone; }

const char* AggregatePrefix(uint8_t kind) {
  switch (kind) {
    case kAggregateSum: return "Sum Of ";
    case kAggregateRunSum: return "Running Sum Of ";
    case kAggregateMin: return "Min Of ";
    case kAggregateMax: return "Max Of ";
    case kAggregateAvg: return "Average Of ";
    case kAggregateCount: return "Count Of ";
    default: return "";
  }
}

// The result type of an aggregate over an argument of the given type.
void WidenAggregate(TResultField& field) {
  const uint8_t type = field.ResultDataType;
  auto set = [&](uint8_t newType, uint8_t size) {
    field.ResultDataType = newType;
    field.ResultSubType = 0;
    field.ResultSize = size;
    field.ResultScale = 0;
  };
  // The field arrives with its argument's type in the Result members and leaves with the
  // aggregate's. Minimum and maximum fall to the default branch and keep the argument's type
  // unchanged.
  switch (field.AggregateKind) {
    case kAggregateSum:
    case kAggregateRunSum:
      // Integer sums move up one width to make room for many rows: 16-bit types go to Integer,
      // Integer to the 64-bit LargeInt. Other types, LargeInt and floating point among them, keep
      // their own.
      if (type == storage::kFieldSmallInt || type == storage::kFieldWord) set(storage::kFieldInteger, 4);
      else if (type == storage::kFieldInteger) set(storage::kFieldLargeInt, 8);
      break;
    // The average of integers needs a fraction: 1 and 2 average to 1.5. Types outside this list
    // keep their own type, so the average of a date column is again a date.
    case kAggregateAvg:
      if (type == storage::kFieldSmallInt || type == storage::kFieldInteger || type == storage::kFieldWord ||
          type == storage::kFieldLargeInt)
        set(storage::kFieldFloat, 8);
      break;
    case kAggregateCount: set(storage::kFieldInteger, 4); break;
    default: break;
  }
}

TExpNode ColumnNode(const std::string& table, const std::string& column) {
  TExpNode node = storage::NewExpressionNode();
  node->Kind = storage::kColumnNode;
  node->ColumnName = column;
  node->TableName = table;
  node->Text = column;
  return node;
}

// Gives null when the node's source holds something other than a table. The downcast is valid
// because ResolveSourceColumn and BindSubqueryColumn store a query::TSourceTable there, seen as
// its storage base class; other code that sets Source must keep to that.
TSourceTable* AsSourceTable(const storage::TNodeSource& source) {
  auto* const* table = std::get_if<storage::TSourceTable*>(&source);
  return table != nullptr ? static_cast<TSourceTable*>(*table) : nullptr;
}

// Fills a node with a field's value read from a record.
void ReadValueInto(storage::TDataCursor& cursor, const storage::TFieldDescriptor& desc, const uint8_t* record,
                   TExpToken& node) {
  bool isNull = false;
  // A blob's size is not known in advance, so the first call passes no buffer and just learns
  // whether the field is null. The content is then read whole, and a failed read leaves the node
  // null.
  if (desc.Type == storage::kFieldBlob) {
    cursor.ReadFieldValueOfDesc(desc, record, isNull, nullptr);
    if (!isNull) {
      std::vector<uint8_t> value;
      isNull = !cursor.ReadWholeBlob(desc, record, value);
      // A memo gets one zero byte after its text, which Size leaves out: a 10-byte memo asks for a
      // capacity of 11 and reports a Size of 10.
      const size_t extra = desc.Subtype == storage::kSubtypeMemo ? 1 : 0;
      node.SetValueCapacity(static_cast<int64_t>(value.size() + extra));
      std::fill_n(node.Value.get(), node.ValueCapacity, 0);
      if (!value.empty()) std::memcpy(node.Value.get(), value.data(), value.size());
      node.Size = static_cast<int32_t>(value.size());
    }
  } else {
    uint8_t value[storage::kValueBufferSize] = {};
    cursor.ReadFieldValueOfDesc(desc, record, isNull, value);
    // A string takes its text plus the terminating zero, so "AB" has width 3; searching at most
    // kValueBufferSize - 1 bytes keeps that width inside the local buffer. Other types use their
    // stored size, and at least one byte.
    const size_t width = desc.Type == storage::kFieldString
                             ? strnlen(reinterpret_cast<char*>(value), storage::kValueBufferSize - 1) + 1
                             : std::max<size_t>(desc.StoredSize, 1);
    // The node's buffer is enlarged when too small but not shrunk, so a node read again for record
    // after record can reuse its memory.
    if (node.ValueCapacity < width) node.SetValueCapacity(static_cast<int64_t>(width));
    std::memcpy(node.Value.get(), value, std::min<size_t>(width, storage::kValueBufferSize));
  }
  node.IsNull = isNull;
}

// Clears the bytes as well as setting the flag, so the value of a record read earlier does not
// linger in the node.
void ReadNullInto(TExpToken& node) {
  if (node.ValueCapacity > 0) std::fill_n(node.Value.get(), node.ValueCapacity, 0);
  node.IsNull = true;
}

std::string FolderOf(const std::string& name) {
  // The folder ends at the last delimiter or drive colon: "C:t.dat" gives "C:", and a name with
  // neither gives an empty text. The size test in the loop below keeps a folder that is a lone
  // delimiter from being stripped to nothing.
  size_t end = name.find_last_of(std::string(1, storage::kPathDelimiter) + ":");
  if (end == std::string::npos) return {};
  std::string folder = name.substr(0, end + 1);
  while (folder.size() > 1 && folder.back() == storage::kPathDelimiter) folder.pop_back();
  return folder;
}

}  // namespace

// Callers rely on this not returning: several test a pointer for null, call it, and use the
// pointer on the next line without an else branch.
void RaiseSqlError(const std::string& detail) {
  storage::RaiseEngineError(kSqlParseError, {.extra = ShortString(detail)});
}

storage::TExpressionContext QueryContext(TDataQuery* query) { return {.Owner = query, .Query = query}; }

// ---------------------------------------------------------------- look-ups

TSourceTable* FindSourceTable(const TDataQuery* query, const std::string& correlationName) {
  if (query->SourceTables.empty()) return nullptr;
  if (correlationName.empty()) return query->SourceTables.front().get();
  for (const auto& table : query->SourceTables)
    if (SameName(table->CorrelationName, correlationName)) return table.get();
  return nullptr;
}

// A qualified name must match both the table and, unless the column is empty or "*", one of its
// fields. An unqualified one goes to the first table that has the field, so the answer depends on
// the current order of SourceTables, which OrderByJoinDepth may change.
TSourceTable* FindSourceColumn(const TDataQuery* query, const std::string& correlationName,
                               const std::string& columnName) {
  if (!correlationName.empty()) {
    TSourceTable* table = FindSourceTable(query, correlationName);
    if (table == nullptr) return nullptr;
    if (!columnName.empty() && columnName != "*" && table->FieldNumberOf(columnName) == 0) return nullptr;
    return table;
  }
  if (columnName.empty() || columnName == "*") return FindSourceTable(query, "");
  for (const auto& table : query->SourceTables)
    if (table->FieldNumberOf(columnName) != 0) return table.get();
  return nullptr;
}

TResultField* FindResultColumn(const TDataQuery* query, bool aggregates, const std::string& columnName,
                               const std::string& tableName) {
  for (const auto& field : query->ResultFields) {
    const bool aggregate = field->AggregateKind != kAggregateNone;
    // With a table name given, the table and column names must both match and the result name is
    // not looked at.
    if (!tableName.empty()) {
      if (SameName(field->TableName, tableName) && SameName(field->ColumnName, columnName) &&
          (aggregates || !aggregate))
        return field.get();
      continue;
    }
    // The aggregates flag restricts the match by column name but not the one by result name. For
    // SUM(Qty) AS Total, Qty and aggregates false, "Qty" passes over the sum and finds the second
    // column, while "Total" still finds the sum.
    if ((SameName(field->ColumnName, columnName) && (aggregates || !aggregate)) ||
        SameName(field->ResultName, columnName))
      return field.get();
  }
  return nullptr;
}

bool ResolveSourceColumn(const storage::TExpressionContext& context, TExpToken& node) {
  auto* query = static_cast<TDataQuery*>(context.Query);
  if (query == nullptr) return false;
  TSourceTable* table = FindSourceColumn(query, node.TableName, node.ColumnName);
  if (table == nullptr) return false;
  const uint16_t number = table->FieldNumberOf(node.ColumnName);
  // FindSourceColumn accepts an empty name or "*" without comparing it with the table's fields, so
  // the number has to be tested here too. The node is still unchanged at this point, as on the
  // other failing returns.
  if (number == 0) return false;
  storage::TFieldDescriptor desc;
  table->Cursor->GetTableFieldDesc(number, desc);
  node.FieldNumber = number;
  // Writing the correlation name back makes an unqualified node qualified, so a later look-up by
  // this name goes to the same table whatever order the tables are in by then.
  node.TableName = table->CorrelationName;
  node.Source = static_cast<storage::TSourceTable*>(table);
  node.DataType = desc.Type;
  node.SubType = desc.Subtype;
  node.Size = desc.StoredSize;
  node.Scale = desc.Decimals;
  return true;
}

// Binds a name to a column of the result instead of a source table. The types come from the Result
// members, so a sum over SmallInt is compared as the Integer it is stored as; BindSelectColumns
// must therefore have run.
bool ResolveResultColumn(const storage::TExpressionContext& context, TExpToken& node) {
  auto* query = static_cast<TDataQuery*>(context.Query);
  if (query == nullptr) return false;
  TResultField* field = FindResultColumn(query, true, node.ColumnName, node.TableName);
  if (field == nullptr) return false;
  node.FieldNumber = static_cast<uint16_t>(field->ResultFieldNumber);
  node.TableName = field->TableName;
  // No source table belongs to a result column. ReadResultColumnValue finds the record through the
  // query's ResultCursor instead.
  node.Source = std::monostate{};
  node.DataType = field->ResultDataType;
  node.SubType = field->ResultSubType;
  node.Size = field->ResultSize;
  node.Scale = field->ResultScale;
  return true;
}

bool ReadSourceColumnValue(const storage::TExpressionContext&, const uint8_t* record, TExpToken& node) {
  TSourceTable* table = AsSourceTable(node.Source);
  if (table == nullptr || table->Cursor == nullptr) return false;
  storage::TDataCursor& cursor = *table->Cursor;
  if (record == nullptr) {
    // Without a record from the caller, the table's current one is used. A table at its end, or
    // without a record buffer, supplies null for its columns, and that counts as success rather
    // than as a failed read.
    if (table->AtEnd || table->RecordBufferOf() == nullptr) {
      ReadNullInto(node);
      return true;
    }
    record = table->RecordBufferOf();
  }
  storage::TFieldDescriptor desc;
  cursor.GetTableFieldDesc(node.FieldNumber, desc);
  ReadValueInto(cursor, desc, record, node);
  return true;
}

bool ReadResultColumnValue(const storage::TExpressionContext& context, const uint8_t* record, TExpToken& node) {
  auto* query = static_cast<TDataQuery*>(context.Query);
  // The result cursor is set late in preparation, so a read before that fails instead of using a
  // null cursor.
  if (query == nullptr || query->ResultCursor == nullptr) return false;
  storage::TDataCursor& cursor = *query->ResultCursor;
  if (record == nullptr) record = cursor.CurrentRecordBuffer();
  storage::TFieldDescriptor desc;
  cursor.GetFieldDesc(node.FieldNumber, desc);
  ReadValueInto(cursor, desc, record, node);
  return true;
}

// ---------------------------------------------------------------- preparation

void OpenSourceTables(TDataQuery* query) {
  int16_t position = 0;
  for (const auto& table : query->SourceTables) {
    // The starting depth is the position written, counted from 1. OrderByJoinDepth later sorts on
    // this number and renumbers the tables.
    table->JoinDepth = ++position;
    table->OpenTable(query, query->RequestLive);
  }
  if (query->SourceTables.empty()) return;
  const storage::TDataCursor& first = *query->SourceTables.front()->Cursor;
  // Where the query names no language or sort order, the result takes those of the first table
  // written. This must happen here, before the tables are reordered by join depth.
  if (!query->LanguageGiven) query->LanguageId = first.LanguageId;
  if (!query->SortGiven) query->SortId = static_cast<int16_t>(first.SortId);
}

namespace {

// Taken names are kept in upper case and looked up in the same form, so "Total" and "TOTAL" count
// as the same result name.
std::string UpperName(const std::string& name) {
  std::string upper = name;
  storage::MapUpperCase(0, 0, upper);
  return upper;
}

// The base name, made unique against the taken names (upper case).
std::string UniqueName(const std::string& base, const std::set<std::string>& taken) {
  std::string name = base;
  // The suffix is put on the original base each time round, not on the last attempt: with Total
  // and Total_1 taken, the result is Total_2 and not Total_1_1.
  for (int counter = 1; taken.count(UpperName(name)) != 0; ++counter) {
    const std::string suffix = "_" + std::to_string(counter);
    std::string stem = base;
    // When base and suffix together are too long, the front of the base is cut off, so the suffix
    // that makes the name unique survives whole within kResultNameLength.
    if (stem.size() + suffix.size() > kResultNameLength)
      stem = LastBytes(stem, kResultNameLength > suffix.size() ? kResultNameLength - suffix.size() : 0);
    name = stem + suffix;
  }
  return name;
}

// SUM(Qty) becomes "Sum Of Qty", MAX(A + B) "Max Of Expr", A + B "Expression", and a plain Qty
// stays "Qty" because its prefix is empty. CountsAllRows is tested before the column name is used,
// since binding replaces the "*" of a COUNT(*) with a real field's name.
std::string BaseResultName(const TResultField& field) {
  if (!field.NoAlias) return LastBytes(field.ResultName, kResultNameLength);
  if (field.CountsAllRows) return "Count Of *";
  if (field.IsExpression)
    return field.AggregateKind == kAggregateNone ? "Expression"
                                                 : std::string(AggregatePrefix(field.AggregateKind)) + "Expr";
  return std::string(AggregatePrefix(field.AggregateKind)) + field.ColumnName;
}

}  // namespace

std::string MakeResultColumnName(const TDataQuery* query, const TResultField& field) {
  std::set<std::string> taken;
  // A ResultFieldNumber of 0 marks a column that has not been named yet, so its ResultName is not
  // held against this one. The field itself is left out too, or it would collide with its own
  // present name.
  for (const auto& other : query->ResultFields)
    if (other.get() != &field && other->ResultFieldNumber != 0) taken.insert(UpperName(other->ResultName));
  return UniqueName(BaseResultName(field), taken);
}

namespace {

// Replaces a "*" entry by one plain column per field of one table, or of
// every table in the order written.
void ExpandStars(TDataQuery* query) {
  std::vector<std::unique_ptr<TResultField>> expanded;
  for (auto& field : query->ResultFields) {
    // COUNT(*) also carries the column name "*", but its aggregate kind keeps it out of the
    // expansion.
    const bool star = field->ColumnName == "*" && !field->IsExpression && field->AggregateKind == kAggregateNone;
    if (!star) {
      expanded.push_back(std::move(field));
      continue;
    }
    if (!field->NoAlias)
      RaiseSqlError("Invalid use of column correlation name " + Quoted(field->ResultName) +
                    " for '*' specified in source columns");
    std::vector<TSourceTable*> tables;
    if (!field->TableName.empty()) {
      TSourceTable* table = FindSourceTable(query, field->TableName);
      if (table == nullptr) RaiseSqlError(InvalidColumn("*", field->TableName, kSourceColumns));
      tables.push_back(table);
    } else {
      for (const auto& table : query->SourceTables) tables.push_back(table.get());
      // An unqualified star follows the table numbers, not the order in which SourceTables happens
      // to stand, so the columns come out as the tables were written.
      std::stable_sort(tables.begin(), tables.end(),
                       [](const TSourceTable* a, const TSourceTable* b) { return CompareTableNumbers(a, b) < 0; });
    }
    for (TSourceTable* table : tables) {
      const int32_t count = table->Cursor->TableFieldCount();
      for (int32_t n = 1; n <= count; ++n) {
        storage::TFieldDescriptor desc;
        table->Cursor->GetTableFieldDesc(static_cast<uint16_t>(n), desc);
        // Internal fields stay out of a star. CreateCannedResultTable marks its hidden average
        // columns this way, so selecting "*" from such a table does not bring them up.
        if (desc.Internal) continue;
        auto column = std::make_unique<TResultField>(query);
        column->TableName = table->CorrelationName;
        column->SetColumnName(desc.Name);
        column->SourceText = desc.Name;
        // The new column gets a node like one written out by hand, so the binding in
        // BindSelectColumns needs no special case for columns that came from a star.
        column->Expression = ColumnNode(table->CorrelationName, desc.Name);
        expanded.push_back(std::move(column));
      }
    }
  }
  query->ResultFields = std::move(expanded);
}

void StoreBoundType(TResultField& field, const TExpToken& typed) {
  field.DataType = typed.DataType;
  field.SubType = typed.SubType;
  // Size is one byte wide while the node's size is 32 bits. Without the clamp a size of 300 would
  // wrap to 44; with it the field gets 251.
  field.Size = static_cast<uint8_t>(std::clamp<int32_t>(typed.Size, 0, kMaxBoundSize));
  field.Scale = typed.Scale;
}

}  // namespace

// Works in passes over the select list: expand stars, bind expressions and work out types, then
// give out numbers and names, and last check grouping and the next union member. The source tables
// must be open, since binding reads their field descriptions.
void BindSelectColumns(TDataQuery* query) {
  ExpandStars(query);
  // Counted after the expansion, because a single star can turn into many columns.
  if (query->ResultFields.size() > kMaxResultColumns)
    RaiseSqlError("Maximum number of columns (1024) in result set exceeded");
  const storage::TExpressionContext context = QueryContext(query);
  const std::string database = query->Statement->Database != nullptr ? query->Statement->Database->GetDisplayName() : "";

  for (auto& fieldPointer : query->ResultFields) {
    TResultField& field = *fieldPointer;
    TExpToken* expression = field.Expression.get();
    if (expression != nullptr)
      storage::BindExpression(kSqlParseError, database, "", kSourceColumns, expression, nullptr, context,
                              ResolveSourceColumn, false, true);
    // A single column, or an aggregate over one, is a plain column.
    const TExpToken* argument = IsAggregateNode(expression) ? expression->ArgumentAt(0) : nullptr;
    const TExpToken* column = expression != nullptr && expression->Kind == storage::kColumnNode ? expression
                              : argument != nullptr && argument->Kind == storage::kColumnNode ? argument
                                                                                              : nullptr;
    // The "*" of a COUNT(*) is left alone here, as the second pass recognises the column by it.
    // For the rest, the names are taken from the bound node, so the table name is now the
    // correlation name the binder settled on.
    if (column != nullptr && column->ColumnName != "*") {
      field.IsExpression = false;
      field.SourceTable = AsSourceTable(column->Source);
      field.ColumnName = column->ColumnName;
      field.TableName = column->TableName;
      field.FieldNumber = static_cast<int16_t>(column->FieldNumber);
    }
    // For an aggregate the argument's type is stored, not the function's. SUM over a SmallInt thus
    // has DataType SmallInt, and WidenAggregate turns the copy in ResultDataType into Integer.
    const TExpToken* typed = argument != nullptr ? argument : expression;
    if (typed != nullptr) StoreBoundType(field, *typed);
    if (field.IsExpression && field.AggregateKind == kAggregateNone && expression != nullptr) {
      // Calculated byte values over 250 bytes are refused, whereas calculated strings are cut to
      // 250 characters' worth of bytes when their result field is described.
      if ((expression->DataType == storage::kFieldBytes || expression->DataType == storage::kFieldVarBytes) &&
          expression->Size > static_cast<int32_t>(kMaxCalculatedString))
        RaiseSqlError("Column expression " + Quoted(field.SourceText) + " exceeds the maximum allowable field size");
    }
    field.ResultDataType = field.DataType;
    // The result takes over numbers the source table has already handed out, so its column must
    // not be one that numbers its own records.
    field.ResultSubType = field.SubType == storage::kSubtypeAutoInc ? 0 : field.SubType;
    field.ResultSize = field.Size;
    field.ResultScale = field.Scale;
    WidenAggregate(field);
    if (field.ResultDataType == storage::kFieldBlob) {
      query->HasBlobColumns = true;
      if (field.IsExpression) query->HasCalculatedBlob = true;
    }
  }

  // Names are settled in select-list order against the names before them, so of two columns called
  // Qty the first keeps the name and the second becomes Qty_1. The numbers run from 1 and are the
  // field numbers of the result table.
  int16_t position = 0;
  std::set<std::string> taken;
  for (auto& fieldPointer : query->ResultFields) {
    TResultField& field = *fieldPointer;
    const bool countAll = field.AggregateKind == kAggregateCount && field.ColumnName == "*";
    // An empty column name finds the named table, or the first one when no table is named, which
    // is what COUNT(*) needs. A query without source tables gets null here and is refused.
    TSourceTable* table = FindSourceColumn(query, field.TableName, countAll ? "" : field.ColumnName);
    if (table == nullptr) RaiseSqlError(InvalidColumn(field.ColumnName, field.TableName, kSourceColumns));
    field.SourceTable = table;
    field.TableName = table->CorrelationName;
    if (countAll) {
      // The flag has to take over the meaning of "*", because the column name is replaced by the
      // table's first field so that later code has an existing field to refer to.
      field.CountsAllRows = true;
      TFieldNumberAndName first = table->FirstFieldDesc();
      field.ColumnName = first.Name;
      field.FieldNumber = first.Number;
    }
    field.ResultFieldNumber = ++position;
    field.ResultName = UniqueName(BaseResultName(field), taken);
    taken.insert(UpperName(field.ResultName));
  }

  bool aggregate = false;
  bool plain = false;
  for (const auto& field : query->ResultFields) {
    // A column that refers to no field is neither aggregate nor plain, so SELECT 'x', COUNT(*)
    // needs no GROUP BY, while SELECT Name, COUNT(*) does.
    if (field->AggregateKind != kAggregateNone)
      aggregate = true;
    else if (!IsColumnFree(*field))
      plain = true;
  }
  const TDataQuery* master = query->Statement->MasterQuery;
  // Sub-selects are exempt from the rule, and a union member passes if the statement's master
  // query is grouped.
  if (aggregate && plain && !query->HasGroupBy && !query->IsSubSelect &&
      (!query->IsUnionMember || master == nullptr || !master->HasGroupBy))
    RaiseSqlError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");

  // The next member must already be bound when this query is: its types and expanded columns are
  // read here, and an unbound one still has ResultDataType 0. Comparing neighbours is enough to
  // cover a chain, as long as its members are bound from the last to the first.
  const TDataQuery* next = query->HasUnion ? query->NextUnionQuery : nullptr;
  if (next != nullptr) {
    const std::string kind = query->UnionAll ? "UNION ALL" : "UNION";
    if (next->ResultFields.size() != query->ResultFields.size())
      RaiseSqlError("The number of columns  in the " + kind + " query must match the  number of columns in the master query");
    for (size_t i = 0; i < query->ResultFields.size(); ++i) {
      const TResultField& mine = *query->ResultFields[i];
      const TResultField& theirs = *next->ResultFields[i];
      if (mine.ResultDataType != theirs.ResultDataType)
        RaiseSqlError("Type mismatch between column expression " + Quoted(theirs.SourceText) + " in the " + kind +
                      " query and column expression " + Quoted(mine.SourceText) + " in the master query");
    }
  }
}

namespace {

// The select column an ORDER BY entry names.
TResultField* OrderByColumn(const TDataQuery* query, const TOrderByField& entry, bool blobRefused) {
  // The number 0 means "by name", so an entry with neither a number nor a name also comes this way
  // and is refused as column 0.
  if (entry.ColumnNumber != 0 || entry.ColumnName.empty()) {
    const int n = entry.ColumnNumber;
    if (n < 1 || static_cast<size_t>(n) > query->ResultFields.size() ||
        (blobRefused && query->ResultFields[n - 1]->ResultDataType == storage::kFieldBlob))
      RaiseSqlError("Invalid column number '" + std::to_string(n) + "' specified in ORDER BY clause");
    return query->ResultFields[n - 1].get();
  }
  // Aggregates are not matched by their argument's name: ORDER BY Qty does not pick SUM(Qty),
  // though the sum can still be named by its result name.
  TResultField* field = FindResultColumn(query, false, entry.ColumnName, entry.TableName);
  if (field == nullptr) RaiseSqlError(InvalidColumn(entry.ColumnName, entry.TableName, "ORDER BY clause"));
  return field;
}

// The wanted fields must be the leading fields of the index, in the same order and direction. An
// index on A, B, C serves ORDER BY A, B but not ORDER BY B. Case sensitivity matters just when a
// string field is among them.
bool IndexMatches(const storage::TIndexDescriptor& index, const storage::TIndexDescriptor& wanted, bool hasString) {
  if (index.Descending != wanted.Descending) return false;
  if (hasString && index.CaseInsensitive != wanted.CaseInsensitive) return false;
  if (index.FieldCount < wanted.FieldCount) return false;
  for (uint8_t i = 0; i < wanted.FieldCount; ++i)
    if (index.FieldNumbers[i] != wanted.FieldNumbers[i] || (index.FieldDescending[i] != 0) != (wanted.FieldDescending[i] != 0))
      return false;
  return true;
}

}  // namespace

// Describes the index that would deliver the ORDER BY, then looks for an existing one that fits.
// The outcome is used by CanReturnLiveResult, because a live result has no rows of its own to
// sort.
void FindOrderByIndex(TDataQuery* query) {
  storage::TIndexDescriptor wanted;
  bool hasString = false;
  // Stays true while the entries seen are descending, and starts false without entries, so an
  // empty ORDER BY does not ask for a descending index.
  bool allDescending = !query->OrderByFields.empty();
  const size_t limit = storage::kMaxKeyFields;
  for (const auto& entry : query->OrderByFields) {
    const TResultField* field = OrderByColumn(query, *entry, false);
    if (IsCalculated(*field)) {
      query->OrderByOnCalculated = true;
      break;
    }
    if (wanted.FieldCount >= limit) {
      // More entries than an index holds: no index can give the order.
      wanted.FieldCount = 0;
      allDescending = false;
      query->OrderByOnCalculated = query->OrderByOnCalculated;
      break;
    }
    wanted.FieldNumbers[wanted.FieldCount] = static_cast<uint16_t>(field->FieldNumber);
    wanted.FieldDescending[wanted.FieldCount] = entry->Descending ? 1 : 0;
    ++wanted.FieldCount;
    if (field->DataType == storage::kFieldString) hasString = true;
    if (!entry->Descending) allDescending = false;
  }
  storage::TDataCursor* cursor = query->SourceTables.empty() ? nullptr : query->SourceTables.front()->Cursor;
  wanted.Name = "___Internal___" + std::to_string(cursor != nullptr ? cursor->GetIndexCount() + 1 : 1);
  wanted.CaseInsensitive = query->OrderByNoCase;
  wanted.Descending = allDescending;

  query->OrderByIndexFound = false;
  const bool into = !query->TargetName.empty() || query->InMemory;
  // The comparison of counts at the end catches a loop that stopped early, which would otherwise
  // look for an index on part of the ORDER BY. Past this test there is exactly one source table,
  // so the cursor used below is set.
  if (!query->HasOrderBy || query->Distinct || query->SourceTables.size() != 1 || query->HasGroupBy ||
      query->HasHaving || query->OrderByOnCalculated || into || wanted.FieldCount != query->OrderByFields.size())
    return;
  const int32_t secondary = cursor->GetIndexCount();
  // Number 0 is the primary index and the others follow from 1, hence the "<=": with a count of 2,
  // indexes 0, 1 and 2 are tried. An internal primary index is passed over.
  for (int32_t n = 0; n <= secondary; ++n) {
    if (n == 0 && cursor->IsPrimaryIndexInternal()) continue;
    storage::TIndexDescriptor index;
    cursor->GetIndexDesc(static_cast<uint8_t>(n), index);
    if (IndexMatches(index, wanted, hasString)) {
      query->OrderByIndexFound = true;
      query->OrderByIndex = static_cast<uint8_t>(n);
      return;
    }
  }
}

// A live result is the source table's cursor itself, so whatever needs rows joined, merged, sorted
// or cut off calls for a canned one. FindOrderByIndex must have run before, as its finding is read
// here.
bool CanReturnLiveResult(const TDataQuery* query) {
  if (!query->RequestLive) return false;
  if (!query->TargetName.empty() || query->InMemory) return false;
  if (query->Distinct) return false;
  if (query->SourceTables.size() != 1) return false;
  if (query->HasGroupBy || query->ImplicitGrouping) return false;
  if (query->HasHaving) return false;
  if (query->HasOrderBy && !query->OrderByIndexFound) return false;
  if (query->HasCalculatedBlob) return false;
  // A negative count means that no limit was given. TOP 0 is a limit, so the test includes zero.
  if (query->TopCount >= 0) return false;
  if (query->MaxRowCount >= 0) return false;
  // The master query stays live just when it is the statement's sole query, so a sub-select or
  // union anywhere in the statement makes it canned. The other queries are held back here by a
  // union of their own.
  if (query == query->Statement->MasterQuery) {
    if (query->Statement->Queries.size() > 1) return false;
  } else if (query->HasUnion) {
    return false;
  }
  if (query->IsSubSelect && query->HasCalculatedColumns) return false;
  return true;
}

namespace {

// A structural comparison of an aggregate in HAVING with a select column's,
// by names and values only: the two trees are bound against different name
// spaces (result columns and source columns), so their types differ.
bool SameShape(const TExpToken* a, const TExpToken* b) {
  // Two absent branches are alike, but an absent and a present one are not. The test also ends the
  // recursion.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Kind != b->Kind || a->Code != b->Code) return false;
  if (a->Kind == storage::kColumnNode) {
    if (!SameName(a->ColumnName, b->ColumnName)) return false;
    // A table name counts when both sides give one, so SUM(Qty) in HAVING finds SUM(Orders.Qty) in
    // the select list.
    if (!a->TableName.empty() && !b->TableName.empty() && !SameName(a->TableName, b->TableName)) return false;
  }
  // Constants are compared as written, not by value: 1 and 1.0 are different here.
  if (a->Kind == storage::kConstantNode && (a->IsNull != b->IsNull || a->Text != b->Text)) return false;
  if (!SameShape(a->Left.get(), b->Left.get()) || !SameShape(a->Right.get(), b->Right.get()) ||
      !SameShape(a->Third.get(), b->Third.get()))
    return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  for (size_t i = 0; i < a->ArgumentCount(); ++i)
    if (!SameShape(a->ArgumentAt(i), b->ArgumentAt(i))) return false;
  return true;
}

// Takes the owning slot by reference so that it can exchange the node in its parent. With SUM(Qty)
// selected under its default name, HAVING SUM(Qty) > 10 turns into a test of the result column
// "Sum Of Qty". An aggregate without a matching select column has no stored value to test, so it
// is refused.
void ReplaceAggregates(TDataQuery* query, TExpNode& slot) {
  if (!slot) return;
  if (IsAggregateNode(slot.get())) {
    for (const auto& field : query->ResultFields) {
      if (field->AggregateKind == kAggregateNone || !SameShape(slot.get(), field->Expression.get())) continue;
      TExpNode reference = ColumnNode("", field->ResultName);
      // The parent link is copied first, because the assignment to slot destroys the old node
      // along with its arguments.
      reference->Parent = slot->Parent;
      slot = std::move(reference);
      return;
    }
    RaiseSqlError("Expression in HAVING clause not found in source columns");
  }
  ReplaceAggregates(query, slot->Left);
  ReplaceAggregates(query, slot->Right);
  ReplaceAggregates(query, slot->Third);
  for (TExpNode& argument : slot->Arguments) ReplaceAggregates(query, argument);
}

// HAVING is judged on finished groups, so its names are resolved against the result columns and
// not the source tables. The data type is checked after binding, which is what settles it.
void BindHaving(TDataQuery* query, TExpToken* tree) {
  const std::string database = query->Statement->Database != nullptr ? query->Statement->Database->GetDisplayName() : "";
  storage::BindExpression(kSqlParseError, database, "", kHavingClause, tree, nullptr, QueryContext(query),
                          ResolveResultColumn, true, true);
  if (tree->DataType != storage::kFieldBoolean) RaiseSqlError("HAVING clause must be a boolean expression");
}

}  // namespace

void BindHavingCondition(TDataQuery* query) {
  if (!query->HavingCondition) return;
  // The written tree is bound first for its own faults; the aggregates are
  // then replaced in a copy taken before binding, and that copy is bound.
  TExpNode written = storage::CopyExpressionTree(query->HavingCondition.get());
  BindHaving(query, query->HavingCondition.get());
  written->Parent = nullptr;
  ReplaceAggregates(query, written);
  BindHaving(query, written.get());
  query->HavingCondition = std::move(written);
}

// Replaces names by positions in the result table, so afterwards an entry can be used by number
// alone. CreateCannedResultTable compares these numbers with those of GROUP BY, so both must be
// resolved before it runs.
void ResolveOrderByColumns(TDataQuery* query) {
  if (query->OrderByFields.size() > kMaxResultColumns)
    RaiseSqlError("Maximum number of columns (1024) in ORDER BY clause exceeded");
  for (const auto& entry : query->OrderByFields)
    entry->ColumnNumber = OrderByColumn(query, *entry, true)->ResultFieldNumber;
}

// The counterpart for GROUP BY, with the same fallback for an entry without number or name.
// PrepareCanned skips it for implicit grouping, which has no entries to resolve.
void ResolveGroupByColumns(TDataQuery* query) {
  if (query->GroupByFields.size() > kMaxResultColumns)
    RaiseSqlError("Maximum number of columns (1024) in GROUP BY clause exceeded");
  for (const auto& entry : query->GroupByFields) {
    TResultField* field = nullptr;
    std::string name = entry->ColumnName;
    if (entry->ColumnNumber != 0 || entry->ColumnName.empty()) {
      const int n = entry->ColumnNumber;
      if (n < 1 || static_cast<size_t>(n) > query->ResultFields.size())
        RaiseSqlError("Invalid column number '" + std::to_string(n) + "' specified in GROUP BY clause");
      field = query->ResultFields[n - 1].get();
      // The name serves just the error message below: an entry given by position has none of its
      // own, so the message quotes the result name instead.
      name = field->ResultName;
    } else {
      field = FindResultColumn(query, false, entry->ColumnName, entry->TableName);
      if (field == nullptr) RaiseSqlError(InvalidColumn(entry->ColumnName, entry->TableName, "GROUP BY clause"));
    }
    if (field->ResultDataType == storage::kFieldBlob)
      RaiseSqlError("Invalid BLOB column " + Quoted(name) + " specified in GROUP BY clause");
    entry->ColumnNumber = field->ResultFieldNumber;
  }
}

// Duplicates are judged on the whole row, so one BLOB column anywhere in the select list is enough
// to refuse DISTINCT.
void CheckDistinctColumns(TDataQuery* query) {
  if (query->ResultFields.size() > kMaxResultColumns)
    RaiseSqlError("Maximum number of columns (1024) in DISTINCT clause exceeded");
  for (const auto& field : query->ResultFields)
    if (field->ResultDataType == storage::kFieldBlob)
      RaiseSqlError("Invalid BLOB column " + Quoted(field->ResultName) + " specified in DISTINCT clause");
}

// ---------------------------------------------------------------- the result table

void PlaceResultTable(TDataQuery* query, bool privateFolder) {
  storage::TDataSession* session = query->Statement->Session();
  const std::string target = storage::SlashesToBackslashes(query->TargetName);
  std::string databaseName;
  std::string folder;
  std::string tableName;
  bool unique = false;
  // The order of the tests decides: memory wins over a path in the target name, a path over the
  // statement's own database, and a query with neither target nor memory goes to the session's
  // private folder. The cases without a target ask for a generated name.
  if (!target.empty() && query->InMemory) {
    databaseName = kMemoryDatabaseName;
    tableName = storage::ExtractBareName(target, ".DAT");
  } else if (!target.empty() && storage::HasPathOrDrive(target)) {
    folder = FolderOf(target);
    databaseName = folder;
    tableName = storage::ExtractBareName(target, ".DAT");
  } else if (!target.empty()) {
    const storage::TDataDirectory* own = query->Statement->Database;
    if (privateFolder || own == nullptr) {
      folder = session->GetPrivateDir();
      // A database with an empty path lives in memory, so its result table goes to the memory
      // database too. The same convention is read back from ResultDatabase below.
      databaseName = folder;
    } else if (own->Path.empty()) {
      databaseName = kMemoryDatabaseName;
    } else {
      folder = own->Path;
      databaseName = own->DatabaseName;
    }
    tableName = storage::ExtractBareName(target, ".DAT");
  } else if (query->InMemory) {
    databaseName = kMemoryDatabaseName;
    unique = true;
  } else {
    folder = session->GetPrivateDir();
    databaseName = folder;
    unique = true;
  }
  // A result left from an earlier run is closed before ResultDatabase and ResultCursor are
  // overwritten.
  query->CloseResult();
  query->ResultDatabase = session->OpenDataDirectory(databaseName, folder, false);
  const bool inMemory = query->ResultDatabase->Path.empty();
  // The generated name comes from the opened directory, so this has to wait until ResultDatabase
  // is set.
  if (unique) tableName = storage::ExtractBareName(query->ResultDatabase->UniqueTableName(inMemory), ".DAT");
  query->ResultCursor = new storage::TDataCursor(query->ResultDatabase);
  query->ResultCursor->StoreTableName(tableName);
}

void CreateCannedResultTable(TDataQuery* query) {
  // Describes the visible fields, then the hidden ones, and then creates and opens the table.
  // PlaceResultTable must have set ResultDatabase and ResultCursor, and the columns must have
  // their numbers.
  size_t averages = 0;
  for (const auto& field : query->ResultFields)
    if (field->AggregateKind == kAggregateAvg) ++averages;
  // Checked before anything is built: the hidden AVG counts take fields too.
  if (query->ResultFields.size() + averages > kMaxResultColumns)
    RaiseSqlError("Maximum number of columns (1024) in result set exceeded");

  std::vector<storage::TFieldDescriptor> fields;
  for (const auto& fieldPointer : query->ResultFields) {
    const TResultField& field = *fieldPointer;
    storage::TFieldDescriptor desc;
    // A plain column starts from the source field's full description, which carries over exact
    // length and decimals. A calculated one has no such field and is described from its bound
    // type.
    const bool plain = !IsCalculated(field) && field.SourceTable != nullptr && field.FieldNumber > 0;
    if (plain) {
      field.SourceTable->Cursor->GetTableFieldDesc(static_cast<uint16_t>(field.FieldNumber), desc);
    } else {
      desc.Type = field.ResultDataType;
      desc.Subtype = field.ResultSubType;
      // The bound size of a string includes one extra byte, so 21 gives a Length of 20. A size of
      // 0 stays 0 instead of going negative, and the result is capped at 250.
      if (desc.Type == storage::kFieldString)
        desc.Length = static_cast<uint8_t>(std::min<int>(field.ResultSize > 0 ? field.ResultSize - 1 : 0,
                                                         static_cast<int>(kMaxCalculatedString)));
      else if (desc.Type == storage::kFieldBytes || desc.Type == storage::kFieldVarBytes)
        desc.Length = field.ResultSize;
      if (desc.Type == storage::kFieldBcd) desc.Decimals = field.ResultScale;
    }
    // Records where the values come from, such as "Orders.Qty". An aggregate over a column is
    // included, as IsExpression is false for it too.
    if (!field.IsExpression && field.SourceTable != nullptr) {
      desc.QualifiedName = FirstBytes(field.TableName + "." + field.ColumnName, kQualifiedLength);
      desc.DatabaseName = FirstBytes(field.SourceTable->Database != nullptr ? field.SourceTable->Database->Path : "",
                                     kQualifiedLength);
      desc.SourceFieldNumber = static_cast<uint16_t>(field.FieldNumber);
    }
    if (IsCalculated(field) && !field.IsExpression) {
      // An aggregate over a column takes the aggregate's type.
      desc.Type = field.ResultDataType;
      desc.Subtype = field.ResultSubType;
      desc.Decimals = desc.Type == storage::kFieldBcd ? field.ResultScale : 0;
    }
    desc.Number = field.ResultFieldNumber;
    desc.Name = FirstBytes(field.ResultName, kResultNameLength);
    // Rules for entering data are not carried over, so the result can hold what the query computes
    // or copies, including nulls from a required field.
    desc.Required = false;
    desc.CharCase = 0;
    desc.DefaultValue.clear();
    desc.MinValue.clear();
    desc.MaxValue.clear();
    if (desc.Subtype == storage::kSubtypeAutoInc) desc.Subtype = 0;
    // The source field's offset means nothing in the new record, whose layout differs.
    desc.Offset = 0;
    fields.push_back(std::move(desc));
  }
  query->AverageCountFields = 0;
  // Hidden fields are numbered by their place at the end of the list, so the visible ones must be
  // there already; their own numbers then still match their positions.
  auto addHidden = [&](const char* base, uint8_t type) {
    storage::TFieldDescriptor hidden;
    hidden.Number = static_cast<int16_t>(fields.size() + 1);
    hidden.Name = FirstBytes(base + std::to_string(hidden.Number), kResultNameLength);
    hidden.Type = type;
    hidden.Internal = true;
    fields.push_back(std::move(hidden));
    return fields.back().Number;
  };
  for (const auto& field : query->ResultFields) {
    if (field->AggregateKind != kAggregateAvg) continue;
    field->AverageCountField = addHidden(kAverageCountName, storage::kFieldInteger);
    ++query->AverageCountFields;
    // Dates and times overflow their own 32-bit type when summed.
    const bool wideSum = field->ResultDataType == storage::kFieldDate || field->ResultDataType == storage::kFieldTime;
    // For three visible columns with one date average, the count becomes field 4 and the sum field
    // 5. For other averages the 0 says that there is no separate sum field.
    field->AverageSumField = wideSum ? addHidden(kAverageSumName, storage::kFieldLargeInt) : int16_t{0};
  }
  // The earlier count allowed one hidden field per average, but a date or time average takes two.
  // With 1023 columns, one of them a date average, 1024 passes above and the 1025 fields are
  // refused here.
  if (fields.size() > kMaxResultColumns) RaiseSqlError("Maximum number of columns (1024) in result set exceeded");

  // Marks the ORDER BY as already met when it asks for the same columns in the same sequence as
  // the grouping, ascending throughout. GROUP BY 2, 1 meets ORDER BY 2, 1 but not ORDER BY 1, 2. A
  // union or a sort that ignores case does not qualify.
  query->OrderBySatisfied = false;
  if (!query->HasUnion && query->HasOrderBy && !query->OrderByNoCase) {
    auto ascending = [&] {
      return std::none_of(query->OrderByFields.begin(), query->OrderByFields.end(),
                          [](const auto& entry) { return entry->Descending; });
    };
    if (!query->GroupByFields.empty() && query->OrderByFields.size() == query->GroupByFields.size() && ascending()) {
      bool same = true;
      for (size_t i = 0; i < query->OrderByFields.size(); ++i)
        same = same && query->OrderByFields[i]->ColumnNumber == query->GroupByFields[i]->ColumnNumber;
      // DISTINCT works on the whole row from left to right, so the ORDER BY must name the result
      // columns in full and in order: 1, 2, 3 for three columns.
      query->OrderBySatisfied = same;
    } else if (query->Distinct && query->OrderByFields.size() == query->ResultFields.size() && ascending()) {
      bool same = true;
      for (size_t i = 0; i < query->OrderByFields.size(); ++i)
        same = same && query->OrderByFields[i]->ColumnNumber == static_cast<int16_t>(i + 1);
      query->OrderBySatisfied = same;
    }
  }

  storage::TDataCursor& cursor = *query->ResultCursor;
  cursor.StoreExclusive(true);
  cursor.StoreInMemory(query->ResultDatabase->Path.empty());
  // A temporary table's files go when its cursor closes, and the table
  // creation closes the cursor: the table is made as an ordinary one and
  // becomes temporary when it is opened.
  cursor.StoreTemporary(false);
  cursor.StoreResultSet(true);
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  storage::TCharSet none{};
  cursor.CreateTable(query->LanguageId, static_cast<uint16_t>(query->SortId),
                     static_cast<uint16_t>(query->UserMajorVersion), static_cast<uint16_t>(query->UserMinorVersion),
                     query->Encrypted, query->Password, query->Description,
                     static_cast<uint16_t>(query->BlobBlockSize), static_cast<uint16_t>(fields.size()), fields, 0,
                     indexes, true, nullptr, none, none, true);
  storage::TDataSession* session = query->Statement->Session();
  // Opening an encrypted table needs its password in the session. It is lent for the opening
  // alone, and just when the session lacks it; otherwise the clean-up would take away a password
  // the session had before.
  const bool lend = query->Encrypted && !query->Password.empty() && !session->HasPassword(query->Password);
  if (lend) session->AddPassword(query->Password);
  // A result with a target name is meant to stay, so just an unnamed one is temporary.
  cursor.StoreTemporary(query->TargetName.empty());
  try {
    cursor.OpenCursor();
  } catch (...) {
    // The lent password is taken back on the failing path too, before the error goes on to the
    // caller.
    if (lend) session->RemovePassword(query->Password);
    throw;
  }
  if (lend) session->RemovePassword(query->Password);
}

// ---------------------------------------------------------------- the whole query

namespace {

void OrderByJoinDepth(TDataQuery* query) {
  // The stable sort keeps tables of equal depth in their present order, and the renumbering closes
  // gaps: depths 1, 3, 3 become 1, 2, 3. The first table then drives the query.
  std::stable_sort(query->SourceTables.begin(), query->SourceTables.end(),
                   [](const auto& a, const auto& b) { return CompareJoinDepths(a.get(), b.get()) < 0; });
  int16_t depth = 0;
  for (const auto& table : query->SourceTables) table->JoinDepth = ++depth;
  query->DrivingTable = query->SourceTables.empty() ? nullptr : query->SourceTables.front().get();
}

// The driving cursor's field list for a live result: the result columns.
void InstallLiveFieldList(TDataQuery* query) {
  storage::TDataCursor& cursor = *query->DrivingTable->Cursor;
  const std::string database = FirstBytes(query->DrivingTable->Database->Path, kQualifiedLength);
  std::vector<storage::TFieldDescriptor> fields;
  for (const auto& fieldPointer : query->ResultFields) {
    const TResultField& field = *fieldPointer;
    storage::TFieldDescriptor desc;
    if (!field.IsExpression && field.FieldNumber > 0) {
      cursor.GetTableFieldDesc(static_cast<uint16_t>(field.FieldNumber), desc);
      desc.SourceFieldNumber = static_cast<uint16_t>(field.FieldNumber);
      desc.QualifiedName = FirstBytes(field.TableName + "." + field.ColumnName, kQualifiedLength);
      desc.DatabaseName = database;
    } else {
      desc.Computed = true;
      // The descriptor borrows the expression that the result column owns, so the query's
      // ResultFields must live as long as the cursor uses this field list.
      desc.Expression = field.Expression.get();
      desc.Type = field.ResultDataType;
      desc.Subtype = field.ResultSubType;
      if (desc.Type == storage::kFieldString)
        desc.Length = static_cast<uint8_t>(std::min<int>(field.ResultSize > 0 ? field.ResultSize - 1 : 0,
                                                         static_cast<int>(kMaxCalculatedString)));
      else if (desc.Type == storage::kFieldBytes || desc.Type == storage::kFieldVarBytes)
        desc.Length = field.ResultSize;
      if (desc.Type == storage::kFieldBcd) desc.Decimals = field.ResultScale;
      // Runs after type, length and decimals are set, since the stored sizes depend on them.
      // Copied source fields bring theirs along.
      desc.SetStoredSizes();
    }
    desc.Name = FirstBytes(field.ResultName, kResultNameLength);
    desc.Number = field.ResultFieldNumber;
    fields.push_back(std::move(desc));
  }
  // Taken in a separate statement because the order in which arguments are evaluated is not fixed:
  // the vector could be moved from before its size was read.
  const auto count = static_cast<uint16_t>(fields.size());
  cursor.SetFieldDescs(count, std::move(fields));
}

void PrepareLive(TDataQuery* query) {
  query->LiveResult = true;
  query->ResultIsSourceCursor = true;
  if (query->WhereCondition) ExtractJoinConditions(query);
  OrderByJoinDepth(query);
  storage::TDataCursor& cursor = *query->DrivingTable->Cursor;
  // A sub-select or union member works inside another query, so its cursor is neither marked as a
  // result set nor counted among the table's user cursors.
  if (!query->IsSubSelect && !query->IsUnionMember) {
    cursor.StoreResultSet(true);
    if (cursor.Table != nullptr) cursor.Table->AddUserCursor();
  }
  InstallLiveFieldList(query);
  // ResultCursor now points at the driving table's own cursor, not a new one;
  // ResultIsSourceCursor, set above, lets other code tell the two cases apart.
  query->ResultCursor = &cursor;
  // The ORDER BY of a live result is met by the index FindOrderByIndex chose. Without one, the
  // cursor goes back to no index, whatever it was on before.
  SwitchIndexNumber(cursor, query->OrderByIndexFound ? query->OrderByIndex : storage::TDataCursor::kNoIndex);
}

void PrepareCanned(TDataQuery* query) {
  for (const auto& table : query->SourceTables) table->AllocRecordBuffer();
  // Links neighbouring tables while they still stand in their first order: three tables give 1 to
  // 2 and 2 to 3. OrderByJoinDepth below rearranges the list, so this cannot come after it.
  for (size_t i = 0; i + 1 < query->SourceTables.size(); ++i)
    query->SourceTables[i]->Joins.push_back(std::make_unique<TTableJoin>(
        query->SourceTables[i].get(), query->SourceTables[i + 1].get(), nullptr, kJoinChain));
  if (query->WhereCondition) ExtractJoinConditions(query);
  if (query->HavingCondition) BindHavingCondition(query);
  OrderByJoinDepth(query);
  PruneJoins(query);
  if (query->HasOrderBy) ResolveOrderByColumns(query);
  if (query->HasGroupBy && !query->ImplicitGrouping)
    ResolveGroupByColumns(query);
  else if (query->Distinct)
    CheckDistinctColumns(query);
  // The table is made last, when conditions, joins and entries have been checked, so an error in
  // the query's clauses leaves no result table behind.
  PlaceResultTable(query, false);
  CreateCannedResultTable(query);
}

}  // namespace

void PrepareQuery(TDataQuery* query) {
  switch (query->StatementKind) {
    case kStatementSelect: break;
    case kStatementInsert: PrepareInsert(query); return;
    case kStatementUpdate:
    case kStatementDelete: PrepareUpdateOrDelete(query); return;
    case kStatementCreateTable:
    case kStatementAlterTable:
    case kStatementDropTable:
    case kStatementCreateIndex:
    case kStatementDropIndex: PrepareTableDefinition(query); return;
    default: return;  // the transaction statements need no preparation
  }
  if (query->Distinct && query->HasGroupBy) query->Distinct = false;
  OpenSourceTables(query);
  BindSelectColumns(query);
  // Function tables are opened after the select list is bound and are not in SourceTables, so they
  // add no columns to a star or to name look-ups.
  for (const auto& table : query->FunctionTables) table->OpenTable(query, false);
  if (!query->HasGroupBy) {
    if (query->HasHaving) RaiseSqlError("A GROUP BY clause must exist in order to use the HAVING clause");
    // An empty select list must not qualify, and the loop alone would let it. A list of aggregates
    // and column-free expressions does, so COUNT(*), 'x' is treated as one group over the rows.
    bool implicit = !query->ResultFields.empty();
    for (const auto& field : query->ResultFields)
      implicit = implicit && (field->AggregateKind != kAggregateNone || IsColumnFree(*field));
    if (implicit) {
      query->ImplicitGrouping = true;
      // From here on the query passes for a grouped one, which also rules out a live result.
      // ImplicitGrouping tells later steps that there are no GROUP BY entries.
      query->HasGroupBy = true;
    }
    // Set for a lone COUNT(*) over one table, whether or not there is a WHERE condition, so code
    // that uses the flag has to look at the condition itself.
    query->CountStarOnly = query->SourceTables.size() == 1 && query->ResultFields.size() == 1 &&
                           query->ResultFields.front()->CountsAllRows;
  }
  // Must come before CanReturnLiveResult, which reads OrderByIndexFound. For a canned result the
  // search would serve no purpose, so it is tied to the request for a live one.
  if (query->RequestLive) FindOrderByIndex(query);
  if (CanReturnLiveResult(query))
    PrepareLive(query);
  else
    PrepareCanned(query);
}

// ---------------------------------------------------------------- sub-select hooks

bool TDataQuery::BindSubqueryColumn(TExpToken& node) {
  // A sub-select stands for its first column; others are ignored here. The query must be prepared
  // first, because LiveResult decides whether the node gets a source field's number or a position
  // in the result table.
  if (ResultFields.empty()) return false;
  const TResultField& field = *ResultFields.front();
  if (LiveResult) {
    TSourceTable* table = FindSourceColumn(this, field.TableName, field.ColumnName);
    if (table == nullptr) return false;
    const uint16_t number = table->FieldNumberOf(field.ColumnName);
    if (number == 0) return false;
    storage::TFieldDescriptor desc;
    table->Cursor->GetTableFieldDesc(number, desc);
    node.Source = static_cast<storage::TSourceTable*>(table);
    node.FieldNumber = number;
    node.TableName = table->CorrelationName;
    node.DataType = desc.Type;
    node.SubType = desc.Subtype;
    node.Size = desc.StoredSize;
    node.Scale = desc.Decimals;
    return true;
  }
  node.FieldNumber = static_cast<uint16_t>(field.ResultFieldNumber);
  node.TableName = field.TableName;
  node.DataType = field.DataType;
  node.SubType = field.SubType;
  node.Size = field.Size;
  node.Scale = field.Scale;
  return true;
}

namespace {

// Rewrites an outer condition on a sub-select as a filter on the sub-query's result cursor. CustNo
// = (SELECT ...) with an outer CustNo of 7 becomes a test of the result column against 7.
class TSubqueryFilterBuilder {
 public:
  explicit TSubqueryFilterBuilder(TDataQuery* query) : Query(query), Context(QueryContext(query)) {}

  TExpNode Copy(const TExpToken* node) {
    if (node == nullptr) return nullptr;
    // At least one side is taken to be a sub-select: if the left is not, the right is used as one
    // without a further test.
    if (IsComparison(node)) {
      const bool subLeft = node->Left && node->Left->Kind == storage::kSubSelectNode;
      const TExpToken* sub = subLeft ? node->Left.get() : node->Right.get();
      const TExpToken* outer = subLeft ? node->Right.get() : node->Left.get();
      TExpNode copy = CopyNodeOnly(*node);
      // The result column goes to the left, so a comparison that had it on the right must turn
      // round: 5 < (SELECT X) becomes X > 5.
      if (!subLeft) MirrorComparison(*copy);
      copy->Left = ResultColumn(*sub);
      copy->Left->Parent = copy.get();
      // The outer operand is folded using the outer column's present value, so the filter fits one
      // outer record and has to be built again for the next.
      copy->Right = storage::FoldConstantOperand(*sub, *outer, Context, ReadSourceColumnValue, Query->LanguageId,
                                                 static_cast<uint16_t>(Query->SortId));
      copy->Right->Parent = copy.get();
      return copy;
    }
    if (node->Kind == storage::kBinaryNode || node->Kind == storage::kUnaryNode) {
      TExpNode copy = CopyNodeOnly(*node);
      if (node->Left) (copy->Left = Copy(node->Left.get()))->Parent = copy.get();
      if (node->Right) (copy->Right = Copy(node->Right.get()))->Parent = copy.get();
      return copy;
    }
    if (node->Kind == storage::kFunctionNode) {
      TExpNode copy = CopyNodeOnly(*node);
      for (size_t i = 0; i < node->ArgumentCount(); ++i) {
        const TExpToken* argument = node->ArgumentAt(i);
        if (argument == nullptr) continue;
        // An argument without column references has the same value for the sub-query's rows, so it
        // is evaluated once here rather than row by row. The others are rewritten recursively.
        TExpNode part = storage::HasColumnReference(argument) ? Copy(argument)
                                                              : storage::EvaluateExpression(
                                                                    argument, nullptr, Context, ReadSourceColumnValue,
                                                                    Query->LanguageId, static_cast<uint16_t>(Query->SortId));
        part->Parent = copy.get();
        copy->SetArgument(i, std::move(part));
      }
      return copy;
    }
    if (node->Kind == storage::kSubSelectNode) return ResultColumn(*node);
    TExpNode copy = storage::CopyExpressionTree(node);
    copy->Parent = nullptr;
    return copy;
  }

 private:
  // The sub-query's result column, read from its result cursor. The field
  // number is the one binding gave the sub-select: the selected column's
  // field of the source table for a live result, its result position for a
  // canned one; either way the number of that field in the result cursor.
  static TExpNode ResultColumn(const TExpToken& sub) {
    TExpNode column = CopyNodeOnly(sub);
    column->Kind = storage::kColumnNode;
    column->SubQuery = nullptr;
    column->Source = std::monostate{};
    return column;
  }

  TDataQuery* Query;
  storage::TExpressionContext Context;
};

}  // namespace

// The first call adds and activates the filter. Later calls, for further outer records, exchange
// its expression and keep the same filter, so filters do not pile up on the cursor. Without a
// result cursor there is nothing to filter.
void TDataQuery::ApplySubqueryFilter(TExpToken& condition) {
  if (ResultCursor == nullptr) return;
  TSubqueryFilterBuilder builder(this);
  TExpNode tree = builder.Copy(&condition);
  if (SubqueryFilter == nullptr) {
    SubqueryFilter = AddExprFilter(*ResultCursor, this, std::move(tree), true);
    ActivateFilter(*ResultCursor, SubqueryFilter);
  } else {
    ReplaceFilterExpression(*ResultCursor, std::move(tree), SubqueryFilter);
  }
}

uint32_t TDataQuery::ResultVisibleRecordCount() {
  if (ResultCursor == nullptr) return 0;
  // A negative count is raised to 0 before the cast, as -1 would otherwise turn into 4294967295.
  return static_cast<uint32_t>(std::max(VisibleRecordCount(*ResultCursor), 0));
}

}  // namespace query
