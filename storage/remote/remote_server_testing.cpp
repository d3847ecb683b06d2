/*
 * Runs a scripted server on the loopback interface and builds the items and frames its scripts can
 * answer with. A constructor calls Start, which listens and launches the worker thread; Run
 * accepts one connection at a time, and Serve passes the frames that TTestConnection::Receive cuts
 * from the byte stream to Handler and sends back what it returns. The worker records frames under
 * Lock, because the test's thread may read them through Frames and Codes meanwhile. Run and
 * Receive wait in short polls, so that setting Stopping ends the worker soon.
 */
#include "storage/remote/remote_server_testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/bytes.h"
#include "storage/files/compression.h"

namespace storage::testing {
namespace {

// Longest wait before Stopping and the deadline are looked at again.
constexpr int kPollMs = 10;

TBytes Item(const uint8_t* bytes, size_t count) {
  TBytes item(4 + count);
  platform::PutU32(item.data(), static_cast<uint32_t>(count));
  std::copy(bytes, bytes + count, item.begin() + 4);
  return item;
}

}  // namespace

std::vector<TBytes> ParseItems(const uint8_t* payload, size_t size) {
  std::vector<TBytes> items;
  size_t at = 0;
  while (at + 4 <= size) {
    const uint32_t length = platform::GetU32(payload + at);
    if (at + 4 + length > size) throw std::runtime_error("item runs past the payload");
    items.emplace_back(payload + at + 4, payload + at + 4 + length);
    at += 4 + length;
  }
  // The loop ends with one to three bytes left when a length is cut: a seven-byte payload whose
  // first item holds one byte stops at 5.
  if (at != size) throw std::runtime_error("payload ends inside an item length");
  return items;
}

std::vector<TBytes> TTestFrame::Items(bool compressed) const {
  const uint8_t* payload = Bytes.data() + 10;
  const size_t size = Bytes.size() - 10;
  if (!compressed) return ParseItems(payload, size);
  const std::vector<uint8_t> plain = DecompressBlock(payload, size);
  return ParseItems(plain.data(), plain.size());
}

TBytes U8(uint8_t value) { return Item(&value, 1); }
TBytes U16(uint16_t value) {
  uint8_t b[2];
  platform::PutU16(b, value);
  return Item(b, 2);
}
TBytes U32(uint32_t value) {
  uint8_t b[4];
  platform::PutU32(b, value);
  return Item(b, 4);
}
TBytes U64(uint64_t value) {
  uint8_t b[8];
  platform::PutU64(b, value);
  return Item(b, 8);
}
TBytes F64(double value) {
  uint8_t b[8];
  platform::PutF64(b, value);
  return Item(b, 8);
}
TBytes Text(const std::string& text) { return Item(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
TBytes Zeros(size_t count) { return Item(TBytes(count, 0).data(), count); }

TBytes ReplyFrame(uint16_t code, const std::vector<TBytes>& items, bool compress) {
  TBytes payload;
  for (const TBytes& item : items) payload.insert(payload.end(), item.begin(), item.end());
  // Compressed before the sizes are written, as both count the bytes on the wire.
  if (compress) payload = CompressBlock(payload.data(), payload.size());
  TBytes frame(10);
  platform::PutU32(frame.data(), static_cast<uint32_t>(10 + payload.size()));
  platform::PutU16(frame.data() + 4, code);
  platform::PutU32(frame.data() + 6, static_cast<uint32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

TBytes HandshakeReply(uint32_t sessionId, uint64_t serverVersion) {
  // Version 0 leaves the version item out: a frame of 18 bytes instead of 30.
  if (serverVersion == 0) return ReplyFrame(0, {U32(sessionId)});
  return ReplyFrame(0, {U32(sessionId), U64(serverVersion)});
}

TTestRemoteServer::TTestRemoteServer(THandler handler)
    : Handler([handler = std::move(handler)](const TTestFrame& frame, TTestConnection&) { return handler(frame); }) {
  Start();
}

TTestRemoteServer::TTestRemoteServer(TConnectionHandler handler, int lifetimeSeconds)
    : Handler(std::move(handler)), LifetimeSeconds(lifetimeSeconds) {
  Start();
}

void TTestRemoteServer::Start() {
  Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname reports below.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(Listener, 4) != 0 || ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("test server cannot listen");
  ListenPort = ntohs(address.sin_port);
  // Started last, since Run uses Listener. The socket already listens, so a client may connect as
  // soon as the constructor returns.
  Worker = std::thread([this] { Run(); });
}

TTestRemoteServer::~TTestRemoteServer() {
  Stopping = true;
  // Joining before the close keeps the worker from polling a closed descriptor.
  Worker.join();
  ::close(Listener);
}

std::vector<TTestFrame> TTestRemoteServer::Frames() const {
  std::lock_guard<std::mutex> guard(Lock);
  return Received;
}

std::vector<uint16_t> TTestRemoteServer::Codes() const {
  std::vector<uint16_t> codes;
  for (const TTestFrame& frame : Frames()) codes.push_back(frame.Code);
  return codes;
}

void TTestRemoteServer::Record(const TTestFrame& frame) {
  std::lock_guard<std::mutex> guard(Lock);
  Received.push_back(frame);
}

void TTestRemoteServer::Run() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LifetimeSeconds);
  while (!Stopping && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{Listener, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const int connection = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // A second client waits in the listen queue until this one is done.
    Serve(connection, ++ConnectionCount);
    ::close(connection);
  }
}

bool TTestConnection::Send(const TBytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // A send may take just part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t put = ::send(Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

bool TTestConnection::PeerClosed(int waitMs) {
  pollfd entry{Socket, POLLIN | POLLRDHUP, 0};
  if (::poll(&entry, 1, waitMs) <= 0) return false;
  if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
  uint8_t byte = 0;
  // Peeking leaves the byte for the next Receive. Zero means an orderly close, EAGAIN an open
  // connection with nothing to read.
  const ssize_t got = ::recv(Socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool TTestConnection::Receive(TTestFrame& frame) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Server.LifetimeSeconds);
  for (;;) {
    // Buffered bytes are tried before polling: one recv may bring two frames, and the second would
    // otherwise wait for bytes that never come.
    if (Pending.size() >= 10) {
      const uint32_t total = platform::GetU32(Pending.data());
      // A total of 0 would erase nothing and return the same frame again and again.
      if (total < 10) return false;
      if (Pending.size() >= total) {
        frame = TTestFrame{};
        frame.Connection = Number;
        frame.TotalSize = total;
        frame.Code = platform::GetU16(Pending.data() + 4);
        frame.PayloadSize = platform::GetU32(Pending.data() + 6);
        frame.Bytes.assign(Pending.begin(), Pending.begin() + total);
        Pending.erase(Pending.begin(), Pending.begin() + total);
        // Recorded before the handler answers, so a test that has its reply finds the frame in
        // Frames.
        Server.Record(frame);
        return true;
      }
    }
    if (Server.Stopping || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd entry{Socket, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    uint8_t chunk[65536];
    const ssize_t got = ::recv(Socket, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    Pending.insert(Pending.end(), chunk, chunk + got);
  }
}

// Reads frames from one connection until the client closes it, the script
// closes it, or the server stops.
void TTestRemoteServer::Serve(int socket, int number) {
  TTestConnection connection(*this, socket, number);
  TTestFrame frame;
  while (connection.Receive(frame)) {
    const TTestAction action = Handler(frame, connection);
    // The bytes go out even when the script also closes; an empty Send puts nothing on the wire
    // and reading goes on.
    if (!connection.Send(action.Send) || action.Close) return;
  }
}

}  // namespace storage::testing
