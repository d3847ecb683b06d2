// Minimum and maximum of two values of one type, for the SQL aggregates
// and size computations.
#pragma once

#include <cstdint>

#include "platform/number_text.h"

namespace storage {

constexpr int32_t MaxOfInteger(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t MinOfInteger(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int64_t MaxOfLargeInt(int64_t a, int64_t b) { return a > b ? a : b; }
constexpr int64_t MinOfLargeInt(int64_t a, int64_t b) { return a < b ? a : b; }
constexpr uint16_t MaxOfWord(uint16_t a, uint16_t b) { return a > b ? a : b; }
constexpr uint16_t MinOfWord(uint16_t a, uint16_t b) { return a < b ? a : b; }
constexpr int16_t MaxOfSmallInt(int16_t a, int16_t b) { return a > b ? a : b; }
constexpr int16_t MinOfSmallInt(int16_t a, int16_t b) { return a < b ? a : b; }
// On a tie the first.
constexpr platform::TCurrency MaxOfCurrency(platform::TCurrency a, platform::TCurrency b) {
  return b > a ? b : a;
}
constexpr platform::TCurrency MinOfCurrency(platform::TCurrency a, platform::TCurrency b) {
  return b < a ? b : a;
}
constexpr long double MaxOfFloat(long double a, long double b) { return b > a ? b : a; }
constexpr long double MinOfFloat(long double a, long double b) { return b < a ? b : a; }
// The argument whose low byte is larger; on a tie the first.
constexpr int32_t MaxOfByte(int32_t a, int32_t b) {
  return static_cast<uint8_t>(b) > static_cast<uint8_t>(a) ? b : a;
}

}  // namespace storage
