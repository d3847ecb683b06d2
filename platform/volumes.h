#pragma once

// Drive letters on Linux. Every letter A: to Z: may map to a folder; a place
// on a drive keeps its DOS form ("X:\A\B\") everywhere the program stores or
// shows it, and only this table turns it into a Linux path. Volume facts
// (label, serial number, sizes, drive type) are read for a letter through
// the folder it maps to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TDriveType { NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

// One line of /proc/self/mountinfo.
struct TMountEntry {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string MountPoint;
  std::string FsType;
  std::string Source;
};

std::vector<TMountEntry> ParseMountInfo(std::string_view text);
// The process's mounts; a table set for tests replaces them.
std::vector<TMountEntry> CurrentMounts();
void SetMountsForTesting(std::optional<std::vector<TMountEntry>> mounts);
// Where the /dev/disk/by-label and by-uuid folders are (tests point it at
// a folder of their own).
void SetDiskIdFolderForTesting(std::optional<std::string> folder);
bool IsPseudoFilesystem(std::string_view fsType);

// The drive table. Defaults: C: is "/", then D: onwards the other real
// mounts in mount order under /home, /media/*/*, /run/media/*/* and /mnt/*.
void LoadDefaultDrives();
void LoadDefaultDrives(const std::vector<TMountEntry>& mounts);
void ClearDrives();
// Maps a letter (either case) to a folder; an empty folder unmaps it.
void SetDriveFolder(char letter, const std::string& folder);
// The folder of a letter without a trailing slash ("/" for the root), or
// empty when the letter is not mapped.
std::string DriveFolder(char letter);
// The mapped letters in order, upper case ("CD").
std::string MappedDrives();

// A backslash inside a Linux file name appears in DOS form as U+F05C.
inline constexpr std::string_view kBackslashStandIn = "\xEF\x81\x9C";
// One part of a path in its stored form and back (platform/name_mapping.h).
std::string LinuxNameToDos(std::string_view name);
std::string DosNameToLinux(std::string_view name);

// "X:\A\B\" to "<folder of X>/A/B/"; nothing for an unmapped letter or a
// text that is not a drive path. A trailing separator is kept.
std::optional<std::string> DosToLinuxPath(std::string_view dosPath);
// The reverse, through the drive whose folder holds the path most closely.
std::optional<std::string> LinuxToDosPath(std::string_view linuxPath);

// Volume label with an error code (0 = success, else an errno value).
// Labels are cut to 11 bytes at a character boundary.
int ReadVolumeLabel(char letter, std::string& label);
// Writes the label; an empty label removes it.
int WriteVolumeLabel(char letter, const std::string& label);
bool ReadVolumeSerial(char letter, uint32_t& serial);
// A FAT "1A2B-3C4D" gives 0x1A2B3C4D, other UUIDs their first 8 hex digits,
// no hex digits 0.
uint32_t SerialFromUuid(std::string_view uuid);
std::string CutLabel(std::string_view label);
// The folder drive's label and serial files and lost+found at a drive's
// root ("X:\\" or "\\") are the volume's, not user files: nothing lists,
// counts, copies or erases them.
bool IsVolumeMarkerEntry(std::string_view dosFolder, std::string_view name);

// Size and free space for a drive number (A = 1); -1 when undetermined.
int64_t DiskSize(int driveNumber);
int64_t DiskFree(int driveNumber);
bool GetDiskGeometry(char letter, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector);
TDriveType GetDriveType(char letter);

}  // namespace platform
