/*
 * Lists the members of an ARC archive into a sink without unpacking them. ReadArcDirectory hands
 * ListArc to the common frame, which opens the file and turns a false answer into the archive's
 * read error. ListArc walks from header to header, skipping the compressed data between them. Rows
 * recorded before damage is met stay in the sink.
 */
#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr uint8_t kArcMarker = 0x1A;
// The member header after the marker and method bytes.
constexpr size_t kArcBlockSize = 27;
// Offsets within the block: 13 name bytes, then the compressed size at 13, date at 17, time at 19
// and original size at 23, whose four bytes end it at 27. The two bytes at 21 are not read.
constexpr size_t kArcName = 0, kArcCompressed = 13, kArcDate = 17, kArcTime = 19,
                 kArcSize = 23;

bool ListArc(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  for (;;) {
    sink.ProcessMessages();
    uint8_t marker, method;
    if (!in.ReadExact(&marker, 1) || marker != kArcMarker) return false;
    if (!in.ReadExact(&method, 1)) return false;
    // Method 0 is the regular end marker. A file that stops right after any other method byte is
    // also taken as complete.
    if (method == 0 || in.AtEnd()) return true;
    uint8_t block[kArcBlockSize];
    if (!in.ReadExact(block, sizeof block)) return false;

    std::string name = UpperCopy(
        NormaliseDosName(std::string_view(reinterpret_cast<char*>(block + kArcName), 13)));
    // NormaliseDosName may have added a dot, so 13 bytes without one are 14 by now; the cut leaves
    // 12. It must come before StoredEntryName, whose result can be longer than the bytes it was
    // given.
    name = StoredEntryName(name.substr(0, 12));
    const int64_t size = platform::GetU32(block + kArcSize);
    sink.CountArchiveEntry(size);
    // Every member has been counted by now, wanted or not. Date and time are decoded only for one
    // that is recorded, so an invalid date in an excluded member does not end the listing.
    if (ShouldRecordEntry(sink, where, name, true))
      RecordEntry(sink, where, name, size, DosDateToDate(platform::GetU16(block + kArcDate)),
                  DosTimeToTime(platform::GetU16(block + kArcTime)), 0, "");

    // A member that ends the file is missing the end marker: a read error.
    if (!in.Skip(platform::GetU32(block + kArcCompressed)) || in.AtEnd()) return false;
  }
}

}  // namespace

void ReadArcDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) { return ListArc(sink, where, in); });
}

}  // namespace cataloging
