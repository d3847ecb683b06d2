// Read-only random access to the bytes of one file. Readers never read
// past Size(), so a damaged archive can make them fail but never overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cataloging {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to count bytes from offset; returns the number copied (fewer
  // at the end of the file, 0 at or past it) or -1 when reading failed.
  virtual int64_t ReadAt(uint64_t offset, uint8_t* dst, size_t count) = 0;
};

// A native (Linux) file; null when it cannot be opened as a regular file.
std::unique_ptr<TByteSource> OpenFileSource(const std::string& nativePath);
// A buffer in memory.
std::unique_ptr<TByteSource> MemorySource(std::string bytes);

// A read position over a source, with the moves the readers make. Every
// read and move is checked against the size; a failed one answers false.
class TByteCursor {
 public:
  explicit TByteCursor(TByteSource& source) : Source(source), FileSize(source.Size()) {}

  uint64_t Size() const { return FileSize; }
  uint64_t Position() const { return Pos; }
  bool AtEnd() const { return Pos >= FileSize; }

  // Reads exactly count bytes; false on a failure or a short read (the
  // position then stays where it was).
  bool ReadExact(uint8_t* dst, size_t count);
  // Reads up to count bytes; -1 on failure.
  int64_t ReadSome(uint8_t* dst, size_t count);
  // Moves to an absolute position; moving past the end is allowed (the
  // file then counts as ended) but the position never wraps.
  bool Seek(uint64_t position);
  bool Skip(uint64_t count);
  void SeekToEnd() { Pos = FileSize; }

 private:
  TByteSource& Source;
  uint64_t FileSize;
  uint64_t Pos = 0;
};

}  // namespace cataloging
