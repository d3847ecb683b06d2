/*
 * Converts dates, times, timestamps, Booleans and numbers to and from fixed text forms. Readers
 * split the text, convert the parts and raise EConvertError when a part or the combined value is
 * refused. The timestamp reader builds on the date and time readers, and several validity tests
 * simply run a reader and turn its error into false. Float and currency text passes through the
 * user's decimal separator, which is shared platform state.
 */
#include "storage/expressions/fixed_text.h"

#include <algorithm>

#include "platform/convert_error.h"
#include "storage/runtime/text_utils.h"

namespace storage {
namespace {

constexpr std::string_view kNotDate = "'%s' is not a valid date";
constexpr std::string_view kNotTime = "'%s' is not a valid time";
constexpr std::string_view kNotDateTime = "'%s' is not a valid date and time";
constexpr std::string_view kNotBoolean = "'%s' is not a valid boolean";

// Changes a to z only and keeps the length, so a position found in the result is also valid in the
// original text.
std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

// Every '.' becomes the user's decimal separator, or the other way round.
std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  std::replace(result.begin(), result.end(), from, to);
  return result;
}

// Only a conversion error counts as "no"; any other exception passes through to the caller.
template <class F>
bool Converts(F&& read) {
  try {
    read();
    return true;
  } catch (const platform::EConvertError&) {
    return false;
  }
}

}  // namespace

// Splits at the first two dashes and leaves the rest to the day. Parts need no leading zeros, so
// 2004-2-9 reads like 2004-02-09.
platform::TDateTime StdTextToDate(std::string_view text) {
  const size_t first = text.find('-');
  if (first != std::string_view::npos) {
    const std::string_view rest = text.substr(first + 1);
    const size_t second = rest.find('-');
    int32_t year, month, day;
    platform::TDateTime date;
    if (second != std::string_view::npos && platform::TryStrToInt(text.substr(0, first), year) &&
        platform::TryStrToInt(rest.substr(0, second), month) &&
        platform::TryStrToInt(rest.substr(second + 1), day) &&
        platform::TryEncodeDate(year, month, day, date))
      return date;
  }
  // Reached when a dash is missing, a part is not a number or the date does not exist, such as
  // 2001-02-29.
  platform::RaiseConvertError(kNotDate, text);
}

platform::TDateTime StdTextToTime(std::string_view text) {
  std::string work(text);
  const std::string upper = UpperAscii(text);
  bool twelveHour = false;
  int offset = 0;
  // The marker is found in the upper-case copy but erased from work; both still have the same
  // length, so the position fits.
  if (size_t at = upper.find("AM"); at != std::string::npos) {
    work.erase(at, 2);
    twelveHour = true;
  } else if (size_t at = upper.find("PM"); at != std::string::npos) {
    work.erase(at, 2);
    twelveHour = true;
    offset = 12;
  }
  // Removes the blank that the erased marker leaves: "12:30 PM" has become "12:30 ". The view t
  // below points into work, so work must not change after this.
  work = TrimBlanks(work);
  const std::string_view t = work;

  const size_t colon = t.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view rest = t.substr(colon + 1);
    const size_t colon2 = rest.find(':');
    int32_t hour = 0, minute = 0, second = 0, msec = 0;
    // Without a second colon colon2 is npos, and substr then takes the whole rest as minutes.
    bool ok = platform::TryStrToInt(t.substr(0, colon), hour) &&
              platform::TryStrToInt(rest.substr(0, colon2), minute);
    if (ok && colon2 != std::string_view::npos) {
      const std::string_view seconds = rest.substr(colon2 + 1);
      const size_t dot = seconds.find('.');
      // The digits after the dot are a count of milliseconds, not a fraction: .5 is 5 ms and .500
      // is 500 ms.
      ok = platform::TryStrToInt(seconds.substr(0, dot), second) &&
           (dot == std::string_view::npos ||
            platform::TryStrToInt(seconds.substr(dot + 1), msec));
    }
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13. 13 PM becomes 25, which TryEncodeTime
    // then refuses.
    if (ok && twelveHour) hour = hour == 12 ? (offset == 0 ? 0 : 12) : hour + offset;
    platform::TDateTime time;
    if (ok && platform::TryEncodeTime(hour, minute, second, msec, time)) return time;
  }
  platform::RaiseConvertError(kNotTime, text);
}

