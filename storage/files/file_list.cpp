/*
 * Keeps the one list of file objects that handlers share, and decides who may create, open, rename
 * or delete a file. An entry call looks the name up under Lock, refuses with -11013 when open
 * handles forbid the request, and otherwise acts on the object or gives out a handle id. A
 * physical object leaves the list at its last close. A memory object is the file itself, so it
 * stays until it is deleted, closed as temporary, or the whole list is destroyed. Copies are built
 * from the same create, open and close calls.
 */
#include "storage/files/file_list.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "storage/files/compression.h"
#include "storage/files/memory_file.h"
#include "storage/files/physical_file.h"
#include "storage/runtime/engine.h"

namespace storage {
namespace {

constexpr int64_t kTransferSize = 65536;

// Callers pass a trimmed name, because Find trims the name it looks for and compares it with
// FileName as stored.
std::unique_ptr<TAbstractFile> MakeFileObject(const std::string& name, bool inMemory) {
  if (inMemory) return std::make_unique<TMemoryFile>(name);
  return std::make_unique<TPhysicalFile>(name);
}

// Guards the pointer below, not the list's contents, which have their own Lock. FileList gives
// this lock up before its caller uses the reference, so the list may be destroyed only when nobody
// is working in it.
std::mutex gFileListLock;
TFileList* gFileList = nullptr;

}  // namespace

TFileList::~TFileList() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Files.clear();
}

// The caller holds Lock. A memory file and a disk file of the same name are separate entries. The
// pointer stays good while Files grows, since the vector moves the owners and not the objects.
TAbstractFile* TFileList::Find(const std::string& name, bool inMemory) {
  std::string wanted = platform::TrimFileName(name);
  for (const auto& file : Files)
    if (file->InMemory() == inMemory && platform::SameFileName(file->FileName, wanted)) return file.get();
  return nullptr;
}

// Erasing the owner destroys the object, so the caller's pointer is dead afterwards.
void TFileList::Remove(TAbstractFile* fileObject) {
  auto it = std::find_if(Files.begin(), Files.end(), [&](const auto& file) { return file.get() == fileObject; });
  if (it != Files.end()) Files.erase(it);
}

int32_t TFileList::CreateFileEntry(const std::string& name, bool inMemory, bool temporary,
                                   TAbstractFile*& fileObject) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile* file = Find(name, inMemory);
  if (file != nullptr && file->HandleCount > 0) return -11013;
  if (file == nullptr) {
    Files.push_back(MakeFileObject(platform::TrimFileName(name), inMemory));
    file = Files.back().get();
  }
  // A creator holds the file alone, and later opens are refused until it closes.
  file->Exclusive = true;
  file->Temporary = temporary;
  int32_t id = file->NewHandleTruncated();
  if (id > 0) fileObject = file;
  return id;
}

int32_t TFileList::OpenFileEntry(const std::string& name, bool inMemory, bool temporary, bool exclusive,
                                 bool& readOnly, bool& readOnlyAttribute, TAbstractFile*& fileObject) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile* file = Find(name, inMemory);
  if (file != nullptr && file->HandleCount > 0) {
    // Sharing needs both sides to agree: the mode set by the first open and the one asked for now.
    // The object keeps the first opener's modes.
    if (file->Exclusive || exclusive) return -11013;
  } else if (file != nullptr) {
    file->Exclusive = exclusive;
    file->Temporary = temporary;
  } else if (inMemory) {
    // A memory file exists only as a list entry, so there is nowhere else to look.
    return -11010;
  } else {
    Files.push_back(MakeFileObject(platform::TrimFileName(name), false));
    file = Files.back().get();
    file->Exclusive = exclusive;
    file->Temporary = temporary;
  }
  int32_t id = file->NewHandle();
  if (id > 0) {
    readOnly = file->ReadOnly;
    readOnlyAttribute = file->ReadOnlyAttribute;
    fileObject = file;
  }
  return id;
}

int32_t TFileList::CloseFileEntry(TAbstractFile* fileObject, bool inMemory, int32_t handleId) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  auto it = std::find_if(Files.begin(), Files.end(), [&](const auto& file) { return file.get() == fileObject; });
  // The list is searched by address before the object is touched, so a pointer that is no longer
  // listed is not followed.
  if (it == Files.end() || fileObject->InMemory() != inMemory || fileObject->HandleCount == 0) return -11010;
  fileObject->CloseHandleId(handleId);
  if (fileObject->HandleCount > 0) return 0;
  if (!inMemory) {
    Remove(fileObject);
  } else if (fileObject->Temporary) {
    // The count is 0 by now, so the delete is not refused. Its name argument refers to a string
    // inside the object it destroys.
    return DeleteFileEntry(fileObject->FileName, true);
  }
  return 0;
}

int32_t TFileList::RenameFileEntry(const std::string& name, bool inMemory, const std::string& newName) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile* file = Find(name, inMemory);
  if (file != nullptr && file->HandleCount > 0) return -11013;
  if (inMemory) {
    if (file == nullptr) return -11010;
    TAbstractFile* other = Find(newName, true);
    // Finding the file itself is allowed, which lets a rename change just the case of a name.
    if (other != nullptr && other != file) {
      errno = EEXIST;
      return -11047;
    }
    return file->RenameTo(platform::TrimFileName(newName));
  }
  if (file != nullptr) return file->RenameTo(platform::TrimFileName(newName));
  // An unlisted disk file needs an object for this one call, and it does not enter the list.
  TPhysicalFile transient(platform::TrimFileName(name));
  return transient.RenameTo(platform::TrimFileName(newName));
}

