/*
 * Converts one stored field value into another type inside the caller's buffer, and judges whether
 * a text suits a type. ConvertFieldValue copies the source aside, clears the buffer and hands both
 * to Convert, which picks a path by source type and lets TWriter encode the result by destination
 * type. The outcome travels back as a TOutcome, and exceptions thrown on the way become kFailed,
 * so the last step alone decides what a failed conversion leaves behind. TextToStoredDateTime runs
 * through the same path, while the validity check stands apart and applies tighter limits than the
 * conversion does.
 */
#include "storage/expressions/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "platform/bcd.h"
#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/number_text.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/fixed_text.h"
#include "storage/runtime/text_utils.h"

namespace storage {
namespace {

using platform::kCurrencyScale;
using platform::kDateDelta;
using platform::kMSecsPerDay;

// The two failures differ in what stays in the buffer: kFailed gives the destination's failure
// value, kNoConversion leaves zeros. For a date destination that is day kDateDelta against day 0.
enum class TOutcome { kDone, kFailed, kNoConversion };

// The stored timestamp of date-time value 0, 30 December 1899 at midnight.
constexpr double kZeroTimeStamp = static_cast<double>(kDateDelta) * kMSecsPerDay;

bool IsBytesType(uint8_t type) { return type == kFieldBytes || type == kFieldVarBytes; }

// Asks about the source type only; whether the destination can be reached is settled later, in
// Convert and its helpers.
bool HasConversions(uint8_t type) {
  switch (type) {
    case kFieldString:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldBcd:
    case kFieldBytes:
    case kFieldVarBytes:
    case kFieldTime:
    case kFieldTimeStamp:
    case kFieldWord:
    case kFieldLargeInt: return true;
    default: return false;
  }
}

// Writes the destination value at the start of an all-zero buffer.
class TWriter {
 public:
  // The buffer must be kValueBufferSize bytes long and already zero, because the writers store
  // only the value's own bytes and rely on the rest for terminators and padding. Only Raw is
  // limited by the size, and only Currency uses the scale.
  TWriter(uint8_t type, size_t size, uint8_t scale, uint8_t* dst)
      : type_(type), size_(size), scale_(scale), dst_(dst) {}

  TOutcome Text(std::string_view text) {
    // One byte is held back so that a zero from the cleared buffer ends the text. The limit is the
    // buffer, not the destination size.
    const size_t n = Utf8FitLength(text, kValueBufferSize - 1);
    std::memcpy(dst_, text.data(), n);
    return TOutcome::kDone;
  }

  // The low 16, 32 or 64 bits of the value, as the destination is wide.
  TOutcome Integer(int64_t value) {
    // There is no range check. 70000 is 0x11170, so a smallint receives 0x1170, which is 4464, and
    // -1 stored in a word reads back as 65535.
    switch (type_) {
      case kFieldSmallInt:
      case kFieldWord: platform::PutU16(dst_, static_cast<uint16_t>(value)); break;
      case kFieldInteger: platform::PutU32(dst_, static_cast<uint32_t>(value)); break;
      case kFieldLargeInt: platform::PutI64(dst_, value); break;
      default: return TOutcome::kNoConversion;
    }
    return TOutcome::kDone;
  }

  TOutcome Boolean(bool value) {
    // A stored boolean takes two bytes and is written as exactly 0 or 1.
    platform::PutU16(dst_, value ? 1 : 0);
    return TOutcome::kDone;
  }

  TOutcome Float(double value) {
    platform::PutF64(dst_, value);
    return TOutcome::kDone;
  }

  TOutcome Currency(__int128 value) {
    // The value is already multiplied by kCurrencyScale. It arrives in 128 bits so that a product
    // too large for a currency can be recognised here instead of wrapping around earlier.
    if (value > INT64_MAX || value < INT64_MIN) return TOutcome::kFailed;
    platform::TBcd bcd;
    if (!CurrencyToBcd(scale_, bcd, static_cast<TCurrency>(value))) return TOutcome::kFailed;
    bcd.EncodeTo(dst_);
    return TOutcome::kDone;
  }

  TOutcome Raw(const uint8_t* src, size_t sourceSize) {
    // The smallest of the source, destination and buffer sizes wins, and whatever lies beyond the
    // copied bytes stays zero. A string destination also gives up the buffer's last byte for its
    // terminator.
    size_t n = std::min({sourceSize, size_, kValueBufferSize});
    if (type_ == kFieldString) n = std::min(n, kValueBufferSize - 1);
    std::memcpy(dst_, src, n);
    return TOutcome::kDone;
  }

