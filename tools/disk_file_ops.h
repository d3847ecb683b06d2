#pragma once

// The one way the disk tools (cleanup erase and retrieve, offload) touch
// the user's files. They delete and copy real files guided by a catalog
// that may be stale or hostile, so every path is checked before use:
// - a place is a drive letter, a DOS folder ("\A\B\") and a DOS file name,
//   turned into Linux names only through the drive table's conversion
//   (which also maps back the stand-ins for '\' and for bytes that are not
//   UTF-8);
// - a name holding '/', '\' or NUL, or equal to "." or "..", and a folder
//   holding a ".." component, are refused;
// - the walk from the drive's root opens one folder at a time without
//   following links, so the result stays beneath the root, and a final
//   symbolic link is never followed;
// - each name is looked up exactly first, and case-blind only when exactly
//   one entry of its folder matches;
// - only regular files are copied or erased (opened O_NOFOLLOW|O_NONBLOCK
//   and checked with fstat, so a FIFO or a device never blocks a run);
// - a copy goes to a temporary name in the target folder, is flushed with
//   its folder and renamed over the target, so a failure or a stop leaves
//   no partial target and the old target is never erased first.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/volumes.h"

namespace tools {

enum class TDiskStatus {
  Ok,
  NoDrive,         // the letter maps to no folder
  BadName,         // a name or folder component that cannot be used safely
  FolderNotFound,  // a folder of the path does not exist (or is not a folder)
  NotFound,        // the file does not exist
  Ambiguous,       // no exact match and several case-blind matches
  NotRegular,      // a link, folder, FIFO, device or socket
  Changed,         // size or modification time differ from what was expected
  SameFile,        // source and target are one file (same device and inode)
  Exists,          // the target exists and may not be replaced
  WrittenThisRun,  // the target is a file this run wrote itself
  Refused,         // a whole-disk erase refused by its safety rules
  Stopped,         // the progress callback asked to stop
  Failed,          // a system call failed; Error holds errno
};



// The steps of the disk tools, in the order a copy makes them: open the
// source, create the target, read, write, flush, rename; faults can be
// injected at each.
enum class TDiskStep { Open, Create, Read, Write, Sync, Rename, Unlink, MakeFolder };

struct TDiskResult {
  TDiskStatus Status = TDiskStatus::Ok;
  int Error = 0;  // errno for Failed, else 0
  TDiskStep Step = TDiskStep::Open;  // where a Failed copy stopped

  bool Ok() const { return Status == TDiskStatus::Ok; }
  static TDiskResult Fail(int error, TDiskStep step = TDiskStep::Open) { return {TDiskStatus::Failed, error, step}; }
};

// The four ways a copy fails, as the user is told of them: the source
// cannot be opened, the target cannot be created, the source cannot be read,
// the target cannot be written (a full disk, a failed flush or rename).
enum class TCopyFailure { OpenSource, OpenTarget, Read, Write };
TCopyFailure CopyFailureOf(const TDiskResult& failed);
// The system's own words for an errno value.
std::string SystemReason(int error);

// A file or folder on a drive in its DOS form. Folder starts and ends with
// '\' ("\" for the root); Name is empty for the folder itself.
struct TDiskPlace {
  char Drive = 0;
  std::string Folder = "\\";
  std::string Name;

  // "X:\A\B\name" (or "X:\A\B\" for a folder); nothing when it is not a
  // drive path.
  static std::optional<TDiskPlace> FromDosPath(std::string_view dosPath);
  static TDiskPlace FolderOf(std::string_view dosFolderPath);  // every part is folder
  std::string DosPath() const;
};

// What lstat/fstat said about an entry.
struct TDiskFileInfo {
  enum class TKind { Regular, Folder, Link, Other };
  std::string Name;     // the entry's Linux name as found on disk
  std::string DosName;  // the same in DOS form, with its stand-ins
  TKind Kind = TKind::Other;
  int64_t Size = 0;
  timespec ModTime{};  // full precision
  mode_t Mode = 0;     // permission bits and type
  dev_t Device = 0;
  ino_t Inode = 0;
  // No write permission bit at all.
  bool ReadOnly() const { return (Mode & 0222) == 0; }
};

// What a catalog row (or an earlier listing) says a file should be: a file
// is erased or copied only while it still matches.
struct TExpectedFile {
  int64_t Size = 0;
  time_t ModTime = 0;  // seconds since the epoch
  // DOS times have a 2-second resolution.
  static constexpr time_t kSlackSeconds = 2;
};

// Files one run wrote, by device and inode, so a run never overwrites its
// own output (on a FAT target "a.txt" and "A.TXT" are one file).
class TRunWrittenFiles {
 public:
  void Add(dev_t device, ino_t inode) { files_.insert({device, inode}); }
  bool Contains(dev_t device, ino_t inode) const { return files_.count({device, inode}) != 0; }
  void Clear() { files_.clear(); }

