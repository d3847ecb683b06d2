#include "storage/tables/transactions.h"

#include <exception>

#include "storage/remote/database_requests.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace storage {
namespace {

// A table object whose last cursor has gone stays only while it is inside
// the transaction; once out of it, it is closed and freed.
void CloseIfUnused(TDataDirectory& database, TDataTable* table) {
  if (table->OpenCount == 0) database.CloseTable(table, true, false, false);
}

// The server hears of a transaction before the local tables do.
bool AskServer(const TDataDirectory& database, bool localOnly) { return !localOnly && database.Session->IsRemote; }

}  // namespace

void StartTransactionOp(TDataDirectory& database, bool localOnly) {
  if (database.InTransaction) return;
  if (AskServer(database, localOnly)) RemoteStartTransaction(database);
  try {
    for (const auto& table : database.Tables) table->StartTransaction();
  } catch (...) {
    for (const auto& table : database.Tables) {
      try {
        table->RollbackTransaction();
      } catch (...) {
        // the failed start is the error to report
      }
    }
    throw;
  }
  database.InTransaction = true;
}

void CommitTransactionOp(TDataDirectory& database, bool end, bool flush, bool localOnly) {
  if (AskServer(database, localOnly)) RemoteCommitTransaction(database, end, flush);
  std::exception_ptr failure;
  try {
    for (size_t i = database.Tables.size(); i-- > 0;) database.Tables[i]->PrepareCommit();
    for (size_t i = database.Tables.size(); i-- > 0;) database.Tables[i]->CommitWrite(end, flush);
  } catch (...) {
    failure = std::current_exception();
  }
  // Every table gives up its commit locks, whatever happened above.
  for (size_t i = database.Tables.size(); i-- > 0;) {
    TDataTable* table = database.Tables[i].get();
    try {
      table->FinishCommit(end);
      CloseIfUnused(database, table);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  database.InTransaction = false;
  if (failure) std::rethrow_exception(failure);
}

void RollbackTransactionOp(TDataDirectory& database, bool localOnly) {
  if (AskServer(database, localOnly)) RemoteRollbackTransaction(database);
  std::exception_ptr failure;
  for (size_t i = database.Tables.size(); i-- > 0;) {
    TDataTable* table = database.Tables[i].get();
    try {
      table->RollbackTransaction();
      CloseIfUnused(database, table);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  database.InTransaction = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace storage
