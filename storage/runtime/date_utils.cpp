/*
 * Converts date-times to whole day numbers and derives the ISO weekday, day of year and week from
 * them by integer arithmetic, the week results resting on WeekOneStartDay, which may fall in the
 * preceding December.
 */
#include "storage/runtime/date_utils.h"

namespace storage {
namespace {

using platform::kDateDelta;

// The day number (1 January 0001 = 1) of the value's date.
int32_t DayNumberOf(platform::TDateTime date) {
  return platform::DateTimeToTimeStamp(date).Date;
}

int IsoDayOfDayNumber(int32_t dayNumber) {
  // Day 1, 1 January 0001, was a Monday.
  const int32_t r = (dayNumber - 1) % 7;
  return (r < 0 ? r + 7 : r) + 1;
}

// Week 1 is the week holding 4 January. In 2005, 1 January is a Saturday, so it starts on Monday
// the 3rd; in 2004 the first Monday is 4 days off, so it starts on 29 December 2003.
int32_t WeekOneStartDay(int year) {
  const int32_t january1 = platform::DayNumberOfDate(year, 1, 1);
  const int32_t firstMonday = january1 + (8 - IsoDayOfDayNumber(january1)) % 7;
  return firstMonday - january1 <= 3 ? firstMonday : firstMonday - 7;
}

}  // namespace

int IsoDayOfWeek(platform::TDateTime date) { return IsoDayOfDayNumber(DayNumberOf(date)); }

int DayOfYearNumber(platform::TDateTime date) {
  const int32_t day = DayNumberOf(date);
  int year, month, dayOfMonth;
  platform::DateOfDayNumber(day, year, month, dayOfMonth);
  return day - platform::DayNumberOfDate(year, 1, 1) + 1;
}

platform::TDateTime IsoWeekOneStart(int year) { return WeekOneStartDay(year) - kDateDelta; }

int IsoWeekNumber(platform::TDateTime date) {
  const int32_t day = DayNumberOf(date);
  int year, month, dayOfMonth;
  platform::DateOfDayNumber(day, year, month, dayOfMonth);
  const int32_t thisStart = WeekOneStartDay(year);
  const int32_t nextStart = WeekOneStartDay(year + 1);
  int32_t count;
  if (day >= nextStart)
    count = day - nextStart + 1;
  else if (day >= thisStart)
    count = day - thisStart + 1;
  else
    count = day - WeekOneStartDay(year - 1) + 1;
  // Rounds up: days 1 to 7 give week 1, day 8 gives week 2.
  return (count + 6) / 7;
}

}  // namespace storage
