/*
 * Checks that sign, scale and digits survive EncodeTo and DecodeFrom, and that they sit at their
 * fixed bytes.
 */
#include "platform/bcd.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Bcd, RecordRoundTripsThroughItsBytes) {
  TBcd bcd;
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = TBcd::kSignBit | 2;
  bcd.SetDigit(30, 4);
  bcd.SetDigit(31, 5);
  uint8_t bytes[TBcd::kSize] = {};
  bcd.EncodeTo(bytes);
  EXPECT_EQ(bytes[0], 32);
  EXPECT_EQ(bytes[1], 0x82);
  EXPECT_EQ(bytes[17], 0x45);  // digit 30 in the high nibble
  const TBcd back = TBcd::DecodeFrom(bytes);
  EXPECT_TRUE(back.IsNegative());
  EXPECT_EQ(back.Scale(), 2);
  EXPECT_EQ(back.Digit(30), 4);
  EXPECT_EQ(back.Digit(31), 5);
  // Low nibble of the byte before, which setting digits 30 and 31 must leave alone.
  EXPECT_EQ(back.Digit(29), 0);
}

}  // namespace
}  // namespace platform
