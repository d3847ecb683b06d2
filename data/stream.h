#pragma once

// The byte stream through which blob values are read and written.

#include <cstdint>

namespace data {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes read or written.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  // Cuts the value at the present position.
  virtual void Truncate() = 0;
};

}  // namespace data
