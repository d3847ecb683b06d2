// A small database server for tests of the remote client: it listens on
// 127.0.0.1 at a port of the system's choosing, takes one connection at a
// time, records every request frame and answers each as its script says.
// It stops by itself after a few seconds, whatever the client does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace storage::testing {

using TBytes = std::vector<uint8_t>;

// One request frame as it arrived.
struct TTestFrame {
  int Connection = 0;  // 1 for the first connection, counting up
  uint16_t Code = 0;
  uint32_t TotalSize = 0;
  uint32_t PayloadSize = 0;
  TBytes Bytes;  // the whole frame
  // The payload's items; `compressed` inflates the payload first.
  std::vector<TBytes> Items(bool compressed = false) const;
};

class TTestRemoteServer;

// One connection as a handler sees it: it may send frames of its own and
// wait for the client's next frame (a server callback and its answer)
// before it returns its reply.
class TTestConnection {
 public:
  TTestConnection(TTestRemoteServer& server, int socket, int number) : Server(server), Socket(socket), Number(number) {}
  bool Send(const TBytes& bytes);
  // False when the connection ends or the server stops first.
  bool Receive(TTestFrame& frame);
  // Waits up to `waitMs` for the client to close its end; true when it did.
  bool PeerClosed(int waitMs);
  int ConnectionNumber() const { return Number; }

 private:
  TTestRemoteServer& Server;
  int Socket;
  int Number;
  TBytes Pending;
};

// What the server does after a request.
struct TTestAction {
  TBytes Send;         // bytes to send back (often one reply frame)
  bool Close = false;  // then close the connection
};

class TTestRemoteServer {
 public:
  using THandler = std::function<TTestAction(const TTestFrame& frame)>;
  using TConnectionHandler = std::function<TTestAction(const TTestFrame& frame, TTestConnection& connection)>;

  explicit TTestRemoteServer(THandler handler);
  // A server that lives `lifetimeSeconds` and hands its handler the
  // connection as well.
  TTestRemoteServer(TConnectionHandler handler, int lifetimeSeconds);
  ~TTestRemoteServer();

  int32_t Port() const { return ListenPort; }
  std::vector<TTestFrame> Frames() const;
  std::vector<uint16_t> Codes() const;
  int Connections() const { return ConnectionCount; }

 private:
  friend class TTestConnection;
  void Start();
  void Run();
  void Serve(int connection, int number);
  void Record(const TTestFrame& frame);

  TConnectionHandler Handler;
  int LifetimeSeconds = 10;
  int Listener = -1;
  int32_t ListenPort = 0;
  std::atomic<bool> Stopping{false};
  std::atomic<int> ConnectionCount{0};
  mutable std::mutex Lock;
  std::vector<TTestFrame> Received;
  std::thread Worker;
};

// Item builders.
TBytes U8(uint8_t value);
TBytes U16(uint16_t value);
TBytes U32(uint32_t value);
TBytes U64(uint64_t value);
TBytes F64(double value);
TBytes Text(const std::string& text);
TBytes Zeros(size_t count);
// One reply frame with the items, the payload compressed when asked.
TBytes ReplyFrame(uint16_t code, const std::vector<TBytes>& items, bool compress = false);
// The handshake reply: session id and, unless 0, the server version.
TBytes HandshakeReply(uint32_t sessionId, uint64_t serverVersion);
// The items of a payload.
std::vector<TBytes> ParseItems(const uint8_t* payload, size_t size);

}  // namespace storage::testing
