/*
 * Decides which operand types an expression operator accepts, what type its result has, and
 * computes the result from the raw bytes held in the operand nodes. SetBinaryResult fixes the type
 * of a binary result and sizes its buffer; it has to run before EvaluateBinaryOperator, because
 * the arithmetic picks its branch by the result's type and writes straight into that buffer.
 * Currency values are handled as integers counting ten-thousandths, so 1.25 is 12500. LIKE
 * matching, the test for prefix patterns and the conversion of constants to another type stand
 * beside the operators and work on plain text or bytes.
 */
#include "storage/expressions/expression_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/math_error.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

using platform::GetF64;
using platform::GetI16;
using platform::GetI32;
using platform::GetI64;
using platform::GetU16;
using platform::kMSecsPerDay;

// The range test needs the comparison codes to stay in one run from kOpEqual to kOpLessEqual.
bool IsComparison(uint8_t op) { return op >= kOpEqual && op <= kOpLessEqual; }
bool IsDateOrStamp(uint8_t t) { return t == kFieldDate || t == kFieldTimeStamp; }
bool IsDateTimeType(uint8_t t) { return t == kFieldDate || t == kFieldTime || t == kFieldTimeStamp; }
bool IsOtherBlob(uint8_t t, uint8_t s) { return t == kFieldBlob && s != kSubtypeMemo; }
// Takes a blob of any subtype, unlike IsStringOrMemo, which wants the memo subtype.
bool IsTextType(uint8_t t) { return t == kFieldString || t == kFieldBlob; }

// Reads the stored bytes by type without looking at IsNull, so the caller deals with NULL first or
// accepts what the buffer holds. A type not listed, the untyped NULL among them, gives 0; AND, OR
// and NOT use this to take an untyped operand as false.
int64_t IntegerValue(const TExpToken& node) {
  const uint8_t* v = node.Value.get();
  switch (node.DataType) {
    case kFieldSmallInt: return GetI16(v);
    case kFieldInteger:
    case kFieldDate:
    case kFieldTime: return GetI32(v);
    case kFieldWord:
    case kFieldBoolean: return GetU16(v);
    case kFieldLargeInt: return GetI64(v);
  }
  return 0;
}

TCurrency CurrencyValue(const TExpToken& node) {
  return BcdToCurrency(platform::TBcd::DecodeFrom(node.Value.get()));
}

// Currency is divided by 10000 to get its real value, so 12500 becomes 1.25. Types without a
// fraction go through IntegerValue.
long double FloatValue(const TExpToken& node) {
  if (node.DataType == kFieldFloat || node.DataType == kFieldTimeStamp) return GetF64(node.Value.get());
  if (node.DataType == kFieldBcd) return static_cast<long double>(CurrencyValue(node)) / 10000.0L;
  return static_cast<long double>(IntegerValue(node));
}

// Stores the boolean as a 16-bit 1 or 0, so the result buffer must already have room for two
// bytes.
void WriteBoolean(TExpToken& result, bool value) {
  result.IsNull = false;
  platform::PutU16(result.Value.get(), value ? 1 : 0);
}

void WriteCurrency(TExpToken& result, TCurrency value, int scale) {
  platform::TBcd bcd;
  CurrencyToBcd(scale, bcd, value);
  bcd.EncodeTo(result.Value.get());
}

void WriteFloat(TExpToken& result, long double value) {
  platform::PutF64(result.Value.get(), static_cast<double>(platform::CheckFloatResult(value)));
  // A value that fits a wider long double can still become infinite when narrowed to double, so
  // the stored value is tested again.
  if (std::isinf(platform::GetF64(result.Value.get()))) throw platform::EOverflow();
}

// The bytes are cleared as well as the flag set, because readers such as IntegerValue do not check
// IsNull; a NULL boolean written here then reads as false.
void WriteNull(TExpToken& result) {
  if (result.Size > 0) {
    result.SetValueCapacity(result.Size);
    std::memset(result.Value.get(), 0, static_cast<size_t>(result.Size));
  }
  result.IsNull = true;
}

// A currency value from a 128-bit intermediate, rounded to the nearest
// unit with ties to even; beyond 64 bits it overflows.
TCurrency CurrencyFromWide(__int128 numerator, __int128 denominator) {
  // The sign moves to the numerator, because the rounding test below compares against a positive
  // denominator. The caller must rule out a zero denominator.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
  // With 5 / 2 the remainder is exactly half and the quotient 2 is even, so it stays 2; 7 / 2
  // gives 3, which is odd, and goes to 4. The direction comes from the numerator since the
  // quotient may be 0 and have no sign: -3 / 4 rounds to -1.
  if (twice > denominator || (twice == denominator && (quotient % 2) != 0)) quotient += numerator < 0 ? -1 : 1;
  if (quotient > INT64_MAX || quotient < INT64_MIN) throw platform::EOverflow();
  return static_cast<TCurrency>(quotient);
}

