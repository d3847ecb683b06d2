/*
 * Converts between text and integers, doubles and four-decimal currency values. Reading a decimal
 * first splits the text into a sign, digits and a power of ten; doubles then go through the C
 * library, while currency is computed in integers so that no binary rounding enters. The Try
 * functions report failure by their result and leave the target untouched, and the raising forms
 * are built on them. Decimal reading and writing share one process-wide separator.
 */
#include "platform/number_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "platform/convert_error.h"

namespace platform {
namespace {

constexpr std::string_view kNotInteger = "'%s' is not a valid integer value";
constexpr std::string_view kNotFloat = "'%s' is not a valid floating point value";

// Zero means not read yet, so DecimalSeparator fetches the locale's character on its next call.
std::atomic<char> gDecimalSeparator{0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number split into its parts: value = digits x 10^exponent.
struct TDecimalText {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  int64_t exponent = 0;
};

// Accepts blanks, a sign, digits with at most one separator, an exponent and blanks again, and
// fails on anything left over. At least one digit is needed, before or after the separator, so
// ".5" and "5." pass and "e5" does not. "-12.50" gives negative, digits "1250" and exponent -2.
bool ParseDecimal(std::string_view text, char separator, TDecimalText& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  bool anyDigit = false;
  int64_t fractionDigits = 0;
  bool inFraction = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      if (!(out.digits.empty() && c == '0')) out.digits += c;
      // Counts zeros that were not stored as well: "0.05" keeps only the digit "5" but counts two
      // decimals, giving 5 x 10^-2.
      if (inFraction) ++fractionDigits;
    } else if (c == separator && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= n || !IsDigit(text[i])) return false;
    // Further exponent digits are read but no longer added once the value reaches 100,000, so a
    // long exponent cannot overflow the integer.
    for (; i < n && IsDigit(text[i]); ++i)
      if (exponent < 100'000) exponent = exponent * 10 + (text[i] - '0');
    if (negativeExponent) exponent = -exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  if (i != n) return false;
  out.exponent = exponent - fractionDigits;
  return true;
}

template <class TInt>
bool TryStrToInteger(std::string_view text, TInt& value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  text.remove_prefix(i);
  // from_chars takes a minus sign but no plus sign, so the plus is removed here. A minus right
  // after it is refused, or "+-1" would read as -1.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  if (text.empty()) return false;
  TInt result;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  // Fails on a value outside the range of TInt and on any character left over, trailing blanks
  // included.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = result;
  return true;
}

}  // namespace

// The locale is read once and the character kept, so a later change of the C locale has no effect
// by itself. Storing 0 through SetDecimalSeparator makes the next call read the locale again.
char DecimalSeparator() {
  char separator = gDecimalSeparator.load();
  if (separator == 0) {
    const lconv* conventions = std::localeconv();
    separator = conventions && conventions->decimal_point && conventions->decimal_point[0]
                    ? conventions->decimal_point[0]
                    : '.';
    gDecimalSeparator.store(separator);
  }
  return separator;
}

void SetDecimalSeparator(char separator) { gDecimalSeparator.store(separator); }

bool TryStrToInt(std::string_view text, int32_t& value) { return TryStrToInteger(text, value); }
bool TryStrToInt64(std::string_view text, int64_t& value) { return TryStrToInteger(text, value); }

int32_t StrToInt(std::string_view text) {
  int32_t value;
  if (!TryStrToInt(text, value)) RaiseConvertError(kNotInteger, text);
  return value;
}

int64_t StrToInt64(std::string_view text) {
  int64_t value;
  if (!TryStrToInt64(text, value)) RaiseConvertError(kNotInteger, text);
  return value;
}

bool TryStrToFloat(std::string_view text, double& value) {
  TDecimalText decimal;
  if (!ParseDecimal(text, DecimalSeparator(), decimal)) return false;
  if (decimal.digits.empty()) {
    // Zero has no digits to hand to the C reader, and its sign is kept: "-0" gives -0.0.
    value = decimal.negative ? -0.0 : 0.0;
    return true;
  }
  // The C reader, in the "C" locale, rounds the digits correctly.
  std::string c = (decimal.negative ? "-" : "") + decimal.digits + "e" +
                  std::to_string(decimal.exponent);
  // Created on the first call and kept for the life of the process. The text built above holds
  // digits and an exponent but no separator, so the user's setting plays no part here.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  errno = 0;
  const double result = strtod_l(c.c_str(), nullptr, cLocale);
  if (std::isinf(result)) return false;
  value = result;  // an underflow gives 0 or a subnormal value
  return true;
}

bool TryStrToCurr(std::string_view text, TCurrency& value) {
  TDecimalText decimal;
  if (!ParseDecimal(text, DecimalSeparator(), decimal)) return false;
  // Scaled value = digits x 10^(exponent + 4); digits past the fourth
  // decimal round to the nearest, ties to even.
  const int64_t shift = decimal.exponent + 4;
  // The digits are split into a kept part, the scaled integer, and a dropped part that only
  // decides the rounding. "12.34565" has digits 1234565 and shift -1, so 123456 is kept and "5"
  // dropped; the tie leaves the even 123456 as it is.
  std::string kept = decimal.digits;
  std::string dropped;
  if (shift >= 0) {
    if (!kept.empty()) {
      // The 64-bit range has at most 19 digits, so a longer number fails before its zeros are
      // appended. The limit of 20 also keeps the sum below within 128 bits.
      if (static_cast<int64_t>(kept.size()) + shift > 20) return false;
      kept.append(static_cast<size_t>(shift), '0');
    }
  } else {
    // The cap bounds the zeros added below when the exponent is hugely negative.
    const size_t drop = static_cast<size_t>(std::min<int64_t>(-shift, 100'000));
    if (drop >= kept.size()) {
      // The zeros keep the first dropped digit in the fifth decimal place. For "0.000001" the
      // dropped part is "01", which starts with 0 and does not round up, where a bare "1" would
      // lose its place.
      dropped = std::string(drop - kept.size(), '0') + kept;
      kept.clear();
    } else {
      dropped = kept.substr(kept.size() - drop);
      kept.resize(kept.size() - drop);
    }
  }
  if (kept.size() > 20) return false;
  unsigned __int128 magnitude = 0;
  for (char c : kept) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  if (!dropped.empty()) {
    const bool restZero = dropped.find_first_not_of('0', 1) == std::string::npos;
    const char first = dropped[0];
    if (first > '5' || (first == '5' && !restZero) || (first == '5' && (magnitude & 1) != 0))
      ++magnitude;
  }
  // The negative side reaches one further than the positive. The check follows the rounding,
  // because rounding up can push a value over the limit.
  const unsigned __int128 limit =
      decimal.negative ? (static_cast<unsigned __int128>(INT64_MAX) + 1) : INT64_MAX;
  if (magnitude > limit) return false;
  // Negated in 128 bits, since the magnitude of INT64_MIN does not fit a positive int64_t.
  value = decimal.negative ? static_cast<TCurrency>(-static_cast<__int128>(magnitude))
                           : static_cast<TCurrency>(magnitude);
  return true;
}

double StrToFloat(std::string_view text) {
  double value;
  if (!TryStrToFloat(text, value)) RaiseConvertError(kNotFloat, text);
  return value;
}

TCurrency StrToCurr(std::string_view text) {
  TCurrency value;
  if (!TryStrToCurr(text, value)) RaiseConvertError(kNotFloat, text);
  return value;
}

// NaN, infinities and both zeros are answered first, so a negative zero loses its sign here and
// the rest handles finite, nonzero values.
std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, end);
  // "1.5e-07" becomes "1.5E-7", "1e+15" becomes "1E15".
  if (size_t e = text.find('e'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    if (exponent[0] == '-' || exponent[0] == '+') exponent.erase(0, 1);
    // Removes the leading zeros of the exponent but leaves at least one digit, even if
    // find_first_not_of finds nothing but zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
  }
  // to_chars writes "." whatever the locale, so the separator is swapped in at the end.
  if (size_t dot = text.find('.'); dot != std::string::npos) text[dot] = DecimalSeparator();
  return text;
}

std::string CurrToStr(TCurrency value) {
  const bool negative = value < 0;
  // Adding 1 before the negation and again after it avoids the overflow that negating INT64_MIN
  // directly would cause.
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / kCurrencyScale);
  uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    // Adding the scale and dropping the leading 1 keeps inner zeros: a fraction of 5 becomes 10005
    // and then "0005". The fraction is not 0 here, so a digit remains after the trailing zeros are
    // erased.
    std::string digits = std::to_string(fraction + kCurrencyScale).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += DecimalSeparator();
    text += digits;
  }
  return text;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

}  // namespace platform
