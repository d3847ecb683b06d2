// Currency values (a decimal number times 10,000 in 64 bits), their BCD
// record form, and the rounding behind ROUND. All BCD arithmetic,
// comparison and key encoding goes through currency values.
#pragma once

#include <cstdint>

#include "platform/bcd.h"
#include "platform/number_text.h"

namespace storage {

using platform::TCurrency;

// Writes precision 32, the scale and the digits. Below scale 4 the value is
// rounded to the scale, ties to even; above it the last scale - 4 digits
// are zeros. False when the digits do not fit 32 positions or the scale
// does not fit its 6 bits.
bool CurrencyToBcd(int scale, platform::TBcd& bcd, TCurrency value);
// An empty record (precision 0) reads as 0. A record holding a digit above
// 9 raises platform::EInvalidOp, one beyond the currency range
// platform::EOverflow.
TCurrency BcdToCurrency(const platform::TBcd& bcd);

// ROUND of a float: halves away from zero, decimals 0 to 32. A NaN raises
// platform::EInvalidOp, an infinite result platform::EOverflow.
long double RoundFloat(uint8_t decimals, long double value);
// ROUND of a currency value: halves away from zero; 4 or more decimals
// leave the value unchanged. A result beyond the currency range raises
// platform::EOverflow.
TCurrency RoundCurrency(uint8_t decimals, TCurrency value);

// The value cut toward zero to a whole number.
long double TruncFloat(long double value);
// base multiplied by itself n times (n = 0 gives 1), in extended precision.
long double FloatPower(uint8_t n, long double base);
// The value cut toward zero to whole units.
TCurrency TruncCurrency(TCurrency value);
// 1 multiplied n times by base, each product rounded to the nearest
// 1/10,000 (ties to even).
TCurrency CurrencyPower(uint8_t n, TCurrency base);

}  // namespace storage
