// The engine's growable heap buffer: grown in block steps, every new byte
// zero, never shrunk until freed.
#pragma once

#include <cstdint>

namespace storage {

// A new size below 1 frees the buffer and sets the allocated size to 0.
// Otherwise the size is rounded up to a multiple of the block size; a
// buffer that already reaches it stays as it is, else it is allocated or
// grown to the rounded size with the new bytes zeroed. Out of memory
// raises 11016. Buffers from here are freed only through here.
void ResizeBlockBuffer(int64_t newSize, int64_t blockSize, uint8_t*& buffer, int64_t& allocatedSize);

// Owns one such buffer and frees it when it goes.
class TBlockBuffer {
 public:
  TBlockBuffer() = default;
  TBlockBuffer(const TBlockBuffer&) = delete;
  TBlockBuffer& operator=(const TBlockBuffer&) = delete;
  ~TBlockBuffer() { Resize(0, 1); }

  void Resize(int64_t newSize, int64_t blockSize) { ResizeBlockBuffer(newSize, blockSize, Data, Allocated); }

  uint8_t* Data = nullptr;
  int64_t Allocated = 0;
};

}  // namespace storage
