/*
 * Keeps a table of 26 folders, one per drive letter, and answers questions about a letter by way
 * of its folder. Path translation needs the table alone. Labels, serials and drive types go
 * through Facts, which checks the folder and finds its mount in a freshly read mount list, while
 * sizes ask statvfs directly. A label or serial comes from a file in the folder when there is one,
 * else from the /dev/disk entry of the mount if the folder is a mount root. The table and the test
 * overrides are globals without a lock, so threads must not change them while others read.
 */
#include "platform/volumes.h"

#include "platform/locale.h"
#include "platform/name_mapping.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

constexpr size_t kLabelBytes = 11;
constexpr const char* kLabelFile = ".volume-label";
constexpr const char* kSerialFile = ".volume-serial";

// Entry 0 is A:, and an empty string means unmapped. SetDriveFolder strips trailing slashes
// because IsWithin looks for the slash right after the folder's text.
std::array<std::string, 26> drives;
// Once set, even to an empty list, this replaces the process's mounts.
std::optional<std::vector<TMountEntry>> testMounts;
std::optional<std::string> testDiskIdFolder;

// 0 to 25 for an ASCII letter of either case, -1 for anything else.
int LetterIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeOctal(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash with three octal digits after it is decoded, so "MY\040STICK" gives "MY
    // STICK"; any other backslash is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>(std::strtol(std::string(digits).c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// /dev/disk/by-label writes unsafe bytes as \xHH.
std::string UnescapeHex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 2, 2)).c_str(), nullptr, 16));
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string StripTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  // A path that cannot be resolved, such as a missing one, comes back as text, so callers can
  // still compare it.
  if (realpath(path.c_str(), buffer) == nullptr) return StripTrailingSlashes(path);
  return buffer;
}

// Whether path lies in or is folder, on a component boundary.
bool IsWithin(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, folder.size()) != folder) return false;
  // "/data/disks/dd" begins with "/data/disks/d", but a "d" and not a slash follows, so it lies
  // outside.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// True when exactly `levels` non-empty parts follow the prefix: with "/media/" and 2,
// "/media/ann/STICK" matches and "/media/ann" does not.
bool MatchesOneLevel(std::string_view point, std::string_view prefix, int levels) {
  if (point.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = point.substr(prefix.size());
  int parts = 0;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    // An empty part is no match, whether from a doubled slash, a trailing one or nothing after the
    // prefix. For "ann/" start reaches 4, the length of the text, and the empty last part ends the
    // search here.
    if (slash == start) return false;
    ++parts;
    start = slash + 1;
    if (slash == rest.size()) break;
  }
  return parts == levels;
}

bool IsDefaultDriveMount(std::string_view point) {
  return point == "/home" || MatchesOneLevel(point, "/media/", 2) ||
         MatchesOneLevel(point, "/run/media/", 2) || MatchesOneLevel(point, "/mnt/", 1);
}

const TMountEntry* MountAt(const std::vector<TMountEntry>& mounts, const std::string& point) {
  const TMountEntry* found = nullptr;
  for (const TMountEntry& m : mounts)
    if (m.MountPoint == point) found = &m;  // the last mount over a point is the visible one
  return found;
}

// The longest mount point that contains the path wins. On equal length the later entry replaces
// the earlier one, which agrees with MountAt about which mount is visible.
const TMountEntry* MountHolding(const std::vector<TMountEntry>& mounts, const std::string& path) {
  const TMountEntry* found = nullptr;
  for (const TMountEntry& m : mounts)
    if (IsWithin(path, m.MountPoint) &&
        (found == nullptr || m.MountPoint.size() >= found->MountPoint.size()))
      found = &m;
  return found;
}

std::string DiskIdFolder() { return testDiskIdFolder.value_or("/dev/disk"); }

