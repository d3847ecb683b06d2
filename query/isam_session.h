// The session component: every table and query object reaches the storage
// engine through one. A session owns an engine session (its lock, buffer
// and progress settings and its table passwords) and the database
// components made through it. One session named "Default" exists from the
// first use of the dataset components; a catalog change makes one of its
// own, so that its transaction has a database object no other window
// shares. All sessions of the process stand in one session list, which
// also holds the process-wide session lock that guards the engine sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/memory_database.h"
#include "storage/runtime/engine.h"
#include "storage/tables/data_session.h"

namespace storage {
class TDataCursor;
}  // namespace storage

namespace query {

class TIsamDatabase;
class TIsamDBDataSet;
class TIsamSession;

enum TSessionType : uint8_t { stLocal, stRemote };
enum TRemoteType : uint8_t { rtLAN, rtInternet };
using storage::TLockProtocol;
using storage::lpOptimistic;
using storage::lpPessimistic;

inline constexpr std::string_view kEngineVersion = "3.24";
inline constexpr std::string_view kDefaultSessionName = "Default";

// The component messages of sessions and databases.
inline constexpr std::string_view kInvalidSessionName = "Session name %s is not valid.";
inline constexpr std::string_view kSessionActive = "Cannot perform this operation on an active session.";
inline constexpr std::string_view kAutoSessionActive = "Cannot perform this operation on the active auto-session.";
inline constexpr std::string_view kAutoSessionOnly = "The active auto-session can be the only active session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kDuplicateSessionName = "Session name %s already exists.";
inline constexpr std::string_view kDatabaseClosed = "Cannot perform this operation on a closed database.";
inline constexpr std::string_view kDatabaseOpen = "Cannot perform this operation on an open database.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr std::string_view kNoActiveTransaction = "Database %s has no active transaction.";
inline constexpr std::string_view kActiveTransaction = "Database %s already has an active transaction.";

// A database name that is a path: empty, or holding ':' or a folder
// separator.
bool IsPathName(std::string_view name);

// The list of all session components, the numbers of automatic session
// names, and the process-wide session lock.
class TIsamSessionList {
 public:
  TIsamSessionList();
  // Frees every remaining session from last to first, then the lock.
  ~TIsamSessionList();
  TIsamSessionList(const TIsamSessionList&) = delete;
  TIsamSessionList& operator=(const TIsamSessionList&) = delete;

  // An empty name gives the default session; else the session whose
  // SessionName equals the name without regard to case, or none.
  TIsamSession* FindSession(std::string_view name) const;
  // As FindSession; none raises "Session name %s is not valid.".
  TIsamSession& SessionByName(std::string_view name) const;
  int Count() const { return static_cast<int>(sessions_.size()); }
  TIsamSession* Sessions(int index) const { return sessions_[static_cast<size_t>(index)]; }
  TIsamSession* DefaultSession() const { return default_; }
  storage::TCriticalSection* SessionLock() const { return lock_; }

 private:
  friend class TIsamSession;
  friend class TIsamDatabase;
  friend class TIsamDBDataSet;
  friend TIsamSessionList& Sessions();
  void Add(TIsamSession* session);
  void Remove(TIsamSession* session);
  int TakeAutoNumber();
  void FreeAutoNumber(int number);

  std::vector<TIsamSession*> sessions_;
  std::vector<bool> autoNumbers_;
  // Every database and DB dataset component, for the automatic naming that
  // reaches the components of one owner.
  std::vector<TIsamDatabase*> databases_;
  std::vector<TIsamDBDataSet*> dataSets_;
  TIsamSession* default_ = nullptr;
  storage::TCriticalSection* lock_ = nullptr;
  std::vector<std::unique_ptr<TIsamSession>> owned_;  // the default session
};

// The session list, made with the default session on first use.
TIsamSessionList& Sessions();
// The session "Default".
TIsamSession& GetDefaultSession();
// Frees the session list and every session in it (at program end).
void FreeSessionList();

class TIsamSession {
 public:
  using TPasswordEvent = std::function<void(TIsamSession&, bool& proceed)>;
  using TNotifyEvent = std::function<void(TIsamSession&)>;
  using TLoginEvent = std::function<void(TIsamSession&, std::string& userName, std::string& password, bool& proceed)>;
  using TTraceEvent = std::function<void(TIsamSession&, const std::string& traceMessage)>;

  // `owner` only identifies the window the component belongs to;
  // `name` is the component's name (for automatic session names).
  // Raises "This auto-session already exists." when the owner already has
  // a session with AutoSessionName on.
  explicit TIsamSession(void* owner = nullptr, std::string name = {});
  ~TIsamSession();
  TIsamSession(const TIsamSession&) = delete;
  TIsamSession& operator=(const TIsamSession&) = delete;

