/*
 * Lists DWC archives, whose directory sits at the end of the file. FindTrailer searches backwards
 * for the trailer and leaves the cursor just behind it; ListDwc takes the entry count from it,
 * steps back over that many fixed-size entries and reads them in order, jumping away only to fetch
 * comments. Time stamps are moved to a fixed zone, with daylight time looked up in a table of
 * yearly spans built beforehand. A false result from ListDwc means the archive is damaged, but
 * rows already recorded stay.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"
#include "platform/date_time.h"

namespace cataloging {
namespace {

constexpr size_t kDwcWindow = 256;
constexpr size_t kDwcTrailerSize = 27;
constexpr size_t kDwcTagOffset = 24;  // "DWC" inside the trailer
constexpr size_t kDwcEntryCount = 20;
constexpr size_t kDwcEntrySize = 34;
// Byte offsets within one 34-byte directory entry; the numbers are little-endian and the name
// field is 13 bytes wide.
constexpr size_t kDwcName = 0, kDwcSize = 13, kDwcTime = 17, kDwcCompressed = 21,
                 kDwcDataOffset = 25, kDwcCommentLength = 30;
constexpr size_t kDwcMaxComment = 43;

// The time stamps are shown in a zone eight hours behind UTC.
constexpr int64_t kZoneOffset = 8 * 3600;
constexpr int kFirstDaylightYear = 1980, kLastDaylightYear = 2100;

// The stamps' own calendar from 1970: every fourth year is a leap year.
bool StampLeap(int year) { return year % 4 == 0; }
int StampYearDays(int year) { return StampLeap(year) ? 366 : 365; }
int StampMonthDays(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && StampLeap(year) ? 29 : kDays[month - 1];
}

// Counts seconds from 1 January 1970 to a full hour in the stamps' own calendar, so the result
// compares directly with a stamp already moved to the zone.
int64_t StampSeconds(int year, int month, int day, int hour) {
  int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += StampYearDays(y);
  for (int m = 1; m < month; ++m) days += StampMonthDays(year, m);
  days += day - 1;
  return days * 86400 + hour * 3600;
}

// Sunday = 0, by the Gregorian calendar.
int Weekday(int year, int month, int day) {
  // Day 1 (1 January 0001) was a Monday.
  return platform::DayNumberOfDate(year, month, day) % 7;
}

// Holds the first and last second of daylight time for each year, in standard local time. Entry 0
// belongs to kFirstDaylightYear, so callers must check the year before indexing.
struct TDaylightTable {
  std::array<std::pair<int64_t, int64_t>, kLastDaylightYear - kFirstDaylightYear + 1> Span;
  TDaylightTable() {
    for (int y = kFirstDaylightYear; y <= kLastDaylightYear; ++y) {
      // 1 April 1999 was a Thursday (4), giving 1 + 3 = 4 April. The outer % 7 keeps 1 April
      // itself when it is a Sunday, where 7 - 0 would skip a week.
      const int firstSundayApril = 1 + (7 - Weekday(y, 4, 1)) % 7;
      // 31 October 1998 was a Saturday (6), giving the 25th; in 1999 it was a Sunday (0), giving
      // the 31st.
      const int lastSundayOctober = 31 - Weekday(y, 10, 31);
      Span[y - kFirstDaylightYear] = {StampSeconds(y, 4, firstSundayApril, 3),
                                      StampSeconds(y, 10, lastSundayOctober, 1)};
    }
  }
};

// Takes off whole years until less than one is left. The input must not be negative, which
// DwcLocal ensures.
int StampYear(int64_t seconds, int64_t& secondsInYear) {
  int year = 1970;
  while (seconds >= StampYearDays(year) * int64_t{86400}) {
    seconds -= StampYearDays(year) * int64_t{86400};
    ++year;
  }
  secondsInYear = seconds;
  return year;
}

double StampToValue(int64_t seconds) {
  int64_t rest;
  const int year = StampYear(seconds, rest);
  int day = static_cast<int>(rest / 86400);
  const int64_t clock = rest % 86400;
  // Day counts from 0 here: day 31 of a year leaves January with day 0 of month 2, which is
  // encoded as 1 February.
  int month = 1;
  while (day >= StampMonthDays(year, month)) day -= StampMonthDays(year, month++);
  return EncodeDateValue(year, month, day + 1) +
         EncodeTimeValue(static_cast<int>(clock / 3600), static_cast<int>(clock / 60 % 60),
                         static_cast<int>(clock % 60));
}

double DwcLocal(uint32_t stamp, const TDaylightTable& daylight) {
  // Moments before the zone's 1 January 1970 read as that moment.
  int64_t s = std::max<int64_t>(0, int64_t{stamp} - kZoneOffset);
  int64_t rest;
  const int year = StampYear(s, rest);
  if (year >= kFirstDaylightYear && year <= kLastDaylightYear) {
    const auto& [start, end] = daylight.Span[year - kFirstDaylightYear];
    // Both ends belong to the span, and the test uses standard time before the hour is added. In
    // 1999 a clock of 03:00:00 on 4 April becomes 04:00:00, and 01:00:00 on 31 October becomes
    // 02:00:00.
    if (start <= s && s <= end) s += 3600;
  }
  return StampToValue(s);
}

// On success the cursor stands right behind the trailer, and ListDwc derives the trailer's
// position from that. In a 1000-byte file ending with its trailer, the first window starts at 744,
// the tag is found at 997 and the trailer is read from 973.
bool FindTrailer(TByteCursor& in, uint8_t* trailer) {
  const uint64_t size = in.Size();
  uint64_t back = kDwcWindow;
  for (;;) {
    const bool last = back >= size;
    const uint64_t start = last ? 0 : size - back;
    uint8_t window[kDwcWindow];
    in.Seek(start);
    const int64_t got = in.ReadSome(window, kDwcWindow);
    if (got < 3) return false;
    for (int64_t k = 0; k + 3 <= got; ++k) {
      if (std::memcmp(window + k, "DWC", 3) != 0) continue;
      // A tag this near the start leaves no room for the 24 trailer bytes before it, so the search
      // fails here.
      if (start + k < kDwcTagOffset) return false;
      in.Seek(start + k - kDwcTagOffset);
      return in.ReadExact(trailer, kDwcTrailerSize);
    }
    if (last) return false;
    back += kDwcWindow;
  }
}

bool ListDwc(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  uint8_t trailer[kDwcTrailerSize];
  if (!FindTrailer(in, trailer)) return false;
  const uint64_t trailerStart = in.Position() - kDwcTrailerSize;
  const TDaylightTable daylight;
  const int32_t entries = platform::GetI32(trailer + kDwcEntryCount);
  // An empty archive is no error. Negative counts must also leave here, before the cast to
  // unsigned below turns them into huge numbers.
  if (entries <= 0) return true;
  // The directory must fit between the start of the file and the trailer.
  if (uint64_t(entries) * kDwcEntrySize > trailerStart) return false;
  in.Seek(trailerStart - uint64_t(entries) * kDwcEntrySize);

  for (int32_t i = 0; i < entries; ++i) {
    sink.ProcessMessages();
    uint8_t e[kDwcEntrySize];
    if (!in.ReadExact(e, sizeof e)) return false;
    const std::string name = StoredEntryName(
        UpperCopy(NormaliseDosName(std::string_view(reinterpret_cast<char*>(e + kDwcName), 13))));
    const int64_t size = platform::GetU32(e + kDwcSize);
    // Counted before the filter, so entries that are not recorded still enter the totals.
    sink.CountArchiveEntry(size);
    if (!ShouldRecordEntry(sink, where, name, false)) continue;

    std::string comment;
    if (const uint8_t length = e[kDwcCommentLength]; length > 0) {
      // Comments lie in the data area, right behind the member's packed data. The position of the
      // next entry is kept and restored after the detour.
      const uint64_t back = in.Position();
      comment.resize(std::min<size_t>(length, kDwcMaxComment));
      // Widening the first operand makes the sum 64-bit, so it cannot wrap at 4 GB.
      in.Seek(uint64_t{platform::GetU32(e + kDwcDataOffset)} + platform::GetU32(e + kDwcCompressed));
      if (!in.ReadExact(reinterpret_cast<uint8_t*>(comment.data()), comment.size())) return false;
      CutAtControlChar(comment);
      in.Seek(back);
    }
    const double stamp = DwcLocal(platform::GetU32(e + kDwcTime), daylight);
    RecordEntry(sink, where, name, size, stamp, stamp, 0, DosTextToUtf8(comment));
  }
  return true;
}

}  // namespace

double DwcTimeToLocal(uint32_t seconds) {
  // Built on the first call and shared by later ones, as filling it walks the calendar for every
  // year in the range.
  static const TDaylightTable daylight;
  return DwcLocal(seconds, daylight);
}

void ReadDwcDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) { return ListDwc(sink, where, in); });
}

}  // namespace cataloging
