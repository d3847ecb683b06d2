/*
 * Lists a ZIP archive and unpacks selected entries into memory, keeping those whose CRC agrees. A
 * load finds the end record near the file's tail and reads the central headers it points to into
 * Entries; damaged headers, or a missing record in izAssumeBad mode, lead to a scan of the local
 * headers instead. BuildView then sorts Entries by position and lays View over them, through which
 * public indexes pass. Extraction runs a load first, so StoreZipName must have named the archive.
 * In split archives SwitchToDisk replaces File, CurrentDisk and ZipNameValue in the middle of a
 * read.
 */
#include "cataloging/archives/zip_reader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/zip_decompress.h"
#include "platform/bytes.h"

namespace cataloging {

using platform::GetU16;
using platform::GetU32;

namespace {

constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// The archive comment behind the end record has a 16-bit length, so the record starts at most this
// far from the end of the file.
constexpr size_t kEndSearchSize = 65535 + TEndCentral::kSize;
constexpr uint64_t kExeScanStart = 14000;
constexpr uint64_t kScanMessageInterval = 10240;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr const char* kUnknownMethod = "Unknown Compression Method";
constexpr const char* kZipErrorCaption = "Zip Error";
constexpr const char* kPrematureEnd = "Premature end of file reached";
constexpr const char* kCanceledDisk = "User canceled loading new disk.";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The name with its extension (after the last "." of the last part)
// replaced; an extension is added when there is none.
std::string WithExtension(const std::string& path, const std::string& ext) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "C:\a.b\pack" has its dot at 4 and its slash
  // at 6, so ".zfc" is appended and "a.b" stays whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + ext;
  return path.substr(0, dot) + ext;
}

// Pads with zeros to at least three digits: 7 gives "007", 1000 stays "1000".
std::string ThreeDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3.3d", n);
  return buf;
}

// Days as a double, with the time of day as the fraction: 43,200 seconds after the start of 1970
// give 25569.5.
double NowValue() {
  using namespace std::chrono;
  auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // Days from 30 December 1899 to 1 January 1970 are 25569.
  return 25569.0 + static_cast<double>(secs) / 86400.0;
}

// One "<...>" set at pattern[p] (p just after "<"); sets end past ">".
// Returns false for a malformed set.
bool MatchSet(const std::string& pattern, size_t& p, char c, bool& matched) {
  bool invert = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    invert = true;
    ++p;
  }
  bool hit = false;
  while (p < pattern.size() && pattern[p] != '>') {
    char lo = pattern[p];
    // A "-" makes a range only with a character other than ">" after it, so "<a->" matches "a" or
    // "-".
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != '>') {
      char hi = pattern[p + 2];
      if (c >= lo && c <= hi) hit = true;
      p += 3;
    } else {
      if (c == lo) hit = true;
      ++p;
    }
  }
  // The pattern ended without ">"; the caller then treats the whole match as failed.
  if (p >= pattern.size()) return false;
  ++p;
  matched = hit != invert;
  return true;
}

// Walks pattern and text in step and recurses only at "*", trying the rest of the pattern at each
// later text position. For "*.txt" against "a.txt", k = 0 fails on "a" and k = 1 matches.
bool MatchFrom(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  while (p < pattern.size()) {
    char pc = pattern[p];
    if (pc == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return true;
      // k may equal text.size(), so that "*" can take all the remaining text and leave an empty
      // rest to match.
      for (size_t k = t; k <= text.size(); ++k)
        if (MatchFrom(pattern, p, text, k)) return true;
      return false;
    }
    if (t >= text.size()) return false;
    if (pc == '?') {
      ++p;
    } else if (pc == '<') {
      ++p;
      bool matched = false;
      if (!MatchSet(pattern, p, text[t], matched) || !matched) return false;
    } else {
      if (pc != text[t]) return false;
      ++p;
    }
    ++t;
  }
  return t == text.size();
}

}  // namespace

// Reads the archive through an 8,192-byte buffer; reads past the end come
// back short, never beyond the file.
class TZipReader::TBufferedFile {
 public:
  static constexpr size_t kBufferSize = 8192;

  explicit TBufferedFile(std::unique_ptr<TByteSource> source) : Source(std::move(source)) {}

  uint64_t Size() const { return Source->Size(); }
  TByteSource& Raw() { return *Source; }
  uint64_t Position() const { return Pos; }
  // Only notes the position. The buffer stays valid, so going back a little, as the header readers
  // do after a failed attempt, needs no new read from the source.
  void Seek(uint64_t position) { Pos = position; }
  bool AtEnd() const { return Pos >= Source->Size(); }

