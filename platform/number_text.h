// The platform's number-to-text and text-to-number conversions. Decimal
// numbers use the user's decimal separator; integers are plain decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A decimal number times 10,000, held in 64 bits (four implied decimals).
using TCurrency = int64_t;
constexpr int64_t kCurrencyScale = 10'000;

// The user's decimal separator: taken from the C library's locale on first
// use; SetDecimalSeparator overrides it for the whole process.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

// Decimal integers: optional leading blanks, an optional sign, digits and
// nothing after them. The raising forms throw EConvertError
// "'%s' is not a valid integer value".
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

// Decimal numbers with the user's separator and an optional exponent,
// blanks allowed around them. A float that overflows and a currency value
// outside its 64-bit range do not convert. The raising forms throw
// EConvertError "'%s' is not a valid floating point value".
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToCurr(std::string_view text, TCurrency& value);
double StrToFloat(std::string_view text);
TCurrency StrToCurr(std::string_view text);

// 15 significant digits in the shortest form, exponent form ("1.5E-7",
// "1E15") for very small and very large magnitudes.
std::string FloatToStr(double value);
// The exact value with no trailing zeros after the separator.
std::string CurrToStr(TCurrency value);
std::string IntToStr(int64_t value);

}  // namespace platform
