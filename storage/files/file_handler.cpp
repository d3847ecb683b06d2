/*
 * Carries bytes between a caller and one entry of the process's file list. While Journal is set,
 * ReadBytes, WriteBytes, SeekTo and GetSize work on the journal at JournalPosition; otherwise they
 * use FileObject and its file pointer. The raw methods always take the second route. ReadBytes,
 * WriteBytes and SeekTo take no lock themselves, so a caller pairing a seek with a transfer holds
 * TFileLockGuard around both.
 */
#include "storage/files/file_handler.h"

#include "platform/bytes.h"
#include "storage/files/journal.h"
#include "storage/runtime/engine_error.h"

namespace storage {

TFileHandler::~TFileHandler() {
  // Overrides of CloseFile can't run at this point, so a derived class does its own closing work
  // in its own destructor.
  if (IsOpen) TFileHandler::CloseFile();
}

void TFileHandler::Raise(int32_t code) const {
  TErrorContext context;
  context.table = FileName;
  // File list failures arrive as negative codes and direct raises as positive ones; -11010 and
  // 11010 both raise 11010.
  RaiseEngineError(static_cast<uint16_t>(code < 0 ? -code : code), context);
}

void TFileHandler::OpenFile() {
  if (IsOpen) return;
  if (!FileList().FileEntryExists(FileName, InMemory)) Raise(11010);
  ReadOnlyAttribute = false;
  // Results land in locals first, so a failed open leaves HandleId, FileObject and IsOpen as they
  // were.
  TAbstractFile* file = nullptr;
  bool readOnly = false;
  bool readOnlyAttribute = false;
  int32_t id = FileList().OpenFileEntry(FileName, InMemory, Temporary, Exclusive, readOnly, readOnlyAttribute, file);
  if (id < 0) Raise(id);
  HandleId = id;
  FileObject = file;
  OpenedReadOnly = readOnly;
  ReadOnlyAttribute = readOnlyAttribute;
  IsOpen = true;
}

void TFileHandler::CloseFile() {
  // Detaching comes first, while the handle and FileObject are still valid. A second close finds
  // HandleId at 0 and skips the file list.
  if (Journal != nullptr) Journal->Detach(*this);
  if (HandleId > 0 && FileObject != nullptr) {
    FileList().CloseFileEntry(FileObject, InMemory, HandleId);
    FileObject = nullptr;
    HandleId = 0;
  }
  IsOpen = false;
}

void TFileHandler::CreateNewFile() {
  TAbstractFile* file = nullptr;
  // Call this on a closed handler: the new id and object replace those held, without closing them.
  int32_t id = FileList().CreateFileEntry(FileName, InMemory, Temporary, file);
  if (id < 0) Raise(id);
  HandleId = id;
  FileObject = file;
  OpenedReadOnly = false;
  ReadOnlyAttribute = false;
  IsOpen = true;
}

void TFileHandler::RemoveFile() {
  int32_t result = FileList().DeleteFileEntry(FileName, InMemory);
  if (result < 0) Raise(result);
}

void TFileHandler::RenameTo(const std::string& newName) {
  int32_t result = FileList().RenameFileEntry(FileName, InMemory, newName);
  if (result < 0) Raise(result);
  // Changed after success alone, so a failed rename raises with the old name and the handler still
  // refers to it.
  FileName = newName;
}

void TFileHandler::CopyToFile(const std::string& destName, bool compress, int32_t progressStep,
                              const TCopyProgress& progress, void* progressData) {
  // A closed handler copies nothing and raises nothing, so a caller that depends on the copy
  // checks IsOpen.
  if (!IsOpen) return;
  int32_t result = FileList().CopyToFileEntry(FileObject, HandleId, progressStep, progress, progressData, compress,
                                              destName, InMemory);
  if (result < 0) Raise(result);
}

void TFileHandler::CopyFromFile(const std::string& sourceName, bool compress, int32_t progressStep,
                                const TCopyProgress& progress, void* progressData) {
  if (!IsOpen) return;
  int32_t result = FileList().CopyFromFileEntry(FileObject, HandleId, progressStep, progress, progressData,
                                                compress, sourceName, InMemory);
  if (result < 0) Raise(result);
}

int64_t TFileHandler::ReadBytes(void* buffer, int64_t count, bool acceptShort) {
  if (FileObject == nullptr) Raise(9217);
  int64_t done = 0;
  if (Journal != nullptr) {
    done = Journal->Read(JournalId, JournalPosition, buffer, count);
    JournalPosition += done;
  } else {
    done = FileObject->ReadAt(HandleId, buffer, count);
  }
  // acceptShort excuses a short count but not a negative result. With 10 bytes asked and 6 read,
  // the call returns 6 or raises 9217.
  if (done < 0 || (done < count && !acceptShort)) Raise(9217);
  return done;
}

void TFileHandler::WriteBytes(const void* buffer, int64_t count) {
  if (FileObject == nullptr) Raise(9218);
  if (Journal != nullptr) {
    Journal->Write(JournalId, JournalPosition, buffer, count);
    // A count of 0 still reaches the journal, but the position stays put.
    if (count > 0) JournalPosition += count;
    return;
  }
  if (FileObject->WriteAt(HandleId, buffer, count) != count) Raise(9218);
}

void TFileHandler::FlushFile() {
  // A journal puts its changes on disk when it commits.
  if (Journal != nullptr) return;
  if (FileObject != nullptr && !FileObject->FlushFile()) Raise(9218);
}

int64_t TFileHandler::SeekTo(int origin, int64_t offset) {
  if (FileObject == nullptr) return 0;
  if (Journal != nullptr) {
    // An unknown origin leaves the position alone and returns it. With a size of 100, origin 2 and
    // offset -20 give 80, while offset -120 returns -1 and moves nothing. Positions past the end
    // are accepted.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? JournalPosition : origin == 2 ? Journal->Size(JournalId) : -1;
    if (base < 0) return JournalPosition;
    if (base + offset < 0) return -1;
    JournalPosition = base + offset;
    return JournalPosition;
  }
  return FileObject->SeekHandle(HandleId, origin, offset);
}

int64_t TFileHandler::ReadRaw(int64_t offset, void* buffer, int64_t count) {
  if (FileObject == nullptr) return 0;
  // The mutex is recursive, so a thread already inside EnterFileLock can call this. The file
  // pointer is left after the bytes read, not restored.
  std::lock_guard<std::recursive_mutex> guard(FileObject->Lock);
  if (FileObject->SeekHandle(HandleId, 0, offset) != offset) return 0;
  return FileObject->ReadAt(HandleId, buffer, count);
}

bool TFileHandler::ReadChangeCounter(uint32_t& value) {
  if (FileObject == nullptr) return false;
  // Read, not mapped: a file cut short by another program must end in the
  // engine's read error, where a mapping would end the process.
  uint8_t bytes[4] = {};
  TFileLockGuard guard(*this);
  SeekTo(0, 0);
  // Accepting a short read turns a file under four bytes into false, with value untouched; a
  // failed read still raises 9217.
  if (ReadBytes(bytes, sizeof bytes, true) != static_cast<int64_t>(sizeof bytes)) return false;
  value = platform::GetU32(bytes);
  return true;
}

void TFileHandler::WriteRaw(int64_t offset, const void* buffer, int64_t count) {
  if (FileObject == nullptr) Raise(9218);
  std::lock_guard<std::recursive_mutex> guard(FileObject->Lock);
  // A failed seek raises here, where ReadRaw returns 0, because writing at the wrong position
  // would overwrite other data.
  if (FileObject->SeekHandle(HandleId, 0, offset) != offset) Raise(9218);
  if (FileObject->WriteAt(HandleId, buffer, count) != count) Raise(9218);
}

int64_t TFileHandler::RawSize() {
  if (FileObject == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> guard(FileObject->Lock);
  // Measuring moves the file pointer to the end, so it is saved and put back: at 40 in a 100-byte
  // file, the calls go 40, 100, 40.
  int64_t position = FileObject->SeekHandle(HandleId, 1, 0);
  int64_t size = FileObject->SeekHandle(HandleId, 2, 0);
  FileObject->SeekHandle(HandleId, 0, position);
  return size;
}

void TFileHandler::FlushRaw() {
  if (FileObject != nullptr && !FileObject->FlushFile()) Raise(9218);
}

int64_t TFileHandler::GetSize() {
  if (FileObject == nullptr) return 0;
  // With a journal this is the size including its pending changes, which can differ from RawSize.
  if (Journal != nullptr) return Journal->Size(JournalId);
  std::lock_guard<std::recursive_mutex> guard(FileObject->Lock);
  int64_t position = FileObject->SeekHandle(HandleId, 1, 0);
  int64_t size = FileObject->SeekHandle(HandleId, 2, 0);
  FileObject->SeekHandle(HandleId, 0, position);
  return size;
}

bool TFileHandler::LockBytes(bool lock, int64_t length, int64_t offset) {
  // False means either a closed handler or a refused request; the result doesn't tell them apart.
  if (FileObject == nullptr) return false;
  return lock ? FileObject->LockRange(HandleId, length, offset) : FileObject->UnlockRange(HandleId, length, offset);
}

bool TFileHandler::ExistsOnDisk() { return FileList().FileEntryExists(FileName, InMemory); }

void TFileHandler::EnterFileLock() {
  // FileObject must stay the same until LeaveFileLock. Closing the handler in between would null
  // it, and the mutex would stay locked.
  if (FileObject != nullptr) FileObject->Lock.lock();
}

void TFileHandler::LeaveFileLock() {
  if (FileObject != nullptr) FileObject->Lock.unlock();
}

}  // namespace storage
