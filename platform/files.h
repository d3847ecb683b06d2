// The operating-system file calls the engine is built on: open, create,
// read, write, delete, rename, byte-range locks and the private temporary
// folder, on POSIX, with the sharing rules the engine expects.
//
// Sharing: an open takes a flock on its own open file, shared for a
// deny-none open and exclusive otherwise; delete, rename and
// create-with-truncate first take an exclusive flock without waiting and
// fail with EWOULDBLOCK ("in use") when anyone else holds the file open.
// Byte-range locks are open-file-description locks, so two opens in one
// process conflict like two processes do. File names are looked up exactly
// first and then without regard to case in their folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using TOsHandle = int;
constexpr TOsHandle kNoOsHandle = -1;

// Open modes: access in the low two bits, sharing in bits 4-7.
constexpr uint32_t kOpenRead = 0x00;
constexpr uint32_t kOpenWrite = 0x01;
constexpr uint32_t kOpenReadWrite = 0x02;
constexpr uint32_t kShareExclusive = 0x10;
constexpr uint32_t kShareDenyNone = 0x40;

// File attribute bits.
constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrSystem = 0x04;
constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;

// Separators the path routines split on. Linux has one folder separator,
// so the alternative is the same character.
std::string PathDelimiterChar();
std::string AltPathDelimiterChar();
std::string DriveDelimiterChar();
std::string ExtensionDelimiterChar();

std::string OsGetCurrentDir();
// The process's private temporary folder (mode 0700, under TMPDIR or
// /tmp), made on first use with a trailing "/" and removed with its
// contents when the process that made it exits.
std::string OsGetTempDir();
// Removes this process's private temporary folder; runs at exit.
void OsRemoveTempDir();
// Ends the process at once like _exit (no handlers, buffers unflushed) but
// leaves no temporary folder behind; forked test children and the crash
// hook end this way.
[[noreturn]] void OsExitNow(int status);
std::string OsGetComputerName();  // at most 15 characters

// Attribute bits, or -1 when nothing has the name.
int32_t OsFileAttributes(const std::string& name);
// DOS date (high word) and time (low word) of the last write, local time;
// -1 for a missing file, a folder, or a time the DOS form cannot hold.
int32_t OsFileAge(const std::string& name);
bool OsFileExists(const std::string& name);  // folders do not count

// The name as it is spelled on disk: the name itself when it exists, else
// the first entry of its folder (in byte order) equal to it without regard
// to case, else the name unchanged.
std::string OsResolveFileName(const std::string& name);
// True when two names are equal without regard to case: ASCII letters and
// the Western European letters of UTF-8 text compare case-blind, every
// other byte exactly.
bool SameFileName(const std::string& a, const std::string& b);
// The names in a folder ("." and ".." left out), in the folder's order;
// none when it cannot be read.
std::vector<std::string> OsFolderNames(const std::string& folder);
// The name with blanks and control characters trimmed from both ends.
std::string TrimFileName(const std::string& name);

// Opens an existing file. A temporary open does nothing different here:
// its owner removes the file when it closes it. kNoOsHandle on failure,
// errno tells why.
TOsHandle OsOpenFile(const std::string& name, uint32_t mode, bool temporary);
// Creates or truncates a file, read-write and exclusive. A temporary file
// must not exist yet (O_EXCL, mode 0600).
TOsHandle OsCreateFile(const std::string& name, bool temporary);
bool OsCloseFile(TOsHandle handle);
bool OsDeleteFile(const std::string& name);
// Never replaces an existing target.
bool OsRenameFile(const std::string& name, const std::string& newName);

// Never waits. Write locks, or read locks on a file opened read-only.
// The range must lie within 0 .. 2^63 - 1 and hold at least one byte.
bool OsLockRange(TOsHandle handle, int64_t length, int64_t offset);
bool OsUnlockRange(TOsHandle handle, int64_t length, int64_t offset);

int64_t OsFileSize(TOsHandle handle);  // -1 on failure
// Transfer exactly count bytes at an offset unless the file ends (read) or
// the system fails: the count transferred, or -1 on failure.
int64_t OsReadAt(TOsHandle handle, int64_t offset, void* buffer, int64_t count);
int64_t OsWriteAt(TOsHandle handle, int64_t offset, const void* buffer, int64_t count);
bool OsTruncate(TOsHandle handle, int64_t size);
bool OsFlush(TOsHandle handle);
// Puts the folder's entries (names made, renamed or removed) on disk.
bool OsFlushFolder(const std::string& folder);

int32_t OsLastError();  // errno

}  // namespace platform
