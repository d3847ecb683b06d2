/*
 * Lists the entries of a ZOO archive into a sink without unpacking them. ReadZooDirectory passes
 * ListZoo to RunArchiveReader, which supplies the cursor; ListZoo checks the header tag and then
 * follows a chain of entry headers, each giving the absolute offset of the next. Entries are
 * recorded as they are met, so rows found before damage stay in the sink.
 */
#include <algorithm>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr uint32_t kZooTag = 0xFDC4A7DC;
constexpr size_t kZooHeaderRead = 34;
constexpr size_t kZooHeaderTag = 20, kZooFirstEntry = 24;
constexpr size_t kZooEntryRead = 58;
constexpr size_t kZooNext = 6, kZooDate = 14, kZooTime = 16, kZooSize = 20, kZooComment = 32,
                 kZooCommentLength = 36, kZooName = 38;
constexpr size_t kZooMaxComment = 43;

// Returns false for damage. A file that ends exactly where an entry would start counts as a normal
// end.
bool ListZoo(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  uint8_t header[kZooHeaderRead];
  if (!in.ReadExact(header, sizeof header) || platform::GetU32(header + kZooHeaderTag) != kZooTag)
    return false;
  in.Seek(platform::GetU32(header + kZooFirstEntry));
  while (!in.AtEnd()) {
    sink.ProcessMessages();
    const uint64_t entryStart = in.Position();
    // Zeroed so that fields beyond a short read are 0 and not leftovers from the previous entry.
    uint8_t e[kZooEntryRead] = {};
    const int64_t got = in.ReadSome(e, sizeof e);
    if (got < 0) return false;
    // Only the closing entry may be cut short by the end of the file.
    if (got < static_cast<int64_t>(kZooEntryRead) &&
        (got < static_cast<int64_t>(kZooNext + 4) || platform::GetI32(e + kZooNext) != 0))
      return false;
    if (platform::GetU32(e) != kZooTag) return false;
    const int32_t next = platform::GetI32(e + kZooNext);
    // A link of zero or less marks the closing entry, which holds no file.
    if (next <= 0) {
      in.SeekToEnd();
      return true;
    }
    std::string name =
        UpperCopy(NormaliseDosName(std::string_view(reinterpret_cast<char*>(e + kZooName), 13)));
    name = StoredEntryName(name.substr(0, 12));
    // Read as unsigned and widened, so 0xFFFFFFFF becomes 4,294,967,295 and not -1.
    const int64_t size = platform::GetU32(e + kZooSize);
    sink.CountArchiveEntry(size);
    if (ShouldRecordEntry(sink, where, name, false)) {
      std::string comment;
      if (const uint16_t length = platform::GetU16(e + kZooCommentLength); length != 0) {
        const uint64_t back = in.Position();
        // The stored length includes a final byte that is dropped: 10 gives 9 characters, 1 gives
        // none, and 43 or more gives 42. The check for zero above keeps the subtraction from
        // wrapping.
        comment.resize(std::min<size_t>(length, kZooMaxComment) - 1);
        in.Seek(platform::GetU32(e + kZooComment));
        if (!in.ReadExact(reinterpret_cast<uint8_t*>(comment.data()), comment.size()))
          return false;
        CutAtControlChar(comment);
        in.Seek(back);
      }
      RecordEntry(sink, where, name, size, DosDateToDate(platform::GetU16(e + kZooDate)),
                  DosTimeToTime(platform::GetU16(e + kZooTime)), 0, DosTextToUtf8(comment));
    }
    // The chain only runs forward; one pointing back would never end.
    if (static_cast<uint64_t>(next) <= entryStart) return false;
    in.Seek(static_cast<uint64_t>(next));
  }
  return true;
}

}  // namespace

void ReadZooDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) { return ListZoo(sink, where, in); });
}

}  // namespace cataloging
