/*
 * Carries out the disk work behind DOS paths on Linux: looking up, listing, copying, moving and
 * erasing files, and emptying a whole disk. A path is split into drive, folder and name, the
 * folder is opened one component at a time from the drive's root, and the work is then done
 * relative to that open descriptor, so a folder renamed meanwhile cannot redirect it. Names match
 * without regard to case, and links are not followed below the root. Fault is asked before the
 * main steps, and a nonzero errno from it is reported as if that step had failed.
 */
#include "tools/disk_file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>

#include "platform/find_files.h"
#include "platform/locale.h"

namespace tools {

namespace {

// Owns one file descriptor.
class TFd {
 public:
  // Move-only, so one object at a time is responsible for closing the descriptor; -1 means that it
  // holds none.
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    // Without this check, moving an object onto itself would close the descriptor and lose it.
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~TFd() { Reset(); }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  bool Valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The replacement set for tests, not owned here; null means the POSIX implementation is used.
TDiskFileOps* installed = nullptr;

TDiskResult Status(TDiskStatus status) { return {status, 0}; }

std::string Upper(std::string_view text) {
  std::string out(text);
  platform::MapWesternCase(out.data(), out.size(), true);
  return out;
}

// The mode has to come from a call that does not follow links, or a link would be reported as the
// thing it points to.
TDiskFileInfo::TKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TDiskFileInfo::TKind::Regular;
  if (S_ISDIR(mode)) return TDiskFileInfo::TKind::Folder;
  if (S_ISLNK(mode)) return TDiskFileInfo::TKind::Link;
  return TDiskFileInfo::TKind::Other;
}

// Keeps both spellings: Name is the exact on-disk one that later system calls need, and DosName is
// its converted form.
TDiskFileInfo InfoOf(const std::string& name, const struct stat& st) {
  TDiskFileInfo info;
  info.Name = name;
  info.DosName = platform::NativeNameToText(name);
  info.Kind = KindOf(st.st_mode);
  info.Size = static_cast<int64_t>(st.st_size);
  info.ModTime = st.st_mtim;
  info.Mode = st.st_mode;
  info.Device = st.st_dev;
  info.Inode = st.st_ino;
  return info;
}

bool HasByte(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// The Linux names of a DOS folder's components beneath the drive's root,
// converted by the drive table; a ".." component, or one that would split
// or end early ('/' or NUL), refuses the whole folder.
bool FolderComponents(char drive, std::string_view dosFolder, std::vector<std::string>& out,
                      TDiskResult& failure) {
  out.clear();
  size_t start = 0;
  // This pass only validates; the components are taken from the converted path further down. The
  // <= lets an empty folder or a trailing backslash yield one last empty part, which is accepted.
  while (start <= dosFolder.size()) {
    size_t end = dosFolder.find('\\', start);
    if (end == std::string_view::npos) end = dosFolder.size();
    const std::string_view part = dosFolder.substr(start, end - start);
    if (part == ".." || HasByte(part, '/') || HasByte(part, '\0')) {
      failure = Status(TDiskStatus::BadName);
      return false;
    }
    start = end + 1;
  }
  std::string dos(1, drive);
  dos += ":\\";
  dos += dosFolder;
  const std::string linux = platform::DosPathToNative(dos);
  const std::string root = platform::DriveFolder(drive);
  if (linux.empty() || root.empty()) {
    failure = Status(TDiskStatus::NoDrive);
    return false;
  }
  std::string_view rest(linux);
  // Cuts the drive's own folder off the front. With a root of /mnt/d, the path /mnt/d/GAMES/DOOM
  // leaves GAMES and DOOM. A root of "/" is kept, since its slash is merely the first separator,
  // and empty parts are dropped below.
  if (root != "/") rest.remove_prefix(root.size());
  start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return true;
}

// A listing of an open folder from its first entry; closedir ends it.
DIR* OpenListing(int dirFd) {
  TFd copy(dup(dirFd));
  if (!copy.Valid()) return nullptr;
  DIR* dir = fdopendir(copy.Get());
  if (dir == nullptr) return nullptr;
  copy.Release();
  rewinddir(dir);
  return dir;
}

// Finds `name` in the folder: exactly, or case-blind when exactly one entry
// matches. `found` takes the name as it is on disk.
TDiskResult LookupName(int dirFd, const std::string& name, std::string& found, struct stat& st) {
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    found = name;
    return {};
  }
  // Only a missing name is worth a case-blind search; a failure such as denied permission is
  // reported as it is.
  if (errno != ENOENT) return TDiskResult::Fail(errno);
  DIR* dir = OpenListing(dirFd);
  if (dir == nullptr) return TDiskResult::Fail(errno);
  const std::string wanted = Upper(name);
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (entryName.size() == wanted.size() && Upper(entryName) == wanted) {
      ++matches;
      found = entryName;
    }
  }
  closedir(dir);
  if (matches == 0) return Status(TDiskStatus::NotFound);
  if (matches > 1) return Status(TDiskStatus::Ambiguous);
  // The search yields just a name, so its facts are fetched here. The entry may have vanished
  // since it was listed, which counts as not found.
  if (fstatat(dirFd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Status(TDiskStatus::NotFound) : TDiskResult::Fail(errno);
  return {};
}

// Opens the drive's root, then one folder at a time without following a
// link; with ".." refused, whatever opens lies beneath the root.
TDiskResult OpenFolder(const TDiskPlace& place, TFd& out) {
  if (place.Drive == 0) return Status(TDiskStatus::NoDrive);
  std::vector<std::string> parts;
  TDiskResult failure;
  if (!FolderComponents(place.Drive, place.Folder, parts, failure)) return failure;
  const std::string root = platform::DriveFolder(place.Drive);
  TFd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return errno == ENOENT ? Status(TDiskStatus::NoDrive) : TDiskResult::Fail(errno);
  for (const std::string& part : parts) {
    std::string found;
    struct stat st {};
    const TDiskResult looked = LookupName(dir.Get(), part, found, st);
    if (looked.Status == TDiskStatus::NotFound) return Status(TDiskStatus::FolderNotFound);
    if (!looked.Ok()) return looked;
    if (S_ISLNK(st.st_mode)) return Status(TDiskStatus::BadName);
    if (!S_ISDIR(st.st_mode)) return Status(TDiskStatus::FolderNotFound);
    // The entry can be swapped between the lookup and this call, so O_NOFOLLOW and O_DIRECTORY
    // repeat both checks at the moment of opening.
    TFd next(openat(dir.Get(), found.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      if (errno == ELOOP) return Status(TDiskStatus::BadName);
      if (errno == ENOENT || errno == ENOTDIR) return Status(TDiskStatus::FolderNotFound);
      return TDiskResult::Fail(errno);
    }
    // The assignment closes the parent, so no more than two levels are open at once.
    dir = std::move(next);
  }
  out = std::move(dir);
  return {};
}

// The folder's descriptor and the file's on-disk name.
struct TLocated {
  TFd Folder;
  std::string Name;
  struct stat St {};
};

// The last component may itself be a link: St then describes the link, and callers that need a
// regular file must check for it.
TDiskResult Locate(const TDiskPlace& place, TLocated& out) {
  if (!IsSafeDosName(place.Name)) return Status(TDiskStatus::BadName);
  TDiskResult opened = OpenFolder(place, out.Folder);
  if (!opened.Ok()) return opened;
  return LookupName(out.Folder.Get(), platform::TextToNativeName(place.Name), out.Name, out.St);
}

// Twelve random digits out of 36 make a clash unlikely but not impossible, so Copy creates the
// file exclusively and asks for another name when this one is taken.
std::string TemporaryName() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".tallory-copy-";
  for (int i = 0; i < 12; ++i) name += kDigits[generator() % 36];
  return name + ".tmp";
}

// Paths compared as the system resolves them, so a link to the data folder
// cannot hide it from the whole-disk erase guard.
std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  return path;
}

// The slash test keeps siblings apart: /media/usb2 begins with /media/usb but does not lie beneath
// it. The root "/" is handled first because the character after it is not a slash.
bool IsSameOrBeneath(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

// Splits at the last backslash and leaves that backslash with the folder: "c:\GAMES\DOOM.EXE"
// becomes drive C, folder "\GAMES\" and name "DOOM.EXE". The path must be absolute with a drive
// letter. A path ending in a backslash gives an empty name, and ".." is not refused here but when
// the folder is opened.
std::optional<TDiskPlace> TDiskPlace::FromDosPath(std::string_view dosPath) {
  if (dosPath.size() < 3 || dosPath[1] != ':' || dosPath[2] != '\\') return std::nullopt;
  const char letter = dosPath[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return std::nullopt;
  TDiskPlace place;
  // Clearing bit 0x20 turns an ASCII lower-case letter into upper case and leaves upper case
  // alone.
  place.Drive = static_cast<char>(letter & ~0x20);
  const size_t last = dosPath.rfind('\\');
  place.Folder = std::string(dosPath.substr(2, last - 1));
  place.Name = std::string(dosPath.substr(last + 1));
  return place;
}

// The added backslash makes the last component part of the folder: "D:\GAMES" gives "\GAMES\" with
// an empty name, not a file called GAMES. A path that does not parse gives a default place instead
// of an error.
TDiskPlace TDiskPlace::FolderOf(std::string_view dosFolderPath) {
  std::string path(dosFolderPath);
  if (path.empty() || path.back() != '\\') path += '\\';
  std::optional<TDiskPlace> place = FromDosPath(path);
  return place ? *place : TDiskPlace{};
}

// The inverse of FromDosPath; it supplies the separator when Folder lacks its trailing backslash.
std::string TDiskPlace::DosPath() const {
  std::string path(1, Drive);
  path += ':';
  path += Folder;
  if (path.back() != '\\') path += '\\';
  return path + Name;
}

// The test is made on the converted name because that is what reaches the system: a slash would
// lead into another folder, and a NUL would cut the name short.
bool IsSafeDosName(std::string_view dosName) {
  if (dosName.empty() || dosName == "." || dosName == "..") return false;
  const std::string linux = platform::TextToNativeName(dosName);
  return !HasByte(linux, '/') && !HasByte(linux, '\\') && !HasByte(linux, '\0');
}

// The size must agree exactly, while the time may differ by the slack in either direction. Only
// whole seconds are compared.
bool MatchesExpected(int64_t size, const timespec& modTime, const TExpectedFile& expect) {
  if (size != expect.Size) return false;
  const time_t difference = modTime.tv_sec - expect.ModTime;
  return difference <= TExpectedFile::kSlackSeconds && difference >= -TExpectedFile::kSlackSeconds;
}

// Links are reported as links, and `info` is left untouched on failure.
TDiskResult TPosixDiskFileOps::Stat(const TDiskPlace& place, TDiskFileInfo& info) {
  TLocated located;
  const TDiskResult result = Locate(place, located);
  if (result.Ok()) info = InfoOf(located.Name, located.St);
  return result;
}

// False covers every failure to open the folder, so a folder without read permission also counts
// as absent.
bool TPosixDiskFileOps::FolderExists(const TDiskPlace& folder) {
  TFd fd;
  return OpenFolder(folder, fd).Ok();
}

// Creates one level only; a missing parent gives FolderNotFound. "\GAMES\NEW\" loses its trailing
// backslash and splits into the parent "\GAMES\" and the name NEW. The root itself ends up with an
// empty name and is refused as BadName.
TDiskResult TPosixDiskFileOps::MakeFolder(const TDiskPlace& folder) {
  std::string path = folder.Folder;
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  const size_t last = path.rfind('\\');
  if (last == std::string::npos) return Status(TDiskStatus::BadName);
  TDiskPlace parent = folder;
  parent.Folder = path.substr(0, last + 1);
  parent.Name = path.substr(last + 1);
  if (!IsSafeDosName(parent.Name)) return Status(TDiskStatus::BadName);
  TFd dir;
  const TDiskResult opened = OpenFolder(parent, dir);
  if (!opened.Ok()) return opened;
  const std::string name = platform::TextToNativeName(parent.Name);
  if (const int fault = Fault(TDiskStep::MakeFolder, name, 0)) return TDiskResult::Fail(fault);
  if (mkdirat(dir.Get(), name.c_str(), 0777) != 0) return TDiskResult::Fail(errno);
  return {};
}

// Entries come in the order the system returns them, with links listed as links. The list is
// emptied first, so nothing from an earlier call remains after a failure. In the root, volume
// marker entries are left out.
TDiskResult TPosixDiskFileOps::ListFolder(const TDiskPlace& folder, std::vector<TDiskFileInfo>& entries) {
  entries.clear();
  TFd fd;
  const TDiskResult opened = OpenFolder(folder, fd);
  if (!opened.Ok()) return opened;
  const bool root = folder.Folder == "\\";
  DIR* dir = OpenListing(fd.Get());
  if (dir == nullptr) return TDiskResult::Fail(errno);
  while (const dirent* entry = readdir(dir)) {
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (root && platform::IsVolumeMarkerEntry("\\", name)) continue;
    struct stat st {};
    // An entry that disappears while the folder is being read is skipped, so it does not spoil the
    // whole listing.
    if (fstatat(fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(InfoOf(name, st));
  }
  closedir(dir);
  return {};
}

// Erases one regular file, and only if it still has the expected size and time when the caller
// gives them. The checks are made on an open descriptor, which also keeps the inode number from
// being reused before the name is compared with it below.
TDiskResult TPosixDiskFileOps::Erase(const TDiskPlace& place, const std::optional<TExpectedFile>& expect) {
  TLocated located;
  TDiskResult result = Locate(place, located);
  if (!result.Ok()) return result;
  // O_PATH never opens the data, so a FIFO cannot block and a file without
  // read permission can still be erased.
  TFd file(openat(located.Folder.Get(), located.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!file.Valid()) return errno == ENOENT ? Status(TDiskStatus::NotFound) : TDiskResult::Fail(errno);
  struct stat st {};
  if (fstat(file.Get(), &st) != 0) return TDiskResult::Fail(errno);
  // O_PATH with O_NOFOLLOW opens a link itself, so links end here along with folders and devices.
  if (!S_ISREG(st.st_mode)) return Status(TDiskStatus::NotRegular);
  if (expect && !MatchesExpected(st.st_size, st.st_mtim, *expect)) return Status(TDiskStatus::Changed);
  if (const int fault = Fault(TDiskStep::Unlink, located.Name, 0)) return TDiskResult::Fail(fault);
  // The name must still be the file just checked.
  struct stat now {};
  if (fstatat(located.Folder.Get(), located.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return Status(TDiskStatus::Changed);
  if (unlinkat(located.Folder.Get(), located.Name.c_str(), 0) != 0) return TDiskResult::Fail(errno);
  return {};
}

namespace {

// What Copy learnt of its source, for Move's erase afterwards.
struct TCopiedSource {
  dev_t Device = 0;
  ino_t Inode = 0;
  int64_t Size = 0;
  timespec ModTime{};
};

}  // namespace

// Tells which side of a copy failed from the step Copy recorded. Trouble with the target folder is
// marked Create and so becomes OpenTarget. Flushing and renaming failures arrive as Write.
TCopyFailure CopyFailureOf(const TDiskResult& failed) {
  switch (failed.Step) {
    case TDiskStep::Open: return TCopyFailure::OpenSource;
    case TDiskStep::Create:
    case TDiskStep::MakeFolder: return TCopyFailure::OpenTarget;
    case TDiskStep::Read: return TCopyFailure::Read;
    default: return TCopyFailure::Write;
  }
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// Copies into a temporary file in the target folder and renames it into place once it is complete
// and flushed, so a reader of the final name does not see a partial file. The source is checked
// first, then the target, and nothing is created until both are accepted. `result` is cleared at
// the start and filled only on success.
TDiskResult TPosixDiskFileOps::Copy(const TDiskPlace& source, const TDiskPlace& target,
                                    const TCopyOptions& options, TCopyResult& result) {
  result = {};
  TLocated from;
  TDiskResult status = Locate(source, from);
  if (!status.Ok()) return status;
  if (S_ISLNK(from.St.st_mode) || !S_ISREG(from.St.st_mode)) return Status(TDiskStatus::NotRegular);
  if (const int fault = Fault(TDiskStep::Open, from.Name, 0)) return TDiskResult::Fail(fault);
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the lookup,
  // and O_NOFOLLOW turns a new link into ELOOP.
  TFd in(openat(from.Folder.Get(), from.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.Valid()) return errno == ELOOP ? Status(TDiskStatus::NotRegular) : TDiskResult::Fail(errno);
  struct stat st {};
  // The facts are read again from the open file, since the name may have changed hands. These are
  // the ones used for the expectation check, the mode and the times.
  if (fstat(in.Get(), &st) != 0) return TDiskResult::Fail(errno);
  if (!S_ISREG(st.st_mode)) return Status(TDiskStatus::NotRegular);
  if (options.Expect && !MatchesExpected(st.st_size, st.st_mtim, *options.Expect))
    return Status(TDiskStatus::Changed);

  if (!IsSafeDosName(target.Name)) return Status(TDiskStatus::BadName);
  TFd folder;
  status = OpenFolder(target, folder);
  if (!status.Ok()) {
    // Marks the failure as the target's; otherwise it could be taken for trouble with the source.
    status.Step = TDiskStep::Create;
    return status;
  }
  std::string finalName = platform::TextToNativeName(target.Name);
  bool exists = false;
  {
    std::string found;
    struct stat old {};
    const TDiskResult looked = LookupName(folder.Get(), finalName, found, old);
    if (looked.Ok()) {
      exists = true;
      // An existing file keeps its spelling: copying to REPORT.TXT over Report.txt replaces
      // Report.txt and makes no second file.
      finalName = found;
      // Device and inode are compared, not paths, so a hard link to the source is caught as well.
      if (old.st_dev == st.st_dev && old.st_ino == st.st_ino) return Status(TDiskStatus::SameFile);
      // Tested before ReplaceExisting, so permission to replace does not let two sources of one
      // run overwrite each other under the same target name.
      if (options.Written && options.Written->Contains(old.st_dev, old.st_ino))
        return Status(TDiskStatus::WrittenThisRun);
      if (!S_ISREG(old.st_mode)) return Status(TDiskStatus::NotRegular);
      if (!options.ReplaceExisting) return Status(TDiskStatus::Exists);
    } else if (looked.Status != TDiskStatus::NotFound) {
      return {looked.Status, looked.Error, TDiskStep::Create};
    }
  }

  if (const int fault = Fault(TDiskStep::Create, finalName, 0)) return TDiskResult::Fail(fault, TDiskStep::Create);
  std::string temporary;
  TFd out;
  // Only a name that is already taken leads to another try, at most 100 in all; other errors end
  // the copy at once. Mode 0600 keeps the unfinished file to its owner until the source's
  // permissions are applied.
  for (int attempt = 0; attempt < 100 && !out.Valid(); ++attempt) {
    temporary = TemporaryName();
    out = TFd(openat(folder.Get(), temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid() && errno != EEXIST) return TDiskResult::Fail(errno, TDiskStep::Create);
  }
  if (!out.Valid()) return TDiskResult::Fail(EEXIST, TDiskStep::Create);
  // From here on every way out but success removes the temporary file.
  auto fail = [&](TDiskResult failure) {
    out.Reset();
    unlinkat(folder.Get(), temporary.c_str(), 0);
    return failure;
  };

  std::vector<char> buffer(kCopyBlock);
  int64_t copied = 0;
  int64_t blocks = 0;
  for (;;) {
    // Asked before each read with the bytes copied so far. A file of two and a half blocks read in
    // full blocks reports 0, one, two and then two and a half blocks, the last before the read
    // that finds the end. Returning false abandons the copy.
    if (options.OnBlock && !options.OnBlock(copied)) return fail(Status(TDiskStatus::Stopped));
    ++blocks;
    if (const int fault = Fault(TDiskStep::Read, from.Name, blocks))
      return fail(TDiskResult::Fail(fault, TDiskStep::Read));
    const ssize_t got = read(in.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(TDiskResult::Fail(errno, TDiskStep::Read));
    }
    if (got == 0) break;
    if (const int fault = Fault(TDiskStep::Write, finalName, blocks))
      return fail(TDiskResult::Fail(fault, TDiskStep::Write));
    ssize_t written = 0;
    // A write may take fewer bytes than it was given, so the rest is offered again from where it
    // stopped.
    while (written < got) {
      const ssize_t put = write(out.Get(), buffer.data() + written, static_cast<size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(TDiskResult::Fail(errno, TDiskStep::Write));
      }
      // Treated as a full disk, because repeating a write that makes no progress would loop
      // forever.
      if (put == 0) return fail(TDiskResult::Fail(ENOSPC, TDiskStep::Write));
      written += put;
    }
    copied += got;
  }

  // Permission bits without setuid, setgid and sticky; times at full precision.
  if (fchmod(out.Get(), st.st_mode & 0777) != 0) return fail(TDiskResult::Fail(errno, TDiskStep::Write));
  // Set after the last write, which would otherwise move the modification time forward again, and
  // before the flush, so that they are stored with the data.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out.Get(), times) != 0) return fail(TDiskResult::Fail(errno, TDiskStep::Write));
  if (const int fault = Fault(TDiskStep::Sync, finalName, 0)) return fail(TDiskResult::Fail(fault, TDiskStep::Write));
  // The data must be on disk before the rename; otherwise a crash could leave the final name
  // pointing at incomplete contents.
  if (fsync(out.Get()) != 0) return fail(TDiskResult::Fail(errno, TDiskStep::Write));
  struct stat made {};
  if (fstat(out.Get(), &made) != 0) return fail(TDiskResult::Fail(errno, TDiskStep::Write));

  if (const int fault = Fault(TDiskStep::Rename, finalName, 0)) return fail(TDiskResult::Fail(fault, TDiskStep::Write));
  // With no target found earlier, the rename must fail if one has appeared since, so that a
  // newcomer is not overwritten. A target already accepted for replacement is swapped in one step.
  const unsigned flags = exists ? 0 : RENAME_NOREPLACE;
  if (renameat2(folder.Get(), temporary.c_str(), folder.Get(), finalName.c_str(), flags) != 0) {
    if (errno == EEXIST) return fail(Status(TDiskStatus::Exists));
    // EINVAL is how a filesystem without support for the flag answers; only then is the fallback
    // below used.
    if (errno != EINVAL || flags == 0) return fail(TDiskResult::Fail(errno, TDiskStep::Write));
    // A filesystem without RENAME_NOREPLACE: check, then rename.
    struct stat raced {};
    if (fstatat(folder.Get(), finalName.c_str(), &raced, AT_SYMLINK_NOFOLLOW) == 0)
      return fail(Status(TDiskStatus::Exists));
    if (renameat(folder.Get(), temporary.c_str(), folder.Get(), finalName.c_str()) != 0)
      return fail(TDiskResult::Fail(errno, TDiskStep::Write));
  }
  out.Reset();
  // Makes the rename itself durable. Filesystems that cannot flush a folder answer EINVAL, which
  // is accepted. By now the temporary name is gone, so a failure here returns directly and leaves
  // the finished copy in place.
  if (fsync(folder.Get()) != 0 && errno != EINVAL) return TDiskResult::Fail(errno, TDiskStep::Write);
  result.Bytes = copied;
  result.Device = made.st_dev;
  result.Inode = made.st_ino;
  if (options.Written) options.Written->Add(made.st_dev, made.st_ino);
  return {};
}

// Copies and then erases, even within one filesystem. A failure after the copy leaves both files,
// so the data still exists at least once.
TDiskResult TPosixDiskFileOps::Move(const TDiskPlace& source, const TDiskPlace& target,
                                    const TCopyOptions& options, TCopyResult& result) {
  TDiskFileInfo before;
  TDiskResult status = Stat(source, before);
  if (!status.Ok()) return status;
  if (before.Kind != TDiskFileInfo::TKind::Regular) return Status(TDiskStatus::NotRegular);
  TCopyOptions copyOptions = options;
  // Without an expectation from the caller, the copy is tied to the file just seen, and Copy
  // refuses one that has changed in between.
  if (!copyOptions.Expect) copyOptions.Expect = TExpectedFile{before.Size, before.ModTime.tv_sec};
  status = Copy(source, target, copyOptions, result);
  if (!status.Ok()) return status;
  // The copy is flushed and in place; only now may the source go, and only
  // while it is still the file that was copied.
  TDiskFileInfo after;
  status = Stat(source, after);
  if (!status.Ok()) return status;
  // Stricter than MatchesExpected: the same inode, the time to the nanosecond, and a size equal to
  // the bytes really copied, so a file that grew during the copy is kept.
  if (after.Device != before.Device || after.Inode != before.Inode || after.Size != result.Bytes ||
      after.ModTime.tv_sec != before.ModTime.tv_sec || after.ModTime.tv_nsec != before.ModTime.tv_nsec)
    return Status(TDiskStatus::Changed);
  return Erase(source, TExpectedFile{after.Size, after.ModTime.tv_sec});
}

// Decides without touching the disk. The drive must be removable, must not resolve to the system
// root, and must not hold the program, data or source folder. For example, a data folder of
// /media/usb/catalogs refuses a drive at /media/usb. Guard folders left empty are not checked.
TDiskResult TPosixDiskFileOps::CheckEraseDisk(char drive, const TEraseDiskGuard& guard) {
  const std::string folder = platform::DriveFolder(drive);
  if (folder.empty()) return Status(TDiskStatus::NoDrive);
  const std::string root = Resolved(folder);
  if (root == "/") return Status(TDiskStatus::Refused);
  if (VolumeFacts(drive).Type != platform::TDriveType::Removable) return Status(TDiskStatus::Refused);
  for (const std::string* kept : {&guard.ProgramFolder, &guard.DataFolder, &guard.SourceFolder}) {
    if (kept->empty()) continue;
    if (IsSameOrBeneath(Resolved(*kept), root)) return Status(TDiskStatus::Refused);
  }
  return {};
}

namespace {

// Erases the entry and, for a folder of the same filesystem, everything in
// it; links are erased themselves, never followed.
TDiskResult EraseTree(int dirFd, const std::string& name, dev_t device,
                      const std::function<int(std::string_view)>& fault) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? TDiskResult{} : TDiskResult::Fail(errno);
  if (S_ISDIR(st.st_mode)) {
    if (st.st_dev != device) return {};  // another filesystem mounted here stays
    TFd sub(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.Valid()) return TDiskResult::Fail(errno);
    // The names are collected and the listing closed before anything is erased, since removing
    // entries while reading a folder can make the listing miss some.
    std::vector<std::string> names;
    DIR* dir = OpenListing(sub.Get());
    if (dir == nullptr) return TDiskResult::Fail(errno);
    while (const dirent* entry = readdir(dir)) {
      const std::string_view entryName(entry->d_name);
      if (entryName != "." && entryName != "..") names.emplace_back(entryName);
    }
    closedir(dir);
    for (const std::string& inner : names) {
      const TDiskResult result = EraseTree(sub.Get(), inner, device, fault);
      if (!result.Ok()) return result;
    }
    if (const int injected = fault(name)) return TDiskResult::Fail(injected);
    if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) return TDiskResult::Fail(errno);
    return {};
  }
  if (const int injected = fault(name)) return TDiskResult::Fail(injected);
  if (unlinkat(dirFd, name.c_str(), 0) != 0) return TDiskResult::Fail(errno);
  return {};
}

}  // namespace

// The guard is asked again here, so a caller cannot skip it. Only the contents go; the drive's
// root folder stays.
TDiskResult TPosixDiskFileOps::EraseDisk(char drive, const TEraseDiskGuard& guard) {
  const TDiskResult allowed = CheckEraseDisk(drive, guard);
  if (!allowed.Ok()) return allowed;
  TDiskPlace root;
  root.Drive = drive;
  TFd fd;
  TDiskResult status = OpenFolder(root, fd);
  if (!status.Ok()) return status;
  struct stat st {};
  // The root's device number is the limit for EraseTree, which leaves folders on another device
  // alone.
  if (fstat(fd.Get(), &st) != 0) return TDiskResult::Fail(errno);
  std::vector<TDiskFileInfo> entries;
  status = ListFolder(root, entries);
  if (!status.Ok()) return status;
  const auto fault = [this](std::string_view name) { return Fault(TDiskStep::Unlink, name, 0); };
  for (const TDiskFileInfo& entry : entries) {
    status = EraseTree(fd.Get(), entry.Name, st.st_dev, fault);
    if (!status.Ok()) return status;
  }
  if (fsync(fd.Get()) != 0 && errno != EINVAL) return TDiskResult::Fail(errno);
  return {};
}

TVolumeFacts TPosixDiskFileOps::VolumeFacts(char drive) {
  TVolumeFacts facts;
  platform::ReadVolumeLabel(drive, facts.Label);
  platform::ReadVolumeSerial(drive, facts.Serial);
  // Drives are numbered from one in either case of letter: A is 1, and both D and d give 4.
  const int number = (drive & ~0x20) - 'A' + 1;
  facts.Size = platform::DiskSize(number);
  facts.Free = platform::DiskFree(number);
  uint32_t sectors = 0;
  uint32_t bytes = 0;
  // Sectors per cluster times bytes per sector, for example 8 * 512 = 4096. When the geometry is
  // unavailable the default stays.
  if (platform::GetDiskGeometry(drive, sectors, bytes)) facts.ClusterSize = sectors * bytes;
  facts.Type = platform::GetDriveType(drive);
  const std::string folder = platform::DriveFolder(drive);
  struct statfs fs {};
  // FAT keeps a file's size in 32 bits, so a file there can have at most 4294967295 bytes. Other
  // filesystems keep the default limit.
  if (!folder.empty() && statfs(folder.c_str(), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC)
    facts.MaxFileSize = 0xFFFFFFFFLL;
  return facts;
}

// The POSIX object is made on first use and lives until the program ends. A replacement is looked
// up on every call, so it takes effect at once for callers that do not keep the reference.
TDiskFileOps& DiskFileOps() {
  static TPosixDiskFileOps posix;
  return installed != nullptr ? *installed : posix;
}

// The caller keeps ownership and must pass null before the object is destroyed, which brings the
// POSIX implementation back.
void SetDiskFileOpsForTesting(TDiskFileOps* ops) { installed = ops; }

}  // namespace tools
