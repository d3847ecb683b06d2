/*
 * Checks the minimum and maximum helpers at their type limits and on ties, then the copying of a
 * pointer list.
 */
#include "storage/runtime/number_utils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "storage/runtime/list_utils.h"

namespace storage {
namespace {

TEST(NumberUtils, MinimumAndMaximum) {
  EXPECT_EQ(MaxOfInteger(-3, 2), 2);
  EXPECT_EQ(MinOfInteger(-3, 2), -3);
  EXPECT_EQ(MaxOfLargeInt(INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(MinOfLargeInt(INT64_MIN, INT64_MAX), INT64_MIN);
  // As a signed 16-bit value 65535 would be -1 and lose to 1.
  EXPECT_EQ(MaxOfWord(65535, 1), 65535);
  EXPECT_EQ(MinOfWord(65535, 1), 1);
  EXPECT_EQ(MaxOfSmallInt(-1, -2), -1);
  EXPECT_EQ(MinOfSmallInt(-1, -2), -2);
  EXPECT_EQ(MaxOfCurrency(5, 7), 7);
  EXPECT_EQ(MinOfCurrency(5, 7), 5);
  EXPECT_EQ(MaxOfFloat(-0.5L, -1.5L), -0.5L);
  EXPECT_EQ(MinOfFloat(-0.5L, -1.5L), -1.5L);
  // On a tie the first: -0 and +0 are equal, the sign tells which came back.
  EXPECT_TRUE(std::signbit(MaxOfFloat(-0.0L, 0.0L)));
  // `b < a` is false for equal zeros, so the first argument comes back with its sign.
  EXPECT_TRUE(std::signbit(MinOfFloat(-0.0L, 0.0L)));
  // By the low byte: 0x1FF has low byte 0xFF.
  EXPECT_EQ(MaxOfByte(0x1FF, 0x10), 0x1FF);
  // 0x201 is the larger number, but its low byte 0x01 is below 0x10.
  EXPECT_EQ(MaxOfByte(0x10, 0x201), 0x10);
  EXPECT_EQ(MaxOfByte(0x101, 0x001), 0x101);
}

TEST(ListUtils, CopyPointerListSharesTheItems) {
  int a = 1, b = 2;
  std::vector<int*> source;
  // Assigning two items afterwards keeps the reserved room, so the source has a capacity of at
  // least 16 for the last check.
  source.reserve(16);
  source = {&a, &b};
  std::vector<int*> destination = {&b, &b, &b};
  CopyPointerList(source, destination);
  // The longer destination shrinks from three items to two, and its pointers are the source's own,
  // not copies of the integers.
  ASSERT_EQ(destination.size(), 2u);
  EXPECT_EQ(destination[0], &a);
  EXPECT_EQ(destination[1], &b);
  EXPECT_GE(destination.capacity(), 16u);
}

}  // namespace
}  // namespace storage
