/*
 * Turns numbers and dates into text under a mask. For numbers, Sections splits the mask, Analyse
 * counts its placeholders, DigitsOf produces rounded decimal digits, and Render walks the chosen
 * section again to place them. For dates, Decode breaks the value down once and AppendDate scans
 * the mask, calling itself for letters that stand for a whole format. FormatDatePicture is a
 * separate scanner with its own letters and does not read the settings. The other paths take
 * separators from the shared FormatSettings object, so a change there shows in later calls.
 */
#include "ui/display_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/date_time.h"

namespace ui {
namespace {

// Splits a mask into its sections at ';' outside quotes.
std::vector<std::string_view> Sections(std::string_view mask) {
  // The result has at least one section, even for an empty mask, so callers may use the first
  // unchecked. "a;;b" gives three with an empty middle one, which FormatNumber treats as absent.
  // The views point into the mask and must not outlive it.
  std::vector<std::string_view> sections;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(mask.substr(start));
  return sections;
}

// What a number section asks for.
struct TNumberLayout {
  int IntPlaceholders = 0;
  int MinIntDigits = 0;  // placeholders from the first '0' to the point
  int MaxDecimals = 0;
  int MinDecimals = 0;   // up to the last '0' after the point
  bool Thousands = false;
  bool HasPoint = false;
};

// "#,##0.0#" gives four integer placeholders, one minimum integer digit, at most two decimals, at
// least one, and grouping.
TNumberLayout Analyse(std::string_view section) {
  TNumberLayout layout;
  char quote = 0;
  bool afterPoint = false;
  bool sawZero = false;
  for (char c : section) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      if (!afterPoint) layout.HasPoint = true;
      afterPoint = true;
    } else if (c == ',' && !afterPoint) {
      layout.Thousands = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++layout.MaxDecimals;
        if (c == '0') layout.MinDecimals = layout.MaxDecimals;
      } else {
        ++layout.IntPlaceholders;
        if (c == '0') sawZero = true;
        // After the first '0', a later '#' counts as well: "0##" asks for three digits and shows 5
        // as 005.
        if (sawZero) ++layout.MinIntDigits;
      }
    }
  }
  return layout;
}

// Expects fracDigits already rounded to the section's decimals; it only trims and places digits.
// The sign is passed separately because a negative section brings its own marking.
std::string Render(std::string_view section, const TNumberLayout& layout, bool minus,
                   std::string intDigits, std::string fracDigits) {
  const TFormatSettings& fs = FormatSettings();
  // Leading zeros go; the mask's '0's bring back as many as it wants.
  size_t nonZero = intDigits.find_first_not_of('0');
  intDigits = nonZero == std::string::npos ? std::string() : intDigits.substr(nonZero);
  if (static_cast<int>(intDigits.size()) < layout.MinIntDigits)
    intDigits.insert(0, layout.MinIntDigits - intDigits.size(), '0');
  // Trailing zeros go only down to the required count: "50" becomes "5" under ".##" but stays
  // under ".00".
  while (static_cast<int>(fracDigits.size()) > layout.MinDecimals && !fracDigits.empty() &&
         fracDigits.back() == '0')
    fracDigits.pop_back();

  const int digits = static_cast<int>(intDigits.size());
  std::string out;
  // Comes before any literal of the section, so "$0" shows -5 as -$5.
  if (minus) out += '-';
  auto emitDigit = [&](int position) {  // position 0 = units
    // The digits are stored highest first, so units are at the end. A separator follows a digit
    // whose position is a multiple of three, except the units.
    out += intDigits[digits - 1 - position];
    if (layout.Thousands && position > 0 && position % 3 == 0) out += fs.ThousandSeparator;
  };
  int placeholder = 0;  // integer placeholders met so far
  int decimal = 0;
  bool afterPoint = false;
  char quote = 0;
  for (char c : section) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
      // When no decimals are left the point goes too: "0.##" shows 3 as 3, without a trailing
      // point.
      if (!fracDigits.empty()) out += fs.DecimalSeparator;
    } else if (c == ',' && !afterPoint) {
      // a flag, not a character of the result
    } else if ((c == '0' || c == '#') && !afterPoint) {
      const int position = layout.IntPlaceholders - 1 - placeholder;
      // The first placeholder also takes the digits the mask has no room for. With 1234567 under
      // "#,##0" it stands for position 3, so positions 6, 5 and 4 are written first and the result
      // is 1,234,567.
      if (placeholder == 0)
        for (int p = digits - 1; p > position; --p) emitDigit(p);
      // A placeholder above the highest digit writes nothing; zeros demanded by the mask were
      // already padded in.
      if (position < digits) emitDigit(position);
      ++placeholder;
    } else if ((c == '0' || c == '#') && afterPoint) {
      if (decimal < static_cast<int>(fracDigits.size())) out += fracDigits[decimal];
      ++decimal;
    } else {
      out += c;
    }
  }
  // A mask without integer placeholders still shows the integer digits.
  if (layout.IntPlaceholders == 0 && digits > 0) {
    // Goes after the minus but before everything else: ".00" first renders 12.5 as .50, then
    // becomes 12.50.
    const size_t at = minus ? 1 : 0;
    out.insert(at, intDigits);
  }
  return out;
}