// Splits a timestamp, rounded to whole milliseconds, into day and time.
void SplitTimeStamp(double stamp, int64_t& day, int64_t& msec) {
  int64_t whole = std::llround(stamp);
  day = whole / kMSecsPerDay;
  msec = whole % kMSecsPerDay;
  // Division truncates toward zero, so a stamp before day 0 leaves a negative remainder. Stamp -1
  // becomes day -1 with the last millisecond of that day, which keeps msec within 0 to
  // kMSecsPerDay - 1.
  if (msec < 0) {
    msec += kMSecsPerDay;
    --day;
  }
}

// Sign of a comparison of two values of compatible types (not strings).
int CompareValues(const TExpToken& left, const TExpToken& right) {
  // Gives -1, 0 or 1 for an ordered pair, and 2 for types that cannot be compared. NULL is not
  // examined here; EvaluateComparison does that beforehand.
  auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  uint8_t lt = left.DataType, rt = right.DataType;
  if (IsNumericType(lt) && IsNumericType(rt)) {
    if (lt == kFieldBcd && rt == kFieldBcd) return sign(CurrencyValue(left), CurrencyValue(right));
    // The other side is scaled up instead of the currency being scaled down, so the currency keeps
    // its exact integer value: 1.25 against 1 compares 12500 with 10000.
    if (lt == kFieldBcd && rt != kFieldFloat)
      return sign(static_cast<long double>(CurrencyValue(left)), FloatValue(right) * 10000.0L);
    if (rt == kFieldBcd && lt != kFieldFloat)
      return sign(FloatValue(left) * 10000.0L, static_cast<long double>(CurrencyValue(right)));
    if (lt == kFieldFloat || rt == kFieldFloat) return sign(FloatValue(left), FloatValue(right));
    return sign(IntegerValue(left), IntegerValue(right));
  }
  if (IsDateOrStamp(lt) && IsDateOrStamp(rt)) {
    if (lt == kFieldDate && rt == kFieldDate) return sign(IntegerValue(left), IntegerValue(right));
    // A date counts as midnight of its day in milliseconds, so it equals a timestamp just when
    // that stamp has no time part.
    double a = lt == kFieldDate ? static_cast<double>(IntegerValue(left)) * kMSecsPerDay : GetF64(left.Value.get());
    double b = rt == kFieldDate ? static_cast<double>(IntegerValue(right)) * kMSecsPerDay : GetF64(right.Value.get());
    return sign(a, b);
  }
  if (lt == kFieldTime && rt == kFieldTime) return sign(IntegerValue(left), IntegerValue(right));
  // Any nonzero value counts as true. Unequal booleans give 1 whichever side is true, so the
  // result carries no order; OperandTypesMatch admits booleans for equality tests alone.
  if (lt == kFieldBoolean && rt == kFieldBoolean) return (IntegerValue(left) != 0) == (IntegerValue(right) != 0) ? 0 : 1;
  if (lt == kFieldBytes && rt == kFieldBytes) {
    // Over the left operand's size, never past either buffer.
    size_t n = std::min<size_t>({static_cast<size_t>(std::max(left.Size, 0)), left.ValueCapacity, right.ValueCapacity});
    int order = n == 0 ? 0 : std::memcmp(left.Value.get(), right.Value.get(), n);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return 2;  // not comparable: every comparison is false
}

bool ComparisonHolds(uint8_t op, int order) {
  // Values that cannot be compared count as different, so kOpNotEqual holds for them and the other
  // comparisons fail.
  if (order == 2 || order == -2) return op == kOpNotEqual;
  switch (op) {
    case kOpEqual: return order == 0;
    case kOpNotEqual: return order != 0;
    case kOpGreater: return order > 0;
    case kOpLess: return order < 0;
    case kOpGreaterEqual: return order >= 0;
    case kOpLessEqual: return order <= 0;
  }
  return false;
}

// The result is a definite true or false, not NULL. The order of the steps matters: NULL is
// settled first for = and <>, then text is compared by locale, and ordering tests on other types
// meet their own NULL rule after that.
void EvaluateComparison(uint8_t op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                        uint16_t languageId, uint16_t sortId) {
  if (op == kOpEqual || op == kOpNotEqual) {
    // NULL = NULL is true and NULL = 5 is false; <> gives the opposite. This comes before the text
    // branch, so a NULL text is not equal to an empty one.
    if (left.IsNull || right.IsNull) {
      bool same = left.IsNull && right.IsNull;
      WriteBoolean(result, op == kOpEqual ? same : !same);
      return;
    }
  }
  bool strings = IsStringOrMemo(left.DataType, left.SubType) && IsStringOrMemo(right.DataType, right.SubType);
  bool stringsWithNull = (IsStringOrMemo(left.DataType, left.SubType) && right.DataType == kFieldUntyped) ||
                         (left.DataType == kFieldUntyped && IsStringOrMemo(right.DataType, right.SubType));
  // For text, <, >, <= and >= reach this point even with a NULL side, which is why the NULL rule
  // further down does not apply to them.
  if (strings || stringsWithNull) {
    // A NULL text holds no characters and so compares as the empty text.
    const char* a = left.Value && left.Size > 0 ? left.ValueText() : "";
    const char* b = right.Value && right.Size > 0 ? right.ValueText() : "";
    WriteBoolean(result, ComparisonHolds(op, CompareLocaleText(languageId, sortId, a, b, 0, false)));
    return;
  }
  if (op != kOpEqual && op != kOpNotEqual) {
    // An ordering test with a NULL on one side, or with an untyped operand, is false in either
    // direction.
    if (left.IsNull != right.IsNull || left.DataType == kFieldUntyped || right.DataType == kFieldUntyped) {
      WriteBoolean(result, false);
      return;
    }
  }
  WriteBoolean(result, ComparisonHolds(op, CompareValues(left, right)));
}

// A NULL operand adds no characters, so 'a' + NULL text gives 'a' and the result is not NULL.
void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  auto text = [](const TExpToken& node) -> std::string_view {
    if (node.IsNull || !node.Value || node.Size <= 0) return {};
    // The length stops at the terminating zero or at Size, whichever comes first, so a buffer
    // without a terminator is not read past its size.
    return std::string_view(node.ValueText(), strnlen(node.ValueText(), static_cast<size_t>(node.Size)));
  };
  std::string_view a = text(left), b = text(right);
  // The extra byte is for the terminating zero: 'ab' + 'c' needs 4. A result that is already
  // larger keeps its size.
  int32_t size = std::max<int32_t>(result.Size, static_cast<int32_t>(a.size() + b.size() + 1));
  result.ResizeValue(size);
  result.SetValueCapacity(size);
  if (!a.empty()) std::memcpy(result.Value.get(), a.data(), a.size());
  if (!b.empty()) std::memcpy(result.Value.get() + a.size(), b.data(), b.size());
  result.Value[a.size() + b.size()] = 0;
  result.IsNull = false;
}