  TOutcome I32(int32_t value) {
    platform::PutI32(dst_, value);
    return TOutcome::kDone;
  }

  uint8_t type() const { return type_; }
  size_t size() const { return size_; }

 private:
  uint8_t type_;
  size_t size_;
  uint8_t scale_;
  uint8_t* dst_;
};

bool IsIntegerType(uint8_t type) {
  return type == kFieldSmallInt || type == kFieldInteger || type == kFieldWord ||
         type == kFieldLargeInt;
}

// The readers raise an exception on text they cannot read, and ConvertFieldValue turns that into
// kFailed. Nothing has been written by then, since each text is read before its writer is called.
TOutcome FromText(std::string_view text, size_t sourceSize, TWriter& out) {
  switch (out.type()) {
    // DateTimeToTimeStamp splits the value into a day number and milliseconds since midnight; a
    // date keeps the first part and a time the second.
    case kFieldDate: return out.I32(platform::DateTimeToTimeStamp(StdTextToDate(text)).Date);
    case kFieldTime: return out.I32(platform::DateTimeToTimeStamp(StdTextToTime(text)).Time);
    case kFieldTimeStamp:
      return out.Float(
          platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(StdTextToTimeStamp(text))));
    case kFieldBoolean: return out.Boolean(StdTextToBoolean(text));
    // All three are read as 32-bit numbers. "70000" therefore reads for a smallint and is cut to
    // its low bits, while "2147483648" fails even there.
    case kFieldSmallInt:
    case kFieldWord:
    case kFieldInteger: return out.Integer(platform::StrToInt(text));
    case kFieldLargeInt: return out.Integer(platform::StrToInt64(text));
    case kFieldFloat: return out.Float(StdTextToFloat(text));
    // Read with the user's decimal separator, not the fixed '.'.
    case kFieldBcd: return out.Currency(platform::StrToCurr(text));
    case kFieldBytes:
    case kFieldVarBytes:
      // The text ends at its zero or at the declared source size, whichever comes first. "ab" put
      // into five bytes gives those two characters and three zeros.
      return out.Raw(reinterpret_cast<const uint8_t*>(text.data()),
                     std::min(text.size(), sourceSize));
    default: return TOutcome::kNoConversion;
  }
}

// Shared by the integer sources: smallint, integer, word and largeint.
TOutcome FromInteger(int64_t value, TWriter& out) {
  switch (out.type()) {
    case kFieldString: return out.Text(platform::IntToStr(value));
    case kFieldBoolean: return out.Boolean(value != 0);
    case kFieldFloat: return out.Float(static_cast<double>(value));  // largeint: the nearest
    // The value is widened before the multiplication, as a large largeint times the scale would
    // overflow 64 bits.
    case kFieldBcd: return out.Currency(static_cast<__int128>(value) * kCurrencyScale);
    case kFieldSmallInt:
    case kFieldWord:
    case kFieldInteger:
    case kFieldLargeInt:
      // The narrower sources reach every integer type; largeint reaches them
      // by its low bits.
      return out.Integer(value);
    default: return TOutcome::kNoConversion;
  }
}

// Expects src to be a full value buffer padded with zeros, since the numeric reads below take the
// type's whole width whatever sourceSize says.
TOutcome Convert(uint8_t sourceType, size_t sourceSize, const uint8_t* src, TWriter& out) {
  const uint8_t dest = out.type();
  // Bytes are copied without being interpreted, so 01 02 put into a date becomes day 0x0201, the
  // upper bytes being zero.
  if (IsBytesType(sourceType))
    return dest == kFieldBlob ? TOutcome::kNoConversion : out.Raw(src, sourceSize);
  // Of the remaining sources, just these five may be copied into bytes; the numeric types are
  // turned down before they are read.
  if (IsBytesType(dest) && sourceType != kFieldString && sourceType != kFieldBoolean &&
      sourceType != kFieldDate && sourceType != kFieldTime && sourceType != kFieldTimeStamp)
    return TOutcome::kNoConversion;

  switch (sourceType) {
    case kFieldString: {
      const char* text = reinterpret_cast<const char*>(src);
      return FromText(std::string_view(text, strnlen(text, kValueBufferSize)), sourceSize, out);
    }
    case kFieldDate: {
      const int32_t day = platform::GetI32(src);
      if (dest == kFieldString)
        return out.Text(DateToStdText(platform::TimeStampToDateTime({.Time = 0, .Date = day})));
      // A date becomes midnight of its day, counted in milliseconds from day 0.
      if (dest == kFieldTimeStamp) return out.Float(static_cast<double>(day) * kMSecsPerDay);
      if (IsBytesType(dest)) return out.Raw(src, sourceSize);
      return TOutcome::kNoConversion;
    }
    case kFieldTime: {
      const int32_t msecs = platform::GetI32(src);
      // A day has to be supplied although only the time is printed. kDateDelta is used because day
      // 0 does not convert to a date-time value.
      if (dest == kFieldString)
        return out.Text(
            TimeToStdText(platform::TimeStampToDateTime({.Time = msecs, .Date = kDateDelta})));
      if (dest == kFieldTimeStamp) return out.Float(kZeroTimeStamp + msecs);
      if (IsBytesType(dest)) return out.Raw(src, sourceSize);
      return TOutcome::kNoConversion;
    }
    case kFieldTimeStamp: {
      // The raw copy comes before the value is split into day and time, so a NaN, which fails in
      // that split, can still be copied as bytes.
      if (IsBytesType(dest)) return out.Raw(src, sourceSize);
      const platform::TTimeStamp stamp = platform::MSecsToTimeStamp(platform::GetF64(src));
      if (dest == kFieldString)
        return out.Text(TimeStampToStdText(platform::TimeStampToDateTime(stamp)));
      if (dest == kFieldDate) return out.I32(stamp.Date);
      if (dest == kFieldTime) return out.I32(stamp.Time);
      return TOutcome::kNoConversion;
    }
    case kFieldBoolean: {
      // Any nonzero value counts as true, so a stored 2 becomes the number 1. The bytes copy below
      // takes the stored value as it is, without this step.
      const bool value = NormalizeBooleanValue(platform::GetU16(src)) != 0;
      if (dest == kFieldString) return out.Text(BooleanToText(value));
      if (IsIntegerType(dest)) return out.Integer(value ? 1 : 0);
      if (dest == kFieldBcd) return out.Currency(value ? kCurrencyScale : 0);
      if (IsBytesType(dest)) return out.Raw(src, sourceSize);
      return TOutcome::kNoConversion;
    }
    // Each source is read with its own width and sign before sharing one path: the bits FFFF are
    // -1 from a smallint but 65535 from a word.
    case kFieldSmallInt: return FromInteger(platform::GetI16(src), out);
    case kFieldInteger: return FromInteger(platform::GetI32(src), out);
    case kFieldWord: return FromInteger(platform::GetU16(src), out);
    case kFieldLargeInt: return FromInteger(platform::GetI64(src), out);
    case kFieldFloat: {
      const double value = platform::GetF64(src);
      if (dest == kFieldString) return out.Text(FloatToStdText(value));
      if (IsIntegerType(dest)) {
        // Truncation goes toward zero, so -2.9 gives -2. The range is tested before the cast
        // because casting a double that does not fit is undefined behaviour.
        const double whole = std::trunc(value);
        // Only a truncation inside the 64-bit range converts; NaN fails too.
        if (!(whole >= -0x1p63 && whole < 0x1p63)) return TOutcome::kFailed;
        return out.Integer(static_cast<int64_t>(whole));
      }
      if (dest == kFieldBcd) {
        // Ties to even, the default rounding mode.
        const long double scaled = std::nearbyint(static_cast<long double>(value) * kCurrencyScale);
        // 1e15 scales to 1e19, which is above 2^63 (about 9.22e18), and so fails.
        if (!(scaled >= -0x1p63L && scaled < 0x1p63L)) return TOutcome::kFailed;
        return out.Currency(static_cast<int64_t>(scaled));
      }
      return TOutcome::kNoConversion;
    }
    case kFieldBcd: {
      const TCurrency value = BcdToCurrency(platform::TBcd::DecodeFrom(src));
      if (dest == kFieldString) return out.Text(platform::CurrToStr(value));
      // The currency counts ten-thousandths, and integer division drops the fraction toward zero:
      // -129000, which is -12.9, gives -12.
      if (IsIntegerType(dest)) return out.Integer(value / kCurrencyScale);
      if (dest == kFieldFloat)
        return out.Float(static_cast<double>(static_cast<long double>(value) / kCurrencyScale));
      if (dest == kFieldBoolean) return out.Boolean(value != 0);
      return TOutcome::kNoConversion;
    }
    default: return TOutcome::kNoConversion;
  }
}

// Must run on a cleared buffer. Types not named here keep their zeros, which are their failure
// value.
void WriteFailureValue(uint8_t type, uint8_t* dst) {
  if (type == kFieldDate) platform::PutI32(dst, kDateDelta);
  if (type == kFieldTimeStamp) platform::PutF64(dst, kZeroTimeStamp);
}

}  // namespace

