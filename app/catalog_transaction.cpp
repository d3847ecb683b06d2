#include "app/catalog_transaction.h"

#include <exception>

#include "data/data_set.h"
#include "query/isam_data_set.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace app {
namespace {

constexpr const char* kDatabaseName = "CatalogUpdate";

// Session names of the process's transactions: one each, never reused
// while it lives.
std::string NextSessionName() {
  static int counter = 0;
  return "CatalogUpdate" + std::to_string(++counter);
}

// Windows of this process that hold tables of the folder open share
// table objects in the program's session; they read the committed change
// at once, as when every window went through one database object.
void DetectCommittedChanges(const storage::TDataDirectory& committed, const query::TIsamSession* own) {
  query::TIsamSessionList& sessions = query::Sessions();
  for (int i = 0; i < sessions.Count(); ++i) {
    query::TIsamSession* session = sessions.Sessions(i);
    if (session == own || !session->Active() || session->EngineSession() == nullptr) continue;
    query::TSessionLock lock(*session);
    for (const auto& database : session->EngineSession()->Databases) {
      if (database->Path.empty() || database->Path != committed.Path) continue;
      for (const auto& table : database->Tables) {
        try {
          if (table->OpenCount > 0 && !table->InTransaction) table->DetectChanges();
        } catch (const std::exception&) {
          // The table finds the change itself at its next refresh.
        }
      }
    }
  }
}

void CancelPending(query::TIsamDBDataSet& dataSet) {
  if (dataSet.State() == data::dsEdit || dataSet.State() == data::dsInsert) dataSet.Cancel();
}

}  // namespace

TCatalogTransaction::TCatalogTransaction(const std::string& folder, bool start) {
  query::TIsamSession& program = query::GetDefaultSession();
  session_ = std::make_unique<query::TIsamSession>();
  session_->SetSessionName(NextSessionName());
  // The program's own session settings: lock waits and flushing.
  session_->SetForceBufferFlush(program.ForceBufferFlush());
  session_->SetLockRetryCount(program.LockRetryCount());
  session_->SetLockWaitTime(program.LockWaitTime());
  session_->SetPrivateDir(program.PrivateDir());
  database_ = std::make_unique<query::TIsamDatabase>(session_.get());
  try {
    database_->SetDatabaseName(kDatabaseName);
    database_->SetDirectory(folder);
    database_->Open();
    if (start) Start();
  } catch (...) {
    database_.reset();
    session_.reset();
    throw;
  }
}

TCatalogTransaction::~TCatalogTransaction() {
  try {
    Rollback();
  } catch (...) {
    // A failed rollback leaves nothing to keep: the change never committed.
  }
  CloseJoined();
  for (const TJoined& joined : joined_) {
    try {
      joined.DataSet->SetSessionName(joined.SessionName);
      joined.DataSet->SetDatabaseName(joined.DatabaseName);
    } catch (const std::exception&) {
    }
  }
  try {
    database_->Close();
  } catch (const std::exception&) {
  }
  database_.reset();
  session_.reset();
}

void TCatalogTransaction::Join(query::TIsamDBDataSet& dataSet) {
  dataSet.Close();
  joined_.push_back({&dataSet, dataSet.SessionName(), dataSet.DatabaseName()});
  dataSet.SetSessionName(session_->SessionName());
  dataSet.SetDatabaseName(kDatabaseName);
}

void TCatalogTransaction::Start() {
  database_->OpenTransaction();
  active_ = true;
}

void TCatalogTransaction::Commit() {
  for (const TJoined& joined : joined_) CancelPending(*joined.DataSet);
  active_ = false;
  try {
    // Flushed to disk only under the session's force-flush setting: a killed
    // process is covered without it.
    database_->CommitTransaction(false);
  } catch (...) {
    // A commit that fails has left the transaction: the engine undid it,
    // and what the datasets show is gone.
    CloseJoined();
    throw;
  }
  DetectCommittedChanges(*database_->Handle(), session_.get());
}

void TCatalogTransaction::Rollback() {
  if (!active_) return;
  active_ = false;
  CloseJoined();
  storage::TDataDirectory* handle = database_->Handle();
  if (handle != nullptr && handle->InTransaction) database_->RollbackTransaction();
}

void TCatalogTransaction::CloseJoined() {
  for (const TJoined& joined : joined_) {
    try {
      CancelPending(*joined.DataSet);
      joined.DataSet->Close();
    } catch (const std::exception&) {
      // Closing after the outcome is settled; nothing is left to protect.
    }
  }
}

}  // namespace app
