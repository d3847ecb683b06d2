// The blocking TCP client socket of the engine's remote client. Every wait
// is bounded by a time-out in milliseconds, connecting included, so a
// silent peer ends as a failure and never as a hang. Failures leave the
// socket closed and the system's error number in LastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TTcpClientSocket {
 public:
  enum class TWait { kReady, kTimedOut, kFailed };

  TTcpClientSocket() = default;
  TTcpClientSocket(const TTcpClientSocket&) = delete;
  TTcpClientSocket& operator=(const TTcpClientSocket&) = delete;
  ~TTcpClientSocket() { Close(); }

  // Connects to `host` when it is not empty, else to `address`; at the
  // service's port when `service` is not empty, else at `port`. Sends that
  // cannot go on for `timeoutMs` fail too. False on failure.
  bool Open(const std::string& host, const std::string& address, int32_t port, const std::string& service,
            int32_t timeoutMs);
  void Close();
  bool Connected() const { return Handle >= 0; }

  // kReady when bytes (or the peer's close) can be read within timeoutMs.
  TWait WaitForData(int32_t timeoutMs);
  // Bytes read, at most `count`; 0 when the peer closed, -1 on failure.
  // Either closes the socket.
  int64_t Read(void* dst, size_t count);
  // Writes all `count` bytes; the count written, less on failure (which
  // closes the socket). Never raises a broken-pipe signal.
  int64_t Write(const void* src, size_t count);

  int32_t LastError() const { return Error; }

 private:
  void Fail(int32_t error);

  int Handle = -1;
  int32_t Error = 0;
};

}  // namespace platform
