// The platform's date-time value: days since 30 December 1899 as a double,
// the fraction being the time of day. Before that day the integral part is
// negative and the time of day is the absolute value of the fraction.
#pragma once

#include <cstdint>

namespace platform {

using TDateTime = double;

// Day number of 30 December 1899 when 1 January 0001 is day 1.
constexpr int32_t kDateDelta = 693594;
constexpr int32_t kMSecsPerDay = 86'400'000;

// A date-time split into a day number (1 January 0001 = 1) and the
// milliseconds since midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Day number of a valid proleptic Gregorian date (year 1-9999), and back.
int32_t DayNumberOfDate(int year, int month, int day);
void DateOfDayNumber(int32_t dayNumber, int& year, int& month, int& day);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
// Raise EConvertError on arguments out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);

// A date and a time of day joined; before 30 December 1899 the time of day
// moves the value away from zero, so the date part stays that date.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Rounds to whole milliseconds. A value that is not finite or whose day
// number leaves 32 bits raises EInvalidOp.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'%d.%d' is not a valid timestamp" for a day number
// of 0 or less or negative milliseconds.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// Day number x 86,400,000 + milliseconds, and the split back (rounding to
// whole milliseconds; EInvalidOp when the day number leaves 32 bits).
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// Year, month and day of the value's date; all 0 for a day number <= 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

}  // namespace platform