// The name of the entry under /dev/disk/<kind> that points at the mount's
// device, matched by device number or by the source's path.
std::string DiskIdOf(const TMountEntry& mount, const char* kind) {
  const std::string folder = DiskIdFolder() + "/" + kind;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  const std::string source = RealPath(mount.Source);
  std::string result;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string link = folder + "/" + name;
    struct stat st {};
    bool same = false;
    // stat follows the link to the device node. A mount with device number 0:0 is not matched by
    // number, so the path comparison below decides for it.
    if (stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && (mount.Major != 0 || mount.Minor != 0))
      same = major(st.st_rdev) == mount.Major && minor(st.st_rdev) == mount.Minor;
    if (!same) same = RealPath(link) == source;
    if (same) {
      result = UnescapeHex(name);
      break;
    }
  }
  closedir(dir);
  return result;
}

// Line ends at the end of the text are removed, so a flag file holding "1" and a newline compares
// equal to "1". An empty file still counts as read.
bool ReadSmallFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return true;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mapped folder of a letter and, when it is a mount root, its mount.
struct TDriveFacts {
  std::string Folder;
  // Both pointers lead into the mount list given to Facts, so that list has to live as long as
  // they are used. Root is null for a folder below a mount point; Holder is null when no mount
  // contains the folder.
  const TMountEntry* Root = nullptr;
  const TMountEntry* Holder = nullptr;
};

// On failure error is never 0, so callers can hand it on as their own result.
bool Facts(char letter, const std::vector<TMountEntry>& mounts, TDriveFacts& facts, int& error) {
  facts.Folder = DriveFolder(letter);
  if (facts.Folder.empty()) {
    error = ENOENT;
    return false;
  }
  if (!IsFolder(facts.Folder)) {
    error = errno != 0 ? errno : ENOENT;
    return false;
  }
  // Links are resolved first because the mount list holds real paths; a drive mapped to a link to
  // a mount root is then treated as that mount.
  const std::string real = RealPath(facts.Folder);
  facts.Root = MountAt(mounts, real);
  facts.Holder = MountHolding(mounts, real);
  error = 0;
  return true;
}