 private:
  std::set<std::pair<dev_t, ino_t>> files_;
};

struct TCopyOptions {
  // Replace an existing target (renamed over, never erased first).
  bool ReplaceExisting = false;
  // Checked against the opened source before the first byte is read.
  std::optional<TExpectedFile> Expect;
  // Targets of this run that must not be replaced; the new target is added.
  TRunWrittenFiles* Written = nullptr;
  // Called after every block with the bytes copied so far; false stops the
  // copy, which then leaves no target behind.
  std::function<bool(int64_t copied)> OnBlock;
};

struct TCopyResult {
  int64_t Bytes = 0;
  dev_t Device = 0;  // of the new target
  ino_t Inode = 0;
};

struct TVolumeFacts {
  std::string Label;
  uint32_t Serial = 0;
  int64_t Size = -1;  // -1 when undetermined
  int64_t Free = -1;
  uint32_t ClusterSize = 0;
  int64_t MaxFileSize = INT64_MAX;  // 4 GiB - 1 on FAT
  platform::TDriveType Type = platform::TDriveType::NoRootDir;
};

// Folders a whole-disk erase must never touch.
struct TEraseDiskGuard {
  std::string ProgramFolder;  // Linux paths
  std::string DataFolder;
  std::string SourceFolder;
};

class TDiskFileOps {
 public:
  virtual ~TDiskFileOps() = default;

  static constexpr size_t kCopyBlock = 65536;

  // The file at a place (lstat: a link is reported as a link, not followed).
  virtual TDiskResult Stat(const TDiskPlace& place, TDiskFileInfo& info) = 0;
  virtual bool FolderExists(const TDiskPlace& folder) = 0;
  // One level: the folder's parent must exist.
  virtual TDiskResult MakeFolder(const TDiskPlace& folder) = 0;
  // Every entry but "." and "..", and at a drive's root not the volume's own
  // marker entries; callers keep the kinds they want.
  virtual TDiskResult ListFolder(const TDiskPlace& folder, std::vector<TDiskFileInfo>& entries) = 0;
  // Erases one regular file, refusing it when it does not match `expect`.
  virtual TDiskResult Erase(const TDiskPlace& place, const std::optional<TExpectedFile>& expect) = 0;
  // Copies a regular file to the target place (the target's Name is the new
  // name), keeping modification time and permission bits (not setuid or
  // setgid).
  virtual TDiskResult Copy(const TDiskPlace& source, const TDiskPlace& target,
                           const TCopyOptions& options, TCopyResult& result) = 0;
  // Copy, then erase the source once the copy is flushed.
  virtual TDiskResult Move(const TDiskPlace& source, const TDiskPlace& target,
                           const TCopyOptions& options, TCopyResult& result) = 0;
  // Whether a whole-disk erase of the drive is allowed: not "/", removable,
  // and holding none of the guarded folders.
  virtual TDiskResult CheckEraseDisk(char drive, const TEraseDiskGuard& guard) = 0;
  // Erases everything on the drive but its marker entries, after
  // CheckEraseDisk; never follows a link nor enters another filesystem.
  virtual TDiskResult EraseDisk(char drive, const TEraseDiskGuard& guard) = 0;
  virtual TVolumeFacts VolumeFacts(char drive) = 0;
};


// The real thing, over openat/unlinkat/renameat2.
class TPosixDiskFileOps : public TDiskFileOps {
 public:
  TDiskResult Stat(const TDiskPlace& place, TDiskFileInfo& info) override;
  bool FolderExists(const TDiskPlace& folder) override;
  TDiskResult MakeFolder(const TDiskPlace& folder) override;
  TDiskResult ListFolder(const TDiskPlace& folder, std::vector<TDiskFileInfo>& entries) override;
  TDiskResult Erase(const TDiskPlace& place, const std::optional<TExpectedFile>& expect) override;
  TDiskResult Copy(const TDiskPlace& source, const TDiskPlace& target, const TCopyOptions& options,
                   TCopyResult& result) override;
  TDiskResult Move(const TDiskPlace& source, const TDiskPlace& target, const TCopyOptions& options,
                   TCopyResult& result) override;
  TDiskResult CheckEraseDisk(char drive, const TEraseDiskGuard& guard) override;
  TDiskResult EraseDisk(char drive, const TEraseDiskGuard& guard) override;
  TVolumeFacts VolumeFacts(char drive) override;

 protected:
  // Test hook: an errno value makes the step fail as if the system said so.
  // `count` numbers reads and writes of one copy from 1.
  virtual int Fault(TDiskStep step, std::string_view name, int64_t count) {
    (void)step;
    (void)name;
    (void)count;
    return 0;
  }
};

// The operations the tools use; tests install their own.
TDiskFileOps& DiskFileOps();
void SetDiskFileOpsForTesting(TDiskFileOps* ops);

// Checks one DOS name; false for '/', '\' (after the stand-in is mapped
// back), NUL, "." and "..".
bool IsSafeDosName(std::string_view dosName);
// Whether a file of this size and time matches what is expected.
bool MatchesExpected(int64_t size, const timespec& modTime, const TExpectedFile& expect);

}  // namespace tools
