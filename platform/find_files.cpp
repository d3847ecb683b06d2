/*
 * Walks one folder entry by entry and packs file times into DOS form. FindFirst splits the search
 * path, opens the folder, notes its device and whether it is a FAT mount, then hands over to
 * FindNext, which reads on until an entry passes the filters. What they share lives in a
 * heap-allocated State that FindClose frees; FindFirst and the destructor call it too, so one
 * object can run several searches in turn.
 */
#include "platform/find_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/files.h"
#include "platform/volumes.h"
#include "platform/wildcard.h"

namespace platform {
namespace {

// Every failure gives 0, so an entry that cannot be opened is still listed, just without these
// bits. O_NONBLOCK keeps the open from hanging if a pipe has meanwhile taken the name.
int32_t ReadFatAttributes(int dirFd, const char* name) {
  int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  uint32_t fat = 0;
  int32_t attributes = 0;
  if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
    if (fat & ATTR_SYS) attributes |= kAttrSystem;
    if (fat & ATTR_ARCH) attributes |= kAttrArchive;
  }
  ::close(fd);
  return attributes;
}

}  // namespace

struct TFileSearch::TState {
  DIR* Dir = nullptr;
  std::string Mask;
  dev_t Device = 0;
  bool FatMount = false;
};

TFileSearch::~TFileSearch() { FindClose(); }

// May be called repeatedly or with no search open. Clearing State is what makes a later FindNext
// answer kNoMoreFiles.
void TFileSearch::FindClose() {
  if (State == nullptr) return;
  if (State->Dir != nullptr) ::closedir(State->Dir);
  delete State;
  State = nullptr;
}

int TFileSearch::FindFirst(const std::string& searchPath, TSearchRec& rec) {
  FindClose();
  const size_t cut = searchPath.find_last_of("\\/");
  const std::string folderPart = cut == std::string::npos ? "" : searchPath.substr(0, cut + 1);
  const std::string mask = cut == std::string::npos ? searchPath : searchPath.substr(cut + 1);
  std::string folder;
  if (folderPart.size() >= 2 && folderPart[1] == ':') {
    folder = DosPathToNative(folderPart);
    if (folder.empty()) return kPathNotFound;
  } else {
    folder = folderPart.empty() ? "./" : folderPart;
  }

  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
    if (errno == EACCES || errno == EPERM) return kAccessDenied;
    return errno;
  }
  // From here State owns dir, so later failures must go through FindClose to release both.
  State = new TState;
  State->Dir = dir;
  State->Mask = mask;
  struct stat st {};
  if (::fstat(::dirfd(dir), &st) != 0) {
    // Saved first because closing the folder may change errno.
    int error = errno;
    FindClose();
    return error;
  }
  State->Device = st.st_dev;
  struct statfs fs {};
  State->FatMount = ::fstatfs(::dirfd(dir), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
  return FindNext(rec);
}

int TFileSearch::FindNext(TSearchRec& rec) {
  if (State == nullptr) return kNoMoreFiles;
  const int dirFd = ::dirfd(State->Dir);
  for (;;) {
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
    // cleared on every round because the calls further down may set it.
    errno = 0;
    const dirent* entry = ::readdir(State->Dir);
    if (entry == nullptr) return errno == 0 ? kNoMoreFiles : errno;
    const std::string_view native = entry->d_name;
    if (native == "." || native == "..") continue;
    struct stat st {};
    // An entry removed since the folder was read is simply gone.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A mount point reports the device of what is mounted on it, so it differs from its folder's.
    if (st.st_dev != State->Device) continue;
    // The mask is in stored form, so the native name is converted before matching.
    std::string name = NativeNameToText(native);
    if (!MatchesMask(name, State->Mask)) continue;

    const bool folder = S_ISDIR(st.st_mode);
    // rec is written once an entry has passed all filters; when the search ends it keeps the
    // previous entry.
    rec.Name = std::move(name);
    rec.Special = !folder && !S_ISREG(st.st_mode);
    rec.Size = folder ? 0 : static_cast<int64_t>(st.st_size);
    rec.Attr = 0;
    if (folder) rec.Attr |= kAttrDirectory;
    if ((st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode)) rec.Attr |= kAttrReadOnly;
    if (native[0] == '.') rec.Attr |= kAttrHidden;
    if (State->FatMount && (folder || S_ISREG(st.st_mode)))
      rec.Attr |= ReadFatAttributes(dirFd, entry->d_name);
    rec.Time = DosFileDateOf(static_cast<int64_t>(st.st_mtim.tv_sec));
    return 0;
  }
}

// Packs 2003-07-14 13:45:31 as date 23 << 9 | 7 << 5 | 14 = 12014 and time 13 << 11 | 45 << 5 | 15
// = 28079. The range is judged by the local year, after conversion.
int32_t DosFileDateOf(int64_t unixSeconds) {
  constexpr int32_t kFirst = (1 << 5 | 1) << 16;                                  // 1980-01-01 0:00:00
  constexpr int32_t kLast = static_cast<int32_t>((127u << 9 | 12 << 5 | 31) << 16 |
                                                 (23 << 11 | 59 << 5 | 29));  // 2107-12-31 23:59:58
  struct tm local {};
  const time_t when = static_cast<time_t>(unixSeconds);
  // The conversion fails when the year does not fit in tm_year, so the sign of the input decides
  // which end applies.
  if (::localtime_r(&when, &local) == nullptr) return unixSeconds < 0 ? kFirst : kLast;
  const int year = local.tm_year + 1900;
  if (year < 1980) return kFirst;
  if (year > 2107) return kLast;
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return static_cast<int32_t>(date << 16 | time);
}

// From 2044 on the year field reaches 64 and sets the top bit, making fileDate negative. The casts
// to unsigned keep the shifts from dragging that sign into the year.
TDateTime FileDateToDateTime(int32_t fileDate) {
  const auto date = static_cast<uint32_t>(fileDate) >> 16;
  const auto time = static_cast<uint32_t>(fileDate) & 0xFFFF;
  return ComposeDateTime(EncodeDate(static_cast<int>(date >> 9) + 1980, (date >> 5) & 15, date & 31),
                         EncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0));
}

std::string DosPathToNative(std::string_view dosPath) {
  std::optional<std::string> native = DosToLinuxPath(dosPath);
  return native ? *native : std::string();
}

}  // namespace platform