  // Loops until count bytes are there or the source gives no more. With bytes 0 to 8191 buffered
  // and Pos at 8000, a request for 500 copies 192, refills at 8192 and copies the other 308.
  // Callers must compare the result with count.
  size_t Read(uint8_t* dst, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (Pos >= BufferStart && Pos < BufferStart + BufferLength) {
        size_t n = std::min<uint64_t>(count - done, BufferStart + BufferLength - Pos);
        std::memcpy(dst + done, Buffer + (Pos - BufferStart), n);
        done += n;
        Pos += n;
        continue;
      }
      // Large requests go straight to dst and leave the buffered block as it was.
      if (count - done >= kBufferSize) {
        int64_t n = Source->ReadAt(Pos, dst + done, count - done);
        // A read error and the end of the file look the same to the caller: a short count.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        Pos += static_cast<uint64_t>(n);
        continue;
      }
      int64_t n = Source->ReadAt(Pos, Buffer, kBufferSize);
      if (n <= 0) break;
      BufferStart = Pos;
      BufferLength = static_cast<size_t>(n);
    }
    return done;
  }

 private:
  std::unique_ptr<TByteSource> Source;
  uint64_t Pos = 0;
  uint64_t BufferStart = 0;
  size_t BufferLength = 0;
  uint8_t Buffer[kBufferSize];
};

// Years have 7 bits and could reach 2107, so they are capped at 2099; seconds are stored halved,
// so 29 means 58. A zero value becomes 0x00210000, 1 January 1980. The day is not checked against
// its month, so 31 February passes and is left to the date encoding.
uint32_t SanitiseZipDateTime(uint32_t dateTime) {
  uint32_t date = dateTime >> 16, time = dateTime & 0xFFFF;
  uint32_t hour = time >> 11, minute = (time >> 5) & 0x3F, second = time & 0x1F;
  uint32_t year = date >> 9, month = (date >> 5) & 0x0F, day = date & 0x1F;
  if (hour > 23) hour = 23;
  if (minute > 59) minute = 59;
  if (second > 29) second = 29;
  if (year > 2099 - 1980) year = 2099 - 1980;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  if (day == 0) day = 1;
  return (((year << 9) | (month << 5) | day) << 16) | (hour << 11) | (minute << 5) | second;
}

bool ZipWildcardMatch(const std::string& pattern, const std::string& text) {
  // Lowering both sides here lets MatchFrom and MatchSet compare plain bytes; ranges are lowered
  // too, so "<A-Z>" turns into "<a-z>".
  std::string p = Lower(pattern), t = Lower(text);
  if (p == "*") return true;
  return MatchFrom(p, 0, t, 0);
}

// The hooks not set here stay empty and are tested before each call. By default no drive counts as
// removable, so split archives are taken as numbered files.
TZipReader::TZipReader() {
  OpenFile = [](const std::string& path) { return OpenFileSource(path); };
  IsRemovableDrive = [](char) { return false; };
  VolumeLabelOf = [](char) { return std::string(); };
  // The handler holds this, so it is valid only for this very object; the class forbids copying.
  OnGetNextDisk = [this](int disk, std::string& name) { DefaultGetNextDisk(disk, name); };
  Now = NowValue;
}

// Defined here because TBufferedFile is only declared in the header, and unique_ptr needs the full
// type to delete it.
TZipReader::~TZipReader() = default;

void TZipReader::StoreZipName(const std::string& path) {
  // The same name in another case keeps the loaded directory; a real change drops it, so that
  // entries never outlive the archive they came from.
  if (EqualNoCase(path, ZipNameValue)) return;
  ZipNameValue = path;
  CloseArchive(true);
  Entries.clear();
  View.clear();
  End = {};
  EndRecordFound = false;
  Loaded = false;
  LoadedStamp = 0;
}

// Forgets the name as well, so a new StoreZipName is needed before the next load.
void TZipReader::ClearArchive() {
  CloseArchive(true);
  Entries.clear();
  View.clear();
  End = {};
  EndRecordFound = false;
  Loaded = false;
  Span = 0;
  CurrentDisk = 0;
  ZipNameValue.clear();
}

void TZipReader::ProcessMessages() {
  if (DoProcessMessages && OnProcessMessages) OnProcessMessages();
}

void TZipReader::OpenArchive() {
  // An open file is kept with its position and buffer.
  if (File) return;
  std::unique_ptr<TByteSource> source = OpenFile(ZipNameValue);
  if (!source) throw EZipOpenError("Cannot open file " + ZipNameValue);
  File = std::make_unique<TBufferedFile>(std::move(source));
}

void TZipReader::CloseArchive(bool force) {
  // KeepZipOpen holds the file open against ordinary calls; changing the archive or the disk must
  // force the close.
  if (force || !KeepZipOpen) File.reset();
}

const TZipHeaderInfo& TZipReader::Entry(int index) const {
  if (index < 0 || index >= Count()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Index %d is out of range", index);
    throw std::out_of_range(buf);
  }
  // The index counts in View order. Going to Entries directly with it would pick another entry
  // whenever a sort mode is set.
  return Entries[View[index]];
}

std::string TZipReader::EntryPathName(int index) const {
  const TZipHeaderInfo& e = Entry(index);
  return e.Directory + e.FileName;
}

