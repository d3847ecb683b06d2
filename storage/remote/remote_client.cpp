/*
 * Runs the client side of a remote session: it opens the socket, introduces or re-announces the
 * session, logs in, and exchanges framed requests and replies. A request is built in the client's
 * one request buffer, sealed by EndRequest with the code in NextRequestCode, written by
 * SendRequest and answered into the one reply buffer by ReceiveReply. A transport failure closes
 * the socket and clears Connected, which is what lets Reconnect open a new link under the same
 * ServerSessionId and send the kept request again. Cursor requests can be interrupted by callbacks
 * from the server, which are served in a loop until the real reply comes.
 */
#include "storage/remote/remote_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/abort.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_session.h"

namespace storage {
namespace {

constexpr uint16_t kConnectionLost = 11276;  // ISAM_REMOTECOMMLOST
constexpr uint16_t kCannotConnect = 11280;   // ISAM_REMOTECONNECT
constexpr uint16_t kServerCallback = 11284;  // ISAM_REMOTECALLBACK
constexpr uint16_t kInvalidLogin = 11287;    // ISAM_REMOTEINVLOGIN
constexpr uint16_t kShortReply = 15002;      // ISAM_UNCOMPRESS
constexpr int kLoginRejectionsAllowed = 2;   // the third rejection ends the login
constexpr size_t kLoginTextMax = 255;

// Sets the handshake flag for one scope: handshake traffic is never
// compressed, so a server learns the client's mode before it matters.
class THandshakeScope {
 public:
  // EndRequest and ReadFrame both read this flag, so requests and replies inside the scope are
  // handled as uncompressed. The destructor sets it to false rather than to its earlier value, so
  // scopes must not be nested.
  explicit THandshakeScope(TRemoteClient& client) : Client(client) { Client.Handshake = true; }
  ~THandshakeScope() { Client.Handshake = false; }

 private:
  TRemoteClient& Client;
};

// Puts the pending request aside for one scope, so a request that travels
// in between (a re-connection announcement, a callback answer) does not
// cost the pending one its repetition.
class TRequestAside {
 public:
  // The code is saved along with the buffer because EndRequest takes it from NextRequestCode. The
  // destructor puts both back even when the request in between throws.
  explicit TRequestAside(TRemoteClient& client) : Client(client), Code(client.NextRequestCode) {
    Client.Request.Swap(Saved);
  }
  ~TRequestAside() {
    Client.Request.Swap(Saved);
    Client.NextRequestCode = Code;
  }

