#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr uint8_t kLzhMinHeader = 20;
// The bytes after the header-size byte, up to the name length.
constexpr size_t kLzhHeaderRead = 21;
// Offsets from the header's first byte.
constexpr size_t kLzhCompressed = 7, kLzhSize = 11, kLzhTime = 15, kLzhDate = 17,
                 kLzhAttribute = 19, kLzhNameLength = 21;
constexpr size_t kLzhMaxName = 12;

bool ListLzh(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  while (!in.AtEnd()) {
    sink.ProcessMessages();
    const uint64_t start = in.Position();
    uint8_t h[1 + kLzhHeaderRead];
    if (!in.ReadExact(h, 1)) return false;
    if (h[0] < kLzhMinHeader) {
      in.SeekToEnd();
      return true;
    }
    if (!in.ReadExact(h + 1, kLzhHeaderRead)) return false;
    std::string stored(h[kLzhNameLength], '\0');
    if (!in.ReadExact(reinterpret_cast<uint8_t*>(stored.data()), stored.size())) return false;
    in.Seek(start + h[0] + 2 + platform::GetU32(h + kLzhCompressed));

    const size_t slash = stored.find_last_of("/\\");
    std::string name = TrimTrailing(slash == std::string::npos ? stored : stored.substr(slash + 1));
    if (!name.empty() && name.find('.') == std::string::npos) name.push_back('.');
    name = DosTextToUtf8(UpperCopy(name).substr(0, kLzhMaxName));
    const int64_t size = platform::GetI32(h + kLzhSize);
    sink.CountArchiveEntry(size);
    if (ShouldRecordEntry(sink, where, name, false))
      RecordEntry(sink, where, name, size, DosDateToDate(platform::GetU16(h + kLzhDate)),
                  DosTimeToTime(platform::GetU16(h + kLzhTime)), h[kLzhAttribute], "");
  }
  return true;
}

}  // namespace

void ReadLzhDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName,
                      uint64_t startOffset) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) {
    in.Seek(startOffset);
    return ListLzh(sink, where, in);
  });
}

}  // namespace cataloging