double TZipReader::EntryDateTime(int index) const {
  uint32_t dt = Entry(index).DateTime;
  uint16_t date = static_cast<uint16_t>(dt >> 16), time = static_cast<uint16_t>(dt);
  try {
    return EncodeDateValue(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F) +
           EncodeTimeValue(time >> 11, (time >> 5) & 0x3F, 2 * (time & 0x1F));
  } catch (const EArchiveConversionError&) {
    return Now();
  }
}

// Retries only for EIncompleteZip, since OnInCompleteZip may have changed IncompleteZipMode for
// the next pass. After the last try it returns normally with Count() at 0; other errors reach the
// caller with the archive cleared.
void TZipReader::LoadCentralDirectory() {
  for (int attempt = 0;; ++attempt) {
    try {
      LoadCentralDirectoryOnce();
      return;
    } catch (const EIncompleteZip&) {
      CloseArchive(true);
      // Only a handler could change the mode; without one, or when it keeps
      // answering the same, the directory is simply empty.
      if (!OnInCompleteZip || attempt + 1 >= kMaxDiskTries) {
        Entries.clear();
        View.clear();
        Loaded = false;
        return;
      }
    }
  }
}

void TZipReader::LoadCentralDirectoryOnce() {
  try {
    OpenArchive();
    // The file size is what decides on a reload: an unchanged size keeps the entries already read.
    if (Loaded && File->Size() == LoadedStamp) {
      CloseArchive();
      return;
    }
    ReadCentralDirectory();
  } catch (const EIncompleteZip&) {
    // Passed on before the general handler, because ClearArchive would wipe the name that the next
    // attempt has to open.
    throw;
  } catch (...) {
    ClearArchive();
    throw;
  }
  CloseArchive();
}

// Fills End from the last signature in the tail. End may hold values even when the caller later
// rejects them, so it has to be reset then.
bool TZipReader::SearchEndRecord(TByteSource& source) {
  End = {};
  const uint64_t size = source.Size();
  // An empty file counts as an archive without entries; one of 1 to 21 bytes cannot hold the
  // record.
  if (size < TEndCentral::kSize) return size == 0;
  const size_t block = static_cast<size_t>(std::min<uint64_t>(kEndSearchSize, size));
  std::vector<uint8_t> tail(block);
  if (source.ReadAt(size - block, tail.data(), block) != static_cast<int64_t>(block)) return false;
  // Runs backwards from the last place where a full record fits. With a block of 22 bytes, i
  // starts at 1 and the test brings it to 0, the single candidate.
  for (size_t i = block - TEndCentral::kSize + 1; i-- > 0;) {
    if (tail[i] != 0x50 || GetU32(&tail[i]) != TEndCentral::kSignature) continue;
    const uint8_t* r = &tail[i];
    End.ThisDisk = GetU16(r + 4);
    End.CentralDisk = GetU16(r + 6);
    End.EntriesOnDisk = GetU16(r + 8);
    End.TotalEntries = GetU16(r + 10);
    End.CentralSize = GetU32(r + 12);
    End.CentralOffset = GetU32(r + 16);
    End.CommentLength = GetU16(r + 20);
    // An absolute file offset, as i counts from the start of the tail block only.
    End.CommentPosition = (size - block) + i + TEndCentral::kSize;
    return true;
  }
  return false;
}

// Splits the stored name into folder and file name. "a/b/c.txt" gives "a\b\" and "c.txt"; a folder
// entry such as "a/" ends up with an empty FileName, by which extraction skips it.
void TZipReader::SetEntryName(TZipHeaderInfo& entry, const std::string& raw, bool oem) {
  std::string name = raw;
  std::replace(name.begin(), name.end(), '/', '\\');
  // The UTF-8 flag goes before the caller's oem choice.
  if (entry.Flags & kFlagUtf8) name = Utf8OrDosText(name);
  else if (oem) name = DosTextToUtf8(name);
  else name = Utf8OrDosText(name);
  size_t cut = name.find_last_of("\\:");
  if (cut == std::string::npos) {
    entry.FileName = name;
    entry.Directory.clear();
  } else {
    entry.FileName = name.substr(cut + 1);
    entry.Directory = name.substr(0, cut + 1);
    // A cut at a colon needs the separator added: "C:readme" gives the folder "C:\".
    if (entry.Directory.back() != '\\') entry.Directory += '\\';
  }
}

