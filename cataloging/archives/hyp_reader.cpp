/*
 * Lists the members of an archive in which a marker byte starts each member. ReadHypDirectory
 * passes ListHyp to RunArchiveReader, and ListHyp goes forward through the cursor: marker, fixed
 * header, name, then a jump over the packed data to the next marker. It returns false when a read
 * or a skip fails, and true when the members end.
 */
#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr uint8_t kHypMarker = 0x1A;
// The member header after the marker byte (offsets from the marker - 1).
constexpr size_t kHypHeaderRead = 21;
constexpr size_t kHypCompressed = 3, kHypSize = 7, kHypTime = 11, kHypDate = 13, kHypAttribute = 19,
                 kHypNameLength = 20;

// Drops every folder in front of the name: all up to the last "\", or
// when there is none, the last "/".
void DropFolders(std::string& name) {
  // Each pass cuts at the first backslash and turns to slashes when no backslash is left:
  // "a/b\c/d.x" becomes "c/d.x", then "d.x".
  for (;;) {
    size_t cut = name.find('\\');
    if (cut == std::string::npos) cut = name.find('/');
    if (cut == std::string::npos) return;
    name.erase(0, cut + 1);
  }
}

bool ListHyp(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  while (!in.AtEnd()) {
    sink.ProcessMessages();
    uint8_t marker;
    if (!in.ReadExact(&marker, 1)) return false;
    // Another byte in the marker's place ends the listing without an error, so bytes after the
    // last member do no harm.
    if (marker != kHypMarker) {
      in.SeekToEnd();
      return true;
    }
    uint8_t h[kHypHeaderRead];
    if (!in.ReadExact(h, sizeof h)) return false;
    std::string name(h[kHypNameLength], '\0');
    if (!in.ReadExact(reinterpret_cast<uint8_t*>(name.data()), name.size())) return false;
    DropFolders(name);
    UpcaseInPlace(name);
    name = StoredEntryName(name);
    const int64_t size = platform::GetU32(h + kHypSize);
    sink.CountArchiveEntry(size);
    if (ShouldRecordEntry(sink, where, name, false))
      RecordEntry(sink, where, name, size, DosDateToDate(platform::GetU16(h + kHypDate)),
                  DosTimeToTime(platform::GetU16(h + kHypTime)), h[kHypAttribute], "");
    // The packed size leads to the next marker; the original size is just listed.
    if (!in.Skip(platform::GetU32(h + kHypCompressed))) return false;
  }
  return true;
}

}  // namespace

void ReadHypDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) { return ListHyp(sink, where, in); });
}

}  // namespace cataloging
