// Execution of a prepared query. A SELECT refreshes its source tables,
// places its WHERE condition, steps the joined rows and builds one result
// record per qualifying row; aggregates, groups, duplicates, ORDER BY, TOP
// and the row limit are then folded in by the record sort of the result
// table. UNION members are merged into the first query of their chain.
// The other statement kinds go to their own execution (statement_execution.h).
#pragma once

#include <cstdint>

#include "query/data_query.h"

namespace storage {
class TDataCursor;
class TDataQuery;
}  // namespace storage

namespace query {

// Runs the query; a SELECT hands out its result cursor (nil otherwise).
void ExecuteQuery(TDataQuery* query, storage::TDataCursor*& resultCursor);
// Appends the results of the rest of the query's UNION chain to its own.
void MergeUnionResults(TDataQuery* query);
// The ORDER BY sort of a canned result, with the final row limit.
void SortByOrderBy(TDataQuery* query);

// The record sort's callbacks: grouping, closing a group's averages, and
// the HAVING test of a group's record.
bool AccumulateAggregates(storage::TDataQuery* query, bool firstRow, uint8_t* row, uint8_t* group);
bool FinishAverages(storage::TDataQuery* query, bool flag, uint8_t* record, uint8_t* unused);
bool FilterGroupRow(storage::TDataQuery* query, bool flag, uint8_t* record, uint8_t* unused);

}  // namespace query
