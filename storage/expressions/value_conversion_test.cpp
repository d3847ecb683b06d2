/*
 * Checks the conversions with tables of source and expected values, each built in the same stored
 * form that a value buffer holds. A case names its destination through the expected value's type,
 * size and scale; Check converts a copy of the source in place and compares the result flag and
 * the whole buffer. Failing conversions go through the same check, with the failure value as the
 * expected one. Cases whose destination size must be chosen separately call the conversion
 * directly. One test changes the decimal separator and has to put it back for the others.
 */
#include "storage/expressions/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "storage/expressions/currency.h"

namespace storage {
namespace {

using platform::kDateDelta;
using platform::kMSecsPerDay;

// A typed value as it sits in a value buffer, the rest of the buffer zero.
struct TValue {
  // The builders below fill type, size and sometimes scale by position, so the order of these
  // fields matters.
  uint8_t type = kFieldUntyped;
  size_t size = 0;
  uint8_t scale = 0;
  TValueBuffer bytes{};
};

// The size counts the terminator, which is simply the next zero of the buffer. The text must be
// shorter than the buffer, as the copy is not bounded.
TValue Str(std::string_view text) {
  TValue v{kFieldString, text.size() + 1};
  std::memcpy(v.bytes.data(), text.data(), text.size());
  return v;
}
// A plain literal ends at its first zero byte, so values containing zeros are passed as a
// std::string with an explicit length.
TValue Raw(uint8_t type, std::string_view bytes) {
  TValue v{type, bytes.size()};
  std::memcpy(v.bytes.data(), bytes.data(), bytes.size());
  return v;
}
TValue Bytes(std::string_view bytes) { return Raw(kFieldBytes, bytes); }
TValue VarBytes(std::string_view bytes) { return Raw(kFieldVarBytes, bytes); }
// Takes the bit pattern unsigned, so one builder serves smallint, word and boolean.
TValue I16(uint8_t type, uint16_t value) {
  TValue v{type, 2};
  platform::PutU16(v.bytes.data(), value);
  return v;
}
// Accepts any 16-bit value, which lets the cases store a true that is not 1, such as 2 or 7.
TValue Bool(uint16_t value) { return I16(kFieldBoolean, value); }
TValue Small(int16_t value) { return I16(kFieldSmallInt, static_cast<uint16_t>(value)); }
TValue Word(uint16_t value) { return I16(kFieldWord, value); }
TValue I32(uint8_t type, int32_t value) {
  TValue v{type, 4};
  platform::PutI32(v.bytes.data(), value);
  return v;
}
TValue Int(int32_t value) { return I32(kFieldInteger, value); }
TValue DayNumber(int32_t day) { return I32(kFieldDate, day); }
TValue Date(int y, int m, int d) { return DayNumber(platform::DayNumberOfDate(y, m, d)); }
TValue MSecs(int32_t ms) { return I32(kFieldTime, ms); }
// Gives milliseconds since midnight: 13:05:07 and 5 ms is 47107 seconds times 1000 plus 5, or
// 47107005. The text form "1:05:07.5 pm" means exactly this, because the digits after the point
// count milliseconds and are not a decimal fraction.
TValue Time(int h, int m, int s, int ms) { return MSecs(((h * 60 + m) * 60 + s) * 1000 + ms); }
TValue Large(int64_t value) {
  TValue v{kFieldLargeInt, 8};
  platform::PutI64(v.bytes.data(), value);
  return v;
}
TValue F64(uint8_t type, double value) {
  TValue v{type, 8};
  platform::PutF64(v.bytes.data(), value);
  return v;
}
TValue Float(double value) { return F64(kFieldFloat, value); }
TValue StampMSecs(double msecs) { return F64(kFieldTimeStamp, msecs); }
// The stored form is one double holding the day number times the milliseconds of a day, plus the
// time of day.
TValue Stamp(int y, int m, int d, int32_t msecs) {
  return StampMSecs(static_cast<double>(platform::DayNumberOfDate(y, m, d)) * kMSecsPerDay + msecs);
}
// The value counts ten-thousandths, so 12.5 is passed as 125000. The scale goes into the record
// and also becomes the destination scale when this is an expected value.
TValue Bcd(TCurrency value, uint8_t scale) {
  TValue v{kFieldBcd, platform::TBcd::kSize, scale};
  platform::TBcd bcd;
  EXPECT_TRUE(CurrencyToBcd(scale, bcd, value));
  bcd.EncodeTo(v.bytes.data());
  return v;
}
// For fixed-width types this gives the type's own width with all bytes zero, the form expected
// when a conversion leaves nothing behind.
TValue Zero(uint8_t type) { return TValue{type, FieldValueWidth(type, 0)}; }

// Trailing zeros are dropped to keep failure messages short. Both buffers have the same fixed
// size, so equal texts still mean equal buffers, and a buffer of zeros gives an empty text.
std::string Hex(const TValueBuffer& bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == 0) --end;
  std::string text;
  char part[4];
  for (size_t i = 0; i < end; ++i) {
    snprintf(part, sizeof part, "%02x ", bytes[i]);
    text += part;
  }
  return text;
}

// When converts is false, expected still matters: it holds what the buffer must contain after the
// failure.
struct TCase {
  const char* name;
  TValue source;
  TValue expected;  // its type, size and scale are the destination's
  bool converts = true;
};

void Check(const TCase& c) {
  SCOPED_TRACE(c.name);
  // The conversion works in place, so it gets a copy and the case itself stays unchanged.
  TValueBuffer buffer = c.source.bytes;
  // An expected string's size reflects only its own text, so a wider destination of 40 is used
  // instead. Cases that test the cutting of strings therefore cannot go through here.
  const size_t destSize = c.expected.type == kFieldString ? 40 : c.expected.size;
  // Both expectations are non-fatal, so a wrong flag does not hide what the buffer held.
  EXPECT_EQ(ConvertFieldValue(c.source.type, c.source.size, c.source.scale, c.expected.type,
                              destSize, c.expected.scale, buffer),
            c.converts);
  EXPECT_EQ(Hex(buffer), Hex(c.expected.bytes));
}

TEST(ValueConversion, EveryAllowedPair) {
  // Used for the rounding case: 999.6 ms after midnight becomes 1000 ms, so the text shows one
  // second past midnight.
  const int32_t day2004 = platform::DayNumberOfDate(2004, 7, 9);
  // Narrowing keeps low bits: 70000 less 65536 is 4464, 65536.5 truncates to 65536 and leaves 0 in
  // a word, and 0x123456789 leaves 0x6789 in a smallint. Largeint 2^53 + 1 has no exact double and
  // becomes 2^53. Day 0x01020304 appears in bytes as 04 03 02 01, lowest byte first. The largest
  // currency value divided by 10000 gives 922337203685477.
  const TCase cases[] = {
      {"string to date", Str("2004-2-9"), Date(2004, 2, 9)},
      {"string to time", Str("1:05:07.5 pm"), Time(13, 5, 7, 5)},
      {"string to timestamp", Str("2004-07-09 13:05:07.25"), Stamp(2004, 7, 9, 47'107'025)},
      {"string time alone to timestamp", Str("10:30"), StampMSecs(kDateDelta * 86'400'000.0 + 37'800'000)},
      {"string to boolean", Str("true"), Bool(1)},
      {"string to smallint keeps the low bits", Str("70000"), Small(4464)},
      {"string to word", Str("-1"), Word(65535)},
      {"string to integer", Str("-2147483648"), Int(INT32_MIN)},
      {"string to largeint", Str("9223372036854775807"), Large(INT64_MAX)},
      {"string to float", Str("1.5e3"), Float(1500)},
      {"string to bcd", Str("-12.345"), Bcd(-123450, 2)},
      {"string to bytes", Str("abcdef"), Bytes("abcd")},
      {"string to varbytes", Str("ab"), VarBytes(std::string("ab\0\0\0", 5))},
      {"date to string", Date(2004, 7, 9), Str("2004-07-09")},
      {"date to timestamp", Date(2004, 7, 9), Stamp(2004, 7, 9, 0)},
      {"date to bytes", DayNumber(0x01020304), Bytes("\x04\x03\x02\x01")},
      {"boolean to string", Bool(1), Str("True")},
      {"boolean 2 to smallint", Bool(2), Small(1)},
      {"boolean to integer", Bool(0), Int(0)},
      {"boolean to word", Bool(7), Word(1)},
      {"boolean to largeint", Bool(1), Large(1)},
      {"boolean to bcd", Bool(1), Bcd(10000, 2)},
      {"boolean to bytes", Bool(1), Bytes(std::string("\x01\x00", 2))},
      {"smallint to string", Small(-5), Str("-5")},
      {"smallint to boolean", Small(-5), Bool(1)},
      {"smallint to integer", Small(-5), Int(-5)},
      {"smallint to largeint", Small(-5), Large(-5)},
      {"smallint to word", Small(-1), Word(65535)},
      {"smallint to float", Small(-5), Float(-5)},
      {"smallint to bcd", Small(-5), Bcd(-50000, 0)},
      {"integer to string", Int(-2147483647), Str("-2147483647")},
      {"integer to smallint", Int(70000), Small(4464)},
      {"integer to word", Int(-1), Word(65535)},
      {"integer to boolean", Int(0), Bool(0)},
      {"integer to largeint", Int(-7), Large(-7)},
      {"integer to float", Int(INT32_MAX), Float(INT32_MAX)},
      {"integer to bcd", Int(INT32_MIN), Bcd(INT32_MIN * 10000LL, 4)},
      {"float to string", Float(2.5), Str("2.5")},
      {"float to string, exponent", Float(1e20), Str("1E20")},
      {"float to smallint", Float(-70000.9), Small(static_cast<int16_t>(-70000))},
      {"float to integer", Float(-2.9), Int(-2)},
      {"float to word", Float(65536.5), Word(0)},
      {"float to largeint", Float(-9.2e18), Large(-9'200'000'000'000'000'000LL)},
      {"float to bcd ties to even", Float(2.5), Bcd(20000, 0)},
      {"float to bcd", Float(-0.1234), Bcd(-1234, 4)},
      {"bcd to string", Bcd(125000, 2), Str("12.5")},
      {"bcd to smallint", Bcd(-129000, 1), Small(-12)},
      {"bcd to integer", Bcd(-129999, 4), Int(-12)},
      {"bcd to word", Bcd(655350000, 0), Word(65535)},
      {"bcd to largeint", Bcd(INT64_MAX, 4), Large(922337203685477)},
      {"bcd to float", Bcd(-12345, 4), Float(-1.2345)},
      {"bcd to boolean", Bcd(1, 4), Bool(1)},
      {"bytes to string", Bytes("xyz"), Str("xyz")},
      {"bytes to integer", Bytes("\x01\x02\x03\x04"), Int(0x04030201)},
      {"bytes to date", Bytes("\x01\x02"), DayNumber(0x0201)},
      {"bytes to varbytes", Bytes("abc"), VarBytes("ab")},
      {"varbytes to bytes", VarBytes("abc"), Bytes(std::string("abc\0", 4))},
      {"varbytes to float", VarBytes(std::string(8, '\0')), Float(0)},
      {"time to string drops milliseconds without seconds", Time(10, 20, 0, 500), Str("10:20")},
      {"time to string", Time(10, 20, 3, 45), Str("10:20:03.45")},
      {"time to timestamp", Time(10, 30, 0, 0), StampMSecs(kDateDelta * 86'400'000.0 + 37'800'000)},
      {"time to bytes", MSecs(0x0A0B), Bytes(std::string("\x0B\x0A\0\0", 4))},
      {"timestamp to string", Stamp(2004, 7, 9, 47'107'025), Str("2004-07-09 13:05:07.25")},
      {"timestamp to string rounds to milliseconds",
       StampMSecs(day2004 * 86'400'000.0 + 999.6), Str("2004-07-09 00:00:01")},
      {"timestamp to date", Stamp(2004, 7, 9, 47'107'025), Date(2004, 7, 9)},
      {"timestamp to time", Stamp(2004, 7, 9, 47'107'025), MSecs(47'107'025)},
      {"timestamp to varbytes", StampMSecs(1.0), VarBytes(std::string("\0\0\0\0\0\0\xF0\x3F", 8))},
      {"word to string", Word(65535), Str("65535")},
      {"word to boolean", Word(0), Bool(0)},
      {"word to smallint", Word(65535), Small(-1)},
      {"word to integer", Word(65535), Int(65535)},
      {"word to largeint", Word(65535), Large(65535)},
      {"word to float", Word(65535), Float(65535)},
      {"word to bcd", Word(65535), Bcd(655350000, 2)},
      {"largeint to string", Large(INT64_MIN), Str("-9223372036854775808")},
      {"largeint to smallint", Large(0x123456789), Small(0x6789)},
      {"largeint to word", Large(-2), Word(65534)},
      {"largeint to integer", Large(0x123456789), Int(0x23456789)},
      {"largeint to boolean", Large(1LL << 40), Bool(1)},
      {"largeint to float", Large((1LL << 53) + 1), Float(9007199254740992.0)},
      {"largeint to bcd", Large(-922337203685477), Bcd(-922337203685477 * 10000, 4)},
  };
  // The name given to each case is what identifies it in a failure message.
  for (const TCase& c : cases) Check(c);
}

TEST(ValueConversion, FailuresLeaveTheDestinationsFailureValue) {
  // Date-time value 0 is not stored as zero: a date holds day kDateDelta, and a timestamp that day
  // in milliseconds. A failed time needs no such value, since its zero already means midnight.
  TValue emptyDate = DayNumber(kDateDelta);
  TValue emptyStamp = StampMSecs(kDateDelta * 86'400'000.0);
  // Builds a record whose first digit is 0xF, which is no decimal digit, so decoding it into a
  // currency has to fail.
  platform::TBcd badDigit;
  badDigit.Precision = 32;
  badDigit.SetDigit(0, 0xF);
  TValue badBcd{kFieldBcd, platform::TBcd::kSize};
  badDigit.EncodeTo(badBcd.bytes.data());
  // The range cases sit beyond the limits: 1e15 becomes 1e19 in ten-thousandths, above the 64-bit
  // maximum of about 9.22e18, and 2^63 is one more than the largest largeint. "2147483648" fails
  // for a smallint because the text is first read as a 32-bit number. "abc to date" and "boolean
  // to date" show the two kinds of failure: the first leaves day kDateDelta, the second only
  // zeros.
  const TCase cases[] = {
      {"abc to date", Str("abc"), emptyDate, false},
      {"abc to time", Str("abc"), Zero(kFieldTime), false},
      {"abc to timestamp", Str("abc"), emptyStamp, false},
      {"yes to boolean", Str("yes"), Zero(kFieldBoolean), false},
      {"integer text beyond 32 bits", Str("2147483648"), Zero(kFieldSmallInt), false},
      {"float text that overflows", Str("1e400"), Zero(kFieldFloat), false},
      {"text beyond the currency range", Str("1e16"), Zero(kFieldBcd), false},
      {"float 1e300 to integer", Float(1e300), Zero(kFieldInteger), false},
      {"float 2^63 to largeint", Float(0x1p63), Zero(kFieldLargeInt), false},
      {"float NaN to smallint", Float(std::nan("")), Zero(kFieldSmallInt), false},
      {"float beyond the currency range", Float(1e15), Zero(kFieldBcd), false},
      {"float NaN to bcd", Float(std::nan("")), Zero(kFieldBcd), false},
      {"largeint beyond the currency range", Large(INT64_MAX), Zero(kFieldBcd), false},
      {"day 0 to string", DayNumber(0), Str(""), false},
      {"negative time to string", MSecs(-1), Str(""), false},
      {"timestamp on day 0 to string", StampMSecs(5), Str(""), false},
      {"timestamp NaN to date", StampMSecs(std::nan("")), emptyDate, false},
      {"bad bcd digit to string", badBcd, Str(""), false},
      // Pairs without a conversion only zero the buffer.
      {"boolean to date", Bool(1), Zero(kFieldDate), false},
      {"boolean to float", Bool(1), Zero(kFieldFloat), false},
      {"float to boolean", Float(1), Zero(kFieldBoolean), false},
      {"date to time", Date(2004, 7, 9), Zero(kFieldTime), false},
      {"smallint to bytes", Small(1), Bytes(std::string(2, '\0')), false},
      {"bcd to bytes", Bcd(1, 4), Zero(kFieldBytes), false},
      {"bytes to blob", Bytes("ab"), Zero(kFieldBlob), false},
      {"string to blob", Str("ab"), Zero(kFieldBlob), false},
      {"integer to type 13", Int(5), Zero(kFieldType13), false},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(ValueConversion, SameTypeAndUntouchedSources) {
  // A BLOB or untyped source reports success with its bytes in place, even though the destination
  // type differs, because the conversion returns before it clears anything.
  const TCase cases[] = {
      {"string cut to the smaller size", Str(std::string(40, 'x')), Str(std::string(11, 'x'))},
      // "aé" is 61 C3 A9: two bytes would cut the é in half.
      {"string never cut inside a character", Str("a\xC3\xA9"), Str("a")},
      {"bytes cut and zero-filled", Bytes("abcdef"), Bytes("abc")},
      {"integer unchanged", Int(-5), Int(-5)},
      {"bcd keeps its own scale", Bcd(12345, 4), Bcd(12345, 4)},
      {"blob source untouched", Raw(kFieldBlob, "\x01\x02"), Raw(kFieldString, "\x01\x02")},
      {"untyped source untouched", Raw(kFieldUntyped, "\x07"), Raw(kFieldInteger, "\x07")},
  };
  // Cases are routed by name: one that starts with "string" gets a destination size of its own,
  // the others go to Check. Renaming a case can therefore change how it is run.
  for (TCase c : cases) {
    // The destination sizes of the cut cases.
    if (std::string(c.name).rfind("string", 0) == 0) {
      SCOPED_TRACE(c.name);
      TValueBuffer buffer = c.source.bytes;
      // The expected size includes the terminator, while the cut counts characters' bytes only:
      // eleven x's have size 12 and need a limit of 11.
      const size_t destSize = c.expected.size - 1;
      EXPECT_TRUE(ConvertFieldValue(kFieldString, c.source.size, 0, kFieldString, destSize, 0, buffer));
      EXPECT_EQ(Hex(buffer), Hex(c.expected.bytes));
      continue;
    }
    Check(c);
  }
  // Keeps three of six bytes and requires the other three to be zeroed, not left over from the
  // source.
  TValueBuffer buffer = Bytes("abcdef").bytes;
  EXPECT_TRUE(ConvertFieldValue(kFieldBytes, 6, 0, kFieldBytes, 3, 0, buffer));
  EXPECT_EQ(Hex(buffer), Hex(Bytes("abc").bytes));
}

TEST(ValueConversion, BcdTextUsesTheUsersSeparator) {
  // The setting outlives this call, so everything from here to the last line of the test runs with
  // a comma.
  platform::SetDecimalSeparator(',');
  // Only BCD text follows the user's separator, in both directions; float text keeps the point.
  // "12.5" therefore fails as BCD here but still reads as a float.
  Check({"bcd text with the user's separator", Str("12,5"), Bcd(125000, 2)});
  Check({"bcd text with '.'", Str("12.5"), Zero(kFieldBcd), false});
  Check({"float text always with '.'", Str("12.5"), Float(12.5)});
  Check({"bcd to string with the user's separator", Bcd(125000, 2), Str("12,5")});
  Check({"float to string with '.'", Float(12.5), Str("12.5")});
  // Without this, BCD cases that expect a point, such as "12.5", would fail if they ran later in
  // the same process. The checks above do not end the test on failure, so this line is still
  // reached.
  platform::SetDecimalSeparator('.');
}

TEST(ValueConversion, TextToStoredDateTime) {
  struct Case { const char* text; uint8_t type; bool ok; TValue expected; };
  // 12:15 AM is a quarter past midnight, so its hour is 0. The integer row shows a type that is
  // not a date or time: the call succeeds and the text stays in the buffer.
  const Case cases[] = {
      {"2004-07-09", kFieldDate, true, Date(2004, 7, 9)},
      {"12:15 AM", kFieldTime, true, Time(0, 15, 0, 0)},
      {"2004-07-09 13:05:07.25", kFieldTimeStamp, true, Stamp(2004, 7, 9, 47'107'025)},
      {"abc", kFieldDate, false, DayNumber(kDateDelta)},
      {"2004-07-09", kFieldInteger, true, Str("2004-07-09")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The buffer holds the text on entry and the stored value afterwards, so it is rebuilt for
    // each case.
    TValueBuffer buffer = Str(c.text).bytes;
    EXPECT_EQ(TextToStoredDateTime(buffer, c.type), c.ok);
    EXPECT_EQ(Hex(buffer), Hex(c.expected.bytes));
  }
}

TEST(ValueConversion, ValidFieldValueTexts) {
  struct Case { uint8_t type; const char* text; bool valid; };
  // Keywords match in any letter case but depend on the type: a date refuses CURRENT_TIME, while a
  // timestamp takes all three, as well as a date or a time alone. Numbers must fit their type, so
  // 70000 is refused for a smallint and 1e15 for a BCD. Strings, bytes and BLOBs take any text.
  const Case cases[] = {
      {kFieldDate, "", true},
      {kFieldDate, "current_date", true},
      {kFieldDate, "CURRENT_TIME", false},
      {kFieldDate, "2004-2-30", false},
      {kFieldTime, "Current_Time", true},
      {kFieldTime, "12:61", false},
      {kFieldTimeStamp, "CURRENT_TIMESTAMP", true},
      {kFieldTimeStamp, "current_date", true},
      {kFieldTimeStamp, "CURRENT_TIME", true},
      {kFieldTimeStamp, "2004-07-09 10:00", true},
      {kFieldTimeStamp, "10:00", true},
      {kFieldTimeStamp, "2004-07-09", true},
      {kFieldTimeStamp, "tomorrow", false},
      {kFieldBoolean, "true", true},
      {kFieldBoolean, "1", false},
      {kFieldSmallInt, "70000", false},
      {kFieldWord, "65535", true},
      {kFieldInteger, "12x", false},
      {kFieldLargeInt, "-9223372036854775808", true},
      {kFieldFloat, "1.5", true},
      {kFieldBcd, "1e15", false},
      {kFieldString, "anything", true},
      {kFieldBytes, "anything", true},
      {kFieldBlob, "anything", true},
  };
  for (const Case& c : cases) {
    // The type is an 8-bit number and would print as a character without the cast.
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.text);
    EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid);
  }
}

TEST(FieldTypes, WidthsAndBooleans) {
  // A string of 11 needs 12 bytes because of its terminator, while bytes need exactly their size.
  // The types given size 0 below have a fixed width that does not depend on it.
  EXPECT_EQ(FieldValueWidth(kFieldString, 11), 12u);
  EXPECT_EQ(FieldValueWidth(kFieldBytes, 11), 11u);
  EXPECT_EQ(FieldValueWidth(kFieldBcd, 0), 34u);
  EXPECT_EQ(FieldValueWidth(kFieldBlob, 0), 8u);
  EXPECT_EQ(FieldValueWidth(kFieldTimeStamp, 0), 8u);
  EXPECT_EQ(FieldValueWidth(kFieldType14, 0), 10u);
  // Zero stays 0 and the nonzero samples all become 1, up to the highest 16-bit value.
  EXPECT_EQ(NormalizeBooleanValue(0), 0);
  EXPECT_EQ(NormalizeBooleanValue(1), 1);
  EXPECT_EQ(NormalizeBooleanValue(2), 1);
  EXPECT_EQ(NormalizeBooleanValue(0xFFFF), 1);
}

}  // namespace
}  // namespace storage