struct TDigits {
  bool Negative = false;
  std::string Int;
  std::string Frac;
  // Judged on the digits after rounding, not on the value, so -0.001 at two decimals counts as
  // zero.
  bool IsZero() const {
    return Int.find_first_not_of('0') == std::string::npos &&
           Frac.find_first_not_of('0') == std::string::npos;
  }
};

TDigits DigitsOf(double value, int decimals) {
  TDigits d;
  // signbit is also true for -0.0; FormatNumber drops that sign through IsZero.
  d.Negative = std::signbit(value);
  // The largest double has 309 integer digits, which leaves room for the point and 89 decimals.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  std::string text = buffer;
  const size_t point = text.find('.');
  d.Int = text.substr(0, point);
  if (point != std::string::npos) d.Frac = text.substr(point + 1);
  return d;
}

TDigits DigitsOf(int64_t value) {
  TDigits d;
  d.Negative = value < 0;
  // Negating in unsigned arithmetic keeps the lowest int64_t defined, whose magnitude does not fit
  // the signed type.
  const uint64_t magnitude = d.Negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  d.Int = std::to_string(magnitude);
  return d;
}

// The first section's decimals decide what counts as zero: 0.004 under "0.00;-0.00;none" rounds to
// 0.00 and shows none. An empty or absent section falls back to the first.
template <class Value>
std::string FormatNumber(std::string_view mask, Value value) {
  const std::vector<std::string_view> sections = Sections(mask);
  const TNumberLayout positive = Analyse(sections[0]);
  TDigits digits;
  if constexpr (std::is_same_v<Value, double>)
    digits = DigitsOf(value, positive.MaxDecimals);
  else
    digits = DigitsOf(value);
  if (digits.IsZero() && sections.size() >= 3 && !sections[2].empty()) {
    const TNumberLayout zero = Analyse(sections[2]);
    TDigits z;
    if constexpr (std::is_same_v<Value, double>)
      z = DigitsOf(0.0, zero.MaxDecimals);
    else
      z = DigitsOf(int64_t{0});
    return Render(sections[2], zero, false, z.Int, z.Frac);
  }
  if (digits.Negative && !digits.IsZero() && sections.size() >= 2 && !sections[1].empty()) {
    const TNumberLayout negative = Analyse(sections[1]);
    // The negative section may ask for another number of decimals, so the digits are made again
    // from the value.
    if constexpr (std::is_same_v<Value, double>) digits = DigitsOf(value, negative.MaxDecimals);
    // No minus is passed, since the section marks the sign itself: "0;(0)" shows -5 as (5).
    return Render(sections[1], negative, false, digits.Int, digits.Frac);
  }
  // A value that rounds to zero loses its minus: -0.004 under "0.00" shows 0.00.
  return Render(sections[0], positive, digits.Negative && !digits.IsZero(), digits.Int, digits.Frac);
}