// The range is checked before the number becomes a letter; 4 gives 'D'.
bool StatDrive(int driveNumber, struct statvfs& st) {
  if (driveNumber < 1 || driveNumber > 26) return false;
  const std::string folder = DriveFolder(static_cast<char>('A' + driveNumber - 1));
  return !folder.empty() && statvfs(folder.c_str(), &st) == 0;
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
  std::vector<TMountEntry> mounts;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    // id parent major:minor root mount-point options [optional...] - type source super
    size_t dash = 0;
    // The number of optional fields varies, so the lone "-" has to be searched for. In "22 1 8:1 /
    // / rw shared:1 - ext4 /dev/sda1 rw" it is at index 7, which puts the type at 8 and the source
    // at 9.
    for (size_t i = 6; i < parts.size(); ++i)
      if (parts[i] == "-") {
        dash = i;
        break;
      }
    // 0 can stand for "not found" because the search starts at 6. A line without the dash, or
    // without a type and a source after it, is skipped.
    if (dash == 0 || parts.size() < dash + 3) continue;
    TMountEntry m;
    const std::string& device = parts[2];
    const size_t colon = device.find(':');
    if (colon != std::string::npos) {
      m.Major = static_cast<unsigned>(std::strtoul(device.c_str(), nullptr, 10));
      m.Minor = static_cast<unsigned>(std::strtoul(device.c_str() + colon + 1, nullptr, 10));
    }
    // Decoded only after the split; a blank restored earlier would break the name into two fields.
    m.MountPoint = UnescapeOctal(parts[4]);
    m.FsType = parts[dash + 1];
    m.Source = UnescapeOctal(parts[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<TMountEntry> CurrentMounts() {
  if (testMounts) return *testMounts;
  std::string text;
  // Without a readable mount list the drives that depend on it are missing, but LoadDefaultDrives
  // still sets C:.
  if (!ReadSmallFile("/proc/self/mountinfo", text)) return {};
  return ParseMountInfo(text);
}

void SetMountsForTesting(std::optional<std::vector<TMountEntry>> mounts) {
  testMounts = std::move(mounts);
}

void SetDiskIdFolderForTesting(std::optional<std::string> folder) {
  testDiskIdFolder = std::move(folder);
}

bool IsPseudoFilesystem(std::string_view fsType) {
  static constexpr std::string_view kPseudo[] = {
      "proc",     "sysfs",    "devtmpfs",  "devpts",      "tmpfs",    "ramfs",    "cgroup",
      "cgroup2",  "securityfs", "debugfs", "tracefs",     "mqueue",   "hugetlbfs", "pstore",
      "bpf",      "autofs",   "configfs",  "fusectl",     "binfmt_misc", "efivarfs", "rpc_pipefs",
      "nsfs",     "selinuxfs", "overlay",  "squashfs",    "fuse.gvfsd-fuse", "fuse.portal"};
  for (std::string_view pseudo : kPseudo)
    if (fsType == pseudo) return true;
  return false;
}

void LoadDefaultDrives() { LoadDefaultDrives(CurrentMounts()); }

// Replaces the whole table, letters set by hand included. C: does not depend on the list, so it is
// there even when the list is empty.
void LoadDefaultDrives(const std::vector<TMountEntry>& mounts) {
  ClearDrives();
  drives[LetterIndex('C')] = "/";
  int next = LetterIndex('D');
  for (const TMountEntry& m : mounts) {
    // D: to Z: leave room for 23 mounts; later ones get no letter.
    if (next > LetterIndex('Z')) break;
    if (IsPseudoFilesystem(m.FsType) || !IsDefaultDriveMount(m.MountPoint)) continue;
    bool taken = false;
    // A folder that is listed twice keeps the letter it got first.
    for (const std::string& folder : drives) taken = taken || folder == m.MountPoint;
    if (taken) continue;
    drives[next++] = m.MountPoint;
  }
}

void ClearDrives() {
  for (std::string& folder : drives) folder.clear();
}

void SetDriveFolder(char letter, const std::string& folder) {
  const int index = LetterIndex(letter);
  if (index < 0) return;
  // The folder is not checked here; one that does not exist is stored, and the calls that need it
  // fail when they use it.
  drives[index] = folder.empty() ? std::string() : StripTrailingSlashes(folder);
}

std::string DriveFolder(char letter) {
  const int index = LetterIndex(letter);
  return index < 0 ? std::string() : drives[index];
}

std::string MappedDrives() {
  std::string letters;
  for (int i = 0; i < 26; ++i)
    if (!drives[i].empty()) letters += static_cast<char>('A' + i);
  return letters;
}

std::string LinuxNameToDos(std::string_view name) { return NativeNameToText(name); }

std::string DosNameToLinux(std::string_view name) { return TextToNativeName(name); }

std::optional<std::string> DosToLinuxPath(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':' || LetterIndex(dosPath[0]) < 0) return std::nullopt;
  const std::string folder = DriveFolder(dosPath[0]);
  if (folder.empty()) return std::nullopt;
  // The root adds nothing here because each part brings its own slash; "C:\GAMES" would otherwise
  // start with two.
  std::string out = folder == "/" ? std::string() : folder;
  std::string_view rest = dosPath.substr(2);
  // Parts are always counted from the drive's root, so "D:x" gives the same path as "D:\x". Empty
  // parts are dropped, which makes doubled separators count as one.
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) out += "/" + DosNameToLinux(rest.substr(start, end - start));
    start = end + 1;
  }
  const bool trailing = rest.empty() || rest.back() == '\\' || rest.back() == '/';
  // A bare "D:" means the drive's root, so it gets the slash just as "D:\" does.
  if (trailing || out.empty()) out += "/";
  return out;
}

