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

// Private characters U+F080..U+F0FF stand for the bytes 0x80..0xFF that
// start no well-formed UTF-8 character, so every name shows as UTF-8 and
// still leads back to its file.
constexpr uint32_t kRawByteBase = 0xF000;

void AppendUtf8(std::string& out, uint32_t code) {
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// Length of the well-formed UTF-8 character at text[i], 0 when none.
size_t Utf8Length(std::string_view text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = at(i);
  if (b < 0x80) return 1;
  size_t len;
  uint32_t low;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    low = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    low = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    low = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  uint32_t code = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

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
  State = new TState;
  State->Dir = dir;
  State->Mask = mask;
  struct stat st {};
  if (::fstat(::dirfd(dir), &st) != 0) {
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
    errno = 0;
    const dirent* entry = ::readdir(State->Dir);
    if (entry == nullptr) return errno == 0 ? kNoMoreFiles : errno;
    const std::string_view native = entry->d_name;
    if (native == "." || native == "..") continue;
    struct stat st {};
    // An entry removed since the folder was read is simply gone.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_dev != State->Device) continue;
    std::string name = NativeNameToText(native);
    if (!MatchesMask(name, State->Mask)) continue;

    const bool folder = S_ISDIR(st.st_mode);
    rec.Name = std::move(name);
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

int32_t DosFileDateOf(int64_t unixSeconds) {
  constexpr int32_t kFirst = (1 << 5 | 1) << 16;                                  // 1980-01-01 0:00:00
  constexpr int32_t kLast = static_cast<int32_t>((127u << 9 | 12 << 5 | 31) << 16 |
                                                 (23 << 11 | 59 << 5 | 29));  // 2107-12-31 23:59:58
  struct tm local {};
  const time_t when = static_cast<time_t>(unixSeconds);
  if (::localtime_r(&when, &local) == nullptr) return unixSeconds < 0 ? kFirst : kLast;
  const int year = local.tm_year + 1900;
  if (year < 1980) return kFirst;
  if (year > 2107) return kLast;
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return static_cast<int32_t>(date << 16 | time);
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  const auto date = static_cast<uint32_t>(fileDate) >> 16;
  const auto time = static_cast<uint32_t>(fileDate) & 0xFFFF;
  return ComposeDateTime(EncodeDate(static_cast<int>(date >> 9) + 1980, (date >> 5) & 15, date & 31),
                         EncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0));
}

std::string NativeNameToText(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] == '\\') {
      out += kBackslashStandIn;
      ++i;
      continue;
    }
    const size_t len = Utf8Length(name, i);
    if (len == 0) {
      AppendUtf8(out, kRawByteBase + static_cast<unsigned char>(name[i]));
      ++i;
    } else {
      out.append(name.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string TextToNativeName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // U+F05C and U+F080..U+F0FF are EF 81 9C and EF 82 80 .. EF 83 BF.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      const uint32_t code = 0xF000 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 &&
          (code == kRawByteBase + '\\' || (code >= kRawByteBase + 0x80 && code <= kRawByteBase + 0xFF))) {
        out += static_cast<char>(code - kRawByteBase);
        i += 3;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string DosPathToNative(std::string_view dosPath) {
  std::optional<std::string> native = DosToLinuxPath(dosPath);
  return native ? TextToNativeName(*native) : std::string();
}

}  // namespace platform