void EvaluateArithmetic(uint8_t op, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  uint8_t lt = left.DataType, rt = right.DataType;
  // Text has to be handled before the NULL test below, since a NULL text is joined as empty. An
  // untyped NULL is not a text type and so makes the whole sum NULL.
  if (op == kOpAdd && IsTextType(lt) && IsTextType(rt)) {
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull || lt == kFieldUntyped || rt == kFieldUntyped) {
    WriteNull(result);
    return;
  }
  if (op == kOpDivide) {
    // Division by zero gives NULL instead of an error. This also keeps a zero denominator away
    // from CurrencyFromWide.
    bool zero = rt == kFieldBcd ? CurrencyValue(right) == 0 : FloatValue(right) == 0.0L;
    if (zero) {
      WriteNull(result);
      return;
    }
  }
  // The flag is cleared here for all branches below, because WriteFloat and WriteCurrency leave it
  // alone.
  result.IsNull = false;
  uint8_t* out = result.Value.get();
  int sign = op == kOpSubtract ? -1 : 1;
  // The branch follows the type chosen by BinaryResultType, not the operand types, which are
  // looked at again inside the branches where several combinations share one result type.
  switch (result.DataType) {
    case kFieldInteger:
      if (IsNumericType(lt) && IsNumericType(rt)) {
        // Unsigned arithmetic wraps on overflow without undefined behaviour: 2147483647 + 1 is
        // stored as -2147483648. Division does not arrive here, as its integer operands give a
        // float result.
        uint32_t a = static_cast<uint32_t>(IntegerValue(left)), b = static_cast<uint32_t>(IntegerValue(right));
        uint32_t value = op == kOpAdd ? a + b : op == kOpSubtract ? a - b : a * b;
        platform::PutI32(out, static_cast<int32_t>(value));
      } else if (lt == kFieldTimeStamp) {  // timestamp - date or - time
        // Subtracting a date gives whole days, subtracting a time gives milliseconds. A stamp on
        // day 10 at 5000 ms minus date 7 is 3; minus time 2000 it is 3000.
        int64_t day, msec;
        SplitTimeStamp(GetF64(left.Value.get()), day, msec);
        int64_t value = rt == kFieldDate ? day - IntegerValue(right) : msec - IntegerValue(right);
        platform::PutI32(out, static_cast<int32_t>(value));
      } else {  // date - date, time - time
        platform::PutI32(out, static_cast<int32_t>(IntegerValue(left) - IntegerValue(right)));
      }
      return;
    case kFieldLargeInt: {
      // Wraps on overflow in the same way as the 32-bit case.
      uint64_t a = static_cast<uint64_t>(IntegerValue(left)), b = static_cast<uint64_t>(IntegerValue(right));
      uint64_t value = op == kOpAdd ? a + b : op == kOpSubtract ? a - b : a * b;
      platform::PutI64(out, static_cast<int64_t>(value));
      return;
    }
    case kFieldFloat: {
      if (lt == kFieldTimeStamp && rt == kFieldTimeStamp) {
        // The difference between two timestamps is in milliseconds.
        WriteFloat(result, static_cast<long double>(GetF64(left.Value.get())) - GetF64(right.Value.get()));
        return;
      }
      long double value;
      // One side is a currency integer c, the other a real number f, so each formula removes the
      // factor 10000 in its own way. For 1.5 * 2 it is 15000 * 2 / 10000 = 3; for 3 / 1.5 it is 3
      // / 15000 * 10000 = 2.
      if (lt == kFieldBcd || rt == kFieldBcd) {
        bool bcdLeft = lt == kFieldBcd;
        long double c = static_cast<long double>(CurrencyValue(bcdLeft ? left : right));
        long double f = FloatValue(bcdLeft ? right : left);
        switch (op) {
          case kOpAdd: value = (c + f * 10000.0L) / 10000.0L; break;
          case kOpSubtract: value = bcdLeft ? (c - f * 10000.0L) / 10000.0L : (f * 10000.0L - c) / 10000.0L; break;
          case kOpMultiply: value = c * f / 10000.0L; break;
          default: value = bcdLeft ? c / f / 10000.0L : f / c * 10000.0L; break;
        }
      } else {
        // Division of two integers lands here too, so 7 / 2 gives 3.5.
        long double a = FloatValue(left), b = FloatValue(right);
        value = op == kOpAdd ? a + b : op == kOpSubtract ? a - b : op == kOpMultiply ? a * b : a / b;
      }
      WriteFloat(result, value);
      return;
    }
    case kFieldBcd: {
      // Both operands fit 64 bits, so the products and scalings below cannot overflow 128 bits;
      // CurrencyFromWide then checks that the final value fits.
      __int128 a = lt == kFieldBcd ? CurrencyValue(left) : IntegerValue(left);
      __int128 b = rt == kFieldBcd ? CurrencyValue(right) : IntegerValue(right);
      TCurrency value;
      switch (op) {
        case kOpAdd:
        case kOpSubtract:
          // A plain integer must be brought to ten-thousandths before it is added to a currency
          // value.
          if (lt != kFieldBcd) a *= 10000;
          if (rt != kFieldBcd) b *= 10000;
          value = CurrencyFromWide(a + sign * b, 1);
          break;
        case kOpMultiply:
          // The product of two currencies carries the factor 10000 twice, so one is divided out:
          // 1.5 * 2.5 is 15000 * 25000 / 10000 = 37500, or 3.75. With a plain integer the factor
          // is there once and stays.
          value = lt == kFieldBcd && rt == kFieldBcd ? CurrencyFromWide(a * b, 10000) : CurrencyFromWide(a * b, 1);
          break;
        default:
          // The numerator is scaled so that one factor 10000 is left after dividing. Two
          // currencies cancel theirs and need it added; an integer over a currency needs it twice:
          // 3 / 1.5 is 300000000 / 15000 = 20000, or 2.
          if (lt == kFieldBcd && rt == kFieldBcd)
            value = CurrencyFromWide(a * 10000, b);
          else if (lt == kFieldBcd)
            value = CurrencyFromWide(a, b);
          else
            value = CurrencyFromWide(a * 100000000, b);
          break;
      }
      WriteCurrency(result, value, lt == kFieldBcd ? left.Scale : right.Scale);
      return;
    }
    case kFieldDate:
    case kFieldTime: {
      // Addition allows the integer on either side, so the side with the result's type is the
      // base. Subtraction has the date or time on the left, as BinaryResultType gives no date for
      // an integer minus a date.
      bool dateLeft = lt == result.DataType;
      int32_t base = static_cast<int32_t>(IntegerValue(dateLeft ? left : right));
      int32_t n = static_cast<int32_t>(static_cast<uint32_t>(IntegerValue(dateLeft ? right : left)));
      platform::PutI32(out, static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(sign * n)));
      return;
    }
    case kFieldTimeStamp: {
      bool stampLeft = lt == kFieldTimeStamp;
      int64_t day, msec;
      SplitTimeStamp(GetF64((stampLeft ? left : right).Value.get()), day, msec);
      // An integer added to a timestamp counts whole days and leaves the time of day as it was,
      // apart from the rounding to whole milliseconds done by the split.
      day += sign * IntegerValue(stampLeft ? right : left);
      platform::PutF64(out, static_cast<double>(day) * kMSecsPerDay + static_cast<double>(msec));
      return;
    }
  }
}

}  // namespace

