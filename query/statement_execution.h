// Preparation and execution of the statements that are not queries:
// INSERT, UPDATE, DELETE, the table- and index-defining statements and the
// transaction statements. PrepareQuery and ExecuteQuery hand each kind to
// its function here; SELECT stays with the query planner and executor.
#pragma once

#include "query/data_query.h"

namespace query {

// Preparation, called by PrepareQuery for the query's kind.
// INSERT ... VALUES and INSERT ... SELECT.
void PrepareInsert(TDataQuery* query);
// UPDATE and DELETE.
void PrepareUpdateOrDelete(TDataQuery* query);
// CREATE, ALTER and DROP TABLE, CREATE and DROP INDEX: places the cursor
// on the table named by TargetName.
void PrepareTableDefinition(TDataQuery* query);

// Execution, called by ExecuteQuery for the query's kind. ExecuteQuery
// measures ExecutionTime around each; each sets RowsAffected.
void ExecuteInsertValues(TDataQuery* query);
void ExecuteInsertSelect(TDataQuery* query);
void ExecuteUpdate(TDataQuery* query);
void ExecuteDelete(TDataQuery* query);
void ExecuteCreateTable(TDataQuery* query);
void ExecuteAlterTable(TDataQuery* query);
void ExecuteDropTable(TDataQuery* query);
void ExecuteCreateIndex(TDataQuery* query);
void ExecuteDropIndex(TDataQuery* query);
void ExecuteStartTransaction(TDataQuery* query);
void ExecuteRollback(TDataQuery* query);
void ExecuteCommit(TDataQuery* query);

}  // namespace query
