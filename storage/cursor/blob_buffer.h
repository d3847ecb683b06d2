// One open blob value of a cursor: the whole value in memory, loaded from
// its block chain when opened and written back as a chain carrying a fresh
// revision number when its record is posted.
#pragma once

#include <cstdint>
#include <vector>

namespace storage {

class TDataCursor;

class TBlobBuffer {
 public:
  static constexpr uint8_t kModeRead = 1;
  static constexpr uint8_t kModeWrite = 2;

  // TBlobBuffer.CreateBlobBuffer: not modified, empty, with a handle of
  // its own.
  explicit TBlobBuffer(TDataCursor* cursor);

  // Sets the value's size, new bytes zero; modified when it changed.
  void SetSize(int32_t n);
  void AddRef() { ++OpenCount; }
  void Release() {
    if (OpenCount > 0) --OpenCount;
  }
  uint8_t* DataPointer() { return Data.data(); }
  uint8_t* OpenedCopyPointer() { return OpenedCopy.data(); }
  void SaveOpenedCopy() { OpenedCopy = Data; }
  int32_t Size() const { return static_cast<int32_t>(Data.size()); }
  // The chain from FirstBlock, checked against Revision.
  void LoadValue();
  // The value as a chain from FirstBlock (reused, grown or cut).
  void WriteValue();
  // Frees the chain of an emptied value.
  void FreeValue();

  TDataCursor* Cursor;
  int32_t Handle;
  bool Modified = false;
  int32_t Revision = 0;
  int32_t RecordNumber = 0;
  uint16_t FieldNumber = 0;
  int32_t FirstBlock = 0;
  std::vector<uint8_t> Data;
  std::vector<uint8_t> OpenedCopy;
  uint8_t Mode = kModeRead;
  uint16_t OpenCount = 0;
  bool Temporary = false;
  int32_t RemoteHandle = 0;
};

}  // namespace storage
