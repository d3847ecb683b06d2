/*
 * Open turns a host name or a numeric address into a list of candidates and tries them in order
 * until one connects. The handle is then what WaitForData, Read and Write work on; while it is -1
 * they return at once without a system call. An error in any of the three goes through Fail, which
 * keeps the error number and closes the handle, so the caller has to call Open again before more
 * data can move.
 */
#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int32_t kNoAddress = EHOSTUNREACH;

// A non-blocking connect waited for with poll, so an unreachable server
// costs at most the time-out.
int ConnectWithin(const addrinfo& target, int32_t timeoutMs, int32_t& error) {
  const int handle = ::socket(target.ai_family, target.ai_socktype | SOCK_CLOEXEC, target.ai_protocol);
  if (handle < 0) {
    error = errno;
    return -1;
  }
  const int flags = ::fcntl(handle, F_GETFL);
  ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
  int result = ::connect(handle, target.ai_addr, target.ai_addrlen);
  // EINPROGRESS means the handshake goes on in the background. The socket turns writable when it
  // ends, well or badly, so SO_ERROR has to be read to tell which.
  if (result != 0 && errno == EINPROGRESS) {
    pollfd entry{handle, POLLOUT, 0};
    result = ::poll(&entry, 1, timeoutMs);
    if (result == 0) {
      errno = ETIMEDOUT;
      result = -1;
    } else if (result > 0) {
      int soError = 0;
      socklen_t size = sizeof soError;
      ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &soError, &size);
      errno = soError;
      result = soError == 0 ? 0 : -1;
    }
  }
  if (result != 0) {
    error = errno;
    ::close(handle);
    return -1;
  }
  ::fcntl(handle, F_SETFL, flags);
  // The socket is blocking again by now, so this limit is what ends a stuck send. 1500 ms becomes
  // 1 s and 500000 us.
  timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return handle;
}

}  // namespace

bool TTcpClientSocket::Open(const std::string& host, const std::string& address, int32_t port,
                            const std::string& service, int32_t timeoutMs) {
  Close();
  Error = 0;
  const std::string& node = host.empty() ? address : host;
  const std::string serviceText = service.empty() ? std::to_string(port) : service;
  if (node.empty() || (service.empty() && (port <= 0 || port > 65535))) {
    Error = kNoAddress;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An address is only parsed, so no name lookup is made for it.
  hints.ai_flags = host.empty() ? AI_NUMERICHOST : 0;
  addrinfo* found = nullptr;
  if (::getaddrinfo(node.c_str(), serviceText.c_str(), &hints, &found) != 0 || found == nullptr) {
    Error = kNoAddress;
    return false;
  }
  for (addrinfo* target = found; target != nullptr && Handle < 0; target = target->ai_next)
    Handle = ConnectWithin(*target, timeoutMs, Error);
  ::freeaddrinfo(found);
  // Drops the error an earlier candidate left behind when a later one connected.
  if (Handle >= 0) Error = 0;
  return Handle >= 0;
}

void TTcpClientSocket::Close() {
  if (Handle >= 0) ::close(Handle);
  Handle = -1;
}

void TTcpClientSocket::Fail(int32_t error) {
  Error = error;
  Close();
}

TTcpClientSocket::TWait TTcpClientSocket::WaitForData(int32_t timeoutMs) {
  if (Handle < 0) return TWait::kFailed;
  pollfd entry{Handle, POLLIN, 0};
  int result;
  do {
    result = ::poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    Fail(errno);
    return TWait::kFailed;
  }
  return result == 0 ? TWait::kTimedOut : TWait::kReady;
}

int64_t TTcpClientSocket::Read(void* dst, size_t count) {
  if (Handle < 0) return -1;
  ssize_t got;
  do {
    got = ::recv(Handle, dst, count, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) Fail(errno);
  // The peer's orderly close is kept as ECONNRESET, though the caller still gets 0.
  if (got == 0) Fail(ECONNRESET);
  return got;
}

int64_t TTcpClientSocket::Write(const void* src, size_t count) {
  size_t done = 0;
  while (Handle >= 0 && done < count) {
    // send may take only some of the bytes; the next round goes on from offset done.
    const ssize_t put = ::send(Handle, static_cast<const uint8_t*>(src) + done, count - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fail(put < 0 ? errno : EPIPE);
      break;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

}  // namespace platform