bool IsIntegerType(uint8_t t) {
  return t == kFieldSmallInt || t == kFieldInteger || t == kFieldWord || t == kFieldLargeInt;
}

bool IsNumericType(uint8_t t) { return IsIntegerType(t) || t == kFieldFloat || t == kFieldBcd; }

bool IsStringOrMemo(uint8_t t, uint8_t s) { return t == kFieldString || (t == kFieldBlob && s == kSubtypeMemo); }

// Says whether an operator accepts a pair of types. An untyped right side stands for NULL and fits
// wherever the left type is accepted, but an untyped left side is refused outright.
bool OperandTypesMatch(uint8_t op, uint8_t lt, uint8_t ls, uint8_t rt, uint8_t rs) {
  if (lt == kFieldUntyped) return false;
  bool rightNull = rt == kFieldUntyped;
  if (op == kOpEqual || op == kOpNotEqual || IsComparison(op)) {
    bool equality = op == kOpEqual || op == kOpNotEqual;
    if (IsDateOrStamp(lt)) return rightNull || IsDateOrStamp(rt);
    if (IsStringOrMemo(lt, ls)) return rightNull || IsStringOrMemo(rt, rs);
    // Blobs other than memos have no comparison of contents, so they can be compared with NULL and
    // nothing else.
    if (IsOtherBlob(lt, ls)) return rightNull;
    if (lt == kFieldBoolean) return equality && (rightNull || rt == kFieldBoolean);
    if (IsNumericType(lt)) return rightNull || IsNumericType(rt);
    if (lt == kFieldBytes) return equality && (rightNull || rt == kFieldBytes);
    if (lt == kFieldTime) return rightNull || rt == kFieldTime;
    return false;
  }
  switch (op) {
    case kOpAnd:
    case kOpOr: return lt == kFieldBoolean && (rightNull || rt == kFieldBoolean);
    case kOpAdd:
      // A date or time takes an integer but not another date or time; the integer may also come
      // first, as the integer case below allows.
      if (IsDateTimeType(lt)) return rightNull || IsIntegerType(rt);
      if (IsStringOrMemo(lt, ls)) return rightNull || IsStringOrMemo(rt, rs);
      if (IsOtherBlob(lt, ls)) return rightNull;
      if (IsIntegerType(lt)) return rightNull || IsDateTimeType(rt) || IsNumericType(rt);
      if (lt == kFieldFloat || lt == kFieldBcd) return rightNull || IsNumericType(rt);
      return false;
    case kOpSubtract:
      if (lt == kFieldDate) return rightNull || rt == kFieldDate || IsIntegerType(rt);
      if (IsNumericType(lt)) return rightNull || IsNumericType(rt);
      if (lt == kFieldTime) return rightNull || rt == kFieldTime || IsIntegerType(rt);
      // A timestamp can have a date or time subtracted, but the reverse is not accepted by the
      // cases above.
      if (lt == kFieldTimeStamp) return rightNull || IsDateTimeType(rt) || IsIntegerType(rt);
      return false;
    case kOpMultiply:
    case kOpDivide: return IsNumericType(lt) && (rightNull || IsNumericType(rt));
  }
  return false;
}

