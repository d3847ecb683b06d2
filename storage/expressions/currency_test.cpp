/*
 * Checks the BCD form of currency values, the way back from it, and the rounding, cutting and
 * power functions. Currency literals count 1/10,000, so 15000 is 1.5. Many cases sit on ties or at
 * the ends of the range, where the rules part: writing BCD takes a half to the even digit, while
 * RoundFloat and RoundCurrency take it away from zero.
 */
#include "storage/expressions/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/math_error.h"

namespace storage {
namespace {

using platform::TBcd;

TEST(Currency, BcdRecordLayout) {
  TBcd bcd;
  ASSERT_TRUE(CurrencyToBcd(2, bcd, -123450));  // -12.345: the half goes to even
  uint8_t bytes[TBcd::kSize];
  bcd.EncodeTo(bytes);
  // 0x82 is the sign bit 0x80 with scale 2. The digits 1234 stand at positions 28 to 31, two to a
  // byte behind two header bytes, so they fill bytes 16 and 17.
  uint8_t expected[TBcd::kSize] = {32, 0x82};
  expected[16] = 0x12;
  expected[17] = 0x34;
  EXPECT_EQ(0, memcmp(bytes, expected, TBcd::kSize));
  EXPECT_EQ(BcdToCurrency(bcd), -123400);

  ASSERT_TRUE(CurrencyToBcd(6, bcd, 15000));  // 1.5 at scale 6: 1500000
  // Seven digits, right-aligned in 32 positions, begin at 32 - 7 = 25.
  EXPECT_EQ(bcd.Digit(25), 1);
  EXPECT_EQ(bcd.Digit(26), 5);
  EXPECT_EQ(bcd.Digit(31), 0);
  EXPECT_EQ(BcdToCurrency(bcd), 15000);
  EXPECT_EQ(BcdToCurrency(TBcd()), 0);  // an empty record
}

TEST(Currency, BcdRoundTripsAtEveryScale) {
  struct Case { TCurrency value; int scale; TCurrency back; };
  const Case cases[] = {
      {0, 0, 0},
      {25000, 0, 20000},   // 2.5 -> 2
      {35000, 0, 40000},   // 3.5 -> 4
      {-15000, 0, -20000},
      {-1, 0, 0},          // rounds to zero: no sign
      {123456, 1, 123000},
      {123456, 3, 123460},
      {123450, 1, 123000},  // 12.345 -> 12.3 (no tie at one decimal),
      {123456, 4, 123456},
      {INT64_MAX, 4, INT64_MAX},
      {INT64_MIN, 4, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " scale " << c.scale);
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(c.scale, bcd, c.value));
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.Scale(), c.scale);
    EXPECT_EQ(BcdToCurrency(bcd), c.back);
  }
  // Rounding INT64_MAX to whole units leaves the currency range on reading.
  TBcd bcd;
  // 922337203685477.5807 rounds up to 922337203685478, and times 10,000 that is above INT64_MAX.
  // Writing succeeds because the digits fit.
  ASSERT_TRUE(CurrencyToBcd(0, bcd, INT64_MAX));
  EXPECT_THROW(BcdToCurrency(bcd), platform::EOverflow);
  // Too many zero positions for 32 digits.
  EXPECT_FALSE(CurrencyToBcd(20, bcd, INT64_MAX));
  // Scale 64 would need a seventh bit.
  EXPECT_FALSE(CurrencyToBcd(64, bcd, 1));
}

TEST(Currency, MalformedRecordsRaise) {
  TBcd bcd;
  bcd.Precision = 32;
  bcd.SetDigit(3, 0xC);
  EXPECT_THROW(BcdToCurrency(bcd), platform::EInvalidOp);
  TBcd nines;
  nines.Precision = 32;
  // The running value passes the reader's limit of 2^100 at the 31st nine, before any scaling.
  for (int i = 0; i < 32; ++i) nines.SetDigit(i, 9);
  EXPECT_THROW(BcdToCurrency(nines), platform::EOverflow);
  TBcd shortRecord;  // precision 3 reads only its three digits
  shortRecord.Precision = 3;
  shortRecord.SetDigit(0, 1);
  shortRecord.SetDigit(1, 2);
  shortRecord.SetDigit(2, 3);
  // Lies behind the precision, so it is not read: 123 at scale 0 gives 1230000.
  shortRecord.SetDigit(3, 9);
  EXPECT_EQ(BcdToCurrency(shortRecord), 1230000);
}

TEST(Currency, RoundFloatTakesHalvesAwayFromZero) {
  struct Case { uint8_t n; long double x; long double expected; };
  const Case cases[] = {
      {0, 2.5L, 3},      {0, -2.5L, -3},    {0, 2.4L, 2},     {0, 0, 0},
      {2, 1.2345L, 1.23L}, {1, -0.25L, -0.3L}, {0, 1e20L, 1e20L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.n) << " " << double(c.x));
    // The tolerance grows with the result, since powers of 0.1 are not exact in binary and 1e20
    // cannot be held to 1e-12.
    EXPECT_NEAR(double(RoundFloat(c.n, c.x)), double(c.expected), 1e-12 * (1 + fabsl(c.expected)));
  }
  EXPECT_THROW(RoundFloat(0, std::nanl("")), platform::EInvalidOp);
  // Infinity passes through the division and the cut unchanged, so it is the check of the final
  // result that raises.
  EXPECT_THROW(RoundFloat(2, HUGE_VALL), platform::EOverflow);
}

TEST(Currency, RoundCurrency) {
  struct Case { uint8_t n; TCurrency v; TCurrency expected; };
  const Case cases[] = {
      {2, 10050, 10100},     {2, -10050, -10100},   {6, 12345, 12345},
      {4, 12345, 12345},     {0, 25000, 30000},     {0, -25000, -30000},
      {0, 24999, 20000},     {3, 12345, 12350},     {1, 0, 0},
      // 9e14 units at two decimals: the scaled intermediate needs 128 bits.
      {2, 9'000'000'000'000'004'949LL, 9'000'000'000'000'004'900LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.n) << " " << c.v);
    EXPECT_EQ(RoundCurrency(c.n, c.v), c.expected);
  }
  // The upward step to 922337203685478 whole units leaves the range.
  EXPECT_THROW(RoundCurrency(0, INT64_MAX), platform::EOverflow);
  EXPECT_EQ(CurrencyPower(2, 1000), 100);
  // The products run 1000, 100, 10, 1 and then 0.1, which rounds to 0.
  EXPECT_EQ(CurrencyPower(5, 1000), 0);  // 0.00001 rounds to 0
  EXPECT_EQ(TruncCurrency(-25000), -20000);
  EXPECT_EQ(FloatPower(0, 0.1L), 1);
  EXPECT_EQ(TruncFloat(-2.7L), -2);
}

}  // namespace
}  // namespace storage
