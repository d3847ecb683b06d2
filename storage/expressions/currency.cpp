/*
 * Converts currency values, whole counts of 1/10,000, to and from BCD digits, and rounds, cuts and
 * multiplies them. The roundings work on 128-bit integers, and ToCurrency checks the 64-bit range
 * once at the end. Two rounding rules stand side by side: DivideRoundingToEven serves the BCD
 * conversions and CurrencyPower, while RoundFloat and RoundCurrency take halves away from zero.
 */
#include "storage/expressions/currency.h"

#include <cmath>
#include <string>

#include "platform/math_error.h"

namespace storage {
namespace {

using platform::kCurrencyScale;
using platform::TBcd;

constexpr int kWrittenPrecision = 32;

__int128 Power10(int n) {
  __int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// value / divisor rounded to the nearest integer, ties to even.
__int128 DivideRoundingToEven(__int128 value, __int128 divisor) {
  // Division cuts toward zero, so a correction steps away from it: 35000 / 10000 leaves 3 and a
  // tie, and the odd 3 becomes 4, while 25000 stays at 2. The step's sign comes from the value,
  // since the quotient of -6000 is 0. The divisor must be positive.
  __int128 quotient = value / divisor;
  __int128 remainder = value % divisor;
  if (remainder < 0) remainder = -remainder;
  const __int128 twice = remainder * 2;
  if (twice > divisor || (twice == divisor && quotient % 2 != 0))
    quotient += value < 0 ? -1 : 1;
  return quotient;
}

TCurrency ToCurrency(__int128 value) {
  if (value > INT64_MAX || value < INT64_MIN) throw platform::EOverflow();
  return static_cast<TCurrency>(value);
}

}  // namespace

bool CurrencyToBcd(int scale, TBcd& bcd, TCurrency value) {
  if (scale < 0 || scale > TBcd::kScaleMask) return false;
  __int128 v = value;
  if (scale < 4) v = DivideRoundingToEven(v, Power10(4 - scale));
  // The sign is read after rounding, so -1 at scale 0 becomes a zero without a sign.
  const bool negative = v < 0;
  if (negative) v = -v;
  std::string digits = std::to_string(static_cast<uint64_t>(v));
  if (scale > 4) digits.append(static_cast<size_t>(scale - 4), '0');
  if (digits.size() > kWrittenPrecision) return false;

  // The record is touched only from here on; a false return leaves it as it was.
  bcd = TBcd();
  bcd.Precision = kWrittenPrecision;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative ? TBcd::kSignBit : 0));
  // Digits are right-aligned: seven of them start at position 25.
  const int first = kWrittenPrecision - static_cast<int>(digits.size());
  for (size_t i = 0; i < digits.size(); ++i)
    bcd.SetDigit(first + static_cast<int>(i), static_cast<uint8_t>(digits[i] - '0'));
  return true;
}

TCurrency BcdToCurrency(const TBcd& bcd) {
  if (bcd.Precision == 0) return 0;
  // Any digit count above what 32 bytes hold reads all of them.
  const int precision = bcd.Precision > TBcd::kMaxDigits ? TBcd::kMaxDigits : bcd.Precision;
  // 2^100, about 1.27e30, leaves room in 128 bits for one more digit and for the factor of up to
  // 10,000 below.
  constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
  __int128 whole = 0;
  for (int i = 0; i < precision; ++i) {
    const uint8_t digit = bcd.Digit(i);
    if (digit > 9) throw platform::EInvalidOp();
    whole = whole * 10 + digit;
    if (whole > kLimit) throw platform::EOverflow();
  }
  // Scales above 40 give 0 at once: the digits are at most 2^100, far below half of 10^37.
  const int scale = bcd.Scale();
  if (scale < 4) {
    whole *= Power10(4 - scale);
  } else if (scale > 4) {
    // The engine writes scales 0 to 4 only; a larger one is rounded to the
    // four decimals a currency value holds.
    whole = scale - 4 > 36 ? 0 : DivideRoundingToEven(whole, Power10(scale - 4));
  }
  // Negated before the range check, because the magnitude of INT64_MIN does not fit 64 bits.
  return ToCurrency(bcd.IsNegative() ? -whole : whole);
}

long double TruncFloat(long double value) { return std::trunc(value); }

long double FloatPower(uint8_t n, long double base) {
  long double result = 1;
  for (uint8_t i = 0; i < n; ++i) result *= base;
  return result;
}

TCurrency TruncCurrency(TCurrency value) { return value - value % kCurrencyScale; }

TCurrency CurrencyPower(uint8_t n, TCurrency base) {
  __int128 result = kCurrencyScale;
  for (uint8_t i = 0; i < n; ++i)
    result = DivideRoundingToEven(result * base, kCurrencyScale);
  return ToCurrency(result);
}

long double RoundFloat(uint8_t decimals, long double value) {
  if (std::isnan(value)) throw platform::EInvalidOp();
  if (value == 0) return 0;
  // For 1.2345 at two decimals: 123.45 + 0.5 is cut to 123, and times 0.01 gives 1.23.
  const long double p = FloatPower(decimals, 0.1L);
  const long double half = value > 0 ? 0.5L : -0.5L;
  return platform::CheckFloatResult(TruncFloat(value / p + half) * p);
}

TCurrency RoundCurrency(uint8_t decimals, TCurrency value) {
  if (value == 0) return 0;
  // At five decimals the power below would round to 0 and be used as a divisor.
  if (decimals > 4) decimals = 4;
  // value / g has at most 4 - decimals digits after the point, so the cut
  // to whole units of value / g + 0.5 is exact on 128-bit integers.
  const __int128 g = CurrencyPower(decimals, kCurrencyScale / 10);
  const __int128 magnitude = value < 0 ? -static_cast<__int128>(value) : value;
  // 10050 at two decimals: g is 100, (20100 + 100) / 200 gives 101, and times 100 that is 10100.
  const __int128 units = (2 * magnitude + g) / (2 * g);
  return ToCurrency((value < 0 ? -units : units) * g);
}

}  // namespace storage
