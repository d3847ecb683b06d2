/*
 * Checks the date-time conversions against fixed day numbers, limits and failures. Calendar dates
 * and timestamps are converted both ways. The cases sit where the rules change: leap years, the
 * first and last supported year, and the sign change at day zero.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"
#include "platform/math_error.h"

namespace platform {
namespace {

// The end of year 4 includes the first leap day, 1 March 1900 follows a February of 28 days, and
// 29 February 2000 exists because 400 divides the year.
TEST(DateTime, DayNumbersFollowTheProlepticCalendar) {
  struct Case { int y, m, d; int32_t day; };
  const Case cases[] = {
      {1, 1, 1, 1},           {1, 12, 31, 365},        {4, 12, 31, 1461},
      {1899, 12, 30, 693594}, {1900, 3, 1, 693655},    {2000, 2, 29, 730179},
      {2004, 7, 9, 731771},   {9999, 12, 31, 3652059},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(DayNumberOfDate(c.y, c.m, c.d), c.day);
    int y, m, d;
    DateOfDayNumber(c.day, y, m, d);
    // One number stands for the whole date, so 9 July 2004 is compared as 20040709.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    TDateTime value;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, value));
    EXPECT_EQ(value, c.day - kDateDelta);
  }
}

TEST(DateTime, EncodeRejectsArgumentsOutOfRange) {
  TDateTime value;
  EXPECT_FALSE(TryEncodeDate(2001, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(2004, 13, 1, value));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, value));
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, value));
  // The last millisecond of the day must come back from its fraction without rounding up to
  // midnight.
  EXPECT_EQ(DateTimeToTimeStamp(value).Time, kMSecsPerDay - 1);
}

TEST(DateTime, TimeStampSplitsBeforeAndAfterDayZero) {
  struct Case { TDateTime value; int32_t date, time; };
  const Case cases[] = {
      {0.0, kDateDelta, 0},
      {1.5, kDateDelta + 1, kMSecsPerDay / 2},
      // Before 30 December 1899 the integral part is the day, the fraction's
      // absolute value the time of day.
      {-1.25, kDateDelta - 1, kMSecsPerDay / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(stamp.Date, c.date);
    EXPECT_EQ(stamp.Time, c.time);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(stamp), c.value);
  }
  // A time of day joined to a date before day zero keeps that date.
  const TDateTime joined = ComposeDateTime(EncodeDate(1800, 1, 1), EncodeTime(12, 0, 0, 0));
  int y, m, d, h, mi, s, ms;
  DecodeDate(joined, y, m, d);
  DecodeTime(joined, h, mi, s, ms);
  // Adding the half day instead would truncate to 2 January 1800.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18000101);
  EXPECT_EQ(h, 12);
}

TEST(DateTime, InvalidStampsAndValuesRaise) {
  try {
    // A day number of 0 is refused although the milliseconds are valid.
    TimeStampToDateTime({.Time = 5, .Date = 0});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'0.5' is not a valid timestamp");
  }
  EXPECT_THROW(TimeStampToDateTime({.Time = -1, .Date = 1}), EConvertError);
  // The product with kMSecsPerDay is still finite, so this reaches the magnitude limit; the NaN
  // below fails the finite test.
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EInvalidOp);
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EInvalidOp);
  EXPECT_THROW(MSecsToTimeStamp(1e30), EInvalidOp);
  const TTimeStamp stamp = MSecsToTimeStamp(TimeStampToMSecs({.Time = 1234, .Date = 731771}));
  EXPECT_EQ(stamp.Date, 731771);
  EXPECT_EQ(stamp.Time, 1234);
}

}  // namespace
}  // namespace platform
