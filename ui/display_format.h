#pragma once

// The one formatter of numbers and dates under display masks, shared by the
// windows, the text report files and the printouts.
//
// Number masks: '0' a digit always shown, '#' a digit shown when
// significant, '.' the decimal point, ',' anywhere before it turns on
// thousands separators; text in quotes and any other character is copied.
// Up to three sections "positive;negative;zero"; without a negative
// section a negative value takes a leading '-'. Digits beyond the mask's
// integer placeholders go where the first placeholder is. An empty mask
// gives the shortest general form.
//
// Date masks: d dd ddd dddd (day, short and long weekday), m mm mmm mmmm
// (month; after h or hh they are minutes), yy yyyy, h hh, n nn, s ss, zzz,
// am/pm a/p ampm, c (short date and long time), ddddd (short date), t tt
// (short and long time), '/' and ':' as the date and time separators,
// quoted text copied.

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
};

// The process's settings; tests set them for a fixed result.
TFormatSettings& FormatSettings();

inline constexpr std::string_view kByteCountMask = "###,###,###,###,##0";
inline constexpr std::string_view kFileCountMask = "#,###,###,##0";

std::string FormatFloat(std::string_view mask, double value);
// Exact for every 64-bit value (no detour through floating point).
std::string FormatInteger(std::string_view mask, int64_t value);
// dateTime: days since 30 December 1899, the fraction the time of day.
std::string FormatDateTime(std::string_view mask, double dateTime);

// The pictures of grid columns and field controls, a language of their own:
// d dd (day), m mm (month; minutes after h or hh), nnn (the month's short
// name), yy yyyy, h hh (hours, 1 to 12 when the picture holds tt), ss s,
// tt ("am" or "pm"); quoted text and any other character are copied.
std::string FormatDatePicture(std::string_view picture, double dateTime);

// Shorthands of the program's conventions.
// FormatInteger with kByteCountMask and kFileCountMask: every digit, in
// groups of three, without reading the mask for every value.
std::string FormatByteCount(int64_t bytes);
inline std::string FormatFileCount(int64_t files) { return FormatByteCount(files); }

}  // namespace ui