 private:
  TRemoteClient& Client;
  TRemoteRequest Saved;
  uint16_t Code;
};

// Reads a number item of 1, 2 or 4 bytes.
uint32_t GetSmallNumber(TRemoteReply& reply) {
  // The low byte comes first: the two bytes 0x2C 0x01 give 1, then (1 << 8) | 0x2C = 300. An item
  // of another length, an empty one included, raises kShortReply.
  uint8_t bytes[4] = {};
  const uint32_t length = reply.GetItem(bytes, sizeof bytes);
  if (length != 1 && length != 2 && length != 4) RaiseEngineError(kShortReply);
  uint32_t value = 0;
  for (uint32_t i = length; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// A set Clock replaces the steady clock. The values are only subtracted from each other here, so
// their starting point does not matter.
int64_t TRemoteClient::NowMs() const {
  if (Clock) return Clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TDataSession::ServerDisplayName() const { return RemoteHost.empty() ? RemoteAddress : RemoteHost; }

// Needs both the session's RemoteTrace flag and a handler; otherwise the line is dropped.
void TDataSession::Trace(const std::string& line) {
  if (!RemoteTrace || !RemoteClient->TraceHandler) return;
  try {
    RemoteClient->TraceHandler(RemoteClient->TraceOwner, line);
  } catch (...) {
    // A trace line never changes how a request ends.
  }
}

void TDataSession::SetLoginHandler(void* owner,
                                   std::function<bool(void*, std::string&, size_t, size_t, std::string&)> handler) {
  RemoteClient->LoginOwner = owner;
  RemoteClient->LoginHandler = std::move(handler);
}

void TDataSession::SetTraceHandler(void* owner, std::function<void(void*, const std::string&)> handler) {
  RemoteClient->TraceOwner = owner;
  RemoteClient->TraceHandler = std::move(handler);
}

namespace {

// A WaitTimeoutMs of zero or more overrides the session's RemoteTimeout, which is in seconds. The
// product is formed in 64 bits and then clamped: 3,000,000 seconds would be 3,000,000,000 ms,
// which becomes INT_MAX, and a negative time-out becomes 0.
int32_t WaitMs(const TDataSession& session, const TRemoteClient& client) {
  const int64_t ms = client.WaitTimeoutMs >= 0 ? client.WaitTimeoutMs : int64_t{session.RemoteTimeout} * 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

}  // namespace

// Only opens the link; the caller must follow with its own handshake request. On failure the
// socket error is stored before Disconnect closes the socket.
void TDataSession::OpenSocket(const char* traceVerb) {
  TRemoteClient& client = *RemoteClient;
  const int64_t start = client.NowMs();
  if (!client.Socket.Open(RemoteHost, RemoteAddress, RemotePort, RemoteService, WaitMs(*this, client))) {
    SetLastSocketError(client.Socket.LastError());
    Disconnect();
    RaiseEngineError(kCannotConnect, {.server = ServerDisplayName()});
  }
  // Set before the handshake has taken place, because ReceiveReply refuses to read while Connected
  // is false.
  Connected = true;
  if (RemoteTrace) {
    const std::string took = " completed in " + std::to_string(client.NowMs() - start) + " msecs";
    if (!RemoteService.empty())
      Trace(std::string(traceVerb) + " to service " + RemoteService + " at host " + ServerDisplayName() + took);
    else
      Trace(std::string(traceVerb) + " to port " + std::to_string(RemotePort) + " at host " + ServerDisplayName() +
            took);
  }
}

// Starts a new server session and does nothing when a link is already up. A failure on the way is
// reported as kCannotConnect, whatever its first cause was.
void TDataSession::Connect() {
  if (Connected) return;
  TRemoteClient& client = *RemoteClient;
  ServerSessionId = 0;
  uint16_t refused = 0;
  try {
    OpenSocket("Connection");
    THandshakeScope handshake(client);
    // Without a configured name, the computer name and process id are joined with no separator:
    // "host" and 412 give "host412".
    const std::string name =
        client.ClientName.empty() ? platform::OsGetComputerName() + std::to_string(::getpid()) : client.ClientName;
    PutConnectParamsRequest(client.Request, TRemoteClient::kClientVersion, LanMode, name);
    client.NextRequestCode = kRequestConnectParams;
    EndRequest();
    SendRequest();
    ReceiveReply();
    refused = ReplyCode();
    if (refused == 0) {
      const TConnectParamsReply reply = GetConnectParamsReply(client.Reply);
      ServerSessionId = reply.ServerSessionId;
      ServerVersion = reply.ServerVersion;
    }
  } catch (const std::exception&) {
    Disconnect();
    RaiseEngineError(kCannotConnect, {.server = ServerDisplayName()});
  }
  // Handled outside the try block so that the server's own refusal code reaches the caller; raised
  // inside, it would be turned into kCannotConnect.
  if (refused != 0) {
    Disconnect();
    RaiseEngineError(refused, {.server = ServerDisplayName()});
  }
}

// Resumes the session named by ServerSessionId on a new link, so Connect must have obtained that
// id earlier. It does nothing while Connected is true.
void TDataSession::Reconnect() {
  if (Connected) return;
  TRemoteClient& client = *RemoteClient;
  OpenSocket("Re-connection");
  uint16_t refused = 0;
  {
    THandshakeScope handshake(client);
    // Without this, the announcement would overwrite the pending request, and SendAndReceive or
    // Logout would then repeat the announcement instead of their own request. The reply buffer is
    // not put aside.
    TRequestAside aside(client);
    PutReconnectRequest(client.Request, TRemoteClient::kClientVersion, ServerSessionId, LanMode);
    client.NextRequestCode = kRequestReconnect;
    EndRequest();
    SendRequest();
    ReceiveReply();
    refused = ReplyCode();
  }
  if (refused != 0) {
    Disconnect();
    RaiseEngineError(refused, {.server = ServerDisplayName()});
  }
}

// ServerSessionId and LoggedIn are left as they are; Reconnect needs the id afterwards.
void TDataSession::Disconnect() {
  RemoteClient->Socket.Close();
  Connected = false;
}

void TDataSession::EnsureConnected() {
  if (!Connected) Reconnect();
}

// Returns 0 on success and leaves by an exception otherwise. User and password are taken from the
// session when both are filled, else from the login handler; with neither, the link is closed and
// the login aborted.
int32_t TDataSession::Login() {
  TRemoteClient& client = *RemoteClient;
  if (!Connected) Connect();
  int rejections = 0;
  for (;;) {
    bool present = !RemoteUser.empty() && !RemotePassword.empty();
    if (!present && client.LoginHandler)
      present = client.LoginHandler(client.LoginOwner, RemoteUser, kLoginTextMax, kLoginTextMax, RemotePassword);
    if (!present) {
      Disconnect();
      platform::Abort();
    }
    PutLoginRequest(client.Request, RemoteUser, RemotePassword);
    client.NextRequestCode = kRequestLogin;
    EndRequest();
    SendAndReceive();
    const uint16_t code = ReplyCode();
    if (code == 0) {
      LoggedIn = true;
      return 0;
    }
    // Copied before the fields are cleared, so the final error can still name the rejected user.
    const std::string user = RemoteUser;
    if (code == kInvalidLogin) {
      // Clearing both makes the next pass ask the handler rather than send the same pair again.
      // With no handler, that pass ends in the abort above.
      RemoteUser.clear();
      RemotePassword.clear();
      // The counter is compared before it grows: 0 and 1 are below 2 and allow another try, while
      // the third rejection finds 2 and falls through to the error. Other codes are never retried.
      if (rejections++ < kLoginRejectionsAllowed) continue;
    }
    Disconnect();
    RaiseEngineError(code, {.server = ServerDisplayName(), .user = user});
  }
}

// Waits for no reply: the link is closed as soon as the request is written. A failed send is
// repeated once over a new link.
void TDataSession::Logout() {
  if (!Connected) return;
  TRemoteClient& client = *RemoteClient;
  client.Request.Begin();
  client.NextRequestCode = kRequestLogout;
  EndRequest();
  try {
    SendRequest();
  } catch (const platform::EAbort&) {
    // An abort is passed on and must not be taken for a lost connection, which would start a
    // re-connection.
    throw;
  } catch (const std::exception&) {
    Reconnect();
    SendRequest();
  }
  LoggedIn = false;
  Disconnect();
}

void TDataSession::SendSessionParams() {
  TRemoteClient& client = *RemoteClient;
  PutSessionParamsRequest(client.Request, *this);
  client.NextRequestCode = kRequestSessionParams;
  EndRequest();
  SendAndReceive();
  CheckReplyError();
}

// The code must be set before EndRequest, which writes it into the frame; setting it later does
// not change a finished request.
void TDataSession::SetRequestCode(uint16_t code) { RemoteClient->NextRequestCode = code; }
uint16_t TDataSession::RequestCode() const { return RemoteClient->NextRequestCode; }
uint16_t TDataSession::ReplyCode() const { return RemoteClient->Reply.Code(); }
void TDataSession::BeginRequest() { RemoteClient->Request.Begin(); }

void TDataSession::PutRequestData(const void* bytes, uint32_t count) { RemoteClient->Request.PutItem(bytes, count); }

void TDataSession::EndRequest() {
  TRemoteClient& client = *RemoteClient;
  // ReadFrame applies the same test to replies, so the two conditions must be changed together.
  client.Request.End(client.NextRequestCode, !LanMode && !client.Handshake);
}

// Expects a request finished by EndRequest, whose header gives the total size. The buffer is only
// read, so the same request can be sent again after a re-connection.
void TDataSession::SendRequest() {
  TRemoteClient& client = *RemoteClient;
  const int64_t start = client.NowMs();
  const TRemoteFrameHeader& header = client.Request.Header();
  const int64_t total = header.TotalSize;
  int64_t sent = 0;
  while (client.Socket.Connected() && sent < total) {
    const int64_t piece = std::min<int64_t>(TRemoteClient::kPieceSize, total - sent);
    const int64_t put = client.Socket.Write(client.Request.Data() + sent, static_cast<size_t>(piece));
    sent += put;
    // A short write ends the loop and is treated as a lost connection; the rest of the piece is
    // not tried again.
    if (put < piece) break;
  }
  if (sent < total) {
    SetLastSocketError(client.Socket.LastError());
    Disconnect();
    RaiseEngineError(kConnectionLost, {.server = ServerDisplayName()});
  }
  if (RemoteTrace)
    Trace("Send request - Code: " + RequestName(header.Code) + " Size: " + std::to_string(total) +
          " Total Time: " + std::to_string(client.NowMs() - start) + " msecs");
}

namespace {

// Reads `count` bytes at `at` of the reply buffer, waiting for each piece.
// False when the connection ends, fails or stays silent past the time-out.
bool ReadReplyBytes(TRemoteClient& client, int64_t at, int64_t count, int32_t waitMs) {
  int64_t in = 0;
  while (in < count) {
    // The time-out covers each wait, not the whole frame, so a large reply may take longer as long
    // as data keeps arriving.
    if (client.Socket.WaitForData(waitMs) != platform::TTcpClientSocket::TWait::kReady) return false;
    const int64_t piece = std::min<int64_t>(TRemoteClient::kPieceSize, count - in);
    uint8_t* buffer = client.Reply.Reserve(at + in + piece);
    const int64_t got = client.Socket.Read(buffer + at + in, static_cast<size_t>(piece));
    if (got <= 0) return false;
    in += got;
  }
  return true;
}

}  // namespace

void TDataSession::ReadFrame() {
  TRemoteClient& client = *RemoteClient;
  const int32_t waitMs = WaitMs(*this, client);
  // A silent server ends the wait after the time-out rather than holding
  // the session forever; the size is checked before anything is reserved
  // for it, and the frame grows only as its bytes arrive.
  if (!ReadReplyBytes(client, 0, 4, waitMs)) RaiseEngineError(kConnectionLost, {.server = ServerDisplayName()});
  // The size counts its own four bytes: a total of 100 leaves 96 to read, placed at offset 4.
  const int64_t total = platform::GetU32(client.Reply.Reserve(4));
  // The order of these tests matters: the bounds are checked before the rest is read, and Unpack
  // runs only on a complete frame. It is given the same size limit.
  if (total < static_cast<int64_t>(TRemoteFrameHeader::kSize) || total > client.MaxReplySize ||
      !ReadReplyBytes(client, 4, total - 4, waitMs) ||
      !client.Reply.Unpack(total, !LanMode && !client.Handshake, client.MaxReplySize))
    RaiseEngineError(kConnectionLost, {.server = ServerDisplayName()});
}

// Engine errors close the link. A kShortReply keeps its code, while the others are reported as
// kConnectionLost.
void TDataSession::ReceiveReply() {
  TRemoteClient& client = *RemoteClient;
  const int64_t start = client.NowMs();
  try {
    if (!Connected || !client.Socket.Connected()) RaiseEngineError(kConnectionLost, {.server = ServerDisplayName()});
    ReadFrame();
  } catch (const EIsamEngineError& error) {
    SetLastSocketError(client.Socket.LastError());
    Disconnect();
    if (error.ErrorCode == kShortReply) throw;
    RaiseEngineError(kConnectionLost, {.server = ServerDisplayName()});
  }
  if (RemoteTrace)
    Trace("Receive reply - Code: " + EngineErrorTraceName(client.Reply.Code()) +
          " Size: " + std::to_string(client.Reply.Header().TotalSize) +
          " Total Time: " + std::to_string(client.NowMs() - start) + " msecs");
}

// Tries a second time after a failure, and an error in that second round goes to the caller. If
// the link broke after the request had gone out, the server may receive the same request twice.
void TDataSession::SendAndReceive() {
  try {
    SendRequest();
    ReceiveReply();
  } catch (const platform::EAbort&) {
    throw;
  } catch (const std::exception&) {
    // Takes effect because SendRequest and ReceiveReply clear Connected when the link fails.
    // Reconnect keeps the request buffer intact for the next line.
    Reconnect();
    SendRequest();
    ReceiveReply();
  }
}

uint32_t TDataSession::GetReplyData(void* dst, size_t capacity) { return RemoteClient->Reply.GetItem(dst, capacity); }

// The texts are read by position, so their order here must match the order in the reply. A zero
// code returns before any item is consumed, leaving them to the caller.
void TDataSession::CheckReplyError() {
  const uint16_t code = ReplyCode();
  if (code == 0) return;
  TRemoteReply& reply = RemoteClient->Reply;
  TErrorContext context{.server = ServerDisplayName()};
  context.user = reply.GetText();
  context.database = reply.GetText();
  context.table = reply.GetText();
  context.field = reply.GetText();
  context.index = reply.GetText();
  context.extra = reply.GetText();
  RaiseEngineError(code, context);
}

// The caller must have sent the request already. The final code is returned, not raised, and a
// lost connection is not retried here but goes to the caller.
uint16_t TDataSession::ReceiveCursorReply(TRemoteCursorCallbacks& cursor) {
  TRemoteClient& client = *RemoteClient;
  for (;;) {
    ReceiveReply();
    if (ReplyCode() != kServerCallback) return ReplyCode();
    TRemoteReply& reply = client.Reply;
    const uint32_t kind = GetSmallNumber(reply);
    std::vector<uint8_t> answer;
    switch (kind) {
      case 0:
        answer.push_back(cursor.AskPassword() ? 1 : 0);
        break;
      case 1: {
        // A negative record size is treated as 0, since a direct conversion to size_t would ask
        // for an enormous buffer.
        const int32_t size = cursor.RecordSize();
        std::vector<uint8_t> record(static_cast<size_t>(std::max(size, 0)));
        reply.GetExact(record.data(), record.size());
        const int32_t value = reply.GetI32();
        answer.push_back(cursor.FilterRecord(record.data(), value) ? 1 : 0);
        break;
      }
      case 2: {
        // Read in a statement of its own because C++ does not fix the order in which call
        // arguments are evaluated, and the text precedes the number in the reply. Cases 8 and 9
        // keep to the same pattern.
        const std::string text = reply.GetText();
        cursor.SteppedProgress(text, reply.GetU16());
        break;
      }
      case 3:
        cursor.Log(reply.GetText());
        break;
      case 4:
        cursor.IndexProgress(reply.GetU16());
        break;
      case 5:
        // Slot numbers differ from the callback kinds: 5 goes to slot 7, 6 to 8, 9 to 4, 10 to 5,
        // 15 to 11 and 16 to 12.
        cursor.CallbackSlot(7, {}, reply.GetU16());
        break;
      case 6:
        cursor.CallbackSlot(8, {}, reply.GetU16());
        break;
      case 7:
        cursor.RestructureProgress(reply.GetU16());
        break;
      case 8: {
        const uint8_t cause = reply.GetU8();
        const std::string text = reply.GetText();
        // The server's values are the starting point, and both flags go back after the call,
        // continueOn first.
        bool continueOn = reply.GetBool();
        bool stopAsking = reply.GetBool();
        cursor.DataLost(cause, text, continueOn, stopAsking);
        answer = {static_cast<uint8_t>(continueOn ? 1 : 0), static_cast<uint8_t>(stopAsking ? 1 : 0)};
        break;
      }
      case 9: {
        const std::string text = reply.GetText();
        cursor.CallbackSlot(4, text, reply.GetU16());
        break;
      }
      case 10:
        cursor.CallbackSlot(5, reply.GetText(), 0);
        break;
      case 15:
        cursor.CallbackSlot(11, {}, reply.GetU16());
        break;
      case 16:
        cursor.CallbackSlot(12, {}, reply.GetU16());
        break;
      default:
        break;  // a kind this client does not know asks nothing of it
    }
    // Only these kinds send a response; the others just go on to the next frame. A new kind that
    // fills the answer must be added here too, or its answer is never sent.
    if (kind == 0 || kind == 1 || kind == 8) {
      TRequestAside aside(client);
      client.Request.Begin();
      for (uint8_t byte : answer) client.Request.PutU8(byte);
      client.NextRequestCode = kRequestCallbackResponse;
      EndRequest();
      SendRequest();
    }
  }
}

// With no hook set, the buffer stays as the caller passed it. The other hook calls below work the
// same way.
void TDataSession::AskMemoryDirectory(std::string& buffer, size_t size) {
  const TRemoteSessionHooks& hooks = RemoteClient->Hooks;
  if (hooks.AskMemoryDirectory) hooks.AskMemoryDirectory(hooks.Data, buffer, size);
}

void TDataSession::AskDatabaseDirectory(const std::string& name, std::string& buffer, size_t size) {
  const TRemoteSessionHooks& hooks = RemoteClient->Hooks;
  if (hooks.AskDatabaseDirectory) hooks.AskDatabaseDirectory(hooks.Data, name, buffer, size);
}

// The result keeps the caller's value when no hook is set, so the caller must initialize it to the
// wanted default.
void TDataSession::AskDatabaseOption(TDataDirectory* database, bool& result) {
  const TRemoteSessionHooks& hooks = RemoteClient->Hooks;
  if (hooks.AskDatabaseOption) hooks.AskDatabaseOption(hooks.Data, database, result);
}

// Without a hook, the value the caller put in allowed is the decision.
void TDataSession::CheckStatementRight(TDataDirectory* database, int operation, bool& allowed) {
  const TRemoteSessionHooks& hooks = RemoteClient->Hooks;
  if (hooks.CheckStatementRight) hooks.CheckStatementRight(hooks.Data, database, operation, allowed);
}

}  // namespace storage
