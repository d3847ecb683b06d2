/*
 * Pins the byte order with one unsigned value, then sends negative integers and a double through
 * their codecs and back.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Bytes, IntegersAreLittleEndian) {
  uint8_t buf[8] = {};
  PutU32(buf, 0x11223344u);
  EXPECT_EQ(buf[0], 0x44);
  EXPECT_EQ(buf[3], 0x11);
  EXPECT_EQ(GetU32(buf), 0x11223344u);
  PutI16(buf, -2);
  EXPECT_EQ(GetI16(buf), -2);
  PutI64(buf, -1234567890123LL);
  EXPECT_EQ(GetI64(buf), -1234567890123LL);
  PutF64(buf, -0.5);
  EXPECT_EQ(GetF64(buf), -0.5);
}

}  // namespace
}  // namespace platform
