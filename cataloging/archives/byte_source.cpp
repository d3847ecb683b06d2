/*
 * Supplies file bytes from disk or memory behind one interface, and a cursor that reads through
 * it. Sources clip each request to their size and report a short count at the end; the cursor
 * turns that into all-or-nothing reads or partial ones. Its position may lie past the end, so the
 * reads have to cope with that.
 */
#include "cataloging/archives/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace cataloging {
namespace {

// Owns the descriptor and closes it on destruction. The size is the one found at opening, so bytes
// appended later are not seen.
class TFileSource : public TByteSource {
 public:
  TFileSource(int fd, uint64_t size) : Fd(fd), FileSize(size) {}
  ~TFileSource() override { ::close(Fd); }

  uint64_t Size() const override { return FileSize; }

  int64_t ReadAt(uint64_t offset, uint8_t* dst, size_t count) override {
    // Must precede the subtraction below, which would wrap for an offset past the end.
    if (offset >= FileSize) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, FileSize - offset));
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(Fd, dst + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        // A signal interrupted the call before it read anything, so the same range is tried again.
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int Fd;
  uint64_t FileSize;
};

class TMemorySource : public TByteSource {
 public:
  explicit TMemorySource(std::string bytes) : Bytes(std::move(bytes)) {}
  uint64_t Size() const override { return Bytes.size(); }
  int64_t ReadAt(uint64_t offset, uint8_t* dst, size_t count) override {
    if (offset >= Bytes.size()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, Bytes.size() - offset));
    std::memcpy(dst, Bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  std::string Bytes;
};

}  // namespace

std::unique_ptr<TByteSource> OpenFileSource(const std::string& nativePath) {
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Opening a directory read-only succeeds on Linux, so the type has to be checked separately.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TFileSource>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<TByteSource> MemorySource(std::string bytes) {
  return std::make_unique<TMemorySource>(std::move(bytes));
}

bool TByteCursor::ReadExact(uint8_t* dst, size_t count) {
  if (count == 0) return true;
  // Testing the position first keeps the subtraction from wrapping after a seek past the end. With
  // size 10 and position 8, a request for 4 fails because only 2 bytes remain.
  if (Pos >= FileSize || FileSize - Pos < count) return false;
  int64_t n = Source.ReadAt(Pos, dst, count);
  if (n != static_cast<int64_t>(count)) return false;
  Pos += count;
  return true;
}

int64_t TByteCursor::ReadSome(uint8_t* dst, size_t count) {
  int64_t n = Source.ReadAt(Pos, dst, count);
  if (n > 0) Pos += static_cast<uint64_t>(n);
  return n;
}

bool TByteCursor::Seek(uint64_t position) {
  Pos = position;
  return true;
}

bool TByteCursor::Skip(uint64_t count) {
  // Compares by subtraction because Pos + count could itself wrap. Only wrapping is refused;
  // landing past the end still answers true.
  if (count > std::numeric_limits<uint64_t>::max() - Pos) return false;
  Pos += count;
  return true;
}

}  // namespace cataloging