std::optional<std::string> LinuxToDosPath(std::string_view linuxPath) {
  int best = -1;
  for (int i = 0; i < 26; ++i) {
    if (drives[i].empty() || !IsWithin(linuxPath, drives[i])) continue;
    // The longest folder wins, so with C: on "/" and D: on "/data/disks/d" a path below the latter
    // goes to D:. When two letters share a folder, the first one is taken.
    if (best < 0 || drives[i].size() > drives[best].size()) best = i;
  }
  if (best < 0) return std::nullopt;
  std::string out(1, static_cast<char>('A' + best));
  out += ":";
  const std::string& folder = drives[best];
  // Leaves the part below the drive's folder: "/data/disks/d/a b/c" loses 13 characters and
  // becomes "/a b/c". Nothing is cut for the root.
  std::string_view rest = linuxPath.substr(folder == "/" ? 0 : folder.size());
  size_t start = 0;
  bool any = false;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) {
      out += "\\" + LinuxNameToDos(rest.substr(start, end - start));
      any = true;
    }
    start = end + 1;
  }
  // The drive's own folder yields no part and becomes its root, "D:\". Testing any first also
  // keeps back() from being called on an empty rest.
  if (!any || rest.back() == '/') out += "\\";
  return out;
}

bool IsVolumeMarkerEntry(std::string_view dosFolder, std::string_view name) {
  // Only "\" and three-character roots such as "D:\" count; the same names deeper down are
  // ordinary files.
  const bool root = dosFolder == "\\" || (dosFolder.size() == 3 && dosFolder.substr(1) == ":\\");
  return root && (name == kLabelFile || name == kSerialFile || name == "lost+found");
}

std::string CutLabel(std::string_view label) {
  return CutUtf8(label, kLabelBytes);
}

uint32_t SerialFromUuid(std::string_view uuid) {
  uint32_t serial = 0;
  int digits = 0;
  for (char c : uuid) {
    // Eight hex digits fill the 32 bits; a ninth would push the first one out.
    if (digits == 8) break;
    // Other characters are skipped and do not end the scan, so the dash in "1A2B-3C4D" does no
    // harm. Fewer digits are not padded: "ABC" gives 0xABC.
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const uint32_t value = std::isdigit(static_cast<unsigned char>(c))
                               ? static_cast<uint32_t>(c - '0')
                               : static_cast<uint32_t>(std::tolower(c) - 'a' + 10);
    serial = serial << 4 | value;
    ++digits;
  }
  return serial;
}

int ReadVolumeLabel(char letter, std::string& label) {
  label.clear();
  const std::vector<TMountEntry> mounts = CurrentMounts();
  TDriveFacts facts;
  int error = 0;
  if (!Facts(letter, mounts, facts, error)) return error;
  std::string text;
  // A label file wins even when it is empty. A drive that has neither a file nor a filesystem
  // label succeeds with an empty one.
  if (ReadSmallFile(facts.Folder + "/" + kLabelFile, text)) {
    label = CutLabel(text);
    return 0;
  }
  if (facts.Root != nullptr) label = CutLabel(DiskIdOf(*facts.Root, "by-label"));
  return 0;
}

int WriteVolumeLabel(char letter, const std::string& label) {
  const std::vector<TMountEntry> mounts = CurrentMounts();
  TDriveFacts facts;
  int error = 0;
  if (!Facts(letter, mounts, facts, error)) return error;
  const std::string file = facts.Folder + "/" + kLabelFile;
  const std::string cut = CutLabel(label);
  // An existing file is used on a mount root too: ReadVolumeLabel looks at it first, so a label
  // set on the filesystem would stay hidden behind it.
  if (facts.Root == nullptr || FileExists(file)) {
    if (cut.empty()) return unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    // Written beside and renamed over, so a failed write never leaves half a label.
    const std::string temporary = file + ".new";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) return errno != 0 ? errno : EACCES;
      out << cut;
      // Flushed here so that a full disk shows in the check below; the destructor would report
      // nothing.
      out.flush();
      if (!out) {
        unlink(temporary.c_str());
        return EIO;
      }
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
      // Kept before unlink, which may change errno.
      const int failure = errno;
      unlink(temporary.c_str());
      return failure;
    }
    return 0;
  }
  const int fd = open(facts.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[FSLABEL_MAX] = {};
  // copy adds no terminator, so the last byte of the zeroed buffer is left alone to end the text.
  cut.copy(buffer, sizeof buffer - 1);
  const int result = ioctl(fd, FS_IOC_SETFSLABEL, buffer) == 0 ? 0 : errno;
  close(fd);
  return result;
}

