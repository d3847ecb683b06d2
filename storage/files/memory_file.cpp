/*
 * Keeps a memory file's bytes in one zero-filled block and leaves positions, sizes and handle
 * bookkeeping to the base class. Reads and writes take the handle's position first, then pair the
 * base call with a copy from or to the block. The file's lock is held throughout, so block and
 * size change together.
 */
#include "storage/files/memory_file.h"

#include <cstring>

namespace storage {
namespace {
constexpr int64_t kStorageBlock = 4096;
}

int32_t TMemoryFile::NewHandleTruncated() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Storage.Resize(0, kStorageBlock);
  return TAbstractFile::NewHandleTruncated();
}

int64_t TMemoryFile::ReadAt(int32_t id, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  THandle* handle = FindHandle(id);
  if (handle == nullptr) return 0;
  int64_t from = handle->Position;
  int64_t done = TAbstractFile::ReadAt(id, buffer, count);
  // Copies only what the base class granted, starting at the position saved before its call.
  if (done > 0) std::memcpy(buffer, Storage.Data + from, static_cast<size_t>(done));
  return done;
}

int64_t TMemoryFile::WriteAt(int32_t id, const void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  THandle* handle = FindHandle(id);
  // A missing handle, negative position or negative count leaves the block untouched; the base
  // class gives the answer.
  if (handle == nullptr || handle->Position < 0 || count < 0) return TAbstractFile::WriteAt(id, buffer, count);
  int64_t from = handle->Position;
  int64_t oldSize = Size;
  if (count == 0) {
    if (from == 0) {
      Storage.Resize(0, kStorageBlock);
    } else if (from < oldSize) {
      // The storage is kept; what lay past the new end must read as zero
      // if the file grows again, as it does on disk.
      std::memset(Storage.Data + from, 0, static_cast<size_t>(oldSize - from));
    } else {
      Storage.Resize(from, kStorageBlock);
    }
    return TAbstractFile::WriteAt(id, buffer, 0);
  }
  // Growth comes before the copy: 200 bytes at 4,000 need 4,200, more than one 4,096-byte step
  // holds.
  if (from + count > Storage.Allocated) Storage.Resize(from + count, kStorageBlock);
  std::memcpy(Storage.Data + from, buffer, static_cast<size_t>(count));
  return TAbstractFile::WriteAt(id, buffer, count);
}

}  // namespace storage
