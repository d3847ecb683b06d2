/*
 * Opens, shares and closes one engine directory handle for the datasets attached to it, and passes
 * transactions on to that handle. The name, folder, session and sharing setters refuse to change
 * an open database, so Open works with settled values: it resolves the session, then borrows the
 * handle of a same-named sharing database or has the session's engine open one. Close goes the
 * other way and releases the datasets before the handle. The session and the global list hold
 * plain pointers to the object, so the destructor must take it out of both.
 */
#include "query/isam_database.h"

#include <algorithm>

#include "data/database_error.h"
#include "query/isam_data_set.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/transactions.h"

namespace query {

namespace {

std::string Cut255(const std::string& text) { return text.substr(0, std::min<size_t>(text.size(), 255)); }

}  // namespace

TIsamDatabase::TIsamDatabase(TIsamSession* session, void* owner) : owner_(owner) {
  TIsamSessionList& list = Sessions();
  session_ = session != nullptr ? session : list.DefaultSession();
  sessionName_ = session_->SessionName();
  session_->AddDatabase(this);
  list.databases_.push_back(this);
}

TIsamDatabase::~TIsamDatabase() {
  destroying_ = true;
  // An exception must not leave a destructor, so a dataset that fails to release does not stop the
  // rest of the teardown.
  try {
    Close();
  } catch (...) {
  }
  // Datasets still holding the database for other reasons let go of it.
  for (TIsamDBDataSet* dataSet : std::vector<TIsamDBDataSet*>(dataSets_)) dataSet->ForgetDatabase();
  if (session_ != nullptr) session_->RemoveDatabase(this);
  TIsamSessionList& list = Sessions();
  list.databases_.erase(std::remove(list.databases_.begin(), list.databases_.end(), this), list.databases_.end());
}

void TIsamDatabase::CheckConnected() const {
  if (!Connected()) data::DatabaseError(kDatabaseClosed);
}

void TIsamDatabase::SetDatabaseName(const std::string& name) {
  // Slashes are converted before the comparison, so setting "data/x" on a database named "data\x"
  // returns early, even while it is open.
  const std::string text = storage::SlashesToBackslashes(name);
  if (text == databaseName_) return;
  if (Connected()) data::DatabaseError(kDatabaseOpen);
  if (!temporary_ && IsPathName(text)) data::DatabaseErrorFmt(kInvalidDatabaseName, text);
  CheckName(text);
  databaseName_ = text;
}

// Another database of the session with that name refuses it, unless both
// share handles; a temporary one that nobody uses gives way.
void TIsamDatabase::CheckName(const std::string& name) {
  if (session_ == nullptr || name.empty()) return;
  // Deleting a temporary database makes its destructor call RemoveDatabase on this session, so the
  // loop walks a copy of the list.
  for (TIsamDatabase* other : std::vector<TIsamDatabase*>(session_->databases_)) {
    if (other == this || !data::SameName(other->databaseName_, name)) continue;
    if (other->handleShared_ && handleShared_) continue;
    if (!other->temporary_ || other->useCount_ > 0) data::DatabaseErrorFmt(kDuplicateDatabaseName, name);
    delete other;
  }
}

void TIsamDatabase::SetDirectory(const std::string& folder) {
  if (Connected()) data::DatabaseError(kDatabaseOpen);
  directory_ = storage::SlashesToBackslashes(folder);
}

void TIsamDatabase::SetRemoteDatabase(const std::string& name) {
  if (Connected()) data::DatabaseError(kDatabaseOpen);
  remoteDatabase_ = storage::TrimBackslashes(storage::SlashesToBackslashes(name));
}

void TIsamDatabase::SetHandleShared(bool on) {
  if (Connected()) data::DatabaseError(kDatabaseOpen);
  handleShared_ = on;
}

void TIsamDatabase::SetKeepConnection(bool on) {
  if (on == keepConnection_) return;
  keepConnection_ = on;
  if (!on && useCount_ == 0) Close();
}

void TIsamDatabase::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  if (Connected()) data::DatabaseError(kDatabaseOpen);
  sessionName_ = name;
  // A name FindSession does not know is only stored; ResolveSession looks it up again when the
  // database opens.
  TIsamSession* target = Sessions().FindSession(name);
  if (target != nullptr && target != session_) MoveToSession(target);
}

