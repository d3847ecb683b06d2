// A file object shared by every handle the process opens on one file name
// and kind: the handle list with per-handle positions, the size, and the
// byte ranges locked through it. Memory files and physical files derive
// from it and behave alike to their handles.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace storage {

class TAbstractFile {
 public:
  struct THandle {
    int32_t Id = 0;
    int64_t Position = 0;
  };
  // One locked byte range. Every range belongs to the handle that took it,
  // and closing that handle releases it.
  struct TRange {
    int64_t First = 0;
    int64_t Last = 0;  // inclusive
    int64_t Length = 0;
    int32_t Owner = 0;
  };

  explicit TAbstractFile(std::string fileName);
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;
  virtual ~TAbstractFile() = default;

  virtual bool InMemory() const = 0;

  // List position of the handle with that id; -1 when none has it.
  int32_t IndexOfHandle(int32_t id);
  virtual int64_t GetSize();
  // A new handle on an emptied (created) file: its id, or minus an engine
  // error code.
  virtual int32_t NewHandleTruncated();
  // A new handle on the file as it is: its id, or minus an engine error code.
  virtual int32_t NewHandle();
  // Removes the handle and releases the ranges it locked.
  virtual void CloseHandleId(int32_t id);
  // 0, or minus an engine error code.
  virtual int32_t RenameTo(const std::string& name);
  virtual int32_t RemoveFile();
  // Transfers at the handle's position and advances it. The count moved;
  // 0 for an unknown handle or a position outside the file, -1 when the
  // system fails. A write of 0 bytes sets the end of the file at the
  // position and returns 0, or -1 when that fails.
  virtual int64_t ReadAt(int32_t id, void* buffer, int64_t count);
  virtual int64_t WriteAt(int32_t id, const void* buffer, int64_t count);
  virtual bool FlushFile();
  // Origin 0 start, 1 current position, 2 end; any other origin leaves the
  // position. The new position; 0 for an unknown handle, -1 when refused.
  virtual int64_t SeekHandle(int32_t id, int origin, int64_t offset);
  // Never waits. Refused when the range shares a byte with any range held
  // through this object, whichever handle holds it.
  virtual bool LockRange(int32_t id, int64_t length, int64_t offset);
  // Releases the range with exactly that offset and length taken by that
  // handle; false when there is none.
  virtual bool UnlockRange(int32_t id, int64_t length, int64_t offset);

  // Serialises every operation; handlers also hold it around each
  // seek-and-transfer pair.
  std::recursive_mutex Lock;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Temporary = false;
  std::string FileName;
  int64_t Size = 0;
  // Keyed by each range's first byte; the ranges never overlap, so a test
  // for a free range looks at one neighbour, however many are held (a
  // transaction may hold a record lock for every record it touched).
  std::map<int64_t, TRange> LockedRanges;
  int32_t HandleCount = 0;
  std::vector<THandle> Handles;
  int32_t LastHandleId = 0;

 protected:
  THandle* FindHandle(int32_t id);
  bool RangeIsFree(int64_t length, int64_t offset) const;
  // The held range with exactly that offset and length taken by that
  // handle; LockedRanges.end() when there is none.
  std::map<int64_t, TRange>::iterator FindRange(int32_t id, int64_t length, int64_t offset);
  void AddRange(int32_t id, int64_t length, int64_t offset);
};

// True when length and offset describe at least one byte within
// 0 .. 2^63 - 1.
bool IsLockableRange(int64_t length, int64_t offset);

}  // namespace storage
