/*
 * Tables of mask, value and expected text drive FormatFloat, FormatDateTime and FormatDatePicture,
 * with a row for each rule worth pinning down. The integer formatters are held to exact digits and
 * to the general mask formatter. Separators come from settings shared by these tests, so a test
 * that changes them saves a copy first and puts it back at its end.
 */
#include "ui/display_format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/date_time.h"

namespace ui {
namespace {

TEST(DisplayFormat, NumberMasks) {
  struct Case { const char* mask; double value; const char* text; };
  // The rows set 0, which forces a digit (7 becomes 007), against #, which drops an empty place
  // (0.25 becomes .25). Semicolons part the positive, negative and zero forms, so -1500 takes the
  // second one and reads (1,500).
  const Case cases[] = {
      {"###,###,###,###,##0", 0, "0"},
      {"###,###,###,###,##0", 999, "999"},
      {"###,###,###,###,##0", 1000, "1,000"},
      {"###,###,###,###,##0", 1234567890123.0, "1,234,567,890,123"},
      {"#,###,###,##0", 12345, "12,345"},
      {"#,###,###,##0", -12345, "-12,345"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", 0.005, "0.01"},
      {"0.##", 2.5, "2.5"},
      {"0.##", 2, "2"},
      {"#.##", 0.25, ".25"},
      {"000", 7, "007"},
      {"0", 12345, "12345"},             // digits beyond the mask go in front
      {"##0.0 %", 12.34, "12.3 %"},
      {"\"Size: \"#,##0", 4096, "Size: 4,096"},
      {"#,##0;(#,##0)", -1500, "(1,500)"},
      {"#,##0;(#,##0);\"none\"", 0, "none"},
      {"0.0;-0.0;\"zero\"", 0.04, "zero"},  // zero after rounding
      {"0.0", -0.04, "0.0"},                // no minus on a rounded zero
      {"", 1.5, "1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(FormatFloat(c.mask, c.value), c.text) << c.value;
  }
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
// would change the last digit. INT64_MIN has no positive counterpart in int64_t, so plain negation
// would overflow.
TEST(DisplayFormat, IntegersStayExact) {
  EXPECT_EQ(FormatByteCount(9007199254740993LL), "9,007,199,254,740,993");
  EXPECT_EQ(FormatFileCount(INT64_MIN), "-9,223,372,036,854,775,808");
  EXPECT_EQ(FormatFileCount(0), "0");
  EXPECT_EQ(FormatInteger("000000", 42), "000042");
}

TEST(DisplayFormat, ByteAndFileCountsAreTheirMasks) {
  const int64_t values[] = {0, 1, -1, 9, 10, 99, 100, 999, 1000, -1000, 12345, 999999, 1000000, -1234567,
                            2147483648LL, 999999999999999LL, 1000000000000000LL, 123456789012345678LL,
                            INT64_MAX, INT64_MIN, INT64_MIN + 1};
  TFormatSettings saved = FormatSettings();
  // Changing the separator shows that both sides read the setting instead of a fixed comma.
  for (const char separator : {',', '.', ' '}) {
    FormatSettings().ThousandSeparator = separator;
    for (const int64_t value : values) {
      EXPECT_EQ(FormatByteCount(value), FormatInteger(kByteCountMask, value)) << value;
      EXPECT_EQ(FormatFileCount(value), FormatInteger(kFileCountMask, value)) << value;
    }
  }
  FormatSettings() = saved;
}

// The mask still spells its separators as comma and point; just the output takes them from the
// settings.
TEST(DisplayFormat, SeparatorsFollowTheSettings) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().ThousandSeparator = '.';
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891), "1.234.567,89");
  FormatSettings() = saved;
}

TEST(DisplayFormat, DateMasks) {
  // 36892.5 is 1 January 2001, 12:00; 2 is 1 January 1900.
  const double noon2001 = 36892.5;
  const double tea = 36892 + (15 * 3600 + 7 * 60 + 9) / 86400.0;
  struct Case { const char* mask; double value; const char* text; };
  // The letters mm mean the month, but minutes after an hour, and one row uses both. Day -1.25
  // falls on 29 December because its whole part is -1; rounding down to -2 would give the 28th.
  // Days 60 and 61 show that 1900 has no 29 February.
  const Case cases[] = {
      {"mm/dd/yyyy", noon2001, "01/01/2001"},
      {"m/d/yy", 2, "1/1/00"},
      {"dddd, mmmm d, yyyy", noon2001, "Monday, January 1, 2001"},
      {"ddd mmm", 0, "Sat Dec"},
      {"hh:nn:ss", tea, "15:07:09"},
      {"h:mm am/pm", tea, "3:07 pm"},
      {"yyyy-mm-dd hh:mm", tea, "2001-01-01 15:07"},
      {"c", noon2001, "1/1/2001 12:00:00 PM"},
      {"ddddd", noon2001, "1/1/2001"},
      {"\"Printed \"mmm d", noon2001, "Printed Jan 1"},
      {"yyyy/mm/dd", -1.25, "1899/12/29"},
      {"yyyy/mm/dd", 73051, "2100/01/01"},
      {"yyyy/mm/dd", 60, "1900/02/28"},
      {"yyyy/mm/dd", 61, "1900/03/01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(FormatDateTime(c.mask, c.value), c.text) << c.value;
  }
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(DisplayFormat, ControlPicturesHaveTheirOwnLanguage) {
  const double july2 = platform::EncodeDate(1996, 7, 2);
  const double afternoon = july2 + platform::EncodeTime(14, 7, 30, 0);
  struct Case {
    const char* picture;
    double value;
    const char* text;
  };
  // Here nnn is the short month name, and tt turns the hours to a twelve-hour count: 14:07:30
  // reads 02:07:30 pm, and five past midnight reads 12:05 am.
  const Case cases[] = {
      {"dd nnn yyyy", july2, "02 Jul 1996"},
      {"hh:mm:ss tt", afternoon, "02:07:30 pm"},
      {"hh:mm:ss", afternoon, "14:07:30"},
      {"h:mm tt", july2 + platform::EncodeTime(0, 5, 0, 0), "12:05 am"},
      {"mm/dd/yy", july2, "07/02/96"},
      {"d nnn \"at\" hh", afternoon, "2 Jul at 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(FormatDatePicture(c.picture, c.value), c.text);
  }
}

}  // namespace
}  // namespace ui
