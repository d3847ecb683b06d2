/*
 * Converts between calendar fields, day numbers, the double date-time and the millisecond
 * timestamp. Encoding checks the fields, turns the date into a day number and subtracts
 * kDateDelta. Decoding goes through DateTimeToTimeStamp first, so the date and the time of day
 * come from the same rounded millisecond count.
 */
#include "platform/date_time.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/convert_error.h"
#include "platform/math_error.h"

namespace platform {
namespace {

// Days from 1 January 0001 (day 1) to 1 January 1970.
constexpr int64_t kUnixEpochDay = 719163;

// Counts days from 1 January 1970 with years that start in March, so a leap day is the last day of
// its year and shifts no month start. Whole 400-year eras of 146,097 days are taken out first,
// leaving a year of era from 0 to 399.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Floors the division for negative years: -1 gives era -1 and year of era 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February 11; April gives (153 + 2) / 5 = 31, the days before it.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 does not run into the next year
  // too early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int32_t DayNumberOfDate(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

void DateOfDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  // Widened first, since the subtraction could overflow 32 bits for a very low day number.
  CivilFromDays(static_cast<int64_t>(dayNumber) - kUnixEpochDay, year, month, day);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  // The month is tested before DaysInMonth uses it as an index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  date = DayNumberOfDate(year, month, day) - kDateDelta;
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    return false;
  time = (hour * 3'600'000.0 + minute * 60'000.0 + second * 1'000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
  return date;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, minute, second, msec, time))
    throw EConvertError("Invalid argument to time encode");
  return time;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Day -1 with 0.25 gives -1.25, not -0.75, which would fall on day 0.
  return date < 0 ? date - time : date + time;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Ties go to even, as the platform's rounding does.
  const double msecs = std::nearbyint(value * kMSecsPerDay);
  // Checked before the cast, as a double beyond the 64-bit range has no defined conversion.
  if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e18) throw EInvalidOp();
  const int64_t total = static_cast<int64_t>(msecs);
  // Division truncates toward zero: -1.25 is -108,000,000 ms, which gives day -1 and 21,600,000
  // ms, or 06:00.
  const int64_t date = total / kMSecsPerDay + kDateDelta;
  if (date < INT32_MIN || date > INT32_MAX) throw EInvalidOp();
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(date);
  stamp.Time = static_cast<int32_t>(std::llabs(total) % kMSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Date <= 0 || stamp.Time < 0)
    throw EConvertError("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                        "' is not a valid timestamp");
  return ComposeDateTime(static_cast<double>(stamp.Date) - kDateDelta,
                         static_cast<double>(stamp.Time) / kMSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

// The count already starts from day number 0, so kDateDelta plays no part. A count of -1 gives
// Date 0 and Time -1, which TimeStampToDateTime refuses.
TTimeStamp MSecsToTimeStamp(double msecs) {
  const double rounded = std::nearbyint(msecs);
  if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e18) throw EInvalidOp();
  const int64_t total = static_cast<int64_t>(rounded);
  const int64_t date = total / kMSecsPerDay;
  if (date < INT32_MIN || date > INT32_MAX) throw EInvalidOp();
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(date);
  stamp.Time = static_cast<int32_t>(total % kMSecsPerDay);
  return stamp;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (stamp.Date <= 0) {
    year = month = day = 0;
    return;
  }
  DateOfDayNumber(stamp.Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  hour = ms / 3'600'000;
  ms %= 3'600'000;
  minute = ms / 60'000;
  ms %= 60'000;
  second = ms / 1'000;
  msec = ms % 1'000;
}

}  // namespace platform