// Reads one header and its name, leaving the position at the extra field. On failure it returns to
// the start, which the retry and the merge in ReadCentralDirectory rely on.
bool TZipReader::ReadCentralHeader(TZipHeaderInfo& e, bool allowDiskSwitch) {
  const uint64_t start = File->Position();
  uint8_t h[kCentralHeaderSize];
  size_t got = File->Read(h, sizeof h);
  // In a split archive the directory may run on into the next part, between headers or within one.
  // If 30 bytes were read here, the other 16 come from the start of the next part.
  if (allowDiskSwitch && Span != 0 &&
      (got == 0 || (got < sizeof h && got >= 4 && GetU32(h) == kCentralSignature))) {
    // CurrentDisk counts from 0 and SwitchToDisk from 1, hence 2 to reach the next part: on disk 0
    // this asks for part 2.
    SwitchToDisk(CurrentDisk + 2);
    got += File->Read(h + got, sizeof h - got);
  }
  if (got != sizeof h || GetU32(h) != kCentralSignature) {
    File->Seek(start);
    return false;
  }
  e = TZipHeaderInfo{};
  e.VersionMadeBy = GetU16(h + 4);
  e.VersionNeeded = GetU16(h + 6);
  e.Flags = GetU16(h + 8);
  e.Method = GetU16(h + 10);
  e.DateTime = SanitiseZipDateTime((uint32_t(GetU16(h + 14)) << 16) | GetU16(h + 12));
  e.Crc32 = GetU32(h + 16);
  e.CompressedSize = GetU32(h + 20);
  e.UncompressedSize = GetU32(h + 24);
  uint16_t nameLength = GetU16(h + 28);
  e.CentralExtraLength = GetU16(h + 30);
  e.CommentLength = GetU16(h + 32);
  e.DiskNumberStart = GetU16(h + 34);
  e.InternalAttributes = GetU16(h + 36);
  e.ExternalAttributes = GetU32(h + 38);
  e.LocalHeaderOffset = GetU32(h + 42);
  e.CentralHeaderOffset = start;
  std::string raw(nameLength, '\0');
  if (File->Read(reinterpret_cast<uint8_t*>(raw.data()), nameLength) != nameLength) {
    File->Seek(start);
    return false;
  }
  // Only names written on an MS-DOS host are taken as DOS text here, and only with OEMConvert on.
  SetEntryName(e, raw, (e.VersionMadeBy >> 8) == 0 && OEMConvert);
  return true;
}