platform::TDateTime StdTextToTimeStamp(std::string_view text) {
  try {
    // Splits at the first blank only, so the time may hold one of its own, as in "2004-07-09 1:05
    // pm".
    if (size_t blank = text.find(' '); blank != std::string_view::npos)
      return platform::ComposeDateTime(StdTextToDate(text.substr(0, blank)),
                                       StdTextToTime(text.substr(blank + 1)));
    if (text.find(':') != std::string_view::npos) return StdTextToTime(text);
    return StdTextToDate(text);
  } catch (const platform::EConvertError&) {
    // Raised again so that the message quotes the whole text and speaks of a date and time, not
    // just of the part that failed.
    platform::RaiseConvertError(kNotDateTime, text);
  }
}

bool StdTextToBoolean(std::string_view text) {
  const std::string upper = UpperAscii(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  platform::RaiseConvertError(kNotBoolean, text);
}

// With a comma as the user's separator, "1.5" is turned into "1,5" before StrToFloat sees it.
double StdTextToFloat(std::string_view text) {
  return platform::StrToFloat(ReplaceChar(text, '.', platform::DecimalSeparator()));
}

platform::TCurrency StdTextToCurrency(std::string_view text) {
  return platform::StrToCurr(ReplaceChar(text, '.', platform::DecimalSeparator()));
}

std::string DateToStdText(platform::TDateTime value) {
  int year, month, day;
  platform::DecodeDate(value, year, month, day);
  return PadLeftText(std::to_string(year), 4, '0') + "-" +
         PadLeftText(std::to_string(month), 2, '0') + "-" +
         PadLeftText(std::to_string(day), 2, '0');
}

std::string TimeToStdText(platform::TDateTime value) {
  int hour, minute, second, msec;
  platform::DecodeTime(value, hour, minute, second, msec);
  std::string text =
      PadLeftText(std::to_string(hour), 2, '0') + ":" + PadLeftText(std::to_string(minute), 2, '0');
  if (second != 0) {
    text += ":" + PadLeftText(std::to_string(second), 2, '0');
    // Written without padding because the reader takes a plain count: 25 ms gives .25, which reads
    // back as 25 ms.
    if (msec != 0) text += "." + std::to_string(msec);
  }
  return text;
}

std::string TimeStampToStdText(platform::TDateTime value) {
  return DateToStdText(value) + " " + TimeToStdText(value);
}

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

std::string FloatToStdText(double value) {
  return ReplaceChar(platform::FloatToStr(value), platform::DecimalSeparator(), '.');
}

// Parsed as a 32-bit number first, so -1 or 70000 is seen at full value and fails the range test
// instead of wrapping.
bool IsWordText(std::string_view text) {
  int32_t value;
  return platform::TryStrToInt(text, value) && value >= 0 && value <= 65535;
}

bool IsIntegerText(std::string_view text) {
  int32_t value;
  return platform::TryStrToInt(text, value);
}

bool IsSmallIntText(std::string_view text) {
  int32_t value;
  return platform::TryStrToInt(text, value) && value >= -32768 && value <= 32767;
}

bool IsLargeIntText(std::string_view text) {
  int64_t value;
  return platform::TryStrToInt64(text, value);
}

bool IsBooleanText(std::string_view text) {
  return Converts([&] { StdTextToBoolean(text); });
}
bool IsFloatText(std::string_view text) {
  return Converts([&] { StdTextToFloat(text); });
}
// Uses the currency reader, so its range decides: 922337203685477.5807 passes, 922337203685478
// does not.
bool IsBcdText(std::string_view text) {
  return Converts([&] { StdTextToCurrency(text); });
}
bool IsDateText(std::string_view text) {
  return Converts([&] { StdTextToDate(text); });
}
bool IsTimeStampText(std::string_view text) {
  return Converts([&] { StdTextToTimeStamp(text); });
}
bool IsTimeText(std::string_view text) {
  return Converts([&] { StdTextToTime(text); });
}

}  // namespace storage