// True with serial 0 means the drive is there but no serial was found; false means Facts failed.
bool ReadVolumeSerial(char letter, uint32_t& serial) {
  serial = 0;
  const std::vector<TMountEntry> mounts = CurrentMounts();
  TDriveFacts facts;
  int error = 0;
  if (!Facts(letter, mounts, facts, error)) return false;
  std::string text;
  if (ReadSmallFile(facts.Folder + "/" + kSerialFile, text)) {
    serial = SerialFromUuid(text);
    return true;
  }
  if (facts.Root != nullptr) serial = SerialFromUuid(DiskIdOf(*facts.Root, "by-uuid"));
  return true;
}

int64_t DiskSize(int driveNumber) {
  struct statvfs st {};
  if (!StatDrive(driveNumber, st)) return -1;
  // f_blocks counts units of f_frsize, not of f_bsize.
  return static_cast<int64_t>(st.f_blocks) * static_cast<int64_t>(st.f_frsize);
}

int64_t DiskFree(int driveNumber) {
  struct statvfs st {};
  if (!StatDrive(driveNumber, st)) return -1;
  // f_bavail leaves out blocks reserved for the superuser, so this is what ordinary programs can
  // still fill.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

bool GetDiskGeometry(char letter, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector) {
  const int index = LetterIndex(letter);
  struct statvfs st {};
  if (index < 0 || !StatDrive(index + 1, st) || st.f_frsize == 0) return false;
  const uint64_t cluster = st.f_frsize;
  // A 4096-byte unit is reported as 8 sectors of 512 bytes. For a unit below 512 the sector
  // shrinks to the unit, which keeps the sectors per cluster at 1 and not 0.
  bytesPerSector = cluster < 512 ? static_cast<uint32_t>(cluster) : 512;
  sectorsPerCluster = static_cast<uint32_t>(cluster / bytesPerSector);
  return true;
}

TDriveType GetDriveType(char letter) {
  const std::vector<TMountEntry> mounts = CurrentMounts();
  TDriveFacts facts;
  int error = 0;
  if (!Facts(letter, mounts, facts, error) || facts.Holder == nullptr) return TDriveType::NoRootDir;
  // Holder and not Root is asked, so a folder deep inside a mount has the type of the disk it lies
  // on.
  const std::string& type = facts.Holder->FsType;
  if (type == "iso9660" || type == "udf") return TDriveType::CdRom;
  if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "9p" ||
      type == "fuse.sshfs")
    return TDriveType::Remote;
  if (type == "tmpfs" || type == "ramfs") return TDriveType::RamDisk;
  // This entry is a link into the device tree, so ".." after it leads to the disk's folder. When
  // neither flag can be read, the drive counts as Fixed.
  const std::string sys = "/sys/dev/block/" + std::to_string(facts.Holder->Major) + ":" +
                          std::to_string(facts.Holder->Minor);
  std::string removable;
  // A partition has no flag of its own; its disk, one folder up, has.
  if (ReadSmallFile(sys + "/removable", removable) || ReadSmallFile(sys + "/../removable", removable))
    if (removable == "1") return TDriveType::Removable;
  return TDriveType::Fixed;
}

}  // namespace platform