void TZipReader::ReadCentralDirectory() {
  LoadedStamp = File->Size();
  Entries.clear();
  View.clear();
  Loaded = false;

  // Tests what SearchEndRecord has just put into End, so it must run after it. The signed cast
  // refuses offsets from 2 GiB up.
  auto unusable = [this] {
    return End.ThisDisk > 999 || End.CentralDisk > 999 || End.ThisDisk < End.CentralDisk ||
           static_cast<int32_t>(End.CentralOffset) < 0;
  };
  // A record that the file cannot hold is as good as none.
  EndRecordFound = SearchEndRecord(File->Raw()) && !unusable();

  std::unique_ptr<TBufferedFile> mainFile;
  bool fromZfc = false;
  if (!EndRecordFound) {
    // Without a usable end record, a file of the same name with the extension .zfc may supply the
    // directory. It stands in as File while the headers are read, and the archive itself waits in
    // mainFile.
    std::unique_ptr<TByteSource> zfc = OpenFile(WithExtension(ZipNameValue, ".zfc"));
    if (zfc && SearchEndRecord(*zfc) && !unusable()) {
      fromZfc = true;
      mainFile = std::move(File);
      File = std::make_unique<TBufferedFile>(std::move(zfc));
    }
  }
  if (!EndRecordFound && !fromZfc) {
    // A rejected record may have left its values in End.
    End = {};
    // The handler gets the mode by reference, so its answer takes effect in the switch below and
    // stays for later loads.
    if (OnInCompleteZip) OnInCompleteZip(IncompleteZipMode);
    switch (IncompleteZipMode) {
      case TIncompleteZipMode::izAssumeNotAZip: throw ENotAZipFile();
      case TIncompleteZipMode::izAssumeMulti: throw EIncompleteZip();
      case TIncompleteZipMode::izAssumeBad:
        if (!ScanLocalHeaders()) throw EBadZipFile();
        BuildView();
        Loaded = true;
        return;
    }
  }

  // Span 0 is a single file, 1 a set on removable disks and 2 a set of numbered files. Mode 1
  // needs a name with a drive letter.
  if (End.ThisDisk == 0 || fromZfc) {
    Span = 0;
  } else if (ZipNameValue.size() < 2 || ZipNameValue[1] != ':') {
    Span = 2;
  } else {
    Span = IsRemovableDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(ZipNameValue[0])))) ? 1 : 2;
  }
  // The end record closes the last part, so the file it was found in is taken as disk ThisDisk.
  CurrentDisk = fromZfc ? 0 : End.ThisDisk;

  if (End.TotalEntries > 0) {
    if (Span != 0 && End.CentralDisk != CurrentDisk) SwitchToDisk(End.CentralDisk + 1);
    File->Seek(fromZfc ? 0 : End.CentralOffset);
  }

  // Two entries cannot start at the same place on the same disk; a repeat marks the directory as
  // damaged.
  std::set<std::pair<uint16_t, uint32_t>> seen;
  bool damaged = false;
  uint16_t previousExtra = 0;
  // The declared count is limited to what the file could hold at 46 bytes a header: a file of 460
  // bytes reserves room for 11 at most.
  Entries.reserve(std::min<uint64_t>(End.TotalEntries, File->Size() / kCentralHeaderSize + 1));
  for (int i = 0; i < End.TotalEntries && !damaged; ++i) {
    if (i % 256 == 0) ProcessMessages();
    TZipHeaderInfo e;
    bool valid = ReadCentralHeader(e, true);
    // A previous entry whose extra field length was wrong: read its extra
    // field as absent and try once more.
    if (!valid && previousExtra > 0 && !Entries.empty()) {
      Entries.back().CentralExtraLength = 0;
      // The failed read went back to its start, so this is where the header lies if the extra
      // field was never written: with a claimed length of 20, a header missed at 520 is tried at
      // 500.
      File->Seek(File->Position() - previousExtra);
      valid = ReadCentralHeader(e, true);
    }
    if (!valid || !seen.insert({e.DiskNumberStart, e.LocalHeaderOffset}).second) {
      damaged = true;
      break;
    }
    File->Seek(File->Position() + e.CentralExtraLength);
    // Comments of a split archive are read now, while the right part is open; otherwise
    // EntryComment fetches them when asked.
    if (Span != 0 && e.CommentLength > 0) {
      std::string comment(e.CommentLength, '\0');
      size_t got = File->Read(reinterpret_cast<uint8_t*>(comment.data()), comment.size());
      comment.resize(got);
      e.Comment = comment;
    } else {
      File->Seek(File->Position() + e.CommentLength);
    }
    previousExtra = e.CentralExtraLength;
    Entries.push_back(std::move(e));
  }

  if (damaged) {
    // The scan walks through one file and cannot rebuild a directory spread over several.
    if (Span != 0) throw EBadZipFile();
    // Saved first, because ScanLocalHeaders overwrites End.TotalEntries with the number it found.
    // The scan also leaves the position behind the last local entry, where the central headers are
    // then looked for.
    const uint16_t declared = End.TotalEntries;
    if (!ScanLocalHeaders()) throw EBadZipFile();
    // Central headers after the local ones lend their fields to the entries
    // the scan found at the same place.
    for (int i = 0; i < declared; ++i) {
      TZipHeaderInfo c;
      if (!ReadCentralHeader(c, false)) break;
      File->Seek(File->Position() + c.CentralExtraLength + c.CommentLength);
      for (TZipHeaderInfo& s : Entries) {
        if (s.DiskNumberStart == c.DiskNumberStart && s.LocalHeaderOffset == c.LocalHeaderOffset) {
          uint32_t offset = s.LocalHeaderOffset;
          // A central header does not carry this length, so the scan's value has to survive the
          // copy.
          uint16_t localExtra = s.LocalExtraLength;
          s = c;
          s.LocalHeaderOffset = offset;
          s.LocalExtraLength = localExtra;
          break;
        }
      }
    }
  }

  if (Span != 0 && End.CommentLength > 0) {
    File->Seek(End.CommentPosition);
    std::string comment(End.CommentLength, '\0');
    comment.resize(File->Read(reinterpret_cast<uint8_t*>(comment.data()), comment.size()));
    End.Comment = comment;
  }
  // Puts the archive back in place of the .zfc file before anyone reads entry data.
  if (fromZfc) File = std::move(mainFile);
  BuildView();
  CurrentDisk = fromZfc ? 0 : End.ThisDisk;
  Loaded = true;
}

