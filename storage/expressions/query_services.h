// What the expression language needs from the SQL engine above the engine:
// statements that own parsers, sub-select queries and their result cursors.
// The SQL engine implements these; the engine only calls them.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

class TExpToken;
class TExpressionParser;
class TDataCursor;

// A table of an SQL query that a column or a function argument is bound to;
// the SQL engine's source tables derive from it, the engine only keeps
// references.
class TSourceTable {
 public:
  virtual ~TSourceTable() = default;
};

// One query of a statement: a SELECT, a UNION member or a sub-select.
class TDataQuery {
 public:
  virtual ~TDataQuery() = default;

  virtual int32_t ResultColumnCount() const = 0;
  // Makes the query read its source through a live cursor that can later
  // carry a filter.
  virtual void SetRequestLive(bool live) = 0;
  // Gives the node the attributes of the query's first result column.
  virtual bool BindSubqueryColumn(TExpToken& node) = 0;
  // Filters the result cursor to the rows whose select column equals the
  // condition's left operand; keeps no reference to the condition.
  virtual void ApplySubqueryFilter(TExpToken& condition) = 0;
  // TDataCursor.VisibleRecordCount of the query's result cursor.
  virtual uint32_t ResultVisibleRecordCount() = 0;
  // TSourceTable.CreateForQuery, appended to the query's function table
  // references (which own it) and named with AssignTableName.
  virtual TSourceTable* AddFunctionTableReference(const std::string& tableName) = 0;
};

// The object that owns the names of an expression, handed unchanged to the
// name resolver and the column callback: an SQL query (Query set) or an
// engine cursor.
struct TExpressionContext {
  void* Owner = nullptr;
  TDataQuery* Query = nullptr;
};

// Looks up the node's column name (qualified by its table name when one is
// given); found: sets FieldNumber, TableName, Source, DataType, SubType,
// Size and Scale and answers true; else leaves the node as it was.
using TColumnResolver = bool (*)(const TExpressionContext& context, TExpToken& node);

// The cursor operations the evaluator calls for TEXTSEARCH, TEXTOCCURS and
// LASTAUTOINC. The cursor module installs them; until it does, a search
// finds nothing and LASTAUTOINC gives 0.
struct TCursorServices {
  // The cursor a source table of the SQL engine reads through.
  TDataCursor* (*SourceTableCursor)(TSourceTable* table) = nullptr;
  // TDataCursor.TextSearch and TDataCursor.TextOccurs.
  bool (*TextSearch)(TDataCursor* cursor, uint16_t fieldNumber, const char* search, int32_t searchLength,
                     const char* text, int32_t textLength) = nullptr;
  int32_t (*TextOccurs)(TDataCursor* cursor, uint16_t fieldNumber, const char* search, int32_t searchLength,
                        const char* text, int32_t textLength) = nullptr;
  // TDataCursor.GetLastAutoIncValue.
  int32_t (*GetLastAutoIncValue)(TDataCursor* cursor) = nullptr;
};
void SetCursorServices(const TCursorServices& services);
const TCursorServices& CursorServices();

// One SQL statement; it owns its parser and its queries.
class TQueryStatement {
 public:
  virtual ~TQueryStatement() = default;

  // TDataQuery.CreateForStatement: a new, empty query of this statement.
  virtual TDataQuery* CreateQueryForStatement() = 0;
  // From now on the statement owns the query.
  virtual void AddQuery(TDataQuery* query) = 0;
  // Appends a parameter marker; parameters are numbered in this order.
  virtual void AddParameter(TExpToken* node) = 0;
  // Parses one statement into the query from the parser's current token;
  // for a sub-select that token is SELECT, and on return the current token
  // is the first one after the sub-select.
  virtual void ParseSqlStatement(TDataQuery* query, bool subSelect, TExpressionParser& parser) = 0;
};

}  // namespace storage
