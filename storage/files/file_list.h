// The process-wide registry of file objects: one object per file name and
// kind, so that every handler of the process that opens the same file
// shares one object, one system handle and one lock. Names compare with
// blanks trimmed and without regard to case. Operations that give a
// handle id give the id (1 or more) or minus an engine error code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/files/abstract_file.h"

namespace storage {

// Called with the percent of a copy done, and the data the caller gave.
using TCopyProgress = std::function<void(int32_t percent, void* data)>;

class TFileList {
 public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;
  ~TFileList();  // frees every file object, closing its system handle

  int32_t CreateFileEntry(const std::string& name, bool inMemory, bool temporary, TAbstractFile*& fileObject);
  int32_t OpenFileEntry(const std::string& name, bool inMemory, bool temporary, bool exclusive, bool& readOnly,
                        bool& readOnlyAttribute, TAbstractFile*& fileObject);
  // 0, or -11010 when the object is not listed under that kind or has no
  // handles.
  int32_t CloseFileEntry(TAbstractFile* fileObject, bool inMemory, int32_t handleId);
  // Rename never replaces an existing file of the new name.
  int32_t RenameFileEntry(const std::string& name, bool inMemory, const std::string& newName);
  int32_t DeleteFileEntry(const std::string& name, bool inMemory);
  bool FileEntryExists(const std::string& name, bool inMemory);
  // Whether the list holds a file object of that name and kind (no disk look).
  bool FileEntryListed(const std::string& name, bool inMemory);

  // Copies the whole file behind the handle into a new file of that name
  // and kind, or the whole named file into the file behind the handle,
  // which ends as long as the source. Every write is checked: a failed
  // read or write returns minus 9217 or 9218, and a partial new file is
  // removed. With a progress handler, reports the percent done whenever it
  // has grown by at least the step since the last report.
  int32_t CopyToFileEntry(TAbstractFile* fileObject, int32_t handleId, int32_t progressStep,
                          const TCopyProgress& progress, void* progressData, bool compress,
                          const std::string& destName, bool inMemory);
  int32_t CopyFromFileEntry(TAbstractFile* fileObject, int32_t handleId, int32_t progressStep,
                            const TCopyProgress& progress, void* progressData, bool compress,
                            const std::string& sourceName, bool inMemory);

  // Re-entrant; taken before any file object's lock.
  std::recursive_mutex Lock;
  std::vector<std::unique_ptr<TAbstractFile>> Files;

 private:
  TAbstractFile* Find(const std::string& name, bool inMemory);
  void Remove(TAbstractFile* fileObject);
  int32_t Copy(TAbstractFile* from, int32_t fromId, TAbstractFile* to, int32_t toId, int32_t progressStep,
               const TCopyProgress& progress, void* progressData, bool compress);
};

// The process's file list, made on first use. The engine start-up makes it
// and its shutdown destroys it, freeing every file object; a use after
// that makes a new, empty one.
TFileList& FileList();
void CreateFileList();
void DestroyFileList();

// Whether the process-wide list or the disk holds a file of that name, in
// memory or on disk as `inMemory` says.
bool FileKindExists(const std::string& name, bool inMemory);

}  // namespace storage
