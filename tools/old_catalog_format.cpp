/*
 * Turns the raw bytes of an old catalog's files into structs and tells whether a file has the
 * right shape to be read at all. The Check functions look at the length and, for data and summary
 * files, at the mark byte of the first two records. DecodeFrom then picks the fields out of one
 * record by fixed offset, leaving texts undecoded and dates packed. DecodeOldDate and
 * DecodeOldTime unpack such a date in a second step, so a bad one can be refused by itself.
 */
#include "tools/old_catalog_format.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/bytes.h"
#include "ui/message_box.h"

namespace tools {
namespace {

// A length byte and up to `maximum` bytes; a length beyond the field is cut
// to it.
std::string TextAt(const uint8_t* src, size_t maximum) {
  // The caller must have maximum + 1 bytes at src. A length byte of 200 in a 43-byte field gives
  // 43 bytes.
  const size_t length = std::min<size_t>(src[0], maximum);
  return std::string(reinterpret_cast<const char*>(src + 1), length);
}

// The file's size, or -1 when it cannot be opened.
int64_t SizeOf(const std::string& path) {
  // Opened at its end, so the position is the size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  return static_cast<int64_t>(in.tellg());
}

// One text for each stage at which CheckMarkedFile can fail.
struct TCheckMessages {
  const char* Opening;
  const char* Version;
  const char* Reading;
};

void Say(const char* message) { ui::ShowError(QString::fromUtf8(message)); }

// The first byte of the first two records must be the mark.
bool CheckMarkedFile(const std::string& path, size_t recordSize, uint8_t mark, const TCheckMessages& messages) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    Say(messages.Opening);
    return false;
  }
  const auto size = static_cast<int64_t>(in.tellg());
  // An empty file passes, as 0 divides evenly and the loop below has nothing to read. With records
  // of 111 bytes, 110 or 112 bytes are refused.
  if (size < 0 || size % static_cast<int64_t>(recordSize) != 0) {
    Say(messages.Version);
    return false;
  }
  const int64_t records = size / static_cast<int64_t>(recordSize);
  for (int64_t r = 0; r < std::min<int64_t>(records, 2); ++r) {
    char byte = 0;
    in.seekg(r * static_cast<int64_t>(recordSize));
    if (!in.read(&byte, 1)) {
      Say(messages.Reading);
      return false;
    }
    if (static_cast<uint8_t>(byte) != mark) {
      Say(messages.Version);
      return false;
    }
  }
  return true;
}

struct TUnpacked {
  int Year, Month, Day, Seconds;
};

// Example: 1208945296 splits into 12089 and 45296. 12089 / 500 is 24, so the year is 2004; the
// remainder 89 is month 2, day 25; 45296 seconds are 12:34:56. Nothing is checked here, so month 0
// or day 31 of February comes out as it stands.
TUnpacked Unpack(int32_t value) {
  // Widened first, because the lowest int32_t has no positive counterpart in 32 bits.
  const int64_t a = std::llabs(static_cast<int64_t>(value));
  const int base = value >= 0 ? 1980 : 2022;
  const int64_t m = a / 100000;
  return {static_cast<int>(base + m / 500), static_cast<int>((m % 500) / 32), static_cast<int>((m % 500) % 32),
          static_cast<int>(a % 100000)};
}

}  // namespace

// A text field takes its maximum plus the length byte, so the fields join without gaps: 0 + 13 =
// 13, 13 + 19 = 32, up to 107 + 4 = 111.
TOldDataRecord TOldDataRecord::DecodeFrom(const uint8_t* src) {
  TOldDataRecord r;
  r.Name = TextAt(src + 0, 12);
  r.Folder = TextAt(src + 13, 18);
  r.VolumeLabel = TextAt(src + 32, 11);
  r.Archive = TextAt(src + 44, 8);
  r.Size = platform::GetU32(src + 53);
  r.DateTime = platform::GetI32(src + 57);
  r.Kind = src[61];
  r.Category = src[62];
  r.Comment = TextAt(src + 63, 43);
  r.Next = platform::GetI32(src + 107);
  return r;
}

