/*
 * Maps a disk file onto one system handle and one file pointer shared by every handle of the
 * process. The first open creates that system handle, later ones reuse it, and closing the last
 * one closes it. The methods that work on the file hold the object's lock, because a seek and a
 * transfer both move the shared pointer. Failed opens, renames and deletes come back as negated
 * engine codes.
 */
#include "storage/files/physical_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/files.h"

namespace storage {

// A file locked elsewhere (EWOULDBLOCK) gets the same code as missing permission, 11013. Errors
// without a case, such as EEXIST, become 11047.
uint16_t OsErrorToEngineError(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    case EACCES:
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case ENODEV:
    case ENXIO:
      return 11023;
    case EXDEV:
      return 11025;
    default:
      return 11047;
  }
}

namespace {
// Reads errno, so it must run before another system call can change it. ENOENT, for example, gives
// -11010.
int32_t MinusLastError() { return -static_cast<int32_t>(OsErrorToEngineError(errno)); }

std::atomic<int64_t> gDiskWrites{0};
std::atomic<int64_t> gExitAtWrite{0};

// Called after the write, so the write that reaches the limit is already made. With 5 writes
// counted, ExitAfterWrites(2) stores 7, and the seventh write ends the process with status 77.
void CountWrite() {
  const int64_t n = gDiskWrites.fetch_add(1) + 1;
  const int64_t exitAt = gExitAtWrite.load();
  if (exitAt > 0 && n >= exitAt) platform::OsExitNow(77);
}
}  // namespace

void ExitAfterWrites(int64_t count) { gExitAtWrite.store(count > 0 ? gDiskWrites.load() + count : 0); }

int64_t DiskWriteCount() { return gDiskWrites.load(); }

void NoteDiskWrite() { CountWrite(); }

TPhysicalFile::~TPhysicalFile() { CloseOsHandle(); }

// Does nothing without a system handle, so repeated calls are harmless. The range list is emptied
// with the handle, since its locks belonged to that open file.
void TPhysicalFile::CloseOsHandle() {
  if (OsHandle == platform::kNoOsHandle) return;
  platform::OsCloseFile(OsHandle);
  OsHandle = platform::kNoOsHandle;
  LockedRanges.clear();
  if (DeleteOnClose) platform::OsDeleteFile(FileName);
  DeleteOnClose = false;
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (OsHandle == platform::kNoOsHandle) return 0;
  int64_t size = platform::OsFileSize(OsHandle);
  return size < 0 ? 0 : size;
}

int32_t TPhysicalFile::NewHandleTruncated() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Also drops ranges still listed from the earlier open.
  CloseOsHandle();
  OsHandle = platform::OsCreateFile(FileName, Temporary);
  if (OsHandle == platform::kNoOsHandle) return MinusLastError();
  FilePointer = 0;
  ReadOnly = false;
  ReadOnlyAttribute = false;
  return TAbstractFile::NewHandleTruncated();
}

int32_t TPhysicalFile::NewHandle() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Only the first handle opens the file; later ones share its access and share mode, whatever
  // Exclusive says by then.
  if (OsHandle == platform::kNoOsHandle) {
    int32_t attributes = platform::OsFileAttributes(FileName);
    if (attributes == -1) return MinusLastError();
    ReadOnlyAttribute = (attributes & platform::kAttrReadOnly) != 0;
    ReadOnly = ReadOnlyAttribute;
    uint32_t share = Exclusive ? platform::kShareExclusive : platform::kShareDenyNone;
    uint32_t access = ReadOnly ? platform::kOpenRead : platform::kOpenReadWrite;
    OsHandle = platform::OsOpenFile(FileName, access | share, Temporary);
    // When read-write access is refused, a read-only open is tried. ReadOnly is then set although
    // ReadOnlyAttribute stays false, and a second failure leaves its own errno for the result.
    if (OsHandle == platform::kNoOsHandle && !ReadOnly) {
      OsHandle = platform::OsOpenFile(FileName, platform::kOpenRead | share, Temporary);
      ReadOnly = OsHandle != platform::kNoOsHandle;
    }
    if (OsHandle == platform::kNoOsHandle) return MinusLastError();
    FilePointer = 0;
    DeleteOnClose = Temporary;
  }
  return TAbstractFile::NewHandle();
}

void TPhysicalFile::CloseHandleId(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile::CloseHandleId(id);
  // The count is tested after the base class has dropped the handle.
  if (HandleCount == 0) CloseOsHandle();
}

int32_t TPhysicalFile::RenameTo(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // The disk comes first: if it refuses, the object keeps its old name.
  if (!platform::OsRenameFile(FileName, name)) return MinusLastError();
  return TAbstractFile::RenameTo(name);
}

int32_t TPhysicalFile::RemoveFile() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (!platform::OsDeleteFile(FileName)) return MinusLastError();
  return 0;
}

int64_t TPhysicalFile::ReadAt(int32_t id, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (OsHandle == platform::kNoOsHandle) {
    // No system call has failed here, so errno is set by hand; EBADF maps to 11014.
    errno = EBADF;
    return -1;
  }
  if (count <= 0) return 0;
  int64_t done = platform::OsReadAt(OsHandle, FilePointer, buffer, count);
  if (done > 0) FilePointer += done;
  return done;
}

int64_t TPhysicalFile::WriteAt(int32_t id, const void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (OsHandle == platform::kNoOsHandle) {
    errno = EBADF;
    return -1;
  }
  if (count < 0) return 0;
  // A count of 0 sets the file's end at the pointer. The cut counts as a write, even when it
  // fails.
  if (count == 0) {
    const bool cut = platform::OsTruncate(OsHandle, FilePointer);
    CountWrite();
    return cut ? 0 : -1;
  }
  int64_t done = platform::OsWriteAt(OsHandle, FilePointer, buffer, count);
  if (done > 0) FilePointer += done;
  CountWrite();
  return done;
}

bool TPhysicalFile::FlushFile() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return OsHandle != platform::kNoOsHandle && platform::OsFlush(OsHandle);
}

int64_t TPhysicalFile::SeekHandle(int32_t id, int origin, int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (OsHandle == platform::kNoOsHandle) return -1;
  int64_t base = origin == 0 ? 0 : origin == 1 ? FilePointer : origin == 2 ? platform::OsFileSize(OsHandle) : -1;
  // This test must precede the next one: an unknown origin also has base -1, but it returns the
  // unchanged pointer instead of an error. In a 100-byte file, origin 2 with offset -30 gives 70,
  // and -101 gives EINVAL with the pointer unmoved.
  if (origin < 0 || origin > 2) return FilePointer;
  if (base < 0 || (offset < 0 && base + offset < 0)) {
    errno = EINVAL;
    return -1;
  }
  FilePointer = base + offset;
  return FilePointer;
}

bool TPhysicalFile::LockRange(int32_t id, int64_t length, int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // The list must be asked first: the system sees a single open file and would not refuse a second
  // handle of this process.
  if (!IsLockableRange(length, offset) || IndexOfHandle(id) < 0 || !RangeIsFree(length, offset)) return false;
  if (!platform::OsLockRange(OsHandle, length, offset)) return false;
  AddRange(id, length, offset);
  return true;
}

bool TPhysicalFile::UnlockRange(int32_t id, int64_t length, int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  auto range = FindRange(id, length, offset);
  // The entry goes only after the system has released the range, so a failed unlock still shows it
  // as held.
  if (range == LockedRanges.end() || !platform::OsUnlockRange(OsHandle, length, offset)) return false;
  LockedRanges.erase(range);
  return true;
}

}  // namespace storage