bool ConvertFieldValue(uint8_t sourceType, size_t sourceSize, uint8_t sourceScale,
                       uint8_t destType, size_t destSize, uint8_t destScale, TValueSpan buffer) {
  uint8_t* data = buffer.data();
  if (sourceType == destType) {
    // With equal types nothing is converted; only strings and bytes are cut to size. The other
    // types keep the whole buffer, so the fill below does nothing for them.
    size_t keep = kValueBufferSize;
    if (sourceType == kFieldString) {
      const char* text = reinterpret_cast<const char*>(data);
      // The cut never splits a UTF-8 character, so the result may be a little shorter than the
      // smaller size.
      keep = Utf8FitLength(std::string_view(text, strnlen(text, kValueBufferSize)),
                           std::min(sourceSize, destSize));
    } else if (IsBytesType(sourceType)) {
      keep = std::min({sourceSize, destSize, kValueBufferSize});
    }
    std::fill(data + keep, data + kValueBufferSize, 0);
    return true;
  }
  // This return has to come before the buffer is cleared, or the value left to the caller would be
  // lost.
  if (!HasConversions(sourceType)) return true;

  // Source and destination share one buffer, so the source needs a copy before the buffer is
  // zeroed for the writer.
  TValueBuffer source{};
  if (sourceType == kFieldString) {
    // The text up to its zero; the last byte stays a terminator.
    std::memcpy(source.data(), data, strnlen(reinterpret_cast<const char*>(data), kValueBufferSize - 1));
  } else {
    std::memcpy(source.data(), data, std::min(sourceSize, kValueBufferSize));
  }
  std::fill(buffer.begin(), buffer.end(), 0);

  TWriter out(destType, destSize, destScale, data);
  TOutcome outcome;
  try {
    outcome = Convert(sourceType, sourceSize, source.data(), out);
  } catch (const std::exception&) {
    // A text that does not read, or a float or currency step that fails.
    outcome = TOutcome::kFailed;
  }
  if (outcome == TOutcome::kDone) return true;
  // The buffer is cleared first because the failure value covers only its own bytes.
  std::fill(buffer.begin(), buffer.end(), 0);
  if (outcome == TOutcome::kFailed) WriteFailureValue(destType, data);
  return false;
}