// Rebuilds Entries without a directory: first a byte-by-byte search for a local header, then a
// walk from header to header by their sizes. Returns false when nothing was found.
bool TZipReader::ScanLocalHeaders() {
  // ProcessMessages runs the host's code, which could call back into a scan; the inner one gives
  // up. The reset object clears the flag on each way out, exceptions included.
  if (Scanning) return false;
  Scanning = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{Scanning};
  Entries.clear();
  View.clear();

  // Replacing the extension with .exe changes nothing exactly when the name already ends in it.
  uint64_t pos = EqualNoCase(WithExtension(ZipNameValue, ".exe"), ZipNameValue) ? kExeScanStart : 0;
  // Look for the first local header signature whose version byte is sane.
  uint64_t sinceMessage = 0;
  bool found = false;
  File->Seek(pos);
  uint64_t matched = 0;  // bytes of the signature seen in a row
  while (!found) {
    uint8_t b;
    if (File->Read(&b, 1) != 1) return false;
    static constexpr uint8_t kSig[4] = {0x50, 0x4B, 0x03, 0x04};
    if (b == kSig[matched]) {
      ++matched;
    } else {
      // The byte that breaks a match may itself begin one: in 50 50 4B 03 04 the second 50 counts
      // as the first byte again.
      matched = b == kSig[0] ? 1 : 0;
    }
    if (matched == 4) {
      uint64_t sigStart = File->Position() - 4;
      uint8_t version[2];
      if (File->Read(version, 2) != 2) return false;
      if (version[1] < 10) {
        File->Seek(sigStart);
        found = true;
      } else {
        // Goes on one byte after the rejected signature, so that a header within the skipped bytes
        // is still seen.
        File->Seek(sigStart + 1);
        matched = 0;
      }
    }
    if (++sinceMessage >= kScanMessageInterval) {
      sinceMessage = 0;
      ProcessMessages();
    }
  }

  for (;;) {
    const uint64_t start = File->Position();
    uint8_t h[kLocalHeaderSize];
    if (File->Read(h, sizeof h) != sizeof h || GetU32(h) != kLocalSignature) {
      // Something other than a full local header ends the walk; the position stays on it for the
      // caller.
      File->Seek(start);
      break;
    }
    // Entry offsets are kept in 32 bits.
    if (start > UINT32_MAX) break;
    TZipHeaderInfo e;
    e.VersionMadeBy = 0;
    e.VersionNeeded = GetU16(h + 4);
    e.Flags = GetU16(h + 6);
    e.Method = GetU16(h + 8);
    e.DateTime = SanitiseZipDateTime((uint32_t(GetU16(h + 12)) << 16) | GetU16(h + 10));
    e.Crc32 = GetU32(h + 14);
    e.CompressedSize = GetU32(h + 18);
    e.UncompressedSize = GetU32(h + 22);
    uint16_t nameLength = GetU16(h + 26);
    e.LocalExtraLength = GetU16(h + 28);
    e.ExternalAttributes = 0;
    e.CommentLength = 0;
    e.DiskNumberStart = 0;
    e.LocalHeaderOffset = static_cast<uint32_t>(start);
    e.CentralHeaderOffset = 0;
    std::string raw(nameLength, '\0');
    if (File->Read(reinterpret_cast<uint8_t*>(raw.data()), nameLength) != nameLength) {
      File->Seek(start);
      break;
    }
    SetEntryName(e, raw, OEMConvert);
    // The sum is taken in 64 bits and before e is moved away. A header at 0 with a 5-byte name and
    // 100 bytes of data leads to 135, or to 151 with a data descriptor of 16 bytes.
    uint64_t next = File->Position() + uint64_t(e.CompressedSize) + e.LocalExtraLength +
                    ((e.Flags & kZipFlagDataDescriptor) ? 16 : 0);
    Entries.push_back(std::move(e));
    File->Seek(next);
  }
  End.ThisDisk = 0;
  End.CentralDisk = 0;
  End.CentralOffset = static_cast<uint32_t>(std::min<uint64_t>(File->Position(), UINT32_MAX));
  // Capped to its 16 bits; Entries keeps all that were found.
  End.TotalEntries = static_cast<uint16_t>(std::min<size_t>(Entries.size(), 0xFFFF));
  return !Entries.empty();
}

void TZipReader::BuildView() {
  // Physical order first: it is the order for ByNone and, as the second sort is stable, settles
  // ties in the other modes.
  std::stable_sort(Entries.begin(), Entries.end(), [](const TZipHeaderInfo& a, const TZipHeaderInfo& b) {
    if (a.DiskNumberStart != b.DiskNumberStart) return a.DiskNumberStart < b.DiskNumberStart;
    return a.LocalHeaderOffset < b.LocalHeaderOffset;
  });
  View.resize(Entries.size());
  for (size_t i = 0; i < View.size(); ++i) View[i] = static_cast<int>(i);
  if (SortMode == TZipSortMode::ByNone) return;
  auto dateKey = [this](const TZipHeaderInfo& e) {
    uint16_t d = static_cast<uint16_t>(e.DateTime >> 16), t = static_cast<uint16_t>(e.DateTime);
    try {
      return EncodeDateValue(1980 + (d >> 9), (d >> 5) & 0x0F, d & 0x1F) +
             EncodeTimeValue(t >> 11, (t >> 5) & 0x3F, 2 * (t & 0x1F));
    } catch (const EArchiveConversionError&) {
      // A fixed value, where EntryDateTime takes the current time: keys must not change while the
      // sort runs.
      return 0.0;
    }
  };
  auto rate = [](const TZipHeaderInfo& e) {
    if (e.UncompressedSize == 0) return uint64_t(0);
    // Packed size in percent of the full size, so 50 of 200 gives 25; data that grew counts as
    // 100.
    return std::min<uint64_t>(100, uint64_t(100) * e.CompressedSize / e.UncompressedSize);
  };
  std::stable_sort(View.begin(), View.end(), [&](int ia, int ib) {
    const TZipHeaderInfo& a = Entries[ia];
    const TZipHeaderInfo& b = Entries[ib];
    switch (SortMode) {
      case TZipSortMode::ByName: return Lower(a.Directory + a.FileName) < Lower(b.Directory + b.FileName);
      case TZipSortMode::ByFileName: return Lower(a.FileName) < Lower(b.FileName);
      case TZipSortMode::ByDirectoryName: return Lower(a.Directory) < Lower(b.Directory);
      case TZipSortMode::ByDate: return dateKey(a) < dateKey(b);
      case TZipSortMode::ByCompressedSize: return a.CompressedSize < b.CompressedSize;
      case TZipSortMode::ByUnCompressedSize: return a.UncompressedSize < b.UncompressedSize;
      case TZipSortMode::ByRate: return rate(a) < rate(b);
      case TZipSortMode::ByNone: return false;
    }
    return false;
  });
}