TOldSummaryRecord TOldSummaryRecord::DecodeFrom(const uint8_t* src) {
  TOldSummaryRecord r;
  r.VolumeLabel = TextAt(src + 0, 11);
  r.DateCataloged = platform::GetI32(src + 12);
  r.DiskSize = platform::GetU32(src + 16);
  r.DiskUsed = platform::GetU32(src + 20);
  r.FilesOnDisk = platform::GetU16(src + 24);
  r.DiskFree = platform::GetU32(src + 26);
  r.Drive = src[30];
  r.Comment = TextAt(src + 31, 40);
  return r;
}

TOldCommentRecord TOldCommentRecord::DecodeFrom(const uint8_t* src) {
  return {TextAt(src, 43), platform::GetI32(src + 44)};
}

// Bytes between the offsets used here are skipped, and a flag is on for any value but 0. The
// marker is read but not judged; that is left to HasMarker.
TOldConfigRecord TOldConfigRecord::DecodeFrom(const uint8_t* src) {
  TOldConfigRecord r;
  r.ArchiveExpansion = src[1];
  r.GetMainComment = src[2] != 0;
  r.CopyMainComment = src[3] != 0;
  r.UseDiz = src[5] != 0;
  r.DizOverrides = src[6] != 0;
  r.DiskCommentOverrides = src[7] != 0;
  r.AutoEditDiskComments = src[8] != 0;
  r.AutoEditFileComments = src[9] != 0;
  r.SelectiveCataloging = src[10] != 0;
  r.Aliases = src[13] != 0;
  r.SuggestVolumeLabel = src[14] != 0;
  r.WarnIfVolumeExists = src[15] != 0;
  r.CatalogSfx = src[26] != 0;
  r.TfiSelectiveCataloging = src[27] != 0;
  r.KeepActivityLog = src[35] != 0;
  r.SelectiveTagsAuto = src[36] != 0;
  r.ArjMultiDisk = src[51] != 0;
  r.Marker = TextAt(src + 281, 4);
  return r;
}

bool CheckOldDataFile(const std::string& path) {
  return CheckMarkedFile(path, TOldDataRecord::kSize, TOldDataRecord::kMark,
                         {"Error Opening Data File", "The Catalog Data File Appears To Be The Incorrect Version",
                          "Error Reading Catalog Data File"});
}

bool CheckOldSummaryFile(const std::string& path) {
  return CheckMarkedFile(path, TOldSummaryRecord::kSize, TOldSummaryRecord::kMark,
                         {"Error Opening Summary File", "The Summary File Appears To Be The Incorrect Version",
                          "Error Reading Summary File"});
}

bool CheckOldCommentFile(const std::string& path) {
  const int64_t size = SizeOf(path);
  return size >= 0 && size % static_cast<int64_t>(TOldCommentRecord::kSize) == 0;
}

// Looks at the length alone, so an empty file passes and the caller still has to expect no record.
bool CheckOldConfigFile(const std::string& path) {
  const int64_t size = SizeOf(path);
  return size >= 0 && size % static_cast<int64_t>(TOldConfigRecord::kSize) == 0;
}

// A file shorter than the array fails, perhaps after filling part of it; bytes beyond the array's
// size are ignored.
bool ReadOldCategoryFile(const std::string& path, TOldCategories& categories) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  return static_cast<bool>(in.read(reinterpret_cast<char*>(categories.data()),
                                   static_cast<std::streamsize>(categories.size())));
}

bool DecodeOldDate(int32_t value, platform::TDateTime& date) {
  const TUnpacked u = Unpack(value);
  return platform::TryEncodeDate(u.Year, u.Month, u.Day, date);
}

// The seconds part can run to 99999, past the 86399 of a day; 99999 would be 27:46:39 and is
// refused by the encoder.
bool DecodeOldTime(int32_t value, platform::TDateTime& time) {
  const TUnpacked u = Unpack(value);
  return platform::TryEncodeTime(u.Seconds / 3600, (u.Seconds % 3600) / 60, u.Seconds % 60, 0, time);
}

std::string OldArchiveExtension(uint8_t kind) {
  static const char* const kExtensions[] = {".RAR", ".SQZ", ".HYP", ".ARJ", ".DWC", ".ZOO",
                                            ".LZS", ".LZH", ".ZIP", ".PAK", ".ARC", ".LBR"};
  // Kind 252 takes index 8, ".ZIP". The twelve entries cover 244 to 255, the top of a byte, so the
  // index stays in range.
  if (kind >= 244) return kExtensions[kind - 244];
  if (kind >= 144) return ".EXE";
  return {};
}

}  // namespace tools