bool UnaryOperandTypeAllowed(uint8_t op, uint8_t t) {
  switch (op) {
    case kOpNot:
    case kOpIsNull:
    case kOpIsNotNull: return t == kFieldBoolean;
    // An untyped operand is allowed and evaluates to NULL. The unsigned kFieldWord may carry a
    // plus sign but cannot be negated.
    case kOpNegate:
    case kOpPlusSign:
      return t == kFieldUntyped || t == kFieldDate || t == kFieldSmallInt || t == kFieldInteger || t == kFieldFloat ||
             t == kFieldBcd || t == kFieldTime || t == kFieldTimeStamp || t == kFieldLargeInt ||
             (op == kOpPlusSign && t == kFieldWord);
  }
  return false;
}

uint8_t UnaryResultType(uint8_t op, uint8_t t) {
  if (op == kOpNot || op == kOpIsNull || op == kOpIsNotNull) return kFieldBoolean;
  return t;
}

uint8_t UnaryResultSubtype(uint8_t op, uint8_t t, uint8_t s) {
  if (op == kOpNot || op == kOpIsNull || op == kOpIsNotNull) return kSubtypeNone;
  return s;
}

// Gives kFieldUntyped when the operands have no common result. Comparisons and AND/OR are answered
// first, so they stay boolean even with an untyped NULL operand.
uint8_t BinaryResultType(uint8_t op, uint8_t lt, uint8_t rt) {
  if (IsComparison(op) || op == kOpAnd || op == kOpOr) return kFieldBoolean;
  if (lt == kFieldUntyped || rt == kFieldUntyped) return kFieldUntyped;
  // The wider kind wins, in the order float, currency, large integer, integer. Two small integers
  // give kFieldInteger, not their own type.
  auto numeric = [&]() -> uint8_t {
    if (!IsNumericType(lt) || !IsNumericType(rt)) return kFieldUntyped;
    if (lt == kFieldFloat || rt == kFieldFloat) return kFieldFloat;
    if (lt == kFieldBcd || rt == kFieldBcd) return kFieldBcd;
    if (lt == kFieldLargeInt || rt == kFieldLargeInt) return kFieldLargeInt;
    return kFieldInteger;
  };
  switch (op) {
    case kOpAdd:
      if (lt == kFieldString && rt == kFieldString) return kFieldString;
      if (IsTextType(lt) && IsTextType(rt)) return kFieldBlob;
      if (IsDateTimeType(lt) && IsIntegerType(rt)) return lt;
      if (IsIntegerType(lt) && IsDateTimeType(rt)) return rt;
      return numeric();
    case kOpSubtract:
      if (lt == kFieldDate && rt == kFieldDate) return kFieldInteger;
      if ((lt == kFieldDate || lt == kFieldTime || lt == kFieldTimeStamp) && IsIntegerType(rt)) return lt;
      if (lt == kFieldTime && rt == kFieldTime) return kFieldInteger;
      if (lt == kFieldTimeStamp && (rt == kFieldDate || rt == kFieldTime)) return kFieldInteger;
      if (lt == kFieldTimeStamp && rt == kFieldTimeStamp) return kFieldFloat;
      return numeric();
    case kOpMultiply: return numeric();
    case kOpDivide: {
      uint8_t type = numeric();
      // Integer division becomes float to keep the fraction, while currency division stays
      // currency.
      return type == kFieldInteger || type == kFieldLargeInt ? static_cast<uint8_t>(kFieldFloat) : type;
    }
  }
  return kFieldUntyped;
}

