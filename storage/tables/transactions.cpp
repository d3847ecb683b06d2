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
  // What a dead owner left in the folder is settled before anything is read.
  if (!database.Session->IsRemote) database.RecoverJournals();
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
    // One journal, one mark: the tables commit as one.
    if (database.Journal) database.Journal->Commit(flush || database.Session->ForceBufferFlush);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Nothing of a commit that failed stays: every table drops what it
    // held, re-reads its headers and leaves the transaction.
    for (size_t i = database.Tables.size(); i-- > 0;) {
      TDataTable* table = database.Tables[i].get();
      try {
        table->UnlockForWrite();
      } catch (...) {
      }
      try {
        table->RollbackTransaction();
        CloseIfUnused(database, table);
      } catch (...) {
      }
    }
    database.Journal.reset();
    database.InTransaction = false;
    std::rethrow_exception(failure);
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
  if (database.Journal && !database.Journal->HasFiles()) database.Journal.reset();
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
  database.Journal.reset();
  database.InTransaction = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace storage
