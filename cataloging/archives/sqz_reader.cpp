/*
 * Lists the members of an SQZ archive without unpacking them. After an eight-byte header, the
 * first byte of each block decides what follows: the end, a block to skip, or a member whose name
 * length is that byte less 18. Members go to the sink as they are met, so those before a damaged
 * spot have already been handed over when the listing returns false.
 */
#include <cstring>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr size_t kSqzHeaderSize = 8;
constexpr uint8_t kSqzEnd = 0, kSqzLastOtherBlock = 18;
// The member header after its length byte, up to the name.
constexpr size_t kSqzMemberRead = 19;
// Offsets count from the byte after the length byte, so they index the buffer m directly.
constexpr size_t kSqzCompressed = 2, kSqzSize = 6, kSqzTime = 10, kSqzDate = 12,
                 kSqzAttribute = 14;

std::string SqzEntryName(std::string name) {
  // The dot test sees the whole stored name, folders included.
  if (name.find('.') == std::string::npos) name.push_back(' ');
  UpcaseInPlace(name);
  // Each pass cuts through the first separator left, so "SRC/MAIN.C" ends as "MAIN.C".
  for (char separator : {'\\', '/'})
    for (size_t cut; (cut = name.find(separator)) != std::string::npos;) name.erase(0, cut + 1);
  return StoredEntryName(name);
}

bool ListSqz(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  uint8_t header[kSqzHeaderSize];
  if (!in.ReadExact(header, sizeof header) || std::memcmp(header, "HLSQZ", 5) != 0) return false;
  while (!in.AtEnd()) {
    sink.ProcessMessages();
    uint8_t t;
    if (!in.ReadExact(&t, 1)) return false;
    if (t == kSqzEnd) {
      in.SeekToEnd();
      return true;
    }
    if (t <= kSqzLastOtherBlock) {
      uint8_t word[2];
      if (!in.ReadExact(word, 2) || !in.Skip(platform::GetU16(word))) return false;
      continue;
    }
    uint8_t m[kSqzMemberRead];
    if (!in.ReadExact(m, sizeof m)) return false;
    // The byte is at least 19 here, so the name has 1 to 237 characters and the subtraction can't
    // wrap.
    std::string stored(t - 18u, '\0');
    if (!in.ReadExact(reinterpret_cast<uint8_t*>(stored.data()), stored.size())) return false;
    // Jumping over the packed data before the filter runs leaves the cursor on the next block even
    // for a member that isn't recorded.
    if (!in.Skip(platform::GetU32(m + kSqzCompressed))) return false;
    const std::string name = SqzEntryName(stored);
    const int64_t size = platform::GetU32(m + kSqzSize);
    // Counted before the filter, so members left out of the catalog still add to the totals.
    sink.CountArchiveEntry(size);
    if (ShouldRecordEntry(sink, where, name, false))
      RecordEntry(sink, where, name, size, DosDateToDate(platform::GetU16(m + kSqzDate)),
                  DosTimeToTime(platform::GetU16(m + kSqzTime)), m[kSqzAttribute], "");
  }
  // A file that stops at a block boundary without an end block is accepted.
  return true;
}

}  // namespace

void ReadSqzDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) { return ListSqz(sink, where, in); });
}

}  // namespace cataloging
