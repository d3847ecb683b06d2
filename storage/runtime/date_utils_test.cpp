#include "storage/runtime/date_utils.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

using platform::EncodeDate;

TEST(DateUtils, IsoCalendarNumbers) {
  struct Case { int y, m, d; int dayOfWeek, dayOfYear, week; };
  const Case cases[] = {
      {2005, 1, 1, 6, 1, 53},     // Saturday, last week of 2004
      {2005, 1, 3, 1, 3, 1},
      {2003, 12, 29, 1, 363, 1},  // Monday of week 1 of 2004
      {2004, 12, 31, 5, 366, 53},
      {2004, 7, 11, 7, 193, 28},  // a Sunday
      {2008, 12, 29, 1, 364, 1},
      {2010, 1, 3, 7, 3, 53},
      {1800, 1, 1, 3, 1, 1},      // before day zero
      {1, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    const platform::TDateTime date = EncodeDate(c.y, c.m, c.d);
    EXPECT_EQ(IsoDayOfWeek(date), c.dayOfWeek);
    EXPECT_EQ(DayOfYearNumber(date), c.dayOfYear);
    EXPECT_EQ(IsoWeekNumber(date), c.week);
    // A time of day does not move the date.
    EXPECT_EQ(IsoWeekNumber(platform::ComposeDateTime(date, 0.75)), c.week);
  }
  EXPECT_EQ(IsoWeekOneStart(2004), EncodeDate(2003, 12, 29));
  EXPECT_EQ(IsoWeekOneStart(2005), EncodeDate(2005, 1, 3));
  EXPECT_EQ(IsoWeekOneStart(2009), EncodeDate(2008, 12, 29));
}

}  // namespace
}  // namespace storage
