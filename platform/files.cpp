#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace platform {
namespace {

// Folds one name to upper case, keeping its byte length: ASCII letters and
// the Western European letters of UTF-8 text; every other byte stays.
std::string FoldUpper(const std::string& text) {
  std::string out = text;
  size_t i = 0;
  while (i < out.size()) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) {
      if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 0x20);
      ++i;
      continue;
    }
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len == 2 && i + 1 < out.size()) {
      auto c = static_cast<unsigned char>(out[i + 1]);
      if (b == 0xC3 && c >= 0xA0 && c <= 0xBE && c != 0xB7) {
        out[i + 1] = static_cast<char>(c - 0x20);  // à..þ -> À..Þ
      } else if (b == 0xC3 && c == 0xBF) {
        out[i] = static_cast<char>(0xC5);  // ÿ -> Ÿ
        out[i + 1] = static_cast<char>(0xB8);
      } else if (b == 0xC5 && (c == 0xA1 || c == 0x93 || c == 0xBE)) {
        out[i + 1] = static_cast<char>(c - 1);  // š œ ž -> Š Œ Ž
      }
    }
    i += len;
  }
  return out;
}

// Opens a name and takes an exclusive flock on it without waiting, to learn
// whether anyone else holds the file open. kNoOsHandle with errno
// EWOULDBLOCK when someone does; with the open's errno when the name
// cannot be opened at all.
TOsHandle TakeSoleHold(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kNoOsHandle;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved == EAGAIN ? EWOULDBLOCK : saved;
    return kNoOsHandle;
  }
  return fd;
}

// Refuses when another open holds the file; true when the caller may go on.
bool NobodyElseHolds(const std::string& name, TOsHandle& hold) {
  hold = TakeSoleHold(name);
  if (hold != kNoOsHandle) return true;
  // A file we may not read we cannot test; the operation itself decides.
  return errno == EACCES || errno == EPERM;
}

void CloseKeepingErrno(TOsHandle fd) {
  if (fd == kNoOsHandle) return;
  int saved = errno;
  ::close(fd);
  errno = saved;
}

bool ValidRange(int64_t length, int64_t offset) {
  return length >= 1 && offset >= 0 && length - 1 <= INT64_MAX - offset;
}

bool SetRangeLock(TOsHandle handle, short type, int64_t length, int64_t offset) {
  if (!ValidRange(length, offset)) {
    errno = EINVAL;
    return false;
  }
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (::fcntl(handle, F_OFD_SETLK, &lock) == 0) return true;
  // A write lock on a handle opened read-only fails with EBADF; such a handle
  // takes a read lock instead. Trying first saves asking every handle for its
  // access mode on each lock, which shared cursors take per record.
  if (type != F_WRLCK || errno != EBADF) return false;
  lock.l_type = F_RDLCK;
  return ::fcntl(handle, F_OFD_SETLK, &lock) == 0;
}

std::mutex gTempDirLock;
std::string gTempDir;
pid_t gTempDirOwner = 0;

void RemoveTempDir() {
  std::lock_guard<std::mutex> guard(gTempDirLock);
  if (gTempDir.empty() || gTempDirOwner != ::getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(gTempDir, ignored);
  gTempDir.clear();
}

}  // namespace

void OsRemoveTempDir() { RemoveTempDir(); }

void OsExitNow(int status) {
  RemoveTempDir();
  ::_exit(status);
}

std::string PathDelimiterChar() { return "/"; }
std::string AltPathDelimiterChar() { return "/"; }
std::string DriveDelimiterChar() { return ":"; }
std::string ExtensionDelimiterChar() { return "."; }

std::string OsGetCurrentDir() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

std::string OsGetTempDir() {
  std::lock_guard<std::mutex> guard(gTempDirLock);
  if (!gTempDir.empty() && gTempDirOwner == ::getpid()) return gTempDir;
  const char* base = std::getenv("TMPDIR");
  std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string pattern = folder + "/tallory-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return folder + "/";
  // A forked child makes its own folder, so it never removes its parent's.
  static const bool registered = std::atexit(RemoveTempDir) == 0;
  (void)registered;
  gTempDir = pattern + "/";
  gTempDirOwner = ::getpid();
  return gTempDir;
}

std::string OsGetComputerName() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  std::string name = buffer;
  if (name.size() > 15) name.resize(15);
  return name;
}

namespace {

// The file's status under its resolved name. The exact name is tried
// first: when it names something, the look-up without case would give it
// back unchanged, so the folder is only looked at when it does not.
bool StatResolved(const std::string& name, std::string& path, struct stat& st) {
  path = name;
  if (::stat(name.c_str(), &st) == 0) return true;
  path = OsResolveFileName(name);
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int32_t OsFileAttributes(const std::string& name) {
  std::string path;
  struct stat st {};
  if (!StatResolved(name, path, st)) return -1;
  int32_t attributes = 0;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!base.empty() && base[0] == '.' && base != "." && base != "..") attributes |= kAttrHidden;
  return attributes;
}

int32_t OsFileAge(const std::string& name) {
  std::string path;
  struct stat st {};
  if (!StatResolved(name, path, st) || S_ISDIR(st.st_mode)) return -1;
  struct tm local {};
  time_t when = st.st_mtime;
  if (::localtime_r(&when, &local) == nullptr) return -1;
  int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return static_cast<int32_t>((date << 16) | time);
}

bool OsFileExists(const std::string& name) { return OsFileAge(name) != -1; }

bool SameFileName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && FoldUpper(a) == FoldUpper(b);
}

