/*
 * Tracks what the handles of one file share: their positions, the file size and the locked byte
 * ranges. The transfers here move no bytes; they clamp counts, advance positions and adjust Size.
 * Public methods take Lock and call one another while holding it, so the mutex has to be
 * recursive. A lock request is checked for overlap before it is added, and closing a handle first
 * gives back its ranges.
 */
#include "storage/files/abstract_file.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

namespace storage {

bool IsLockableRange(int64_t length, int64_t offset) {
  // Compares by subtraction because offset + length could overflow. At offset INT64_MAX a length
  // of 1 passes (0 <= 0) and a length of 2 fails (1 <= 0).
  return length >= 1 && offset >= 0 && length - 1 <= INT64_MAX - offset;
}

TAbstractFile::TAbstractFile(std::string fileName) : FileName(std::move(fileName)) {}

int32_t TAbstractFile::IndexOfHandle(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  for (size_t i = 0; i < Handles.size(); ++i)
    if (Handles[i].Id == id) return static_cast<int32_t>(i);
  return -1;
}

// The pointer leads into the Handles vector, so it holds only until a handle is added or removed;
// callers keep Lock while they use it.
TAbstractFile::THandle* TAbstractFile::FindHandle(int32_t id) {
  int32_t index = IndexOfHandle(id);
  return index < 0 ? nullptr : &Handles[static_cast<size_t>(index)];
}

int64_t TAbstractFile::GetSize() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return Size;
}

int32_t TAbstractFile::NewHandleTruncated() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Positions of handles already open stay where they are, so a read through one beyond the new
  // end returns 0.
  Size = 0;
  return NewHandle();
}

int32_t TAbstractFile::NewHandle() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Ids start at 1 and are not reused after a close, so a stale id finds no handle.
  Handles.push_back({++LastHandleId, 0});
  ++HandleCount;
  return LastHandleId;
}

void TAbstractFile::CloseHandleId(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  int32_t index = IndexOfHandle(id);
  if (index < 0) return;
  // A closed handle must not keep bytes locked for the handles that stay.
  std::vector<TRange> own;
  // The ranges are copied first because UnlockRange erases from the map this loop walks.
  for (const auto& [first, range] : LockedRanges)
    if (range.Owner == id) own.push_back(range);
  for (const TRange& range : own) UnlockRange(id, range.Length, range.First);
  Handles.erase(Handles.begin() + index);
  --HandleCount;
}

int32_t TAbstractFile::RenameTo(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  FileName = name;
  return 0;
}

int32_t TAbstractFile::RemoveFile() { return 0; }

int64_t TAbstractFile::ReadAt(int32_t id, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  THandle* handle = FindHandle(id);
  if (handle == nullptr || handle->Position < 0 || handle->Position > Size || count <= 0) return 0;
  // With Size 100 and position 90, a request for 20 gives 10; at position 100 it gives 0.
  count = std::min(count, Size - handle->Position);
  handle->Position += count;
  return count;
}

int64_t TAbstractFile::WriteAt(int32_t id, const void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  THandle* handle = FindHandle(id);
  // Nothing is ever written before the start of the file.
  if (handle == nullptr || handle->Position < 0 || count < 0) return count == 0 ? -1 : 0;
  if (count == 0) {
    Size = handle->Position;
    return 0;
  }
  // A write inside the file leaves Size alone; one that starts past the end also counts the gap.
  Size = std::max(Size, handle->Position + count);
  handle->Position += count;
  return count;
}

bool TAbstractFile::FlushFile() { return true; }

int64_t TAbstractFile::SeekHandle(int32_t id, int origin, int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  THandle* handle = FindHandle(id);
  if (handle == nullptr) return 0;
  // The position is stored unchecked and may turn negative; ReadAt and WriteAt then refuse the
  // transfer.
  if (origin == 0) handle->Position = offset;
  if (origin == 1) handle->Position += offset;
  if (origin == 2) handle->Position = Size + offset;
  return handle->Position;
}

bool TAbstractFile::RangeIsFree(int64_t length, int64_t offset) const {
  // With 10..19 held, 5 bytes at 15 are refused because 19 is not below 15, while 5 bytes at 20
  // are free.
  const int64_t last = offset + (length - 1);
  // The held range starting last at or before our last byte is the only
  // one that can reach into ours: those before it end before it starts.
  auto after = LockedRanges.upper_bound(last);
  if (after == LockedRanges.begin()) return true;
  return std::prev(after)->second.Last < offset;
}

std::map<int64_t, TAbstractFile::TRange>::iterator TAbstractFile::FindRange(int32_t id, int64_t length,
                                                                            int64_t offset) {
  auto it = LockedRanges.find(offset);
  if (it == LockedRanges.end() || it->second.Owner != id || it->second.Length != length) return LockedRanges.end();
  return it;
}

void TAbstractFile::AddRange(int32_t id, int64_t length, int64_t offset) {
  LockedRanges.emplace(offset, TRange{offset, offset + (length - 1), length, id});
}

bool TAbstractFile::LockRange(int32_t id, int64_t length, int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // The range test comes first because RangeIsFree computes the last byte without an overflow
  // check.
  if (!IsLockableRange(length, offset) || IndexOfHandle(id) < 0 || !RangeIsFree(length, offset)) return false;
  AddRange(id, length, offset);
  return true;
}


bool TAbstractFile::UnlockRange(int32_t id, int64_t length, int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  auto range = FindRange(id, length, offset);
  if (range == LockedRanges.end()) return false;
  LockedRanges.erase(range);
  return true;
}

}  // namespace storage
