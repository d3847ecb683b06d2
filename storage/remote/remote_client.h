// The remote client's state beside its session: the socket, the request
// and reply buffers, the handshake flag and the login and trace handlers.
// The session's remote operations (TDataSession::Connect, ::Login,
// ::SendAndReceive, ...) work on it; this program never makes a session
// remote, but the engine can.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/tcp_socket.h"
#include "storage/remote/remote_frames.h"

namespace storage {

class TDataDirectory;

// Asked for a user name and a password (each at most the given length);
// true when it supplied them.
using TRemoteLoginHandler =
    std::function<bool(void* owner, std::string& userName, size_t userMax, size_t passwordMax, std::string& password)>;
using TRemoteTraceHandler = std::function<void(void* owner, const std::string& line)>;

// The session hooks of a database-server host; never installed here.
struct TRemoteSessionHooks {
  std::function<void(void* data, std::string& buffer, size_t size)> AskMemoryDirectory;
  std::function<void(void* data, const std::string& name, std::string& buffer, size_t size)> AskDatabaseDirectory;
  std::function<void(void* data, TDataDirectory* database, bool& result)> AskDatabaseOption;
  // Operation: 1 insert, 2 update, 3 delete, 4 select or create, 5 alter, 6 drop.
  std::function<void(void* data, TDataDirectory* database, int operation, bool& allowed)> CheckStatementRight;
  void* Data = nullptr;
};

class TRemoteClient {
 public:
  TRemoteClient() {
    Request.Begin();
    Request.End(0, false);
  }

  // The client engine version the client announces.
  static constexpr uint64_t kClientVersion = 32400;
  // A server that does not say its version.
  static constexpr uint64_t kOldestServerVersion = 30300;
  // Frames are sent and read in pieces of at most this many bytes.
  static constexpr size_t kPieceSize = 65536;
  // The largest reply, as received or inflated, the client takes in: a
  // broken or hostile server cannot make it allocate more.
  static constexpr int64_t kDefaultMaxReplySize = int64_t{256} << 20;

  platform::TTcpClientSocket Socket;
  bool Handshake = false;  // set while the handshake or the re-connection announcement runs
  uint16_t NextRequestCode = 0;
  TRemoteRequest Request;
  TRemoteReply Reply;

  TRemoteLoginHandler LoginHandler;
  void* LoginOwner = nullptr;
  TRemoteTraceHandler TraceHandler;
  void* TraceOwner = nullptr;
  TRemoteSessionHooks Hooks;

  // Milliseconds a connect, a send or a wait for reply data may take;
  // negative: the session's RemoteTimeout in seconds. Tests set a few
  // milliseconds.
  int64_t WaitTimeoutMs = -1;
  int64_t MaxReplySize = kDefaultMaxReplySize;
  // Milliseconds of a monotonic clock, for the trace lines' times.
  std::function<int64_t()> Clock;
  // The client identification sent at the handshake; empty: the computer
  // name followed by the process id.
  std::string ClientName;

  int64_t NowMs() const;
};

// What a cursor does when the server calls back during one of its
// requests. Kinds that ask for an answer return it.
class TRemoteCursorCallbacks {
 public:
  virtual ~TRemoteCursorCallbacks() = default;
  virtual int32_t RecordSize() const = 0;
  virtual bool AskPassword() = 0;                                             // kind 0
  // kind 1: false when no filter has a record callback
  virtual bool FilterRecord(const uint8_t* record, int32_t value) = 0;
  virtual void SteppedProgress(const std::string& text, uint16_t percent) = 0;  // kind 2
  virtual void Log(const std::string& text) = 0;                                // kind 3
  virtual void IndexProgress(uint16_t value) = 0;                               // kind 4
  // Kinds 5, 6, 9, 10, 15 and 16 reach the cursor's callback slots 7, 8, 4,
  // 5, 11 and 12.
  virtual void CallbackSlot(int slot, const std::string& text, uint16_t value) = 0;
  virtual void RestructureProgress(uint16_t value) = 0;                         // kind 7
  // kind 8; may change both flags
  virtual void DataLost(uint8_t cause, const std::string& text, bool& continueOn, bool& stopAsking) = 0;
};

}  // namespace storage