// Reads the comment on first use and keeps the raw bytes, decoding them on each call. The old
// position is restored for a read that may be under way.
std::string TZipReader::FetchArchiveComment() {
  if (End.CommentLength == 0) return std::string();
  if (!End.Comment) {
    OpenArchive();
    uint64_t keep = File->Position();
    File->Seek(End.CommentPosition);
    std::string comment(End.CommentLength, '\0');
    comment.resize(File->Read(reinterpret_cast<uint8_t*>(comment.data()), comment.size()));
    File->Seek(keep);
    End.Comment = comment;
    if (Span == 0) CloseArchive();
  }
  return Utf8OrDosText(*End.Comment);
}

std::string TZipReader::EntryComment(int index) {
  Entry(index);  // checks the index
  TZipHeaderInfo& e = Entries[View[index]];
  if (e.CommentLength == 0) return std::string();
  if (!e.Comment) {
    OpenArchive();
    uint64_t keep = File->Position();
    File->Seek(e.CentralHeaderOffset);
    uint8_t h[kCentralHeaderSize];
    std::string comment;
    if (File->Read(h, sizeof h) == sizeof h && GetU32(h) == kCentralSignature) {
      // Skips name and extra field by the lengths in the header just read, since the extra length
      // in the entry may have been set to 0 during the load.
      File->Seek(File->Position() + GetU16(h + 28) + GetU16(h + 30));
      comment.resize(GetU16(h + 32));
      comment.resize(File->Read(reinterpret_cast<uint8_t*>(comment.data()), comment.size()));
    }
    File->Seek(keep);
    // Also stored when no header was found, so a failed read gives an empty comment and is not
    // repeated.
    e.Comment = comment;
    if (Span == 0) CloseArchive();
  }
  return Utf8OrDosText(*e.Comment);
}

void TZipReader::DefaultGetNextDisk(int nextDisk, std::string& fileName) {
  if (Span == 1) {
    std::string text = "Please insert disk " + std::to_string(nextDisk) + " of the multi-disk set.";
    // In disk mode the name stays the same and only the medium changes. Cancel, or no prompt
    // handler, clears the name, which SwitchToDisk takes as cancelling.
    if (!OnDiskPrompt || !OnDiskPrompt(text)) fileName.clear();
    return;
  }
  // Part 2 of "pack.zip" is looked for as "pack.002".
  fileName = WithExtension(fileName, "." + ThreeDigits(nextDisk));
}

// For removable disks the volume label, cut to 11 characters, must end in the part number, such as
// "003" for part 3. An empty label does not match.
bool TZipReader::DiskLabelMatches(int disk) {
  if (Span != 1 || ZipNameValue.empty()) return true;
  std::string label = VolumeLabelOf(static_cast<char>(std::toupper(static_cast<unsigned char>(ZipNameValue[0]))));
  if (label.size() > 11) label.resize(11);
  std::string want = ThreeDigits(disk);
  return label.size() >= want.size() && label.compare(label.size() - want.size(), want.size(), want) == 0;
}

// Takes the part number from 1 and leaves the new file at position 0, so callers must seek if they
// need another place. Throws when the user cancels or no file turns up.
void TZipReader::SwitchToDisk(int disk) {
  CloseArchive(true);
  std::string name = ZipNameValue;
  std::unique_ptr<TByteSource> source;
  // A part that never turns up ends the archive after a few tries instead
  // of asking for ever.
  for (int tries = 0; tries < kMaxDiskTries && !source; ++tries) {
    name = ZipNameValue;
    if (OnGetNextDisk) OnGetNextDisk(disk, name);
    if (name.empty()) throw EUserCanceled(kCanceledDisk);
    // A wrong disk uses up one of the tries.
    if (CheckDiskLabels && !DiskLabelMatches(disk)) continue;
    source = OpenFile(name);
  }
  if (!source) throw EZipDiskMissing("Disk " + std::to_string(disk) + " of the multi-disk set is missing");
  File = std::make_unique<TBufferedFile>(std::move(source));
  CurrentDisk = disk - 1;
  // The part now open becomes the archive's name, from which the name of the next part is formed.
  ZipNameValue = name;
}