int32_t TFileList::DeleteFileEntry(const std::string& name, bool inMemory) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile* file = Find(name, inMemory);
  if (file != nullptr && file->HandleCount > 0) return -11013;
  if (file != nullptr) {
    int32_t result = file->RemoveFile();
    Remove(file);
    // Do not use name after Remove: it may be the FileName of the object just destroyed.
    return result;
  }
  if (inMemory) return -11010;
  TPhysicalFile transient(platform::TrimFileName(name));
  return transient.RemoveFile();
}

bool TFileList::FileEntryExists(const std::string& name, bool inMemory) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (Find(name, inMemory) != nullptr) return true;
  return !inMemory && platform::OsFileExists(platform::TrimFileName(name));
}

bool TFileList::FileEntryListed(const std::string& name, bool inMemory) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return Find(name, inMemory) != nullptr;
}

// Both handles must be open, and their positions are moved. A block shorter than kTransferSize
// ends the loop, so 200000 bytes take three full blocks and one of 3392.
int32_t TFileList::Copy(TAbstractFile* from, int32_t fromId, TAbstractFile* to, int32_t toId, int32_t progressStep,
                        const TCopyProgress& progress, void* progressData, bool compress) {
  std::vector<uint8_t> buffer(kTransferSize);
  int64_t total = from->SeekHandle(fromId, 2, 0);
  from->SeekHandle(fromId, 0, 0);
  to->SeekHandle(toId, 0, 0);
  int64_t done = 0;
  int32_t lastPercent = 0;
  int64_t count = 0;
  do {
    count = from->ReadAt(fromId, buffer.data(), kTransferSize);
    if (count < 0) return -9217;
    // Reached when the source is empty or its length is an exact multiple of the block size.
    if (count == 0) break;
    if (compress) {
      // Each block becomes a stream of its own, so the target holds a row of streams.
      std::vector<uint8_t> stream = CompressBlock(buffer.data(), static_cast<size_t>(count));
      if (to->WriteAt(toId, stream.data(), static_cast<int64_t>(stream.size())) != static_cast<int64_t>(stream.size()))
        return -9218;
    } else if (to->WriteAt(toId, buffer.data(), count) != count) {
      return -9218;
    }
    if (progress && total > 0) {
      done += count;
      auto percent = static_cast<int32_t>(done * 100 / total);
      // Measured from the last report: a source of 131072 bytes with step 50 reports 50 and 100.
      if (percent >= lastPercent + progressStep) {
        progress(percent, progressData);
        lastPercent = percent;
      }
    }
  } while (count == kTransferSize);
  // The write side ends where the copy ends, also when it was longer.
  if (to->WriteAt(toId, nullptr, 0) != 0) return -9218;
  return 0;
}

int32_t TFileList::CopyToFileEntry(TAbstractFile* fileObject, int32_t handleId, int32_t progressStep,
                                   const TCopyProgress& progress, void* progressData, bool compress,
                                   const std::string& destName, bool inMemory) {
  // Held for the whole copy, so the progress handler runs under it and other threads wait.
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile* dest = nullptr;
  int32_t destId = CreateFileEntry(destName, inMemory, false, dest);
  if (destId < 0) return destId;
  int32_t result = 0;
  try {
    result = Copy(fileObject, handleId, dest, destId, progressStep, progress, progressData, compress);
  } catch (...) {
    // Closing comes before deleting, because a file with an open handle cannot be deleted.
    CloseFileEntry(dest, inMemory, destId);
    DeleteFileEntry(destName, inMemory);
    throw;
  }
  // The calls below may change errno, and the caller should see the value the copy left.
  int savedErrno = errno;
  CloseFileEntry(dest, inMemory, destId);
  if (result < 0) DeleteFileEntry(destName, inMemory);
  errno = savedErrno;
  return result;
}

int32_t TFileList::CopyFromFileEntry(TAbstractFile* fileObject, int32_t handleId, int32_t progressStep,
                                     const TCopyProgress& progress, void* progressData, bool compress,
                                     const std::string& sourceName, bool inMemory) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TAbstractFile* source = nullptr;
  bool readOnly = false;
  bool readOnlyAttribute = false;
  // Opened exclusively, so no other handler of this process can change the source meanwhile. A
  // source already open gives -11013.
  int32_t sourceId = OpenFileEntry(sourceName, inMemory, false, true, readOnly, readOnlyAttribute, source);
  if (sourceId < 0) return sourceId;
  int32_t result = 0;
  try {
    result = Copy(source, sourceId, fileObject, handleId, progressStep, progress, progressData, compress);
  } catch (...) {
    CloseFileEntry(source, inMemory, sourceId);
    throw;
  }
  int savedErrno = errno;
  CloseFileEntry(source, inMemory, sourceId);
  errno = savedErrno;
  return result;
}

TFileList& FileList() {
  std::lock_guard<std::mutex> guard(gFileListLock);
  if (gFileList == nullptr) gFileList = new TFileList;
  return *gFileList;
}

void CreateFileList() { FileList(); }

bool FileKindExists(const std::string& name, bool inMemory) { return FileList().FileEntryExists(name, inMemory); }

// The list lives from engine start to engine stop; before a start it is made
// on first use.
const bool kFileListHookRegistered =
    RegisterEngineLibraryHook(TEngineLibraryStage::kFileList, CreateFileList, [] { DestroyFileList(); });

// The list is deleted with gFileListLock held, and that lock is not re-entrant, so a file object's
// destructor must not call FileList.
void DestroyFileList() {
  std::lock_guard<std::mutex> guard(gFileListLock);
  delete gFileList;
  gFileList = nullptr;
}

}  // namespace storage
