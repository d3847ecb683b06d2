#include <vector>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr uint8_t kLzhMinHeader = 20;
// The bytes after the first one, up to the header level (levels 0 and 1:
// up to the name length).
constexpr size_t kLzhHeaderRead = 21;
// Offsets from the header's first byte, the same at every level.
constexpr size_t kLzhCompressed = 7, kLzhSize = 11, kLzhTime = 15, kLzhDate = 17,
                 kLzhAttribute = 19, kLzhLevel = 20, kLzhNameLength = 21;
// Level 2: a 2-byte header size, a Unix stamp where levels 0 and 1 keep
// the DOS time and date, and extended headers from offset 24 on.
constexpr size_t kLzh2FirstExtSize = 24, kLzh2Fixed = 26;
constexpr uint8_t kExtName = 0x01, kExtAttribute = 0x40;
constexpr size_t kLzhMaxName = 12;

struct TLzhEntry {
  std::string Stored;  // the stored name, possibly with folders
  double DateValue = 0;
  double TimeValue = 0;
  int32_t Attribute = 0;
};

// The name as the listing records it: the part after the last separator,
// trailing blanks, NULs and code-255 bytes removed, "." appended when it
// holds none, upper-cased and cut to 12 bytes.
std::string LzhEntryName(const std::string& stored) {
  const size_t slash = stored.find_last_of("/\\");
  std::string name = TrimTrailing(slash == std::string::npos ? stored : stored.substr(slash + 1));
  if (!name.empty() && name.find('.') == std::string::npos) name.push_back('.');
  return StoredEntryName(UpperCopy(name).substr(0, kLzhMaxName));
}

// The rest of a level-2 header: its extended headers hold the name and
// the attributes. False for a header whose sizes do not fit together.
bool ReadLevel2(TByteCursor& in, const uint8_t* h, TLzhEntry& entry, uint64_t& headerSize) {
  headerSize = platform::GetU16(h);
  if (headerSize < kLzh2Fixed) return false;
  std::vector<uint8_t> header(headerSize);
  std::copy(h, h + 1 + kLzhHeaderRead, header.begin());
  if (!in.ReadExact(header.data() + 1 + kLzhHeaderRead, headerSize - 1 - kLzhHeaderRead)) return false;
  entry.Attribute = header[kLzhAttribute];
  const double stamp = UnixStampToLocal(platform::GetU32(&header[kLzhTime]));
  entry.DateValue = entry.TimeValue = stamp;
  size_t pos = kLzh2Fixed;
  for (size_t size = platform::GetU16(&header[kLzh2FirstExtSize]); size != 0;) {
    // Type byte, data, and the next header's size.
    if (size < 3 || pos + size > headerSize) return false;
    const uint8_t* ext = &header[pos];
    const size_t dataSize = size - 3;
    if (ext[0] == kExtName) entry.Stored.assign(reinterpret_cast<const char*>(ext + 1), dataSize);
    if (ext[0] == kExtAttribute && dataSize >= 1) entry.Attribute = ext[1];
    pos += size;
    size = platform::GetU16(ext + size - 2);
  }
  return true;
}

// The extended headers after a level-1 header, which lie inside the
// compressed size: a name too long for the base header is kept there.
bool ReadLevel1Extensions(TByteCursor& in, uint16_t size, uint64_t compressed, TLzhEntry& entry) {
  uint64_t used = 0;
  std::vector<uint8_t> ext;
  while (size != 0) {
    used += size;
    if (size < 3 || used > compressed) return false;
    ext.resize(size);
    if (!in.ReadExact(ext.data(), size)) return false;
    // The attribute stays the base header's byte at this level.
    if (ext[0] == kExtName) entry.Stored.assign(reinterpret_cast<const char*>(&ext[1]), size - 3u);
    size = platform::GetU16(&ext[size - 2]);
  }
  return true;
}

bool ListLzh(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  while (!in.AtEnd()) {
    sink.ProcessMessages();
    const uint64_t start = in.Position();
    uint8_t h[1 + kLzhHeaderRead];
    if (!in.ReadExact(h, 1)) return false;
    // A size byte below 20 (the closing 0 among them) ends the archive,
    // unless it is the low byte of a level-2 header's size.
    if (!in.ReadExact(h + 1, kLzhHeaderRead)) {
      if (h[0] >= kLzhMinHeader) return false;
      in.SeekToEnd();
      return true;
    }
    const uint8_t level = h[kLzhLevel];
    TLzhEntry entry;
    uint64_t headerSize = 0;
    if (level == 2) {
      if (!ReadLevel2(in, h, entry, headerSize)) return false;
    } else if (h[0] < kLzhMinHeader) {
      in.SeekToEnd();
      return true;
    } else if (level > 2) {
      // A level this reader does not know: a damaged archive, never
      // entries guessed from it.
      return false;
    } else {
      headerSize = uint64_t{h[0]} + 2;
      entry.Stored.assign(h[kLzhNameLength], '\0');
      if (!in.ReadExact(reinterpret_cast<uint8_t*>(entry.Stored.data()), entry.Stored.size())) return false;
      entry.DateValue = DosDateToDate(platform::GetU16(h + kLzhDate));
      entry.TimeValue = DosTimeToTime(platform::GetU16(h + kLzhTime));
      entry.Attribute = h[kLzhAttribute];
      // Level 1: the base header ends with the size of the first extended
      // header.
      uint8_t next[2];
      if (level == 1 && in.Seek(start + headerSize - 2) && in.ReadExact(next, 2) &&
          !ReadLevel1Extensions(in, platform::GetU16(next), platform::GetU32(h + kLzhCompressed), entry))
        return false;
    }
    in.Seek(start + headerSize + platform::GetU32(h + kLzhCompressed));

    const std::string name = LzhEntryName(entry.Stored);
    const int64_t size = platform::GetU32(h + kLzhSize);
    sink.CountArchiveEntry(size);
    // A folder entry ("docs/") is counted as the archive lists it, but
    // leaves no name to record.
    if (!name.empty() && ShouldRecordEntry(sink, where, name, false))
      RecordEntry(sink, where, name, size, entry.DateValue, entry.TimeValue, entry.Attribute, "");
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