bool TextToStoredDateTime(TValueSpan buffer, uint8_t type) {
  if (type != kFieldDate && type != kFieldTime && type != kFieldTimeStamp) return true;
  const size_t length = strnlen(reinterpret_cast<const char*>(buffer.data()), kValueBufferSize);
  // The length passed counts the terminator, and the conversion overwrites the text in the same
  // buffer.
  return ConvertFieldValue(kFieldString, length + 1, 0, type, FieldValueWidth(type, 0), 0, buffer);
}

bool IsValidFieldValueText(std::string_view text, uint8_t type) {
  if (text.empty()) return true;
  // The upper-case copy serves only the keyword comparison; the type checks see the text as given.
  // They are stricter than the conversion: "70000" is refused for a smallint here, though
  // ConvertFieldValue would keep its low bits.
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  switch (type) {
    case kFieldDate: return upper == "CURRENT_DATE" || IsDateText(text);
    case kFieldTime: return upper == "CURRENT_TIME" || IsTimeText(text);
    case kFieldTimeStamp:
      return upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_DATE" || upper == "CURRENT_TIME" ||
             IsDateText(text) || IsTimeStampText(text) || IsTimeText(text);
    case kFieldBoolean: return IsBooleanText(text);
    case kFieldSmallInt: return IsSmallIntText(text);
    case kFieldInteger: return IsIntegerText(text);
    case kFieldFloat: return IsFloatText(text);
    case kFieldBcd: return IsBcdText(text);
    case kFieldWord: return IsWordText(text);
    case kFieldLargeInt: return IsLargeIntText(text);
    default: return true;
  }
}

}  // namespace storage
