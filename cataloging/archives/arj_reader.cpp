/*
 * Lists the members of an ARJ archive by walking its chain of headers and stepping over the packed
 * data. ReadArjDirectory runs the loop and tells ReadArjHeader whether it is at the main header,
 * which comes first and yields only the archive comment. For later headers, ReadArjHeader has
 * SplitArjName separate name, path and comment, then counts the entry before offering it for
 * recording. The cursor is the state they share: each header leaves it at the next one, or at the
 * end to stop the loop.
 */
#include <algorithm>
#include <ctime>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

constexpr uint16_t kArjId = 0xEA60;
constexpr size_t kArjFixedRead = 30;
constexpr size_t kArjNameBuffer = 512;
constexpr size_t kArjMaxName = 255;
// Offsets in the basic header.
constexpr size_t kArjFirstHdrSize = 0, kArjHostOs = 3, kArjTime = 8, kArjDate = 10, kArjCompressed = 12,
                 kArjSize = 16;

// Archivers on UNIX and NeXT hosts store the time stamp as seconds from
// 1970 (UTC) instead of a DOS date and time.
constexpr uint8_t kHostUnix = 2, kHostNext = 8;

// Comment bytes as the catalog keeps them: carriage returns stay, other
// control bytes go, DEL and 255 become blanks.
std::string ArjCommentText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0) break;
    if ((b >= 1 && b <= 12) || (b >= 14 && b <= 31)) continue;
    out.push_back(b == 127 || b == 255 ? ' ' : c);
  }
  // Converted last, because the tests above look at single DOS bytes and would not fit UTF-8
  // sequences.
  return DosTextToUtf8(out);
}

struct TArjName {
  std::string Name;
  std::string Path;
  std::string Comment;
};

TArjName SplitArjName(std::string_view buffer) {
  TArjName result;
  const size_t nul = buffer.find('\0');
  std::string_view stored = buffer.substr(0, nul);
  // Only the last 255 characters of an over-long name remain.
  if (stored.size() > kArjMaxName) stored = stored.substr(stored.size() - kArjMaxName);
  std::string name(stored);
  // Without a NUL there is no comment, and the name is kept whole: no path split and no added dot.
  if (nul == std::string_view::npos) {
    result.Name = StoredEntryName(name);
    return result;
  }
  result.Comment = ArjCommentText(buffer.substr(nul + 1));
  std::string path;
  // Moves everything up to a backslash, or up to a slash once no backslash is left, into path.
  // DOCS\SUB/notes gives path DOCS\SUB/ and name notes, which then gains its dot.
  for (;;) {
    size_t cut = name.find('\\');
    if (cut == std::string::npos) cut = name.find('/');
    if (cut == std::string::npos) break;
    path += name.substr(0, cut + 1);
    name.erase(0, cut + 1);
  }
  if (name.find('.') == std::string::npos) name.push_back('.');
  result.Name = StoredEntryName(name);
  result.Path = StoredEntryName(path);
  return result;
}

// Reads one header; false is a read error.
bool ReadArjHeader(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in,
                   bool mainHeader) {
  uint8_t head[4];
  if (!in.ReadExact(head, 4) || platform::GetU16(head) != kArjId) return false;
  const uint16_t basicSize = platform::GetU16(head + 2);
  // A zero size marks the end of the archive. Moving to the end stops the caller's loop, so bytes
  // after the marker are ignored.
  if (basicSize == 0) {
    in.SeekToEnd();
    return true;
  }
  const uint64_t start = in.Position();
  uint8_t fixed[kArjFixedRead];
  if (!in.ReadExact(fixed, sizeof fixed)) return false;
  const uint8_t firstHdrSize = fixed[kArjFirstHdrSize];
  // Name and comment must lie inside the basic header.
  if (firstHdrSize < kArjFixedRead || firstHdrSize > basicSize) return false;
  // A basicSize below 30 has been refused too, since firstHdrSize must be at least 30 yet no
  // larger than basicSize. The subtraction below therefore cannot wrap.
  in.Seek(start + firstHdrSize);
  uint8_t buffer[kArjNameBuffer];
  const int64_t got =
      in.ReadSome(buffer, std::min<size_t>(kArjNameBuffer, basicSize - firstHdrSize));
  if (got < 0) return false;
  in.Seek(start + basicSize);
  const TArjName parts =
      SplitArjName(std::string_view(reinterpret_cast<char*>(buffer), static_cast<size_t>(got)));

  uint8_t word[2];
  // The 4 bytes are the header checksum, which is skipped without being verified.
  if (!in.Skip(4) || !in.ReadExact(word, 2)) return false;
  // An extended header is a size word, that many bytes and a 4-byte checksum; a zero size ends the
  // chain. Each round moves forward, so a damaged chain runs into the end of the file and fails.
  for (uint16_t extSize = platform::GetU16(word); extSize != 0; extSize = platform::GetU16(word))
    if (!in.Skip(uint64_t{extSize} + 4) || !in.ReadExact(word, 2)) return false;

  if (mainHeader) {
    sink.SetCurrentComment(parts.Comment);
    return true;
  }
  // Skip may land past the end, so a member whose data is cut short is still listed, and the
  // caller's loop then ends without an error.
  if (!in.Skip(platform::GetU32(fixed + kArjCompressed))) return false;
  const int64_t size = platform::GetU32(fixed + kArjSize);
  sink.CountArchiveEntry(size);
  if (ShouldRecordEntry(sink, where, parts.Name, true)) {
    const std::string recorded =
        parts.Path.empty() ? parts.Name : parts.Name + " <" + parts.Path + ">";
    const uint8_t host = fixed[kArjHostOs];
    if (host == kHostUnix || host == kHostNext) {
      // The 32-bit stamp fills the four bytes that otherwise hold the time and date words.
      const double stamp = UnixStampToLocal(platform::GetU32(fixed + kArjTime));
      RecordEntry(sink, where, recorded, size, stamp, stamp, 0, parts.Comment);
    } else {
      RecordEntry(sink, where, recorded, size, DosDateToDate(platform::GetU16(fixed + kArjDate)),
                  DosTimeToTime(platform::GetU16(fixed + kArjTime)), 0, parts.Comment);
    }
  }
  return true;
}

}  // namespace

void ReadArjDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName,
                      uint64_t startOffset, bool mainCommentOnly) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  // Cleared first, so that a failure at the main header cannot leave an earlier archive's comment
  // behind.
  sink.SetCurrentComment("");
  RunArchiveReader(sink, where, [&](TByteCursor& in) {
    in.Seek(startOffset);
    bool mainHeader = true;
    while (!in.AtEnd()) {
      sink.ProcessMessages();
      if (!ReadArjHeader(sink, where, in, mainHeader)) return false;
      if (mainCommentOnly) break;
      mainHeader = false;
    }
    return true;
  });
}

}  // namespace cataloging
