/*
 * Decodes DOS dates, times and names for the archive readers and gives them one frame to run in.
 * RunArchiveReader opens the file, passes a cursor to the reader's own listing function and
 * reports at most one error. The date functions refuse impossible values by throwing
 * EArchiveConversionError, which that frame catches, so a bad field ends one archive only. Readers
 * pass each entry through ShouldRecordEntry before RecordEntry sends it to the sink. The only
 * state kept between calls is the code page table, filled on first use.
 */
#include "cataloging/archives/archive_common.h"

#include "platform/date_time.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cmath>
#include <mutex>

#include "cataloging/archives/entry_scope.h"
#include "platform/name_mapping.h"
#include "platform/wildcard.h"

namespace cataloging {
namespace {

constexpr const char* kConversionMessage = "Invalid date or time in archive entry";

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 30 December 1899 as days from 1970-01-01.

const std::array<std::string, 256>& Cp437Table() {
  // call_once fills the table on the first call, even when several threads arrive together;
  // afterwards it is only read, so the reference can be used without a lock.
  static std::array<std::string, 256> table;
  static std::once_flag once;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("ibm-437", &status);
    for (int b = 0; b < 256; ++b) {
      // Bytes below 128 stand for themselves, control characters included. If the converter could
      // not be opened, each higher byte becomes "?" and the conversion still works.
      if (b < 128 || U_FAILURE(status)) {
        table[b] = std::string(1, static_cast<char>(b < 128 ? b : '?'));
        continue;
      }
      char in = static_cast<char>(b);
      UChar u[4];
      UErrorCode s = U_ZERO_ERROR;
      // One byte is converted at a time, first to UTF-16 and then to UTF-8: 0x84 becomes U+00E4
      // and then the bytes C3 A4.
      int32_t n = ucnv_toUChars(conv, u, 4, &in, 1, &s);
      std::string out;
      for (int32_t i = 0; U_SUCCESS(s) && i < n;) {
        UChar32 c;
        U16_NEXT(u, i, n, c);
        uint8_t buf[4];
        int32_t len = 0;
        UBool err = false;
        U8_APPEND(buf, len, 4, c, err);
        if (err) break;
        out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
      }
      // A byte without a result gets "?" so that no table entry is empty and no character vanishes
      // from a text.
      table[b] = out.empty() ? "?" : out;
    }
    if (conv) ucnv_close(conv);
  });
  return table;
}

}  // namespace

double EncodeDateValue(int year, int month, int day) {
  platform::TDateTime date;
  if (!platform::TryEncodeDate(year, month, day, date)) throw EArchiveConversionError(kConversionMessage);
  return date;
}

double EncodeTimeValue(int hour, int minute, int second) {
  platform::TDateTime time;
  if (!platform::TryEncodeTime(hour, minute, second, 0, time)) throw EArchiveConversionError(kConversionMessage);
  return time;
}

void DecodeDateValue(double value, int& year, int& month, int& day) { platform::DecodeDate(value, year, month, day); }

double DosDateToDate(uint16_t word) {
  // The cast makes words from 0x8000 negative, so they meet the floor as well. 33 is 0x21, 1
  // January 1980 itself; smaller words such as 0x20, with day 0, would otherwise be refused.
  if (static_cast<int16_t>(word) <= 33) return EncodeDateValue(1980, 1, 1);
  // Seven bits of year, four of month, five of day: 9953 is 19, 7 and 1, hence 1 July 1999. Months
  // 0 and 13 to 15 fit the bits but are refused by EncodeDateValue.
  return EncodeDateValue(1980 + (word >> 9), (word >> 5) & 0x0F, word & 0x1F);
}

double DosTimeToTime(uint16_t word) {
  // 0xBF7D splits into 23, 59 and 29, giving 23:59:58. The fields can hold more than a clock
  // shows; a count of 30 becomes second 60 and throws.
  return EncodeTimeValue(word >> 11, (word >> 5) & 0x3F, 2 * (word & 0x1F));
}

double DosDateTimeToValue(uint16_t dateWord, uint16_t timeWord) {
  // Without the floor a zero date word has month 0 and throws, and words from 0x8000 are read as
  // the years from 2044 on.
  return EncodeDateValue(1980 + (dateWord >> 9), (dateWord >> 5) & 0x0F, dateWord & 0x1F) +
         DosTimeToTime(timeWord);
}

