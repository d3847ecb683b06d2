// A file on disk behind one operating-system handle that every handle of
// the process shares, with its single file pointer. Byte ranges are held
// in the object's own list, so handles of this process conflict with each
// other, and as locks on the open file, so other processes conflict too.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "storage/files/abstract_file.h"

namespace storage {

// The engine code for a system error number (errno).
uint16_t OsErrorToEngineError(int osError);

// Crash tests only: with a count above 0 the process ends at once (_exit,
// nothing flushed or unlocked) right after that many more writes to disk
// files have been made; 0 turns it off.
void ExitAfterWrites(int64_t count);
// The number of writes to disk files this process has made.
int64_t DiskWriteCount();
// Counts a write to a disk file made outside the file objects (a journal's).
void NoteDiskWrite();

class TPhysicalFile : public TAbstractFile {
 public:
  explicit TPhysicalFile(std::string fileName) : TAbstractFile(std::move(fileName)) {}
  ~TPhysicalFile() override;

  bool InMemory() const override { return false; }
  int64_t GetSize() override;
  int32_t NewHandleTruncated() override;
  int32_t NewHandle() override;
  void CloseHandleId(int32_t id) override;
  int32_t RenameTo(const std::string& name) override;
  int32_t RemoveFile() override;
  int64_t ReadAt(int32_t id, void* buffer, int64_t count) override;
  int64_t WriteAt(int32_t id, const void* buffer, int64_t count) override;
  bool FlushFile() override;
  int64_t SeekHandle(int32_t id, int origin, int64_t offset) override;
  bool LockRange(int32_t id, int64_t length, int64_t offset) override;
  bool UnlockRange(int32_t id, int64_t length, int64_t offset) override;

  platform::TOsHandle OsHandle = platform::kNoOsHandle;
  int64_t FilePointer = 0;  // shared by every handle
  // A temporary file opened (not created) goes away when it is closed.
  bool DeleteOnClose = false;

 private:
  void CloseOsHandle();
};

}  // namespace storage
