/*
 * Checks the number conversions in both directions, mostly through tables of inputs with the
 * expected success flag and value. The range limits, the rounding ties and the exact error texts
 * are pinned down. The decimal separator is shared by the whole process, so tests that switch to a
 * comma do it through a scoped helper, and the rows written with a point run before the switch.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"

namespace platform {
namespace {

// Sets the user's decimal separator for one test and restores '.'.
struct TSeparator {
  explicit TSeparator(char c) { SetDecimalSeparator(c); }
  // Restores a point whatever was set before, and also runs when a check leaves the test early.
  ~TSeparator() { SetDecimalSeparator('.'); }
};

TEST(NumberText, IntegersAreDecimalWithinTheirRange) {
  struct Case { const char* text; bool ok; int64_t value; };
  const Case cases32[] = {
      {"42", true, 42},   {"  -7", true, -7},   {"+7", true, 7},
      {"2147483647", true, INT32_MAX},          {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},                 {"42 ", false, 0},
      {"", false, 0},     {"-", false, 0},      {"4x", false, 0},
      {"0x10", false, 0}, {"1.0", false, 0},    {"+-1", false, 0},
  };
  for (const Case& c : cases32) {
    SCOPED_TRACE(c.text);
    int32_t value = 0;
    // The value is compared only for rows that convert, so the 0 in a failing row is a filler.
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  int64_t big;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  // One above the largest 64-bit value must fail, although the same digits with a minus sign have
  // just converted.
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  try {
    StrToInt("abc");
    // Reached only if StrToInt did not throw, so a missing exception fails the test.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(NumberText, FloatsReadWithTheUsersSeparator) {
  struct Case { const char* text; bool ok; double value; };
  const Case cases[] = {
      {"1.5", true, 1.5},       {" -1.5e3 ", true, -1500}, {".5", true, 0.5},
      {"5.", true, 5},          {"1E-2", true, 0.01},      {"1e-400", true, 0},
      {"0.1", true, 0.1},       {"1e400", false, 0},       {"1,5", false, 0},
      {"e5", false, 0},         {"1e", false, 0},          {"", false, 0},
      {"1.5.2", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at -1, which no row expects, so a conversion that reports success without storing a
    // value is caught, even for "1e-400", which must give 0.
    double value = -1;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  // Lives until the end of the test. With a comma set, the point is no longer accepted as an
  // alternative.
  TSeparator comma(',');
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
}

TEST(NumberText, CurrencyReadsExactlyAndRoundsToEven) {
  struct Case { const char* text; bool ok; TCurrency value; };
  // Values are in ten-thousandths. "12.34575" keeps 123457 and drops a 5; the tie moves the odd
  // number up to 123458. "-0.00005" is a tie on 0, which is even and stays. In "12.345651" the
  // digit after the 5 breaks the tie upwards.
  const Case cases[] = {
      {"12.34", true, 123400},
      {"12.34565", true, 123456},   // the fifth decimal is a tie: to even
      {"12.34575", true, 123458},
      {"12.345651", true, 123457},
      {"-0.00005", true, 0},
      {"1e3", true, 10'000'000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1e20", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCurrency value = -1;
    EXPECT_EQ(TryStrToCurr(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  try {
    StrToCurr("1x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1x' is not a valid floating point value");
  }
}

TEST(NumberText, NumbersWriteInTheShortestForm) {
  struct Case { double value; const char* text; };
  // The switch to exponent form lies at 15 digits: 123456789012345 is still written out, while
  // 1e15 would need 16 digits and becomes "1E15".
  const Case floats[] = {
      {0.0, "0"},          {-2.5, "-2.5"},     {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},          {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},      {1.5e-7, "1.5E-7"}, {-1.25e300, "-1.25E300"},
  };
  for (const Case& c : floats) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
  EXPECT_EQ(CurrToStr(123400), "12.34");
  EXPECT_EQ(CurrToStr(-5000), "-0.5");
  EXPECT_EQ(CurrToStr(50000), "5");
  // The lowest value has no positive counterpart in 64 bits, so this row covers the negation
  // inside CurrToStr.
  EXPECT_EQ(CurrToStr(INT64_MIN), "-922337203685477.5808");
  TSeparator comma(',');
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(CurrToStr(123400), "12,34");
}

}  // namespace
}  // namespace platform
