/*
 * Keeps the program's sessions in one list, starts and stops their engine sessions, and opens
 * databases for them. Sessions() builds the list with its default session on first use, and that
 * session must run before another can. Settings live in the session's fields: StartSession copies
 * them to the engine session, and later changes go there through ChangeEngine. OpenDatabase and
 * CloseDatabase count the uses of a database. One critical section, shared by the whole process,
 * guards starting, stopping and engine changes.
 */
#include "query/isam_session.h"

#include <algorithm>

#include "data/database_error.h"
#include "query/isam_data_set.h"
#include "query/isam_database.h"
#include "storage/runtime/path_utils.h"

namespace query {

namespace {

// The process-wide session lock, held for a scope.
class TSectionGuard {
 public:
  // A thread that already holds the section can enter it again, for instance when LockSession
  // starts a session or StartSession calls StopSession after a failure, so the section has to
  // allow nested entry.
  TSectionGuard() : section_(Sessions().SessionLock()) { storage::EnterSection(section_); }
  ~TSectionGuard() { storage::LeaveSection(section_); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  storage::TCriticalSection* section_;
};

// The list stays reachable while it is being freed, so that the sessions
// it frees can still leave it.
TIsamSessionList*& ListPlace() {
  static TIsamSessionList* list = nullptr;
  return list;
}

// Its destructor runs with those of the other static objects, so sessions still listed are stopped
// at a normal exit without a call from the program.
struct TListReleaser {
  ~TListReleaser() { FreeSessionList(); }
} listReleaser;

std::string Cut255(const std::string& text) { return text.substr(0, std::min<size_t>(text.size(), 255)); }

}  // namespace

bool IsPathName(std::string_view name) { return storage::HasPathOrDrive(name); }

// ---- the session list ----

TIsamSessionList::TIsamSessionList() {
  lock_ = storage::AllocSection();
  storage::InitSection(lock_);
}

// Sessions still listed are deleted here, also those made by callers. Each one's destructor calls
// Remove, which shortens sessions_ and so ends the loop. Remove enters the lock, so the lock is
// freed after the loop.
TIsamSessionList::~TIsamSessionList() {
  while (!sessions_.empty()) {
    TIsamSession* session = sessions_.back();
    if (session == default_) {
      // The default session is freed last, after every other.
      if (sessions_.size() == 1) {
        owned_.clear();
        break;
      }
      // Moves the default session from the end to the front: [A, default] becomes [default, A],
      // and A is deleted on the next pass.
      std::rotate(sessions_.begin(), sessions_.end() - 1, sessions_.end());
      continue;
    }
    delete session;
  }
  sessions_.clear();
  storage::DoneSection(lock_);
  storage::FreeSection(lock_);
}

TIsamSession* TIsamSessionList::FindSession(std::string_view name) const {
  // Can be null: once the default session is removed there is none until the next Add.
  if (name.empty()) return default_;
  for (TIsamSession* session : sessions_)
    if (data::SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TIsamSession& TIsamSessionList::SessionByName(std::string_view name) const {
  TIsamSession* session = FindSession(name);
  if (session == nullptr) data::DatabaseErrorFmt(kInvalidSessionName, name);
  return *session;
}

void TIsamSessionList::Add(TIsamSession* session) {
  storage::EnterSection(lock_);
  sessions_.push_back(session);
  if (default_ == nullptr) default_ = session;
  storage::LeaveSection(lock_);
}

void TIsamSessionList::Remove(TIsamSession* session) {
  storage::EnterSection(lock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  if (default_ == session) default_ = nullptr;
  storage::LeaveSection(lock_);
}

// Takes the lowest free number, so numbers are used again: with 0 and 2 taken it gives 1. It does
// not lock; SetAutoSessionName holds the session lock around it.
int TIsamSessionList::TakeAutoNumber() {
  for (size_t i = 0; i < autoNumbers_.size(); ++i)
    if (!autoNumbers_[i]) {
      autoNumbers_[i] = true;
      return static_cast<int>(i);
    }
  autoNumbers_.push_back(true);
  return static_cast<int>(autoNumbers_.size() - 1);
}

void TIsamSessionList::FreeAutoNumber(int number) {
  if (number >= 0 && static_cast<size_t>(number) < autoNumbers_.size()) autoNumbers_[static_cast<size_t>(number)] = false;
}

TIsamSessionList& Sessions() {
  auto& list = ListPlace();
  if (list == nullptr) {
    list = new TIsamSessionList;
    // list refers to the static pointer, which is set by now. The default session's constructor
    // needs that, since it adds itself through ListPlace().
    list->owned_.push_back(std::unique_ptr<TIsamSession>(new TIsamSession(TIsamSession::TDefaultTag{})));
  }
  return *list;
}

TIsamSession& GetDefaultSession() { return *Sessions().DefaultSession(); }

void FreeSessionList() {
  TIsamSessionList* list = ListPlace();
  if (list == nullptr) return;
  delete list;
  ListPlace() = nullptr;
}

// ---- the session ----

std::function<bool(TIsamSession&)> TIsamSession::PasswordDialog;
std::function<bool(TIsamSession&, std::string&, std::string&)> TIsamSession::RemoteLoginDialog;

TIsamSession::TIsamSession(TDefaultTag) : isDefault_(true), sessionName_(kDefaultSessionName) {
  ListPlace()->Add(this);
}

TIsamSession::TIsamSession(void* owner, std::string name) : owner_(owner), name_(std::move(name)) {
  TIsamSessionList& list = Sessions();
  // An owner with an automatically named session may have no second one. The check comes before
  // Add, so a refused session never gets into the list.
  if (owner_ != nullptr)
    for (TIsamSession* other : list.sessions_)
      if (other->owner_ == owner_ && other->autoSessionName_) data::DatabaseError(kAutoSessionExists);
  list.Add(this);
}

TIsamSession::~TIsamSession() {
  try {
    // Errors are swallowed, because an exception leaving a destructor would end the program.
    SetActive(false);
  } catch (...) {
  }
  // Databases of other owners that belong here are closed and lose their
  // session name; temporary ones go.
  for (TIsamDatabase* database : std::vector<TIsamDatabase*>(databases_)) {
    if (database->temporary_) {
      delete database;
      continue;
    }
    try {
      database->Close();
    } catch (...) {
    }
    // The loop walks a copy, since this call shortens databases_. The database lives on, so its
    // pointer to the dying session is cleared next.
    RemoveDatabase(database);
    database->session_ = nullptr;
    database->sessionName_.clear();
  }
  if (ListPlace() != nullptr) {
    ListPlace()->FreeAutoNumber(autoNumber_);
    ListPlace()->Remove(this);
  }
}

void TIsamSession::SetName(std::string name) {
  name_ = std::move(name);
  if (autoSessionName_) ApplyAutoName();
}

void TIsamSession::CheckInactive() const {
  if (Active()) data::DatabaseError(kSessionActive);
}

void TIsamSession::SetActive(bool active) {
  if (active == Active()) return;
  if (active)
    StartSession();
  else
    StopSession();
}

void TIsamSession::StartSession() {
  TSectionGuard guard;
  // Runs before the name is checked, so the handler can still supply one.
  if (OnStartup) OnStartup(*this);
  if (sessionName_.empty()) data::DatabaseError(kSessionNameMissing);
  if (!isDefault_) GetDefaultSession().SetActive(true);
  if (isDefault_) {
    storage::StartEngine();
    engine_ = storage::CurrentEngineSession();
  } else {
    engine_ = storage::NewEngineSession(false);
  }
  // A failure while copying settings or connecting stops the session again, so no half-started
  // engine session stays behind.
  try {
    CopySettings();
    if (sessionType_ == stRemote)
      ConnectRemote();
    else
      engine_->StoreIsRemote(false);
  } catch (...) {
    StopSession();
    throw;
  }
}

void TIsamSession::CopySettings() {
  engine_->StorePrivateDir(Cut255(privateDir_));
  engine_->StoreStrictChangeDetection(strictChangeDetection_);
  engine_->StoreForceBufferFlush(forceBufferFlush_);
  engine_->StoreLockRetryCount(lockRetryCount_);
  engine_->StoreLockWaitTime(lockWaitTime_);
  engine_->StoreLockProtocol(lockProtocol_);
  engine_->StoreProgressSteps(progressSteps_);
  engine_->DataBufferSize = 16384;
  engine_->MaxDataRecords = 8192;
  engine_->IndexBufferSize = 16384;
  engine_->BlobBufferSize = 32768;
  engine_->MaxBlobBlocks = 8192;
  // The program's caches, sized for today's machines and apart from the
  // buffer settings above, which keep deciding the SQL commit interval and
  // the sort runs.
  engine_->RecordCacheBytes = 2 << 20;
  engine_->IndexCacheBytes = 4 << 20;
  engine_->BlobCacheBytes = 1 << 20;
}

void TIsamSession::ConnectRemote() {
  engine_->StoreLanMode(remoteType_ == rtLAN);
  engine_->RemoteHost = remoteHost_;
  engine_->RemoteAddress = remoteAddress_;
  engine_->RemotePort = remotePort_;
  engine_->RemoteService = remoteService_;
  engine_->RemoteTrace = remoteTrace_;
  engine_->RemoteUser = remoteUser_;
  engine_->RemotePassword = remotePassword_;
  engine_->StoreIsRemote(true);
  engine_->Connect();
  engine_->SetTraceHandler(this, [](void* owner, const std::string& line) {
    auto* self = static_cast<TIsamSession*>(owner);
    if (self->OnRemoteTrace) self->OnRemoteTrace(*self, line);
  });
  // Set for the time of Login and SendSessionParams and taken off on both ways out, so the session
  // is not asked for a login later.
  engine_->SetLoginHandler(this, [](void* owner, std::string& user, size_t userMax, size_t passwordMax,
                                    std::string& password) {
    auto* self = static_cast<TIsamSession*>(owner);
    // A handler that leaves proceed alone accepts the login. AskPassword starts from false
    // instead, so there the handler has to agree.
    bool proceed = true;
    if (self->OnRemoteLogin)
      self->OnRemoteLogin(*self, user, password, proceed);
    else
      proceed = RemoteLoginDialog && RemoteLoginDialog(*self, user, password);
    // Cut to the lengths the engine allows: with a userMax of 10, a name of 12 characters loses
    // its last two.
    user = user.substr(0, std::min(user.size(), userMax));
    password = password.substr(0, std::min(password.size(), passwordMax));
    return proceed;
  });
  try {
    engine_->Login();
    engine_->SendSessionParams();
  } catch (...) {
    engine_->SetLoginHandler(nullptr, nullptr);
    throw;
  }
  engine_->SetLoginHandler(nullptr, nullptr);
}

void TIsamSession::StopSession() {
  TSectionGuard guard;
  if (engine_ == nullptr) return;
  // While this is set, CloseDatabase counts down but closes and deletes nothing, so it cannot free
  // a database that the loop below is handling.
  stopping_ = true;
  storage::SetCurrentEngineSession(engine_);
  try {
    for (size_t i = databases_.size(); i-- > 0;) {
      // Closing one database can take others off the list. If the first pass removes two of three,
      // index 1 is past the end and is skipped, and 0 is still handled.
      if (i >= databases_.size()) continue;
      TIsamDatabase* database = databases_[i];
      if (database->temporary_)
        delete database;
      else
        database->Close();
    }
    if (sessionType_ == stRemote && engine_->IsRemote) {
      try {
        engine_->Logout();
      } catch (...) {
      }
      engine_->SetTraceHandler(nullptr, nullptr);
    }
  } catch (...) {
    // The engine session is kept on this path, so stopping can be tried again.
    stopping_ = false;
    throw;
  }
  stopping_ = false;
  if (isDefault_) {
    engine_ = nullptr;
    storage::StopEngine();
  } else {
    storage::FreeEngineSession(engine_);
    engine_ = nullptr;
    TIsamSession* fallback = Sessions().DefaultSession();
    // engine_ was made current above and has just been freed, so the default session's engine
    // session takes its place if it is running.
    if (fallback != nullptr && fallback->engine_ != nullptr) storage::SetCurrentEngineSession(fallback->engine_);
  }
}

// The outermost call enters the section; nested ones just raise the depth. An inactive session is
// started, and its engine session becomes the current one for the calls that follow.
void TIsamSession::LockSession() {
  if (lockDepth_ == 0) storage::EnterSection(Sessions().SessionLock());
  ++lockDepth_;
  try {
    if (!Active()) SetActive(true);
    storage::SetCurrentEngineSession(engine_);
  } catch (...) {
    UnlockSession();
    throw;
  }
}

void TIsamSession::UnlockSession() {
  if (lockDepth_ == 0) return;
  if (--lockDepth_ == 0) storage::LeaveSection(Sessions().SessionLock());
}

template <class F>
void TIsamSession::ChangeEngine(F&& change) {
  // Setters store the value in the field first. An inactive session needs no more, as CopySettings
  // hands the field over at the next start.
  if (!Active()) return;
  TSectionGuard guard;
  change(*engine_);
}

void TIsamSession::SetForceBufferFlush(bool on) {
  if (on == forceBufferFlush_) return;
  forceBufferFlush_ = on;
  ChangeEngine([&](storage::TDataSession& s) { s.StoreForceBufferFlush(on); });
}

void TIsamSession::SetLockRetryCount(uint8_t count) {
  if (count == lockRetryCount_) return;
  lockRetryCount_ = count;
  ChangeEngine([&](storage::TDataSession& s) { s.StoreLockRetryCount(count); });
}

void TIsamSession::SetLockWaitTime(uint16_t milliseconds) {
  if (milliseconds == lockWaitTime_) return;
  lockWaitTime_ = milliseconds;
  ChangeEngine([&](storage::TDataSession& s) { s.StoreLockWaitTime(milliseconds); });
}

void TIsamSession::SetLockProtocol(TLockProtocol protocol) {
  if (protocol == lockProtocol_) return;
  lockProtocol_ = protocol;
  ChangeEngine([&](storage::TDataSession& s) { s.StoreLockProtocol(protocol); });
}

void TIsamSession::SetPrivateDir(const std::string& folder) {
  if (folder == privateDir_) return;
  privateDir_ = folder;
  ChangeEngine([&](storage::TDataSession& s) { s.StorePrivateDir(Cut255(folder)); });
}

void TIsamSession::SetProgressSteps(uint16_t steps) {
  // More than 100 steps are ignored without an error: 150 leaves the old value.
  if (steps > 100 || steps == progressSteps_) return;
  progressSteps_ = steps;
  ChangeEngine([&](storage::TDataSession& s) { s.StoreProgressSteps(steps); });
}

void TIsamSession::SetStrictChangeDetection(bool on) {
  if (on == strictChangeDetection_) return;
  strictChangeDetection_ = on;
  ChangeEngine([&](storage::TDataSession& s) { s.StoreStrictChangeDetection(on); });
}

void TIsamSession::SetRemoteTrace(bool on) {
  if (on == remoteTrace_) return;
  remoteTrace_ = on;
  ChangeEngine([&](storage::TDataSession& s) { s.RemoteTrace = on; });
}

void TIsamSession::SetSessionType(TSessionType type) {
  // ConnectRemote reads the connection settings below just once, at the start, so they are refused
  // on a running session.
  CheckInactive();
  sessionType_ = type;
}
void TIsamSession::SetRemoteType(TRemoteType type) {
  CheckInactive();
  remoteType_ = type;
}
void TIsamSession::SetRemoteHost(const std::string& host) {
  CheckInactive();
  remoteHost_ = host;
}
void TIsamSession::SetRemoteAddress(const std::string& address) {
  CheckInactive();
  remoteAddress_ = address;
}
void TIsamSession::SetRemotePort(int32_t port) {
  CheckInactive();
  remotePort_ = port;
}
void TIsamSession::SetRemoteService(const std::string& service) {
  CheckInactive();
  remoteService_ = service;
}
void TIsamSession::SetRemoteUser(const std::string& user) {
  CheckInactive();
  remoteUser_ = user;
}
void TIsamSession::SetRemotePassword(const std::string& password) {
  CheckInactive();
  remotePassword_ = password;
}

void TIsamSession::SetSessionName(const std::string& name) {
  if (autoSessionName_) data::DatabaseError(kAutoSessionActive);
  StoreSessionName(name);
}

void TIsamSession::StoreSessionName(const std::string& name) {
  if (name == sessionName_) return;
  CheckInactive();
  // An empty name is not looked up, since FindSession would return the default session for it and
  // cause a false duplicate. StartSession refuses an empty name later.
  TIsamSession* other = name.empty() ? nullptr : Sessions().FindSession(name);
  if (other != nullptr && other != this) data::DatabaseErrorFmt(kDuplicateSessionName, name);
  sessionName_ = name;
}

void TIsamSession::SetAutoSessionName(bool on) {
  if (on == autoSessionName_) return;
  CheckInactive();
  TIsamSessionList& list = Sessions();
  if (on) {
    if (owner_ != nullptr)
      for (TIsamSession* other : list.sessions_)
        if (other != this && other->owner_ == owner_) data::DatabaseError(kAutoSessionOnly);
    {
      TSectionGuard guard;
      autoNumber_ = list.TakeAutoNumber();
    }
    autoSessionName_ = true;
    ApplyAutoName();
  } else {
    TSectionGuard guard;
    list.FreeAutoNumber(autoNumber_);
    autoNumber_ = -1;
    autoSessionName_ = false;
  }
}

// With name_ "Main" and number 0 the session becomes "Main_1". Databases and datasets of the same
// owner are moved to the new name, so they stay with this session.
void TIsamSession::ApplyAutoName() {
  const std::string name = name_ + "_" + std::to_string(autoNumber_ + 1);
  StoreSessionName(name);
  if (owner_ == nullptr) return;
  TIsamSessionList& list = Sessions();
  for (TIsamDatabase* database : std::vector<TIsamDatabase*>(list.databases_))
    if (database->Owner() == owner_ && database->SessionName() != name) database->SetSessionName(name);
  for (TIsamDBDataSet* dataSet : list.dataSets_)
    if (dataSet->Owner() == owner_ && dataSet->SessionName() != name) dataSet->SetSessionName(name);
}

void TIsamSession::AddDatabase(TIsamDatabase* database) {
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) databases_.push_back(database);
}

void TIsamSession::RemoveDatabase(TIsamDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TIsamDatabase* TIsamSession::FindDatabase(std::string_view name) const {
  for (TIsamDatabase* database : databases_) {
    if (database->DatabaseName().empty()) {
      if (database->Temporary() && name.empty()) return database;
      continue;
    }
    if (data::SameName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

// Prefers a shared database of the same owner, then one found by name, and makes a temporary one
// last. Each successful call has to be matched by one CloseDatabase.
TIsamDatabase& TIsamSession::OpenDatabase(const std::string& name, void* owner) {
  TSessionLock lock(*this);
  TIsamDatabase* database = nullptr;
  for (TIsamDatabase* candidate : databases_)
    if (candidate->Owner() == owner && candidate->HandleShared() && data::SameName(candidate->DatabaseName(), name)) {
      database = candidate;
      break;
    }
  if (database == nullptr) database = FindDatabase(name);
  TIsamDatabase* made = nullptr;
  try {
    if (database == nullptr) {
      made = new TIsamDatabase(this, this);
      made->temporary_ = true;
      made->SetDatabaseName(name);
      const bool memory = data::SameName(name, kMemoryDatabaseName);
      if (sessionType_ == stRemote)
        made->SetRemoteDatabase(name);
      else if (!memory)
        made->SetDirectory(name);
      made->keepConnection_ = KeepConnections;
      database = made;
    }
    database->Open();
  } catch (...) {
    // Deletes only a database made by this call; for one found in the list, made is null and
    // nothing happens. The use count has not been raised yet.
    delete made;
    throw;
  }
  ++database->useCount_;
  return *database;
}

void TIsamSession::CloseDatabase(TIsamDatabase* database) {
  if (database == nullptr) return;
  TSessionLock lock(*this);
  if (database->useCount_ > 0) --database->useCount_;
  // Two opens and one close leave the count at 1 and the database open. With keepConnection_ it
  // stays open even at 0.
  if (database->useCount_ > 0 || database->keepConnection_) return;
  // The database is already being closed or destroyed, or StopSession is dealing with it, so a
  // second close or delete must not start inside the first.
  if (database->closing_ || database->destroying_ || stopping_) return;
  if (database->temporary_)
    delete database;
  else
    database->Close();
}

void TIsamSession::AddPassword(const std::string& password) {
  TSessionLock lock(*this);
  engine_->AddPassword(Cut255(password));
}

void TIsamSession::RemovePassword(const std::string& password) {
  TSessionLock lock(*this);
  // Cut as in AddPassword, so a longer password still matches the one stored.
  engine_->RemovePassword(Cut255(password));
}

void TIsamSession::RemoveAllPasswords() {
  TSessionLock lock(*this);
  engine_->RemoveAllPasswords();
}

bool TIsamSession::AskPassword() {
  if (OnPassword) {
    bool proceed = false;
    OnPassword(*this, proceed);
    return proceed;
  }
  // Without a handler or a dialog the answer is no.
  return PasswordDialog && PasswordDialog(*this);
}

// Plain function form of AskPassword; owner must point to a TIsamSession.
bool TIsamSession::PasswordProcedure(void* owner, storage::TDataCursor*) {
  return static_cast<TIsamSession*>(owner)->AskPassword();
}

}  // namespace query
