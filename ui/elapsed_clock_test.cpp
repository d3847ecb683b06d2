/*
 * Checks the clock's text for fixed second counts and across one Start and Stop.
 */
#include "ui/elapsed_clock.h"

#include "ui/script_testing.h"

namespace ui {
namespace {

TEST(ElapsedClock, ShowsHoursMinutesSeconds) {
  EXPECT_EQ(TElapsedClock::Display(0), QStringLiteral("0:00:00"));
  EXPECT_EQ(TElapsedClock::Display(3725), QStringLiteral("1:02:05"));
  EXPECT_EQ(TElapsedClock::Display(36000 + 59), QStringLiteral("10:00:59"));
  TElapsedClock clock;
  EXPECT_EQ(clock.text(), QStringLiteral("0:00:00"));
  clock.Start();
  EXPECT_TRUE(clock.Running());
  clock.Stop();
  EXPECT_FALSE(clock.Running());
  // Compared with the clock's own reading, because the time between the calls is not fixed.
  EXPECT_EQ(clock.text(), TElapsedClock::Display(clock.ElapsedSeconds()));
}

}  // namespace
}  // namespace ui
