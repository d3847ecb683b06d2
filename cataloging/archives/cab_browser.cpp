/*
 * Reads the directory of a cabinet file: its header, the names of neighbouring cabinets and the
 * list of files, without unpacking anything. ReadCabinetDirectory parses in stored order up to the
 * folder table, then jumps to the file entries, and throws ECabinetError through Fail on damage.
 * TCabBrowser::SetFileName opens a path, runs that parser into its own members and empties them
 * again if it throws.
 */
#include "cataloging/archives/cab_browser.h"

#include <cstring>

#include "cataloging/archives/archive_common.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr size_t kCfHeaderSize = 36;
constexpr size_t kHdrCabinetSize = 8, kHdrFilesOffset = 16, kHdrVersionMajor = 25,
                 kHdrFolders = 26, kHdrFiles = 28, kHdrFlags = 30, kHdrSetId = 32,
                 kHdrCabinetNumber = 34;
constexpr uint16_t kFlagPrevious = 0x0001, kFlagNext = 0x0002, kFlagReserve = 0x0004;
constexpr uint8_t kCabVersionMajor = 1;
constexpr size_t kCfFolderSize = 8;
constexpr size_t kCfFileSize = 16;
constexpr size_t kFileSize = 0, kFileFolder = 8, kFileDate = 10, kFileTime = 12,
                 kFileAttributes = 14;
// Folder indexes of files that continue from or into another cabinet.
constexpr uint16_t kFirstContinuedFolder = 0xFFFD;
constexpr uint16_t kNameIsUtf8 = 0x80;
constexpr size_t kMaxCabString = 256;

[[noreturn]] void Fail(const char* what) { throw ECabinetError(what); }

std::string ReadCabString(TByteCursor& in) {
  std::string text;
  for (;;) {
    uint8_t c;
    if (!in.ReadExact(&c, 1)) Fail("cabinet text runs past the end");
    if (c == 0) return text;
    // Tested before the append, so 256 bytes are accepted and a 257th fails. This bounds the
    // memory a missing terminator can cost.
    if (text.size() >= kMaxCabString) Fail("cabinet text too long");
    text.push_back(static_cast<char>(c));
  }
}

}  // namespace

void ReadCabinetDirectory(TByteSource& source, TCabinetInfo& info, std::vector<TCabItem>& items) {
  TByteCursor in(source);
  uint8_t h[kCfHeaderSize];
  if (!in.ReadExact(h, sizeof h) || std::memcmp(h, "MSCF", 4) != 0 ||
      h[kHdrVersionMajor] != kCabVersionMajor)
    Fail("not a cabinet");
  // Reached only for a recognised cabinet; before this, a failure leaves the caller's info and
  // items as they were. Later failures leave them partly filled.
  info = {};
  info.CabinetSize = platform::GetU32(h + kHdrCabinetSize);
  info.FolderCount = platform::GetU16(h + kHdrFolders);
  info.FileCount = platform::GetU16(h + kHdrFiles);
  info.SetId = platform::GetU16(h + kHdrSetId);
  info.CabinetNumber = platform::GetU16(h + kHdrCabinetNumber);
  const uint16_t flags = platform::GetU16(h + kHdrFlags);

  size_t folderReserve = 0;
  // The optional parts have no offsets of their own, so they must be read in this order: reserve,
  // previous names, next names.
  if (flags & kFlagReserve) {
    uint8_t r[4];
    if (!in.ReadExact(r, 4)) Fail("reserve sizes past the end");
    folderReserve = r[2];
    // Skip accepts a position past the end, hence the second test.
    if (!in.Skip(platform::GetU16(r)) || in.Position() > in.Size()) Fail("reserve past the end");
  }
  if (flags & kFlagPrevious) {
    info.HasPrevious = true;
    info.PreviousCabinet = Utf8OrDosText(ReadCabString(in));
    info.PreviousDisk = Utf8OrDosText(ReadCabString(in));
  }
  if (flags & kFlagNext) {
    info.HasNext = true;
    info.NextCabinet = Utf8OrDosText(ReadCabString(in));
    info.NextDisk = Utf8OrDosText(ReadCabString(in));
  }
  // The folder records are only measured, not read. Each has 8 bytes plus its reserve: 3 folders
  // with a reserve of 4 take 36 bytes. The 64-bit product cannot overflow, as both factors are
  // small.
  const uint64_t foldersEnd =
      in.Position() + uint64_t{info.FolderCount} * (kCfFolderSize + folderReserve);
  if (foldersEnd > in.Size()) Fail("folders past the end");

  items.clear();
  // An offset past the end needs no check here, because the first entry read then fails.
  in.Seek(platform::GetU32(h + kHdrFilesOffset));
  for (uint16_t i = 0; i < info.FileCount; ++i) {
    uint8_t f[kCfFileSize];
    if (!in.ReadExact(f, sizeof f)) Fail("file entry past the end");
    const uint16_t folder = platform::GetU16(f + kFileFolder);
    // Indexes from 0xFFFD up mark files continued across cabinets and refer to no entry in the
    // folder table, so they pass whatever the folder count is.
    if (folder < kFirstContinuedFolder && folder >= info.FolderCount) Fail("no such folder");
    TCabItem item;
    item.Size = platform::GetU32(f + kFileSize);
    item.Date = platform::GetU16(f + kFileDate);
    item.Time = platform::GetU16(f + kFileTime);
    item.Attributes = platform::GetU16(f + kFileAttributes);
    const std::string stored = ReadCabString(in);
    item.Name = (item.Attributes & kNameIsUtf8) ? Utf8OrDosText(stored) : DosTextToUtf8(stored);
    items.push_back(std::move(item));
  }
}

void TCabBrowser::SetFileName(const std::string& path) {
  Name = path;
  Cabinet = {};
  Items.clear();
  if (path.empty()) return;
  // An empty path or a file that cannot be opened leaves an empty listing without an exception;
  // only a file that opens but cannot be parsed throws.
  std::unique_ptr<TByteSource> source = Open(path);
  if (!source) return;
  try {
    ReadCabinetDirectory(*source, Cabinet, Items);
  } catch (...) {
    // Drops whatever was parsed before the failure, so callers never see half a listing. Name
    // keeps the new path.
    Cabinet = {};
    Items.clear();
    throw;
  }
}

}  // namespace cataloging