void TIsamDatabase::MoveToSession(TIsamSession* session) {
  if (session_ != nullptr) session_->RemoveDatabase(this);
  session_ = session;
  session_->AddDatabase(this);
}

void TIsamDatabase::ResolveSession() {
  TIsamSession& session = Sessions().SessionByName(sessionName_);
  if (&session != session_) {
    MoveToSession(&session);
    try {
      // The name was checked among the databases of the old session, so it is checked again after
      // the move. On a clash it is cleared and the error passes on.
      CheckName(databaseName_);
    } catch (...) {
      databaseName_.clear();
      throw;
    }
  }
  session.SetActive(true);
}

void TIsamDatabase::Open() {
  if (Connected()) return;
  // Runs before the name check and while Connected() is still false, so the handler can still set
  // the name, folder or session.
  if (BeforeConnect) BeforeConnect(*this);
  if (databaseName_.empty() && !temporary_) data::DatabaseError(kDatabaseNameMissing);
  ResolveSession();
  if (handleShared_) {
    for (TIsamDatabase* other : session_->databases_) {
      if (other == this || !other->Connected() || !other->handleShared_) continue;
      if (!data::SameName(other->databaseName_, databaseName_)) continue;
      // The handle is borrowed: sharing_ tells Close to drop the pointer and leave the engine
      // object alone.
      handle_ = other->handle_;
      sharing_ = true;
      return;
    }
  }
  TSessionLock lock(*session_);
  const std::string engineName = IsPathName(databaseName_) ? std::string() : databaseName_;
  storage::TDataSession* engine = session_->EngineSession();
  if (session_->SessionType() == stRemote)
    handle_ = engine->OpenDataDirectory(Cut255(remoteDatabase_), std::string(), false);
  else
    handle_ = engine->OpenDataDirectory(Cut255(engineName), Cut255(directory_), false);
  sharing_ = false;
}

void TIsamDatabase::Close() {
  if (!Connected()) return;
  closing_ = true;
  try {
    // Releasing one dataset may detach others, so the loop runs from the end and checks the index
    // again. If releasing index 4 of 5 leaves two entries, 3 and 2 are skipped and 1 is next.
    for (size_t i = dataSets_.size(); i-- > 0;) {
      if (i >= dataSets_.size()) continue;
      dataSets_[i]->ReleaseDataSet();
    }
  } catch (...) {
    // handle_ is still set here, so the database stays connected and Close can be called again.
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (sharing_) {
    handle_ = nullptr;
    sharing_ = false;
  } else {
    storage::TDataDirectory* handle = handle_;
    // Cleared before the engine call, so Connected() is already false if that call throws.
    handle_ = nullptr;
    if (session_ != nullptr && session_->EngineSession() != nullptr) {
      TSessionLock lock(*session_);
      session_->EngineSession()->CloseDataDirectory(handle, false);
    }
  }
  useCount_ = 0;
}

void TIsamDatabase::AttachDataSet(TIsamDBDataSet* dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TIsamDatabase::DetachDataSet(TIsamDBDataSet* dataSet) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void TIsamDatabase::OpenTransaction() {
  CheckConnected();
  // The flag belongs to the handle, so databases sharing one handle also share its transaction.
  if (handle_->InTransaction) data::DatabaseErrorFmt(kActiveTransaction, databaseName_);
  storage::StartTransactionOp(*handle_, false);
}

void TIsamDatabase::CommitTransaction(bool flush) {
  CheckConnected();
  if (!handle_->InTransaction) data::DatabaseErrorFmt(kNoActiveTransaction, databaseName_);
  storage::CommitTransactionOp(*handle_, true, flush, false);
}

void TIsamDatabase::RollbackTransaction() {
  CheckConnected();
  if (!handle_->InTransaction) data::DatabaseErrorFmt(kNoActiveTransaction, databaseName_);
  storage::RollbackTransactionOp(*handle_, false);
}

}  // namespace query