std::string NormaliseDosName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\0' && i > 0) break;
    out.push_back(name[i]);
  }
  UpcaseInPlace(out);
  // The dot can make the result one longer than the field it came from, so a caller with a length
  // limit has to cut afterwards.
  if (out.find('.') == std::string::npos) out.push_back('.');
  return out;
}

void CutAtControlChar(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 would be negative and so below 32; without the cast
    // the text would be cut at its first accented letter.
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 32 || c == 127) {
      text.resize(i);
      return;
    }
  }
}

std::string UpperCopy(std::string_view text) {
  std::string out(text);
  UpcaseInPlace(out);
  return out;
}

void UpcaseInPlace(std::string& text) {
  // The plain range test does not depend on the locale and leaves bytes from 0x80 alone, so UTF-8
  // sequences and code page characters stay whole.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string TrimTrailing(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0' ||
                   static_cast<uint8_t>(text[n - 1]) == 0xFF))
    --n;
  return std::string(text.substr(0, n));
}

std::string TextBeforeNulBytes(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

double UnixStampToLocal(uint32_t seconds) {
  const time_t stamp = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&stamp, &local)) throw EArchiveConversionError("Invalid time stamp");
  // tm_year counts from 1900 and tm_mon from 0. A leap second, reported as 60, is lowered to 59 so
  // that EncodeTimeValue does not refuse it.
  return EncodeDateValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTimeValue(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
}

std::string StoredEntryName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t from = 0;
  for (;;) {
    // "A\B.TXT" is converted as "A" and "B.TXT" with the backslash copied between them. When no
    // separator is left, the rest is converted and the loop ends there.
    const size_t cut = bytes.find_first_of("\\/", from);
    out += platform::NativeNameToText(bytes.substr(from, cut == std::string_view::npos ? cut : cut - from));
    if (cut == std::string_view::npos) return out;
    out += bytes[cut];
    from = cut + 1;
  }
}

std::string DosTextToUtf8(std::string_view bytes) {
  const auto& table = Cp437Table();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 128) out.push_back(c);
    else out += table[b];
  }
  return out;
}

std::string Utf8OrDosText(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence. One such byte sends the whole
    // text through code page 437, including what was valid before it. DOS text that happens to be
    // valid UTF-8 is kept unchanged.
    if (c < 0) return DosTextToUtf8(bytes);
  }
  return std::string(bytes);
}

bool ShouldRecordEntry(const TArchiveSink& sink, const TArchiveLocation& where,
                       const std::string& name, bool testWalkMask) {
  if (!where.InScope) return false;
  if (testWalkMask && !platform::MatchesMask(name, sink.WalkMask())) return false;
  return PassesFileSpecs(sink, where.FolderName, name);
}

void RecordEntry(TArchiveSink& sink, const TArchiveLocation& where, const std::string& fileName,
                 int64_t size, double dateValue, double timeValue, int32_t attribute,
                 const std::string& comment) {
  sink.AddScanEntry(fileName, where.FolderName, where.ArchiveName, size, dateValue, timeValue,
                    attribute, comment);
}

void ReportArchiveReadError(TArchiveSink& sink, const std::string& archiveName) {
  if (sink.CurrentExpandMode() == kExpandOnDemand)
    sink.ShowArchiveError(kArchiveErrorPrefix + archiveName);
}

std::unique_ptr<TByteSource> OpenArchive(TArchiveSink& sink, const TArchiveLocation& where) {
  // The two parts are joined as they are, so FolderPath must end with its separator.
  return sink.OpenFileForReading(where.FolderPath + where.ArchiveName);
}

void RunArchiveReader(TArchiveSink& sink, const TArchiveLocation& where,
                      const std::function<bool(TByteCursor&)>& list) {
  // Starting from false covers a null source and a conversion error alike. Other exceptions are
  // not caught and reach the caller. Entries recorded before a failure are not taken back.
  bool ok = false;
  try {
    std::unique_ptr<TByteSource> source = OpenArchive(sink, where);
    if (source) {
      TByteCursor cursor(*source);
      ok = list(cursor);
    }
  } catch (const EArchiveConversionError&) {
    ok = false;
  }
  if (!ok) ReportArchiveReadError(sink, where.ArchiveName);
}

}  // namespace cataloging