// Date arithmetic on days since 30 December 1899.
struct TCivil {
  int Year, Month, Day, Hour, Minute, Second, Milli, Weekday;  // Weekday 0 = Sunday
};

// Before the epoch the whole part counts backwards but the time still runs forwards, so -1.25 is
// 29 December 1899 at 06:00.
TCivil Decode(double dateTime) {
  TCivil c{};
  const double days = std::floor(dateTime);
  // The fraction counts forward from midnight on either side of the epoch.
  double fraction = std::fabs(dateTime - std::trunc(dateTime));
  int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
  // A fraction that rounds up to a full day is held at the last millisecond, because the day
  // number is worked out separately and would not advance.
  if (ms >= 86400000) ms = 86399999;
  const int64_t dayNumber = static_cast<int64_t>(dateTime < 0 ? std::ceil(dateTime) : days);
  // Days from 1970-01-01: the epoch 1899-12-30 is 25569 days earlier.
  int64_t z = dayNumber - 25569 + 719468;
  // Works in eras of 400 years, 146097 days each, with years starting in March so that the leap
  // day comes last. Day 2 gives doy 306 and mp 10, hence 1 January, and the year is raised by one
  // for January and February: 1900.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  c.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.Year = static_cast<int>(yoe + era * 400 + (c.Month <= 2 ? 1 : 0));
  // 30 December 1899 was a Saturday.
  c.Weekday = static_cast<int>(((dayNumber % 7) + 7 + 6) % 7);
  c.Hour = static_cast<int>(ms / 3600000);
  c.Minute = static_cast<int>(ms / 60000 % 60);
  c.Second = static_cast<int>(ms / 1000 % 60);
  c.Milli = static_cast<int>(ms % 1000);
  return c;
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

std::string Two(int v) {
  // The two-character path below holds only for 0 to 99; a negative year's remainder, for one, has
  // to go through snprintf.
  if (v < 0 || v > 99) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
  }
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// The mask letters are ASCII: folding only those keeps the locale out of
// every character of every date.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// word must be in lower case, as only the text is folded. at must not exceed the text's length,
// because the subtraction is unsigned.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (LowerAscii(text[at + i]) != word[i]) return false;
  return true;
}

// Looks through the whole mask beforehand, since the marker usually follows the hour it affects.
bool UsesTwelveHours(std::string_view mask) {
  for (size_t i = 0; i < mask.size(); ++i)
    if (StartsWithNoCase(mask, i, "am/pm") || StartsWithNoCase(mask, i, "a/p") ||
        StartsWithNoCase(mask, i, "ampm"))
      return true;
  return false;
}

void AppendDate(std::string& out, std::string_view mask, const TCivil& c, int depth);