// The right subtype comes before the right type here, the reverse of OperandTypesMatch; both are
// uint8_t, so the compiler will not notice a swap.
uint8_t BinaryResultSubtype(uint8_t op, uint8_t lt, uint8_t ls, uint8_t rs, uint8_t rt) {
  if (op == kOpAdd && lt == kFieldString) return rt == kFieldBlob ? kSubtypeMemo : kSubtypeNone;
  if (op == kOpAdd && lt == kFieldBlob) return kSubtypeMemo;
  if (op == kOpAdd || op == kOpMultiply) {
    if ((ls == kSubtypeNone && rs == kSubtypeMoney) || (ls == kSubtypeMoney && IsNumericType(rt))) return kSubtypeMoney;
    return kSubtypeNone;
  }
  // Money minus or divided by a number stays money; a money value on the right does not pass its
  // subtype on, unlike in addition and multiplication.
  if (op == kOpSubtract || op == kOpDivide) return ls == kSubtypeMoney && IsNumericType(rt) ? kSubtypeMoney : kSubtypeNone;
  return kSubtypeNone;
}

// The operator must already be in result.Code. With an untyped result the function returns before
// sizing the buffer.
void SetBinaryResult(TExpToken& result, const TExpToken& left, const TExpToken& right) {
  uint8_t op = result.Code;
  result.DataType = BinaryResultType(op, left.DataType, right.DataType);
  result.SubType = BinaryResultSubtype(op, left.DataType, left.SubType, right.SubType, right.DataType);
  result.Scale = result.DataType == kFieldBcd ? std::max(left.Scale, right.Scale) : 0;
  if (result.DataType == kFieldUntyped) return;
  int32_t size;
  // Both sizes include a terminating zero and the joined text needs one, so sizes 11 and 6 give
  // 16.
  if (op == kOpAdd && IsTextType(left.DataType) && IsTextType(right.DataType))
    size = left.Size + right.Size - 1;
  else
    size = static_cast<int32_t>(result.DataType == kFieldBlob ? 8 : FieldValueWidth(result.DataType, 0));
  result.ResizeValue(size);
}

bool CastTypeAllowed(uint8_t target, uint8_t source) {
  // The lists below hold raw field type numbers, so they must stay in step with the field type
  // constants.
  auto among = [source](std::initializer_list<uint8_t> types) {
    for (uint8_t t : types)
      if (t == source) return true;
    return false;
  };
  switch (target) {
    case kFieldString:
    case kFieldBlob:
    case kFieldBytes:
    case kFieldVarBytes: return true;
    case kFieldDate: return among({0, 1, 2, 9, 11, 15});
    case kFieldTime: return among({0, 1, 9, 10, 11, 15});
    case kFieldTimeStamp: return among({0, 1, 2, 9, 10, 11, 15});
    case kFieldBoolean: return among({0, 1, 4, 5, 6, 8, 9, 12, 15, 18});
    case kFieldSmallInt:
    case kFieldWord: return among({0, 1, 4, 5, 6, 7, 8, 9, 12, 15, 18});
    case kFieldInteger:
    case kFieldFloat:
    case kFieldBcd:
    case kFieldLargeInt: return among({0, 1, 5, 6, 7, 8, 9, 12, 15, 18});
  }
  return false;
}