std::string TrimFileName(const std::string& name) {
  size_t first = 0;
  size_t last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) <= ' ') --last;
  return name.substr(first, last - first);
}

std::vector<std::string> OsFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

std::string OsResolveFileName(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::lstat(name.c_str(), &st) == 0) return name;
  size_t slash = name.find_last_of('/');
  std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return name;
  DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
  if (dir == nullptr) return name;
  std::string best;
  while (dirent* entry = ::readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (SameFileName(candidate, base) && (best.empty() || candidate < best)) best = candidate;
  }
  ::closedir(dir);
  return best.empty() ? name : prefix + best;
}

TOsHandle OsOpenFile(const std::string& name, uint32_t mode, bool temporary) {
  int access = (mode & 3) == 0 ? O_RDONLY : (mode & 3) == 1 ? O_WRONLY : O_RDWR;
  // The exact name first; the folder is looked at only when it is missing.
  int fd = ::open(name.c_str(), access | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    const std::string path = OsResolveFileName(name);
    if (path != name) {
      fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) return kNoOsHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    CloseKeepingErrno(fd);
    return kNoOsHandle;
  }
  int share = ((mode >> 4) & 0xF) == (kShareDenyNone >> 4) ? LOCK_SH : LOCK_EX;
  if (::flock(fd, share | LOCK_NB) != 0) {
    if (errno == EAGAIN) errno = EWOULDBLOCK;
    CloseKeepingErrno(fd);
    return kNoOsHandle;
  }
  return fd;
}

TOsHandle OsCreateFile(const std::string& name, bool temporary) {
  std::string path = OsResolveFileName(name);
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (temporary) flags |= O_EXCL;
  int fd = ::open(path.c_str(), flags, temporary ? 0600 : 0666);
  if (fd < 0) return kNoOsHandle;
  // Truncating a file someone else has open would pull it from under them.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EAGAIN) errno = EWOULDBLOCK;
    CloseKeepingErrno(fd);
    return kNoOsHandle;
  }
  // A file that is already empty (as every new one) is not cut again: on
  // some filesystems a cut to nothing makes the close write the file out
  // at once, and a later cut then waits for that write.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size == 0) return fd;
  if (::ftruncate(fd, 0) != 0) {
    CloseKeepingErrno(fd);
    return kNoOsHandle;
  }
  return fd;
}

bool OsCloseFile(TOsHandle handle) { return handle != kNoOsHandle && ::close(handle) == 0; }

bool OsDeleteFile(const std::string& name) {
  std::string path = OsResolveFileName(name);
  TOsHandle hold = kNoOsHandle;
  if (!NobodyElseHolds(path, hold)) return false;
  bool done = ::unlink(path.c_str()) == 0;
  CloseKeepingErrno(hold);
  return done;
}

bool OsRenameFile(const std::string& name, const std::string& newName) {
  std::string path = OsResolveFileName(name);
  std::string target = OsResolveFileName(newName);
  // Another spelling of the source itself is a change of case, not a clash.
  if (target != newName && target != path) {
    errno = EEXIST;
    return false;
  }
  TOsHandle hold = kNoOsHandle;
  if (!NobodyElseHolds(path, hold)) return false;
  int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL) {
    // A filesystem without no-replace renames: a hard link never replaces.
    result = ::link(path.c_str(), newName.c_str());
    if (result == 0) ::unlink(path.c_str());
  }
  CloseKeepingErrno(hold);
  return result == 0;
}

bool OsLockRange(TOsHandle handle, int64_t length, int64_t offset) {
  return SetRangeLock(handle, F_WRLCK, length, offset);
}

bool OsUnlockRange(TOsHandle handle, int64_t length, int64_t offset) {
  return SetRangeLock(handle, F_UNLCK, length, offset);
}

int64_t OsFileSize(TOsHandle handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return -1;
  return st.st_size;
}

int64_t OsReadAt(TOsHandle handle, int64_t offset, void* buffer, int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(handle, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t OsWriteAt(TOsHandle handle, int64_t offset, const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(handle, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    done += n;
  }
  return done;
}

bool OsTruncate(TOsHandle handle, int64_t size) { return size >= 0 && ::ftruncate(handle, size) == 0; }

bool OsFlush(TOsHandle handle) { return ::fsync(handle) == 0; }

bool OsFlushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::fsync(fd) == 0;
  CloseKeepingErrno(fd);
  return done;
}

int32_t OsLastError() { return errno; }

}  // namespace platform
