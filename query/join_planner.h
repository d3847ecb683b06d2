// Join and condition planning. At preparation, comparisons between columns
// of two source tables leave the WHERE condition and become join conditions,
// and conditions over several tables that cannot serve as joins are set
// aside as a residual condition tested on every joined row. At every
// execution the rest of the WHERE condition is placed anew: conditions an
// index answers become filters on the source cursors, the others filters or
// per-row tests depending on where their table stands in the join tree;
// between the two passes the table with the fewest qualifying records may
// be made to drive the join.
#pragma once

#include "query/data_query.h"

namespace query {

void ExtractJoinConditions(TDataQuery* query);
void PruneJoins(TDataQuery* query);
// Binds the WHERE condition, the residual condition and every join
// condition; each must be Boolean.
void BindQueryConditions(TDataQuery* query);
void SplitWhereClause(TDataQuery* query, bool firstPass);
void PlaceTableCondition(TDataQuery* query, bool firstPass, const storage::TExpToken* condition, TSourceTable* table);
bool ShouldReorderJoins(TDataQuery* query);
void ReorderJoins(TDataQuery* query);

}  // namespace query
