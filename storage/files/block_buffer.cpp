/*
 * Works through realloc, so growing keeps the old contents, and updates the caller's pointer and
 * size together, after the new block is ready.
 */
#include "storage/files/block_buffer.h"

#include <cstdlib>
#include <cstring>

#include "storage/runtime/engine_error.h"

namespace storage {

void ResizeBlockBuffer(int64_t newSize, int64_t blockSize, uint8_t*& buffer, int64_t& allocatedSize) {
  if (newSize < 1) {
    std::free(buffer);
    buffer = nullptr;
    allocatedSize = 0;
    return;
  }
  if (blockSize < 1) blockSize = 1;
  int64_t rounded = (newSize + blockSize - 1) / blockSize * blockSize;
  if (buffer != nullptr && allocatedSize >= rounded) return;
  int64_t kept = buffer != nullptr ? allocatedSize : 0;
  // The result is held apart at first: if realloc fails, the old block is still valid, and buffer
  // and allocatedSize still describe it.
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer, static_cast<size_t>(rounded)));
  if (grown == nullptr) RaiseEngineError(11016);
  std::memset(grown + kept, 0, static_cast<size_t>(rounded - kept));
  buffer = grown;
  allocatedSize = rounded;
}

}  // namespace storage
