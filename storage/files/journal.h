// A journal of changed table files: while files are attached to it, their
// writes land in the journal instead of the files, and their reads see
// those writes, so no other process sees anything of them before commit.
//
// Changed bytes are kept in pages of kPageSize. Up to the memory budget the
// pages stay in memory; beyond it the oldest ones go to the journal file,
// and are read and rewritten there. Commit writes the remaining pages and
// each file's final size to the journal file, then its commit mark, then
// the pages into the files in place, and removes the journal file; a
// journal file without a mark is an uncommitted change and is only
// removed.
//
// The journal file lives in the database's folder as "~<pid>-<n>.JNL" and
// is locked (flock) by its owner while it lives: one whose lock is free
// belongs to a dead owner and is recovered (`RecoverJournals`).
//
// Journal file format (little-endian): a 16-byte head, "TLYJRNL1" and 8
// bytes of zero, then records, each a 32-byte head (kind, file id, two
// 64-bit values, data length, a check of the head) and its data:
//   FILE  id, data: the file's path
//   PAGE  id, first value: the offset in the file; data: the page
//   SIZE  id, first value: the size the file was cut to (never above its
//         size at the start), second: its final size
//   MARK  first value: the number of records before it
// Replay cuts each file, writes every page, then sets each final size, so
// it may run any number of times.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace storage {

class TFileHandler;

class TJournal {
 public:
  static constexpr int64_t kPageSize = 8'192;

  // `folder` is the database's folder (with its trailing separator).
  TJournal(std::string folder, int64_t memoryBudget);
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;
  // Drops what is not committed.
  ~TJournal();

  // From now on the file's reads and writes go through the journal.
  void Attach(TFileHandler& file);
  // The file's reads and writes go to the file again; what the journal
  // held of it uncommitted is dropped.
  void Detach(TFileHandler& file);
  bool HasChanges() const;
  bool HasFiles() const { return !files_.empty(); }

  // Reads, writes and sizes as the attached file has them. A write of 0
  // bytes sets the file's end at `offset`.
  int64_t Read(int32_t id, int64_t offset, void* buffer, int64_t count);
  void Write(int32_t id, int64_t offset, const void* buffer, int64_t count);
  int64_t Size(int32_t id) const;

  // Puts every change into its file as described above; with `flush` the
  // journal file is put on disk before the mark and before the in-place
  // writes, and the files after them. A failure before the mark leaves the
  // files as they were and raises; the changes stay held, for the caller
  // to drop. The files stay attached.
  void Commit(bool flush);
  // Drops every change; the files stay attached.
  void Discard();

  int64_t MemoryBudget;
  // The journal file's path while one exists.
  const std::string& JournalPath() const { return path_; }
  // Bytes of changed pages held in memory now.
  int64_t MemoryInUse() const { return memoryPages_ * kPageSize; }

 private:
  struct TPage {
    std::unique_ptr<uint8_t[]> Memory;  // or, once spilled:
    int64_t JournalAt = -1;             // where its bytes are in the journal file
  };
  struct TFileState {
    TFileHandler* File = nullptr;
    std::string Name;
    int64_t BaseSize = 0;  // the file's size on disk
    int64_t CutTo = 0;     // bytes of the disk file still valid (<= BaseSize)
    int64_t Size = 0;      // the size as the owner sees it
    bool Changed = false;
    bool Declared = false;  // its FILE record is in the journal file
    std::unordered_map<int64_t, TPage> Pages;
  };

  TFileState& State(int32_t id);
  const TFileState& State(int32_t id) const;
  // The page to write into, made from the file's bytes when new.
  TPage& PageForWrite(int32_t id, TFileState& file, int64_t number);
  void ReadBase(TFileState& file, int64_t offset, uint8_t* buffer, int64_t count);
  void SpillOldest();
  void OpenJournalFile();
  void Declare(int32_t id, TFileState& file);
  // The record's data offset in the journal file.
  int64_t AppendRecord(uint32_t kind, int32_t id, int64_t a, int64_t b, const void* data, uint32_t length);
  void WriteBatch();
  void JournalWriteAt(int64_t offset, const void* data, int64_t count);
  void JournalReadAt(int64_t offset, void* data, int64_t count);
  void JournalSync();
  void ApplyInPlace(bool flush);
  void CloseJournalFile(bool remove);
  void ResetAfterCommit();

  std::string folder_;
  std::map<int32_t, TFileState> files_;
  int32_t nextId_ = 1;
  std::deque<std::pair<int32_t, int64_t>> memoryOrder_;  // oldest first; stale entries skipped
  int64_t memoryPages_ = 0;
  int fd_ = -1;
  std::string path_;
  int64_t end_ = 0;  // the journal file's end
  int64_t records_ = 0;
  // While the commit gathers its records: they wait here for one write at
  // batchAt_.
  bool batching_ = false;
  std::vector<uint8_t> batch_;
  int64_t batchAt_ = 0;
};

// Recovers the journals of dead owners in the folder: a marked one is
// replayed and removed, an unmarked one removed. A marked journal held by a
// live process other than this one (its owner in the middle of its in-place
// writes, or another recoverer) is waited for, up to a few seconds. The
// number of journals replayed.
int32_t RecoverJournals(const std::string& folder);

// The names of journal files in the folder (for tests and checks).
std::vector<std::string> JournalFilesIn(const std::string& folder);
// Whether a file name is a journal's.
bool IsJournalName(const std::string& name);

}  // namespace storage
