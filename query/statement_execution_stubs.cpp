// Placeholders until the data-changing and table-defining statements run:
// each refuses its statement with an engine error instead of doing nothing.
#include <string>

#include "query/query_planner.h"
#include "query/statement_execution.h"

namespace query {

namespace {

// Does not return: RaiseSqlError leaves by an error whose text starts with the name of the
// statement kind. The stubs rely on this and have nothing after the call.
[[noreturn]] void NotAvailable(const TDataQuery* query) {
  RaiseSqlError(std::string(StatementKindName(query->StatementKind)) + " statements cannot be run yet");
}

}  // namespace

// The preparing functions refuse as well, so a caller that prepares first gets the error before it
// has anything to execute.
void PrepareInsert(TDataQuery* query) { NotAvailable(query); }
void PrepareUpdateOrDelete(TDataQuery* query) { NotAvailable(query); }
void PrepareTableDefinition(TDataQuery* query) { NotAvailable(query); }

// A program may hold just one definition of each of these signatures, so a stub has to go when the
// real function is linked in.
void ExecuteInsertValues(TDataQuery* query) { NotAvailable(query); }
void ExecuteInsertSelect(TDataQuery* query) { NotAvailable(query); }
void ExecuteUpdate(TDataQuery* query) { NotAvailable(query); }
void ExecuteDelete(TDataQuery* query) { NotAvailable(query); }
void ExecuteCreateTable(TDataQuery* query) { NotAvailable(query); }
void ExecuteAlterTable(TDataQuery* query) { NotAvailable(query); }
void ExecuteDropTable(TDataQuery* query) { NotAvailable(query); }
void ExecuteCreateIndex(TDataQuery* query) { NotAvailable(query); }
void ExecuteDropIndex(TDataQuery* query) { NotAvailable(query); }
void ExecuteStartTransaction(TDataQuery* query) { NotAvailable(query); }
void ExecuteRollback(TDataQuery* query) { NotAvailable(query); }
void ExecuteCommit(TDataQuery* query) { NotAvailable(query); }

}  // namespace query