void EvaluateUnaryOperator(uint8_t op, const TExpToken& operand, TExpToken& result) {
  switch (op) {
    // These three come before the NULL test because they give a boolean even for a NULL operand;
    // kOpIsNull would otherwise lose its purpose.
    case kOpNot: WriteBoolean(result, IntegerValue(operand) == 0); return;
    case kOpIsNull: WriteBoolean(result, operand.IsNull); return;
    case kOpIsNotNull: WriteBoolean(result, !operand.IsNull); return;
  }
  if (operand.IsNull || operand.DataType == kFieldUntyped) {
    WriteNull(result);
    return;
  }
  result.IsNull = false;
  uint8_t* out = result.Value.get();
  bool negate = op == kOpNegate;
  switch (operand.DataType) {
    case kFieldSmallInt:
      // Negating -32768 gives 32768, which wraps back to -32768 in 16 bits.
      platform::PutI16(out, static_cast<int16_t>(negate ? -IntegerValue(operand) : IntegerValue(operand)));
      break;
    case kFieldWord: platform::PutU16(out, static_cast<uint16_t>(IntegerValue(operand))); break;
    case kFieldDate:
    case kFieldTime:
    case kFieldInteger: {
      // Negation is done unsigned, so the smallest value wraps to itself instead of being
      // undefined.
      uint32_t value = static_cast<uint32_t>(IntegerValue(operand));
      platform::PutU32(out, negate ? 0u - value : value);
      break;
    }
    case kFieldLargeInt: {
      uint64_t value = static_cast<uint64_t>(IntegerValue(operand));
      platform::PutU64(out, negate ? 0u - value : value);
      break;
    }
    case kFieldFloat:
    case kFieldTimeStamp: {
      double value = GetF64(operand.Value.get());
      platform::PutF64(out, negate ? -value : value);
      break;
    }
    case kFieldBcd: {
      TCurrency value = CurrencyValue(operand);
      // Currency reports the one value that has no positive counterpart instead of wrapping as the
      // integer types do.
      if (negate && value == INT64_MIN) throw platform::EOverflow();
      WriteCurrency(result, negate ? -value : value, operand.Scale);
      break;
    }
  }
}

void EvaluateBinaryOperator(uint8_t op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                            uint16_t languageId, uint16_t sortId) {
  // A code outside the three groups leaves the result untouched.
  if (IsComparison(op)) {
    EvaluateComparison(op, left, right, result, languageId, sortId);
  } else if (op == kOpAnd || op == kOpOr) {
    // Both operands are read as stored and the result is not NULL; an untyped operand counts as
    // false.
    bool a = IntegerValue(left) != 0, b = IntegerValue(right) != 0;
    WriteBoolean(result, op == kOpAnd ? a && b : a || b);
  } else if (op >= kOpAdd && op <= kOpDivide) {
    EvaluateArithmetic(op, left, right, result);
  }
}

// Any operator other than kOpEqual is treated as "not equal". For operands that are not text, the
// length and the case flag have no effect and the normal comparison decides.
void EvaluatePartialCompare(uint8_t op, int32_t partialLength, bool ignoreCase, uint16_t languageId,
                            uint16_t sortId, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (left.IsNull || right.IsNull) {
    bool same = left.IsNull && right.IsNull;
    WriteBoolean(result, op == kOpEqual ? same : !same);
    return;
  }
  if (!IsStringOrMemo(left.DataType, left.SubType) || !IsStringOrMemo(right.DataType, right.SubType)) {
    EvaluateBinaryOperator(op, left, right, result, languageId, sortId);
    return;
  }
  int order = CompareLocaleText(languageId, sortId, left.ValueText(), right.ValueText(),
                                static_cast<size_t>(std::max(partialLength, 0)), ignoreCase);
  WriteBoolean(result, op == kOpEqual ? order == 0 : order != 0);
}

bool MatchLike(uint16_t languageId, uint16_t sortId, const char* value, const char* pattern) {
  // Both pointers must point to zero-terminated text, since their lengths are measured here.
  return MatchLike(languageId, sortId, std::string_view(value), std::string_view(pattern));
}

