// START TRANSACTION, ROLLBACK and COMMIT on the statement's database, and
// the transaction the data-changing statements run their rows in.
#include <algorithm>
#include <string>

#include "platform/abort.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "query/statement_execution.h"
#include "query/statement_execution_support.h"
#include "storage/cursor/data_cursor.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace query {

namespace {

storage::TDataDirectory& StatementDatabase(const TDataQuery* query) { return *query->Statement->Database; }

// Gives the error both the database name as a field and a full sentence, such as "Transaction not
// in progress for database 'X'".
[[noreturn]] void RaiseTransactionError(const storage::TDataDirectory& database, const char* state) {
  const std::string name = database.GetDisplayName();
  storage::RaiseEngineError(kSqlParseError, {.database = name,
                                             .extra = std::string("Transaction ") + state + " for database '" +
                                                      name + "'"});
}

// Rows per interval commit of an own transaction: about twice the session's
// data buffer.
int32_t DefaultCommitInterval(const storage::TDataDirectory& database, const storage::TDataCursor& cursor) {
  const storage::TDataSession& session = *database.Session;
  // At least 1, so the division below cannot be by zero.
  const int32_t recordSize = std::max(cursor.PhysicalRecordSize(), 1);
  // Worked out in 64 bits, so doubling a large buffer size cannot overflow. A buffer of 32768
  // bytes and records of 100 bytes give 65536 / 100 = 655 rows.
  const auto bySize = static_cast<int64_t>(2) * session.DataBufferSize / recordSize;
  // The session's record limit caps the result, and the floor of 1 keeps records larger than the
  // doubled buffer from giving 0, which RowDone takes as "no interval commits".
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(bySize, session.MaxDataRecords), 1));
}

}  // namespace

// ---------------------------------------------------------------- own transactions

TDataChangeTransaction::TDataChangeTransaction(TDataQuery* query, TSourceTable& target)
    : Query(query), Database(target.Database), Target(target) {
  // Decided once, before anything is started: a transaction already open belongs to the caller. In
  // that case, and with no interval written, Interval keeps its 0.
  Own = !Database->InTransaction;
  if (query->CommitIntervalGiven)
    Interval = query->CommitInterval;
  else if (Own)
    Interval = DefaultCommitInterval(*Database, *target.Cursor);
  // If the start throws, the constructor has not finished and the destructor does not run, so no
  // rollback is tried for a transaction that never began.
  if (Own) storage::StartTransactionOp(*Database, false);
}

TDataChangeTransaction::~TDataChangeTransaction() {
  if (Own) Fail();
}

void TDataChangeTransaction::RowDone() {
  ++Rows;
  // Rows is never reset; with an interval of 100 the commits come after rows 100, 200 and so on.
  if (Interval <= 0 || Rows % Interval != 0) return;
  storage::CommitTransactionOp(*Database, false, Query->CommitFlush, false);
  // The tables stay inside the transaction after an interval commit; so
  // does the database, whether the transaction is ours or the caller's.
  Database->InTransaction = true;
  Target.Cursor->SnapshotChangeCounts();
}

void TDataChangeTransaction::Finish() {
  if (!Own) return;
  // Cleared before the commit, so the destructor finds nothing left to roll back.
  Own = false;
  storage::CommitTransactionOp(*Database, true, Query->CommitFlush, false);
}

void TDataChangeTransaction::Fail() {
  if (!Own) return;
  Own = false;
  // Fail is also called from the destructor, where an escaping exception would end the program.
  try {
    storage::RollbackTransactionOp(*Database, false);
  } catch (...) {
    // the statement's own failure is the one to report
  }
}

void TDataChangeTransaction::Abort() {
  // Unlike Fail, errors of this rollback reach the caller. Inside the caller's transaction nothing
  // is rolled back here: the changed rows stay in it until the caller ends it.
  if (Own) {
    Own = false;
    storage::RollbackTransactionOp(*Database, false);
  }
  platform::Abort();
}

// ---------------------------------------------------------------- the statements

void ExecuteStartTransaction(TDataQuery* query) {
  storage::TDataDirectory& database = StatementDatabase(query);
  // Transactions on one database do not nest: a second start is refused and leaves the open one
  // untouched.
  if (database.InTransaction) RaiseTransactionError(database, "already in progress");
  storage::StartTransactionOp(database, false);
  query->RowsAffected = 0;
}

void ExecuteRollback(TDataQuery* query) {
  storage::TDataDirectory& database = StatementDatabase(query);
  // Without this check a ROLLBACK with nothing to undo would pass unnoticed instead of being
  // reported.
  if (!database.InTransaction) RaiseTransactionError(database, "not in progress");
  storage::RollbackTransactionOp(database, false);
  query->RowsAffected = 0;
}

void ExecuteCommit(TDataQuery* query) {
  storage::TDataDirectory& database = StatementDatabase(query);
  if (!database.InTransaction) RaiseTransactionError(database, "not in progress");
  // Honours the statement's own flush option, as the interval commits do.
  storage::CommitTransactionOp(database, true, query->CommitFlush, false);
  query->RowsAffected = 0;
}

}  // namespace query
