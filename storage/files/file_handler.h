// One handle on a file of the process's file list. The data, index and
// blob files derive from it; it never touches the system itself. Failures
// raise engine errors with the handler's file name as the table text.
#pragma once

#include <cstdint>
#include <string>

#include "storage/files/abstract_file.h"
#include "storage/files/file_list.h"

namespace storage {

class TJournal;

class TFileHandler {
 public:
  TFileHandler() = default;  // physical kind, closed, every flag false
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;
  // Closes the handle when open (this class's CloseFile).
  virtual ~TFileHandler();

  // Opens FileName of the kind InMemory says; nothing when already open.
  // A missing file raises 11010.
  virtual void OpenFile();
  virtual void CloseFile();
  // Creates the file anew (emptied), exclusive, and keeps it open.
  virtual void CreateNewFile();
  virtual void RemoveFile();
  virtual void RenameTo(const std::string& newName);
  // Whole-file copies to or from another file of the same kind; only while
  // open. Progress is reported in steps of at least progressStep percent.
  virtual void CopyToFile(const std::string& destName, bool compress, int32_t progressStep,
                          const TCopyProgress& progress, void* progressData);
  virtual void CopyFromFile(const std::string& sourceName, bool compress, int32_t progressStep,
                            const TCopyProgress& progress, void* progressData);
  // Reads at the current position; a short read raises 9217 unless
  // acceptShort.
  virtual int64_t ReadBytes(void* buffer, int64_t count, bool acceptShort);
  // Writes at the current position; 0 bytes set the end of the file there.
  // A short or failed write raises 9218.
  virtual void WriteBytes(const void* buffer, int64_t count);
  virtual void FlushFile();

  // Origin 0 start, 1 current, 2 end. The new position; 0 when closed.
  int64_t SeekTo(int origin, int64_t offset);
  int64_t GetSize();
  // Locks or unlocks a byte range without waiting; true when done.
  bool LockBytes(bool lock, int64_t length, int64_t offset);
  bool ExistsOnDisk();
  // Held around every seek-then-transfer pair: physical handles of one
  // file share one file pointer.
  void EnterFileLock();
  void LeaveFileLock();

  bool InMemory = false;
  TAbstractFile* FileObject = nullptr;  // not owned
  std::string FileName;
  int32_t HandleId = 0;
  bool Exclusive = false;
  bool OpenedReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool IsOpen = false;
  bool Temporary = false;

  // Set while a journal holds the file's changes (a transaction, or a post
  // on a shared table): reads, writes, seeks and the size go through it,
  // with a position of the handler's own.
  TJournal* Journal = nullptr;
  int32_t JournalId = 0;
  int64_t JournalPosition = 0;
  // The file itself, past any journal: a read (the count read), a write (0
  // bytes set the end there; a failure raises 9218), the size, a flush.
  int64_t ReadRaw(int64_t offset, void* buffer, int64_t count);
  void WriteRaw(int64_t offset, const void* buffer, int64_t count);
  int64_t RawSize();
  void FlushRaw();
  // The file's first four bytes as a little-endian number (every table
  // file keeps its change counter there), as the owner sees the file: past
  // an attached journal's changes. False when the file is shorter.
  bool ReadChangeCounter(uint32_t& value);

 protected:
  [[noreturn]] void Raise(int32_t code) const;
};

// Holds a file's lock from a seek to the end of its transfer.
class TFileLockGuard {
 public:
  explicit TFileLockGuard(TFileHandler& file) : File(file) { File.EnterFileLock(); }
  ~TFileLockGuard() { File.LeaveFileLock(); }
  TFileLockGuard(const TFileLockGuard&) = delete;
  TFileLockGuard& operator=(const TFileLockGuard&) = delete;

 private:
  TFileHandler& File;
};

}  // namespace storage
