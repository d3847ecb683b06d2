// Preparation of a parsed SELECT: its source tables are opened, every name
// and type is bound, the query is answered live on its one table's cursor
// or through a canned result table, the join tree is built, HAVING, ORDER
// BY, GROUP BY and DISTINCT are resolved, and the result table is placed
// and created. Also the name and value callbacks through which expressions
// of a query reach its source tables and its result.
#pragma once

#include <cstdint>
#include <string>

#include "query/data_query.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/query_services.h"

namespace query {

// The most columns a result, an ORDER BY, a GROUP BY or a DISTINCT holds.
inline constexpr size_t kMaxResultColumns = 1'024;
// Names of result columns are at most this long.
inline constexpr size_t kResultNameLength = 30;

// The expression context of a query's own trees.
storage::TExpressionContext QueryContext(TDataQuery* query);

// Prepares one query; SQL faults raise 11949.
void PrepareQuery(TDataQuery* query);
bool CanReturnLiveResult(const TDataQuery* query);

// The steps of preparation, in their order.
void OpenSourceTables(TDataQuery* query);
void BindSelectColumns(TDataQuery* query);
// The AS name, or a name made from the column and its aggregate, made
// unique against the result columns before it.
std::string MakeResultColumnName(const TDataQuery* query, const TResultField& field);
void FindOrderByIndex(TDataQuery* query);
void BindHavingCondition(TDataQuery* query);
void ResolveOrderByColumns(TDataQuery* query);
void ResolveGroupByColumns(TDataQuery* query);
void CheckDistinctColumns(TDataQuery* query);
// Chooses the result's database and table name; opens the database and
// makes the (closed) result cursor on it.
void PlaceResultTable(TDataQuery* query, bool privateFolder);
void CreateCannedResultTable(TDataQuery* query);

// Look-ups by name (no case). An empty correlation name gives the first
// source table.
TSourceTable* FindSourceTable(const TDataQuery* query, const std::string& correlationName);
TSourceTable* FindSourceColumn(const TDataQuery* query, const std::string& correlationName,
                               const std::string& columnName);
TResultField* FindResultColumn(const TDataQuery* query, bool aggregates, const std::string& columnName,
                               const std::string& tableName);

// Name resolvers handed to BindExpression.
bool ResolveSourceColumn(const storage::TExpressionContext& context, storage::TExpToken& node);
bool ResolveResultColumn(const storage::TExpressionContext& context, storage::TExpToken& node);

// Value callbacks handed to the evaluator. A source column reads the record
// it is given (a cursor testing its candidate record against a filter), or
// else its table's current record buffer, where a table at its end reads
// NULL: the right side of an unmatched left outer join row.
bool ReadSourceColumnValue(const storage::TExpressionContext& context, const uint8_t* record,
                           storage::TExpToken& node);
bool ReadResultColumnValue(const storage::TExpressionContext& context, const uint8_t* record,
                           storage::TExpToken& node);

// Raises 11949 with the detail, cut to a short string.
[[noreturn]] void RaiseSqlError(const std::string& detail);

}  // namespace query