bool MatchLike(uint16_t languageId, uint16_t sortId, std::string_view value, std::string_view pattern) {
  // The ends of the views read as the terminating zeros of the texts.
  auto patternAt = [&](size_t i) { return i < pattern.size() ? pattern[i] : '\0'; };
  auto valueAt = [&](size_t i) { return i < value.size() ? value[i] : '\0'; };
  // Language 0 compares single bytes with a-z upper-cased; doing that here
  // spares an out-of-line call per character tried.
  auto same = [&](char a, char b) {
    if (languageId != 0) return LocaleCharCompare(languageId, sortId, a, b) == 0;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(a) == upper(b);
  };
  // Matches from left to right and remembers the latest % with the value position where it was
  // met. After a mismatch, that % takes one more character and matching resumes. Value "abc" with
  // "%c": c fails against a, then against b, then matches at position 2, and both texts end
  // together.
  size_t v = 0, p = 0;
  bool hasBacktrack = false;
  size_t backPattern = 0, backValue = 0;
  for (;;) {
    // A % at the very end matches whatever is left, even nothing, so the rest need not be read.
    if (patternAt(p) == '%' && patternAt(p + 1) == 0) return true;
    // When the value is used up, the rest of the pattern may hold nothing but %: "a%%" matches
    // "a", "a_" does not.
    if (valueAt(v) == 0) {
      while (patternAt(p) == '%') ++p;
      return patternAt(p) == 0;
    }
    if (patternAt(p) == '%') {
      hasBacktrack = true;
      backPattern = p;
      backValue = v;
      ++p;
      continue;
    }
    if (patternAt(p) == '_') {
      ++p;
      ++v;
      continue;
    }
    // A used-up pattern with characters left in the value counts as a mismatch, so "a" does not
    // match "ab" unless an earlier % can take more.
    if (patternAt(p) != 0 && same(patternAt(p), valueAt(v))) {
      ++p;
      ++v;
      continue;
    }
    if (!hasBacktrack) return false;
    // Going back to the % itself makes the next round record it again at the new value position,
    // so clearing the flag loses nothing.
    p = backPattern;
    v = backValue + 1;
    hasBacktrack = false;
  }
}

// True when the wildcard closes the text, once or doubled: "abc%" and "abc%%" pass, "a%c" and
// "a%b%" do not. The test for the last position comes first, so length - 2 is not reached with a
// length of 1.
bool IsPrefixPattern(uint16_t languageId, uint16_t sortId, const char* text, char wildcard) {
  size_t length = std::strlen(text);
  if (length == 0) return false;
  const char* first = std::strchr(text, wildcard);
  if (first == nullptr) return false;
  size_t at = static_cast<size_t>(first - text);
  if (at == length - 1) return true;
  const char both[2] = {wildcard, 0};
  return at == length - 2 && CompareLocaleText(languageId, sortId, first + 1, both, 0, false) == 0;
}

// Writes to output where a conversion is made and otherwise leaves it as it was; a date for a date
// target or a float for a float target, for instance, writes nothing. The caller must therefore be
// ready for an untouched output.
void CoerceConstantValue(const TExpToken& constant, const TExpToken& target, uint8_t* output) {
  uint8_t from = constant.DataType;
  const uint8_t* v = constant.Value.get();
  auto truncated = [&]() -> int64_t {
    if (from == kFieldFloat) {
      double value = std::trunc(GetF64(v));
      // The upper bound is excluded because 2^63 is itself a double but does not fit int64_t.
      // Written as a negated range, the test also rejects NaN.
      if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) throw platform::EInvalidOp();
      return static_cast<int64_t>(value);
    }
    // Integer division drops the fraction toward zero, just as trunc does for floats: -12500
    // becomes -1.
    if (from == kFieldBcd) return CurrencyValue(constant) / 10000;
    return IntegerValue(constant);
  };
  switch (target.DataType) {
    case kFieldDate:
      if (from == kFieldTimeStamp) {
        int64_t day, msec;
        SplitTimeStamp(GetF64(v), day, msec);
        platform::PutI32(output, static_cast<int32_t>(day));
      }
      return;
    case kFieldTimeStamp:
      if (from == kFieldDate) platform::PutF64(output, static_cast<double>(GetI32(v)) * kMSecsPerDay);
      return;
    case kFieldSmallInt:
    case kFieldWord:
      // The low 16 bits are kept, which serves both the signed and the unsigned type; 70000 is
      // stored as 4464.
      if (IsNumericType(from)) platform::PutU16(output, static_cast<uint16_t>(truncated()));
      return;
    case kFieldInteger:
      if (IsNumericType(from)) platform::PutI32(output, static_cast<int32_t>(truncated()));
      return;
    case kFieldLargeInt:
      if (IsNumericType(from)) platform::PutI64(output, truncated());
      return;
    case kFieldFloat:
      if (IsIntegerType(from) || from == kFieldBcd) platform::PutF64(output, static_cast<double>(FloatValue(constant)));
      return;
    case kFieldBcd:
      if (IsIntegerType(from) || from == kFieldFloat) {
        long double scaled = std::nearbyint(FloatValue(constant) * 10000.0L);  // ties to even
        // The range is checked before the cast, which would be undefined for a value outside it;
        // NaN fails the test too.
        if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) throw platform::EOverflow();
        platform::TBcd bcd;
        CurrencyToBcd(target.Scale, bcd, static_cast<TCurrency>(scaled));
        bcd.EncodeTo(output);
      }
      return;
  }
}

}  // namespace storage