  void* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Renaming the component renames an automatic session.
  void SetName(std::string name);

  std::string EngineVersion() const { return std::string(kEngineVersion); }
  bool Active() const { return engine_ != nullptr; }
  void SetActive(bool active);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool on);
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool on);
  bool KeepConnections = true;
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t count);
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol protocol);
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& folder);
  uint16_t ProgressSteps() const { return progressSteps_; }
  // A value above 100 is ignored.
  void SetProgressSteps(uint16_t steps);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool on);
  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup;

  TSessionType SessionType() const { return sessionType_; }
  void SetSessionType(TSessionType type);
  TRemoteType RemoteType() const { return remoteType_; }
  void SetRemoteType(TRemoteType type);
  const std::string& RemoteHost() const { return remoteHost_; }
  void SetRemoteHost(const std::string& host);
  const std::string& RemoteAddress() const { return remoteAddress_; }
  void SetRemoteAddress(const std::string& address);
  int32_t RemotePort() const { return remotePort_; }
  void SetRemotePort(int32_t port);
  const std::string& RemoteService() const { return remoteService_; }
  void SetRemoteService(const std::string& service);
  bool RemoteTrace() const { return remoteTrace_; }
  void SetRemoteTrace(bool on);
  const std::string& RemoteUser() const { return remoteUser_; }
  void SetRemoteUser(const std::string& user);
  const std::string& RemotePassword() const { return remotePassword_; }
  void SetRemotePassword(const std::string& password);
  TLoginEvent OnRemoteLogin;
  TTraceEvent OnRemoteTrace;

  bool IsDefault() const { return isDefault_; }
  storage::TDataSession* EngineSession() const { return engine_; }

  // The database component of that name for `owner`, made on demand and
  // opened, with its use count raised by one.
  TIsamDatabase& OpenDatabase(const std::string& name, void* owner);
  // Lowers the use count; at 0 a database without KeepConnection is
  // freed when temporary, else closed.
  void CloseDatabase(TIsamDatabase* database);
  TIsamDatabase* FindDatabase(std::string_view name) const;
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TIsamDatabase* Databases(int index) const { return databases_[static_cast<size_t>(index)]; }

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  // OnPassword when assigned, else the password dialog; true to try again.
  bool AskPassword();
  // The engine cursor's password callback; its owner is the session.
  static bool PasswordProcedure(void* owner, storage::TDataCursor* cursor);

  // Enters the process-wide session lock (once per session, counted),
  // starts the session when inactive and makes its engine session current.
  void LockSession();
  void UnlockSession();

  // The dialogs of the user interface, installed by it: the password
  // dialog (true when it ended with OK) and the remote login dialog.
  static std::function<bool(TIsamSession&)> PasswordDialog;
  static std::function<bool(TIsamSession&, std::string& user, std::string& password)> RemoteLoginDialog;

 private:
  friend class TIsamSessionList;
  friend class TIsamDatabase;
  friend TIsamSessionList& Sessions();
  struct TDefaultTag {};
  TIsamSession(TDefaultTag);
  void StartSession();
  void StopSession();
  void CopySettings();
  void ConnectRemote();
  void CheckInactive() const;
  void StoreSessionName(const std::string& name);
  void ApplyAutoName();
  void AddDatabase(TIsamDatabase* database);
  void RemoveDatabase(TIsamDatabase* database);
  // Runs `change` on the engine session, under the lock, when active.
  template <class F>
  void ChangeEngine(F&& change);

  void* owner_ = nullptr;
  std::string name_;
  storage::TDataSession* engine_ = nullptr;
  std::vector<TIsamDatabase*> databases_;
  bool isDefault_ = false;
  int lockDepth_ = 0;
  int autoNumber_ = -1;
  bool stopping_ = false;

  bool autoSessionName_ = false;
  bool forceBufferFlush_ = false;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  std::string privateDir_;
  uint16_t progressSteps_ = 20;
  std::string sessionName_;
  bool strictChangeDetection_ = false;
  TSessionType sessionType_ = stLocal;
  TRemoteType remoteType_ = rtLAN;
  std::string remoteHost_;
  std::string remoteAddress_ = "127.0.0.1";
  int32_t remotePort_ = 12005;
  std::string remoteService_;
  bool remoteTrace_ = false;
  std::string remoteUser_;
  std::string remotePassword_;
};

// Holds the session lock for a scope.
class TSessionLock {
 public:
  explicit TSessionLock(TIsamSession& session) : session_(session) { session_.LockSession(); }
  ~TSessionLock() { session_.UnlockSession(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  TIsamSession& session_;
};

}  // namespace query