void AppendDate(std::string& out, std::string_view mask, const TCivil& c, int depth) {
  // Ends expansion when a configured format refers to itself, such as a ShortDateFormat of
  // "ddddd", which would otherwise recurse without end.
  if (depth > 2) return;
  const TFormatSettings& fs = FormatSettings();
  // Decided for each mask separately: a marker inside ShortTimeFormat affects the hours of that
  // format, not those of the mask that called for it.
  const bool twelve = UsesTwelveHours(mask);
  // Makes a following m or mm mean minutes. Separators and quoted text leave it set, so "h:mm"
  // works; a year, month, day, minute or second field clears it.
  bool lastWasHour = false;
  size_t i = 0;
  auto run = [&](char letter) {
    size_t n = 0;
    while (i + n < mask.size() && LowerAscii(mask[i + n]) == letter) ++n;
    return n;
  };
  while (i < mask.size()) {
    const char c0 = mask[i];
    const char lower = LowerAscii(c0);
    if (c0 == '"' || c0 == '\'') {
      const size_t end = mask.find(c0, i + 1);
      // An unclosed quote copies everything to the end of the mask.
      const size_t stop = end == std::string_view::npos ? mask.size() : end;
      out.append(mask.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    // The markers are tested before the switch, or the m in "am/pm" would be taken for a month and
    // the slash for a date separator. The case of the first letter sets the case of the output.
    if (StartsWithNoCase(mask, i, "am/pm")) {
      out += c.Hour < 12 ? (std::isupper(static_cast<unsigned char>(c0)) ? "AM" : "am")
                         : (std::isupper(static_cast<unsigned char>(c0)) ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(mask, i, "a/p")) {
      out += c.Hour < 12 ? (std::isupper(static_cast<unsigned char>(c0)) ? "A" : "a")
                         : (std::isupper(static_cast<unsigned char>(c0)) ? "P" : "p");
      i += 3;
      continue;
    }
    if (StartsWithNoCase(mask, i, "ampm")) {
      // Unlike the two markers above, this one gives capitals whatever its own case.
      out += c.Hour < 12 ? "AM" : "PM";
      i += 4;
      continue;
    }
    switch (lower) {
      case 'y': {
        const size_t n = run('y');
        out += n <= 2 ? Two(c.Year % 100) : std::to_string(c.Year);
        i += n;
        lastWasHour = false;
        continue;
      }
      case 'm': {
        const size_t n = run('m');
        // Three or more letters name the month even straight after an hour.
        if (lastWasHour && n <= 2) {
          out += n == 1 ? std::to_string(c.Minute) : Two(c.Minute);
        } else if (n == 1) {
          out += std::to_string(c.Month);
        } else if (n == 2) {
          out += Two(c.Month);
        } else if (n == 3) {
          out += std::string(kMonthNames[c.Month - 1]).substr(0, 3);
        } else {
          out += kMonthNames[c.Month - 1];
        }
        i += n;
        lastWasHour = false;
        continue;
      }
      case 'd': {
        // Five letters stand for the short date format and six or more for the long one.
        const size_t n = run('d');
        if (n == 1) out += std::to_string(c.Day);
        else if (n == 2) out += Two(c.Day);
        else if (n == 3) out += std::string(kDayNames[c.Weekday]).substr(0, 3);
        else if (n == 4) out += kDayNames[c.Weekday];
        else if (n == 5) AppendDate(out, fs.ShortDateFormat, c, depth + 1);
        else AppendDate(out, fs.LongDateFormat, c, depth + 1);
        i += n;
        lastWasHour = false;
        continue;
      }
      case 'h': {
        const size_t n = run('h');
        int hour = c.Hour;
        if (twelve) {
          // Midnight and noon both leave 0 and become 12; 13 becomes 1.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += n == 1 ? std::to_string(hour) : Two(hour);
        i += n;
        lastWasHour = true;
        continue;
      }
      case 'n': {
        const size_t n = run('n');
        out += n == 1 ? std::to_string(c.Minute) : Two(c.Minute);
        i += n;
        lastWasHour = false;
        continue;
      }
      case 's': {
        const size_t n = run('s');
        out += n == 1 ? std::to_string(c.Second) : Two(c.Second);
        i += n;
        lastWasHour = false;
        continue;
      }
      case 'z': {
        const size_t n = run('z');
        char b[16];
        // Seven milliseconds give 007 for three letters or more, and 7 for fewer.
        std::snprintf(b, sizeof b, n >= 3 ? "%03d" : "%d", c.Milli);
        out += b;
        i += n;
        continue;
      }
      case 't': {
        const size_t n = run('t');
        AppendDate(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, c, depth + 1);
        i += n;
        continue;
      }
      case 'c': {
        AppendDate(out, fs.ShortDateFormat, c, depth + 1);
        // At midnight the time is left out. Milliseconds are not considered, so half a second past
        // midnight also shows the date alone.
        if (c.Hour != 0 || c.Minute != 0 || c.Second != 0) {
          out += ' ';
          AppendDate(out, fs.LongTimeFormat, c, depth + 1);
        }
        ++i;
        continue;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        continue;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        continue;
      default:
        out += c0;
        ++i;
        continue;
    }
  }
}

}  // namespace

// Created on first use and returned by reference, so an assignment through it changes the settings
// for the whole process.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

std::string FormatFloat(std::string_view mask, double value) {
  if (mask.empty()) {
    char buffer[64];
    // Fifteen significant digits show 0.1 as 0.1; seventeen would bring out the binary rounding
    // error.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
    return text;
  }
  // Infinities and NaN have no digits for Render to place, so they leave before the mask is read.
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  return FormatNumber(mask, value);
}

std::string FormatInteger(std::string_view mask, int64_t value) {
  if (mask.empty()) return std::to_string(value);
  return FormatNumber(mask, value);
}

std::string FormatByteCount(int64_t bytes) {
  // Both masks hold one '0', grouping, and fewer placeholders than the
  // digits of a large value: the digits the mask does not reach come first,
  // grouped as well.
  const char separator = FormatSettings().ThousandSeparator;
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  // Filled with the units first; twenty digits are the most a 64-bit magnitude can need.
  char digits[24];
  int count = 0;
  // The count test forces one pass for zero, which then gives "0" instead of an empty string.
  for (uint64_t rest = magnitude; count == 0 || rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  std::string out;
  // Room for the digits, separators and sign: seven digits reserve ten characters, exactly enough
  // for -1,234,567.
  out.reserve(static_cast<size_t>(count + count / 3 + 1));
  if (bytes < 0) out += '-';
  for (int position = count - 1; position >= 0; --position) {
    out += digits[position];
    if (position > 0 && position % 3 == 0) out += separator;
  }
  return out;
}

std::string FormatDateTime(std::string_view mask, double dateTime) {
  const TCivil civil = Decode(dateTime);
  std::string out;
  AppendDate(out, mask.empty() ? std::string_view("c") : mask, civil, 0);
  return out;
}

// Matches letters by exact case, so a capital D is copied as text. Here n is a month, whereas in
// AppendDate it is a minute.
std::string FormatDatePicture(std::string_view picture, double dateTime) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  platform::DecodeDate(dateTime, year, month, day);
  platform::DecodeTime(dateTime, hour, minute, second, msec);
  // Searched for in advance, because the hour usually comes before the tt that changes it.
  const bool twelveHour = picture.find("tt") != std::string_view::npos;
  auto two = [](int v) {
    std::string t = std::to_string(v);
    return t.size() < 2 ? "0" + t : t;
  };
  std::string out;
  bool afterHour = false;
  size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    switch (c) {
      case '"':
      case '\'': {
        const size_t close = picture.find(c, i + 1);
        const size_t end = close == std::string_view::npos ? picture.size() : close;
        out.append(picture.substr(i + 1, end - i - 1));
        i = end == picture.size() ? end : end + 1;
        continue;
      }
      case 'd': out += run >= 2 ? two(day) : std::to_string(day); break;
      case 'n':
        // The wrap turns month 1 into index 0 and 12 into 11, and keeps month 0 within the table.
        if (run >= 3)
          out += kMonths[(month + 11) % 12];
        else
          out += run == 2 ? two(month) : std::to_string(month);
        break;
      case 'm':
        // The flag lasts until an m run uses it up: at 9:05 on a day in March, "h:mm m" gives 9:05
        // 3.
        if (afterHour)
          out += run >= 2 ? two(minute) : std::to_string(minute);
        else
          out += run >= 2 ? two(month) : std::to_string(month);
        afterHour = false;
        break;
      // Three letters already give the full year; one or two give its last two digits.
      case 'y': out += run >= 3 ? std::to_string(year) : two(year % 100); break;
      case 'h': {
        int h = hour;
        if (twelveHour) h = hour % 12 == 0 ? 12 : hour % 12;
        out += run >= 2 ? two(h) : std::to_string(h);
        afterHour = true;
        break;
      }
      case 's': out += run >= 2 ? two(second) : std::to_string(second); break;
      case 't':
        if (run >= 2) {
          out += hour < 12 ? "am" : "pm";
          break;
        }
        // A single t is no marker and is copied like other text.
        out.append(run, c);
        break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

}  // namespace ui
