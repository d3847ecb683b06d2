/*
 * Lists an archive that is a chain of blocks, each with a 7-byte head giving its type, flags and
 * size. ReadRarDirectory moves to the start offset inside the callback it gives RunArchiveReader,
 * then ListRar goes from block to block: file blocks are counted and perhaps recorded, other known
 * types are passed over. An unknown type, a short read or an impossible size returns false;
 * reaching the end of the bytes between two blocks returns true.
 */
#include <cstring>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

// The marker is itself laid out as a block: its third byte is the type 0x72 and its last two give
// a head size of 7. The general loop can therefore read it and step over it.
constexpr uint8_t kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kMarkerBlock = 0x72, kArchiveBlock = 0x73, kFileBlock = 0x74,
                  kCommentBlock = 0x75, kExtraBlock = 0x76;
constexpr uint16_t kAddedSizeFlag = 0x8000;
constexpr size_t kRarHeadSize = 7;
constexpr size_t kRarFileRead = 21;
// Offsets in the file block after head and added size.
constexpr size_t kRarSize = 0, kRarDateTime = 9, kRarNameSize = 15, kRarAttributes = 17;
constexpr uint16_t kRarMaxName = 256;

std::string RarEntryName(std::string name) {
  // A name stored with its Unicode form keeps the DOS form before the NUL.
  name = TextBeforeNulBytes(name);
  // Colons go first, then backslashes: "C:DIR\FILE" becomes "DIR\FILE", then "FILE".
  for (char separator : {':', '\\'})
    for (size_t cut; (cut = name.find(separator)) != std::string::npos;) name.erase(0, cut + 1);
  if (name.find('.') == std::string::npos) name.push_back('.');
  UpcaseInPlace(name);
  return StoredEntryName(name);
}

bool ListRar(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  while (!in.AtEnd()) {
    sink.ProcessMessages();
    const uint64_t blockStart = in.Position();
    uint8_t head[kRarHeadSize];
    if (!in.ReadExact(head, sizeof head)) return false;
    const uint8_t type = head[2];
    const uint16_t headSize = platform::GetU16(head + 5);
    uint32_t added = 0;
    // When the flag is set, a 4-byte size follows the head and counts the data behind the block.
    // It must be read before the file fields, which start right after it.
    if (platform::GetU16(head + 3) & kAddedSizeFlag) {
      uint8_t word[4];
      if (!in.ReadExact(word, 4)) return false;
      added = platform::GetU32(word);
    }
    if (type == kMarkerBlock) {
      if (std::memcmp(head, kRarMarker, sizeof kRarMarker) != 0) return false;
    } else if (type == kFileBlock) {
      uint8_t f[kRarFileRead];
      if (!in.ReadExact(f, sizeof f)) return false;
      const uint16_t nameSize = platform::GetU16(f + kRarNameSize);
      if (nameSize >= kRarMaxName) return false;
      std::string stored(nameSize, '\0');
      if (!in.ReadExact(reinterpret_cast<uint8_t*>(stored.data()), stored.size())) return false;
      const std::string name = RarEntryName(stored);
      const int64_t size = platform::GetU32(f + kRarSize);
      sink.CountArchiveEntry(size);
      if (ShouldRecordEntry(sink, where, name, false)) {
        // One 32-bit value holds the date in its upper half and the time in its lower half.
        const uint32_t stamp = platform::GetU32(f + kRarDateTime);
        RecordEntry(sink, where, name, size, DosDateToDate(static_cast<uint16_t>(stamp >> 16)),
                    DosTimeToTime(static_cast<uint16_t>(stamp)),
                    platform::GetI32(f + kRarAttributes), "");
      }
    } else if (type != kArchiveBlock && type != kCommentBlock && type != kExtraBlock) {
      return false;
    }
    // A head shorter than its own fixed part would never move on.
    if (headSize < kRarHeadSize) return false;
    // The jump is measured from the block's start because the branches read different amounts.
    // Parts of the head that were not read are passed over as well.
    in.Seek(blockStart + headSize + added);
  }
  return true;
}

}  // namespace

void ReadRarDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName,
                      uint64_t startOffset) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) {
    in.Seek(startOffset);
    return ListRar(sink, where, in);
  });
}

}  // namespace cataloging