void TZipReader::ReadEntryData(uint64_t count, std::vector<uint8_t>& data) {
  data.resize(count);
  size_t done = 0;
  while (done < count) {
    ProcessMessages();
    // Small pieces let ProcessMessages run often during a long read.
    size_t piece = std::min<uint64_t>(count - done, 32768);
    size_t got = File->Read(data.data() + done, piece);
    done += got;
    if (got == piece) continue;
    // Data that runs on into the next part of a split archive.
    if (Span != 0 && OnGetNextDisk) {
      // The bytes so far stay in data and the loop goes on at the start of the next part, across
      // as many parts as needed.
      SwitchToDisk(CurrentDisk + 2);
      File->Seek(0);
      continue;
    }
    throw EFatalUnzipError(kPrematureEnd);
  }
}

// Returns false when just this entry cannot be delivered, as when it is too large, its password
// check fails or its CRC differs. Data that ends early throws and so stops the whole extraction.
// The caller must have File open.
bool TZipReader::ExtractEntry(const TZipHeaderInfo& entry) {
  if (entry.UncompressedSize > kMaxExtractSize) return false;
  if (Span != 0 && entry.DiskNumberStart != CurrentDisk) SwitchToDisk(entry.DiskNumberStart + 1);
  File->Seek(entry.LocalHeaderOffset);
  uint8_t h[kLocalHeaderSize];
  if (File->Read(h, sizeof h) != sizeof h) throw EFatalUnzipError(kPrematureEnd);
  // Takes the lengths from the local header, as its extra field may differ in size from the
  // central one.
  File->Seek(File->Position() + GetU16(h + 26) + GetU16(h + 28));

  uint64_t remaining = entry.CompressedSize;
  const bool encrypted = (entry.Flags & kZipFlagEncrypted) != 0;
  TZipDecrypter decrypter(Password);
  if (encrypted) {
    // The encryption header is part of CompressedSize, so it is taken off before the data is read.
    if (remaining < TZipDecrypter::kHeaderSize) return false;
    std::vector<uint8_t> header;
    ReadEntryData(TZipDecrypter::kHeaderSize, header);
    remaining -= TZipDecrypter::kHeaderSize;
    // With a data descriptor the CRC was not yet known when the encryption header was written, so
    // the high byte of the time serves as the check value.
    uint8_t check = (entry.Flags & kZipFlagDataDescriptor) ? static_cast<uint8_t>(entry.DateTime >> 8)
                                                           : static_cast<uint8_t>(entry.Crc32 >> 24);
    if (!decrypter.CheckHeader(std::span<const uint8_t, 12>(header.data(), 12), check)) return false;
  }
  // Beyond a few times the output size no method needs more input, so a
  // huge declared size is never read in full.
  const uint64_t inputCap = 4 * uint64_t(kMaxExtractSize) + 65536;
  const bool knownMethod = entry.Method == kZipStored || entry.Method == kZipShrunk ||
                           (entry.Method >= kZipReduced1 && entry.Method <= kZipReduced4) ||
                           entry.Method == kZipImploded || entry.Method == kZipDeflated;
  TZipOutput out(entry.UncompressedSize);
  if (knownMethod) {
    std::vector<uint8_t> input;
    ReadEntryData(std::min(remaining, inputCap), input);
    if (encrypted) decrypter.DecryptInPlace(input);
    // Only an oversized result ends here; other decoding failures are left to the CRC check.
    if (ZipDecode(entry.Method, entry.Flags, input, out) == TZipDecodeResult::TooBig) return false;
  } else if (OnMessageBox) {
    OnMessageBox(kUnknownMethod, kZipErrorCaption);
  }
  if (ZipCrc32(out.Bytes) != entry.Crc32) return false;
  // Stored without the folder, so files of different folders can share a name.
  Extracted.push_back({entry.FileName, std::move(out.Bytes)});
  return true;
}

int TZipReader::ExtractListedFiles() {
  Extracted.clear();
  const bool keepOpen = KeepZipOpen;
  int count = 0;
  struct TFinally {
    TZipReader& R;
    bool KeepOpen;
    // Runs on exceptions too. KeepZipOpen must be restored before CloseArchive, so that the
    // caller's own setting decides whether the file stays open.
    ~TFinally() {
      R.FilesList.clear();
      R.KeepZipOpen = KeepOpen;
      R.CloseArchive();
    }
  } finally{*this, keepOpen};
  LoadCentralDirectory();
  KeepZipOpen = true;
  // The load normally closes the file again, so it has to be reopened for the data.
  OpenArchive();
  std::vector<std::string> patterns;
  for (const std::string& p : FilesList) patterns.push_back(Lower(p));
  for (int i = 0; i < Count(); ++i) {
    const TZipHeaderInfo& e = Entry(i);
    if (e.FileName.empty()) continue;
    bool selected = DoAll;
    // Patterns are tested against folder and name together: "file_id.diz" misses
    // "docs\file_id.diz", while "*file_id.diz" finds it, as "*" also crosses "\".
    for (size_t k = 0; k < patterns.size() && !selected; ++k)
      selected = ZipWildcardMatch(patterns[k], e.Directory + e.FileName);
    if (selected && ExtractEntry(e)) ++count;
  }
  return count;
}

}  // namespace cataloging
