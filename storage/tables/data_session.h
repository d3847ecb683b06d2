// The engine's session: the settings that govern locking, buffering, change
// detection and progress for everything opened through it, the table
// passwords the user has supplied, the private folder for temporary files,
// and the database objects opened through it, each reference-counted.
// Tables and files read the settings at every use, so they may change at any
// time. One session is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace storage {

class TDataDirectory;
class TRemoteClient;
class TRemoteCursorCallbacks;

enum TLockProtocol : uint8_t {
  lpPessimistic = 0,  // a record is locked when it is fetched for editing
  lpOptimistic = 1,   // a record is locked only while a change is posted
};

class TDataSession {
 public:
  // TDataSession.CreateSession. StartDirectory is the current folder and
  // PrivateDir the process's private temporary folder.
  explicit TDataSession(bool host);
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;
  // Forgets the passwords and frees every database object, whatever its
  // reference count.
  ~TDataSession();

  // Made for a database-server host: its database objects also keep lists
  // of their cursors and statements. Never set in this program.
  bool HostSession;
  std::vector<std::unique_ptr<TDataDirectory>> Databases;
  std::string StartDirectory;  // with a trailing separator
  std::string PrivateDir;      // empty: the per-process temporary folder serves
  uint16_t ProgressSteps = 20;
  std::vector<std::string> Passwords;
  bool ForceBufferFlush = false;       // flush the system's buffers after every write
  bool StrictChangeDetection = false;  // every read takes the read lock
  uint8_t LockRetryCount = 15;         // record-lock retries after the first attempt
  uint16_t LockWaitTime = 100;         // milliseconds between record-lock attempts
  TLockProtocol LockProtocol = lpPessimistic;

  // Settings of the remote client; this program makes only local sessions.
  bool IsRemote = false;
  uint32_t ServerSessionId = 0;
  uint64_t ServerVersion = 0;
  bool LanMode = true;
  bool Connected = false;
  bool LoggedIn = false;
  std::string RemoteHost;
  std::string RemoteAddress = "127.0.0.1";
  int32_t RemotePort = 12005;
  std::string RemoteService;
  std::string RemoteUser;
  std::string RemotePassword;
  bool RemoteTrace = false;
  int32_t RemoteTimeout = 300;  // seconds

  // Buffer settings, read by each table at every use.
  uint32_t DataBufferSize = 16384;   // bytes of cached records per table
  uint32_t MaxDataRecords = 8192;    // upper bound of cached records
  uint32_t IndexBufferSize = 16384;  // bytes of cached index pages per index
  uint32_t BlobBufferSize = 32768;   // bytes of cached blob blocks per table
  uint32_t MaxBlobBlocks = 8192;     // upper bound of cached blob blocks
  // Bytes of changed pages a journal (a transaction's, or a post's on a
  // shared table) holds in memory before they go to its file. Not one of
  // the buffer settings above: those keep what they decide.
  int64_t JournalBufferSize = 4 << 20;
  // Bytes the record cache of a table, the page cache of an index and the
  // blob cache of a table may hold. Not buffer settings either: zero makes
  // a cache as large as the buffer settings above say, as they always did.
  uint32_t RecordCacheBytes = 0;
  uint32_t IndexCacheBytes = 0;
  uint32_t BlobCacheBytes = 0;

  std::string GetPrivateDir() const;
  // Empty or blank: PrivateDir becomes empty. Otherwise trimmed, with a
  // trailing separator.
  void StorePrivateDir(const std::string& directory);
  // The step of progress reports in percent.
  uint16_t ProgressStepPercent() const;

  void StoreProgressSteps(uint16_t value);
  void StoreForceBufferFlush(bool value);
  void StoreStrictChangeDetection(bool value);
  void StoreLockRetryCount(uint8_t value);
  void StoreLockWaitTime(uint16_t value);
  void StoreLockProtocol(TLockProtocol value);
  // Stored only while not connected. The settings above are resent to a
  // remote session's server when they change while logged in.
  void StoreIsRemote(bool value);
  void StoreLanMode(bool value);

  // Passwords compare exactly; an empty or already held one is not added.
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  bool HasPassword(const std::string& password) const;

  // The database object for the name and folder, with one more reference.
  // "Memory" (in any case) without a folder is the in-memory database;
  // another name without a folder opens StartDirectory. A folder is known by
  // its canonical path, so two spellings of one folder give one object.
  TDataDirectory* OpenDataDirectory(const std::string& databaseName, const std::string& directory, bool reuseOnly);
  // Drops one reference and frees the object at the last one. Nothing for
  // none, an object of another session, or one without references.
  void CloseDataDirectory(TDataDirectory* database, bool noServerCall);

  // The remote client (storage/remote). Failures disconnect and raise:
  // 11280 when a connection cannot be made, 11276 when a send or receive
  // fails, 15002 for a reply item shorter than announced or too long for
  // its reader, or the server's own code.
  void Connect();    // connect and handshake; nothing when connected
  void Reconnect();  // connect again and announce this session's id
  void Disconnect();
  void EnsureConnected();
  // 0 when logged in; ends silently (platform::EAbort) when no user name
  // and password come.
  int32_t Login();
  void Logout();
  void SendSessionParams();
  void SetRequestCode(uint16_t code);
  uint16_t RequestCode() const;
  uint16_t ReplyCode() const;
  void BeginRequest();
  void PutRequestData(const void* bytes, uint32_t count);
  void EndRequest();
  void SendRequest();
  void ReceiveReply();
  // Send and receive, re-connecting and repeating both once after a failure.
  void SendAndReceive();
  // Copies the next reply item into `dst` (room for `capacity` bytes).
  uint32_t GetReplyData(void* dst, size_t capacity);
  // An error reply raised with the server's six texts.
  void CheckReplyError();
  std::string ServerDisplayName() const;
  void SetLoginHandler(void* owner, std::function<bool(void*, std::string&, size_t, size_t, std::string&)> handler);
  void SetTraceHandler(void* owner, std::function<void(void*, const std::string&)> handler);
  // Receives replies until one is not a server callback, serving each
  // callback for the cursor whose request is in progress.
  uint16_t ReceiveCursorReply(TRemoteCursorCallbacks& cursor);
  // Host hooks; each does nothing without its handler.
  void AskMemoryDirectory(std::string& buffer, size_t size);
  void AskDatabaseDirectory(const std::string& name, std::string& buffer, size_t size);
  void AskDatabaseOption(TDataDirectory* database, bool& result);
  void CheckStatementRight(TDataDirectory* database, int operation, bool& allowed);
  TRemoteClient& Remote() { return *RemoteClient; }

 private:
  TDataDirectory* OpenRemoteDataDirectory(const std::string& databaseName, bool reuseOnly);
  void Trace(const std::string& line);
  void OpenSocket(const char* traceVerb);
  void ReadFrame();
  std::unique_ptr<TRemoteClient> RemoteClient;
};

}  // namespace storage
