/*
 * Tests the fixed text forms from both sides: tables of good texts with their values, bad texts
 * with their exact messages, written forms that must read back, and limits for the validity tests.
 * Read sends a table row to the reader its kind names, so that dates, times and timestamps share
 * one table. One test changes the process-wide decimal separator and has to put it back.
 */
#include "storage/expressions/fixed_text.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"

namespace storage {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;
using platform::TDateTime;

enum TKind { kDate, kTime, kStamp };

// Any kind other than kDate and kTime goes to the timestamp reader.
TDateTime Read(TKind kind, const char* text) {
  switch (kind) {
    case kDate: return StdTextToDate(text);
    case kTime: return StdTextToTime(text);
    default: return StdTextToTimeStamp(text);
  }
}

TEST(FixedText, ReadsDatesTimesAndTimestamps) {
  struct Case { TKind kind; const char* text; TDateTime expected; };
  // The pairs show the edges: 12 PM is noon while 12 AM is hour 0, and .5 is 5 ms while .500 is
  // 500 ms. The last row subtracts 0.25 because the day number is negative there and 06:00, a
  // quarter of a day, is kept as a fraction away from zero.
  const Case cases[] = {
      {kDate, "2004-2-9", EncodeDate(2004, 2, 9)},
      {kDate, "0001-01-01", EncodeDate(1, 1, 1)},
      {kTime, "12:30 PM", EncodeTime(12, 30, 0, 0)},
      {kTime, "12:15 AM", EncodeTime(0, 15, 0, 0)},
      {kTime, "1:05:07.5 pm", EncodeTime(13, 5, 7, 5)},
      {kTime, "13:05:07.500", EncodeTime(13, 5, 7, 500)},
      {kTime, " 9:00 ", EncodeTime(9, 0, 0, 0)},
      {kStamp, "2004-07-09 13:05:07.25", EncodeDate(2004, 7, 9) + EncodeTime(13, 5, 7, 25)},
      {kStamp, "2004-07-09 1:05 pm", EncodeDate(2004, 7, 9) + EncodeTime(13, 5, 0, 0)},
      {kStamp, "10:30", EncodeTime(10, 30, 0, 0)},
      {kStamp, "2004-07-09", EncodeDate(2004, 7, 9)},
      // Before 30 December 1899 the time of day still belongs to that date.
      {kStamp, "1800-01-01 06:00", EncodeDate(1800, 1, 1) - 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared with a small tolerance, since times are fractions of a day and adding them to a
    // date can round.
    EXPECT_DOUBLE_EQ(Read(c.kind, c.text), c.expected);
  }
}

TEST(FixedText, BadTextsRaiseTheConversionError) {
  struct Case { TKind kind; const char* text; const char* message; };
  // Each row fails at a different step: 13:00 PM turns into hour 25, "20.5" is no whole number of
  // minutes, and .1000 means 1000 ms, one more than fits. Timestamp rows expect the whole text in
  // the message, although just a part of it was bad.
  const Case cases[] = {
      {kDate, "2004/02/09", "'2004/02/09' is not a valid date"},
      {kDate, "2004-02", "'2004-02' is not a valid date"},
      {kDate, "2001-02-29", "'2001-02-29' is not a valid date"},
      {kDate, "10000-01-01", "'10000-01-01' is not a valid date"},
      {kTime, "1230", "'1230' is not a valid time"},
      {kTime, "24:00", "'24:00' is not a valid time"},
      {kTime, "13:00 PM", "'13:00 PM' is not a valid time"},
      {kTime, "10:20.5", "'10:20.5' is not a valid time"},
      {kTime, "10:20:05.1000", "'10:20:05.1000' is not a valid time"},
      {kStamp, "2004-07-09 25:00", "'2004-07-09 25:00' is not a valid date and time"},
      {kStamp, "abc", "'abc' is not a valid date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Read(c.kind, c.text);
      // Reached only when the reader accepted the text, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const platform::EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_TRUE(StdTextToBoolean("tRuE"));
  EXPECT_FALSE(StdTextToBoolean("FALSE"));
  try {
    StdTextToBoolean("yes");
    ADD_FAILURE() << "no error";
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean");
  }
}

TEST(FixedText, WritesTheFixedFormsAndReadsThemBack) {
  EXPECT_EQ(DateToStdText(EncodeDate(2004, 7, 9)), "2004-07-09");
  EXPECT_EQ(DateToStdText(EncodeDate(5, 1, 2)), "0005-01-02");
  struct Case { int h, m, s, ms; const char* text; };
  // Seconds decide how much is written, so the first row loses its 250 ms.
  const Case times[] = {
      {13, 5, 0, 250, "13:05"},  // milliseconds need seconds
      {13, 5, 7, 0, "13:05:07"},
      {13, 5, 7, 25, "13:05:07.25"},
      {0, 0, 0, 0, "00:00"},
      {23, 59, 59, 999, "23:59:59.999"},
  };
  for (const Case& c : times) {
    SCOPED_TRACE(c.text);
    const TDateTime time = EncodeTime(c.h, c.m, c.s, c.ms);
    EXPECT_EQ(TimeToStdText(time), c.text);
    // Rows with zero seconds are left out, since 13:05:00.250 is written as 13:05 and cannot read
    // back to the same value.
    if (c.s != 0) {
      EXPECT_DOUBLE_EQ(StdTextToTime(c.text), time);
    }
  }
  const TDateTime stamp = EncodeDate(2004, 7, 9) + EncodeTime(13, 5, 7, 25);
  EXPECT_EQ(TimeStampToStdText(stamp), "2004-07-09 13:05:07.25");
  EXPECT_DOUBLE_EQ(StdTextToTimeStamp(TimeStampToStdText(stamp)), stamp);
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(BooleanToText(false), "False");
  EXPECT_EQ(FloatToStdText(-2.5), "-2.5");
  EXPECT_EQ(FloatToStdText(1e20), "1E20");
  EXPECT_EQ(StdTextToFloat("2.5e-3"), 0.0025);
  // A currency value is a whole number of ten-thousandths, so -12.3456 is exactly -123456.
  EXPECT_EQ(StdTextToCurrency("-12.3456"), -123456);
}

TEST(FixedText, NumbersUseDotWhateverTheUsersSeparator) {
  // The separator is shared by the whole process. The checks below use EXPECT, which carries on
  // after a failure, so a failed check does not skip the line that restores it.
  platform::SetDecimalSeparator(',');
  EXPECT_EQ(StdTextToFloat("1.5"), 1.5);
  EXPECT_EQ(StdTextToCurrency("1.5"), 15000);
  EXPECT_EQ(FloatToStdText(1.5), "1.5");
  EXPECT_TRUE(IsFloatText("1.5"));
  platform::SetDecimalSeparator('.');
}

TEST(FixedText, ValidityTests) {
  using TTest = bool (*)(std::string_view);
  struct Case { const char* name; TTest test; const char* text; bool valid; };
  // Limits are tested on or just past the edge: 2147483648 is one more than a 32-bit integer
  // holds, and 1e999 is beyond a double. "1" is no Boolean, as just the words count, and 2005 had
  // no 29 February.
  const Case cases[] = {
      {"smallint", IsSmallIntText, "-32768", true},
      {"smallint", IsSmallIntText, "32767", true},
      {"smallint", IsSmallIntText, "70000", false},
      {"word", IsWordText, "65535", true},
      {"word", IsWordText, "-1", false},
      {"integer", IsIntegerText, "-2147483648", true},
      {"integer", IsIntegerText, "2147483648", false},
      {"largeint", IsLargeIntText, "9223372036854775807", true},
      {"largeint", IsLargeIntText, "1.0", false},
      {"boolean", IsBooleanText, "False", true},
      {"boolean", IsBooleanText, "1", false},
      {"float", IsFloatText, "-1.5e10", true},
      {"float", IsFloatText, "1e999", false},
      {"bcd", IsBcdText, "922337203685477.5807", true},
      {"bcd", IsBcdText, "922337203685478", false},
      {"date", IsDateText, "2004-2-29", true},
      {"date", IsDateText, "2005-2-29", false},
      {"time", IsTimeText, "11:59:59 pm", true},
      {"time", IsTimeText, "noon", false},
      {"timestamp", IsTimeStampText, "2004-2-9 10:00", true},
      {"timestamp", IsTimeStampText, "2004-2-9 x", false},
  };
  for (const Case& c : cases) {
    // Several rows share a test name, so the trace gives the name and the text to identify the
    // failing row.
    SCOPED_TRACE(testing::Message() << c.name << " " << c.text);
    EXPECT_EQ(c.test(c.text), c.valid);
  }
}

}  // namespace
}  // namespace storage
