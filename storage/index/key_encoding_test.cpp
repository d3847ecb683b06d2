/*
 * Checks the key encoders against exact bytes and the comparators against known orders. Small
 * builders put a value into a TValue, Encode turns it into a flag byte followed by the field's
 * value bytes, and Hex spells out the key expected. Later tests join such encoded fields with a
 * four-byte record ID and hand whole keys to CompareIndexKeys. Languages 0 and 1033 are both
 * tried, because the first puts a descending direction into the bytes while the second leaves it
 * to the comparison.
 */
#include "storage/index/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

using Bytes = std::vector<uint8_t>;

TKeyField Field(uint8_t type, uint8_t declared = 0) {
  TKeyField f;
  f.Number = 1;
  f.Type = type;
  f.DeclaredSize = declared;
  // A string takes one byte more than it declares, so a declared size of 3 gives 4 stored bytes,
  // while a bytes field of 3 stays at 3.
  f.StoredSize = static_cast<uint8_t>(StoredFieldSize(type, declared));
  return f;
}

// One value in its value buffer, as a record holds it.
struct TValue {
  TKeyField field;
  // Starts as zeros, so bytes that a builder does not write reach the key as 00 and short strings
  // end in a zero.
  uint8_t buffer[kValueBufferSize] = {};
  bool null = false;
};

TValue Int(int32_t v) { TValue x{Field(kFieldInteger)}; platform::PutI32(x.buffer, v); return x; }
TValue Date(int32_t v) { TValue x{Field(kFieldDate)}; platform::PutI32(x.buffer, v); return x; }
TValue Small(int16_t v) { TValue x{Field(kFieldSmallInt)}; platform::PutI16(x.buffer, v); return x; }
TValue Word(uint16_t v) { TValue x{Field(kFieldWord)}; platform::PutU16(x.buffer, v); return x; }
TValue Large(int64_t v) { TValue x{Field(kFieldLargeInt)}; platform::PutI64(x.buffer, v); return x; }
TValue Float(double v) { TValue x{Field(kFieldFloat)}; platform::PutF64(x.buffer, v); return x; }
// The amount is in ten-thousandths: 125000 stands for 12.50. The helper returns a value, so it
// uses EXPECT_TRUE; the ASSERT macros need a function returning void.
TValue Bcd(int64_t currency) {
  TValue x{Field(kFieldBcd)};
  platform::TBcd bcd;
  EXPECT_TRUE(CurrencyToBcd(2, bcd, currency));
  bcd.EncodeTo(x.buffer);
  return x;
}
TValue Str(const char* s, uint8_t declared = 3) {
  TValue x{Field(kFieldString, declared)};
  // Copies the characters without their terminator and relies on the zeroed buffer to end the
  // string. The text must fit the declared size, as nothing here cuts it.
  std::memcpy(x.buffer, s, std::strlen(s));
  return x;
}
// Marks the value null but leaves the buffer alone, so the value bytes are still encoded behind a
// flag of 0.
TValue Null(TValue x) { x.null = true; return x; }

// Takes the value by copy, so upper-casing for a case-insensitive key changes the copy and a test
// can encode the same value twice.
Bytes Encode(TValue v, bool descending = false, uint16_t language = 0, bool caseInsensitive = false) {
  // The 0xAA filler shows up in the comparison with the expected bytes if the encoder leaves a
  // byte of the key unwritten.
  Bytes key(1 + FieldKeySize(v.field), 0xAA);
  // The flag must be in place before the call, because a descending language-0 key inverts it with
  // the value: 1 becomes FE and 0 becomes FF.
  key[0] = v.null ? 0 : 1;
  EncodeKeyField(v.field, v.buffer, key.data(), caseInsensitive, descending, language, 0);
  return key;
}

// Reads two hex digits per byte and skips spaces between bytes. Digits must come in pairs, since
// the loop steps two characters at a time.
Bytes Hex(const char* text) {
  Bytes out;
  for (const char* p = text; *p;) {
    if (*p == ' ') { ++p; continue; }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Every key type with its exact bytes (flag first), listed in ascending
// key order inside each group: each row must sort after the row before.
TEST(KeyEncoding, TableOfExactBytesInOrder) {
  struct Case { const char* name; Bytes key; const char* bytes; };
  // Signed integers are stored big-endian with the sign bit flipped, so -1 (FF FF FF FF) becomes
  // 7F FF FF FF and sorts below 0 (80 00 00 00). A positive double also has its sign bit flipped,
  // while a negative one has every bit inverted: -1.5 is BF F8 followed by zeros and becomes 40 07
  // followed by FF. BCD values are keyed as scaled integers, 12.50 being 125000 or 01 E8 48.
  // Descending strings invert the flag and the declared bytes but keep the last byte 00.
  const std::vector<std::vector<Case>> groups = {
      {{"integer null", Encode(Null(Int(0))), "00 80 00 00 00"},
       {"integer min", Encode(Int(std::numeric_limits<int32_t>::min())), "01 00 00 00 00"},
       {"integer -1", Encode(Int(-1)), "01 7F FF FF FF"},
       {"integer 0", Encode(Int(0)), "01 80 00 00 00"},
       {"integer 1", Encode(Int(1)), "01 80 00 00 01"},
       {"integer 256", Encode(Int(256)), "01 80 00 01 00"}},
      {{"date 1", Encode(Date(1)), "01 80 00 00 01"}, {"date 730000", Encode(Date(730000)), "01 80 0B 23 90"}},
      {{"smallint -2", Encode(Small(-2)), "01 7F FE"},
       {"smallint 0", Encode(Small(0)), "01 80 00"},
       {"smallint 300", Encode(Small(300)), "01 81 2C"}},
      {{"word 1", Encode(Word(1)), "01 00 01"}, {"word 65535", Encode(Word(65535)), "01 FF FF"}},
      {{"largeint -1", Encode(Large(-1)), "01 7F FF FF FF FF FF FF FF"},
       {"largeint 2^40", Encode(Large(int64_t{1} << 40)), "01 80 00 01 00 00 00 00 00"}},
      {{"float -inf", Encode(Float(-INFINITY)), "01 00 0F FF FF FF FF FF FF"},
       {"float -1.5", Encode(Float(-1.5)), "01 40 07 FF FF FF FF FF FF"},
       {"float +0.0", Encode(Float(0.0)), "01 80 00 00 00 00 00 00 00"},
       {"float 1.5", Encode(Float(1.5)), "01 BF F8 00 00 00 00 00 00"},
       {"float +inf", Encode(Float(INFINITY)), "01 FF F0 00 00 00 00 00 00"}},
      {{"bcd -12.50", Encode(Bcd(-125000)), "01 7F FF FF FF FF FE 17 B8"},
       {"bcd 0", Encode(Bcd(0)), "01 80 00 00 00 00 00 00 00"},
       {"bcd 12.50", Encode(Bcd(125000)), "01 80 00 00 00 00 01 E8 48"}},
      {{"string null", Encode(Null(Str(""))), "00 00 00 00 00"},
       {"string empty", Encode(Str("")), "01 00 00 00 00"},
       {"string AB", Encode(Str("AB")), "01 41 42 00 00"},
       {"string ABC", Encode(Str("ABC")), "01 41 42 43 00"},
       {"string B", Encode(Str("B")), "01 42 00 00 00"}},
      {{"desc string B", Encode(Str("B"), true), "FE BD FF FF 00"},
       {"desc string ABC", Encode(Str("ABC"), true), "FE BE BD BC 00"},
       {"desc string AB", Encode(Str("AB"), true), "FE BE BD FF 00"},
       {"desc string empty", Encode(Str(""), true), "FE FF FF FF 00"},
       {"desc string null", Encode(Null(Str("")), true), "FF FF FF FF 00"}},
      {{"desc integer 1", Encode(Int(1), true), "FE 7F FF FF FE"},
       {"desc integer -1", Encode(Int(-1), true), "FE 80 00 00 00"},
       {"desc integer null", Encode(Null(Int(0)), true), "FF 7F FF FF FF"}},
  };
  for (const auto& group : groups) {
    for (size_t i = 0; i < group.size(); ++i) {
      SCOPED_TRACE(group[i].name);
      EXPECT_EQ(group[i].key, Hex(group[i].bytes));
      if (i > 0) {
        // Demands a strict -1, so two rows with equal keys fail too. The length comes from the
        // later row, which requires the keys of one group to be equally long.
        EXPECT_EQ(CompareKeyBytes(group[i - 1].key.data(), group[i].key.data(),
                                  static_cast<uint16_t>(group[i].key.size()), false),
                  -1);
      }
    }
  }
}

TEST(KeyEncoding, SpecialFloatsAndWidths) {
  // The two zeros differ in their sign bit but are equal as numbers, so they must share one key or
  // an index lookup for one would miss the other.
  EXPECT_EQ(Encode(Float(-0.0)), Encode(Float(0.0)));
  // A NaN compares false against zero and is inverted like a negative value.
  EXPECT_EQ(Encode(Float(std::numeric_limits<double>::quiet_NaN())), Hex("01 80 07 FF FF FF FF FF FF"));
  // Inverting FF F8 00... gives 00 07 FF..., which sorts below negative infinity at 00 0F FF....
  // The positive NaN above lands at 80 07 FF..., between 0.0 and 1.5.
  EXPECT_EQ(Encode(Float(-std::numeric_limits<double>::quiet_NaN())), Hex("01 00 07 FF FF FF FF FF FF"));

  // The stored and key widths are listed apart because they can differ: a BCD value occupies 34
  // bytes in the record but 8 in the key, as it is converted to a scaled 64-bit integer.
  struct Width { uint8_t type, declared, stored, key; };
  const Width widths[] = {
      {kFieldString, 40, 41, 41}, {kFieldDate, 0, 4, 4},      {kFieldInteger, 0, 4, 4}, {kFieldTime, 0, 4, 4},
      {13, 0, 4, 4},              {kFieldBlob, 0, 8, 8},      {kFieldFloat, 0, 8, 8},   {kFieldTimeStamp, 0, 8, 8},
      {kFieldLargeInt, 0, 8, 8},  {kFieldBoolean, 0, 2, 2},   {kFieldSmallInt, 0, 2, 2}, {kFieldWord, 0, 2, 2},
      {kFieldBcd, 0, 34, 8},      {14, 0, 10, 10},            {kFieldBytes, 7, 7, 7},    {15, 9, 9, 9},
  };
  for (const Width& w : widths) {
    SCOPED_TRACE(int(w.type));
    TFieldDescriptor descriptor;
    descriptor.Type = w.type;
    descriptor.Length = w.declared;
    // The same 3 is set for every type, and the stored scale must come back as 3 whatever the
    // type.
    descriptor.Decimals = 3;
    SetFieldStoredSize(descriptor);
    SetFieldStoredScale(descriptor);
    EXPECT_EQ(descriptor.StoredSize, w.stored);
    EXPECT_EQ(descriptor.StoredScale, 3);
    EXPECT_EQ(FieldKeySize(TKeyField::FromDescriptor(descriptor)), w.key);
  }
}

TEST(KeyEncoding, OtherTypesCopyRawAndNamedLanguagesNeverInvert) {
  TValue bytes{Field(kFieldBytes, 3)};
  bytes.buffer[0] = 9, bytes.buffer[1] = 0, bytes.buffer[2] = 200;
  EXPECT_EQ(Encode(bytes), Hex("01 09 00 C8"));
  // Each byte b turns into 255 - b: 9 becomes F6, 0 becomes FF and 200 becomes 37. Unlike a
  // string, a bytes field has no closing byte that stays 00.
  EXPECT_EQ(Encode(bytes, true), Hex("FE F6 FF 37"));
  // Under language 1033 the descending argument must leave the bytes as they are, since
  // CompareIndexKeys applies the direction itself; inverting here as well would reverse the order
  // twice.
  EXPECT_EQ(Encode(Str("AB"), true, 1033), Encode(Str("AB"), false, 1033));
  EXPECT_EQ(Encode(Int(5), true, 1033), Encode(Int(5), false, 1033));
}

TEST(KeyEncoding, CaseInsensitiveUpperCasesTheCallersBuffer) {
  TValue v = Str("aé", 5);
  EXPECT_EQ(Encode(v, false, 0, false), Hex("01 61 C3 A9 00 00 00"));
  // Seven bytes hold the flag and the six stored bytes of a string declared as 5.
  Bytes key(7, 0);
  key[0] = 1;
  // Calls the encoder directly, because Encode works on a copy and would hide the change to
  // v.buffer that the last check looks for. The upper-casing covers the two-byte letter as well:
  // C3 A9 becomes C3 89.
  EncodeKeyField(v.field, v.buffer, key.data(), true, false, 0, 0);
  EXPECT_EQ(key, Hex("01 41 C3 89 00 00 00"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.buffer)), "AÉ");
}

TEST(KeyEncoding, ByteRoutines) {
  const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
  // A length of 0 compares nothing and gives equality; with a length of 2 the differing third byte
  // is out of reach.
  EXPECT_EQ(CompareKeyBytes(a, b, 0, false), 0);
  EXPECT_EQ(CompareKeyBytes(a, b, 2, false), 0);
  EXPECT_EQ(CompareKeyBytes(a, b, 3, false), -1);
  EXPECT_EQ(CompareKeyBytes(a, b, 3, true), 1);
  EXPECT_EQ(CompareKeyBytes(b, a, 3, false), 1);
  EXPECT_EQ(CompareKeyBytes(nullptr, a, 3, false), 1);

  std::vector<uint8_t> x(300, 0), y(300, 0);
  EXPECT_EQ(CountEqualPrefix(x.data(), y.data(), 300), 254);
  EXPECT_EQ(CountEqualPrefix(a, b, 3), 2);
  // The pointer names the last byte of the range, and counting runs down from it.
  EXPECT_EQ(CountTrailingZeros(&x[299], 300), 254);
  // Bytes 299, 298 and 297 are still zero, so the count is 3 before byte 296 stops it. With a
  // limit of 2, the count ends before reaching that byte.
  x[296] = 5;
  EXPECT_EQ(CountTrailingZeros(&x[299], 300), 3);
  EXPECT_EQ(CountTrailingZeros(&x[299], 2), 2);
  ZeroFillBytes(x.data(), 300);
  // x still held the 5 at index 296, so it equals the all-zero y only if the fill cleared it.
  EXPECT_EQ(x, y);

  EXPECT_EQ(NegateHandle(17), -17);
  EXPECT_EQ(NegateHandle(-17), 17);
  EXPECT_EQ(PageNumberCompare(3, 5), -1);
  EXPECT_EQ(RecordNumberCompare(5, 5), 0);
  EXPECT_EQ(BlockNumberCompare(6, 5), 1);
}

// The counts stop at the first differing (or non-zero) byte wherever it
// falls in or across an eight-byte word, and never pass the limit.
TEST(KeyEncoding, PrefixAndTrailingCountsStopAtTheFirstDifference) {
  // The lengths sit on either side of the eight-byte word edges and of the 254 limit, where a
  // word-wise loop has to hand over to single bytes or stop.
  for (const uint16_t n : {0, 1, 7, 8, 9, 15, 16, 17, 253, 254, 255, 300}) {
    // The value 300 lies past the end and stands for buffers with no difference at all, in which
    // case the limit alone decides.
    for (int at = 0; at <= 300; ++at) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " at " << at);
      std::vector<uint8_t> a(300, 0x41), b(300, 0x41);
      // Changes a single bit, so a word comparison has to find the exact byte. For n 17 and at 9
      // the prefix is 9; for n 300 and at 260 it is capped at 254.
      if (at < 300) b[static_cast<size_t>(at)] ^= 0x80;
      const uint16_t limit = std::min<uint16_t>(n, 254);
      EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), n), std::min<int>(at, limit));
      std::vector<uint8_t> z(300, 0);
      // Places the non-zero byte so that exactly `at` zeros follow it up to the last byte.
      if (at < 300) z[static_cast<size_t>(299 - at)] = 0x01;
      EXPECT_EQ(CountTrailingZeros(&z[299], n), std::min<int>(at, limit));
    }
  }
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(KeyEncoding, IndexKeyComparison) {
  TKeyOrder order;
  order.FieldCount = 2;
  order.Fields[0] = Field(kFieldString, 3);
  order.Fields[1] = Field(kFieldInteger);
  const Bytes id1 = Hex("80 00 00 01"), id2 = Hex("80 00 00 02");
  // Builds a 14-byte key: five bytes for the string with its flag, five for the integer with its
  // flag, and four for the record ID. A length of 10 therefore compares the fields and leaves the
  // ID out.
  auto key = [&](const char* s, int32_t n, const Bytes& id, bool desc, uint16_t lang) {
    return Concat({Encode(Str(s), desc, lang), Encode(Int(n), false, lang), id});
  };
  struct Case { const char* name; uint16_t lang; bool indexDesc, fieldDesc; Bytes a, b; uint16_t n; int order; };
  // In bytes, "B" (42) comes before "a" (61), so the locale cases expecting "a" first fail if the
  // comparison falls back to bytes. In the null case the buffer holds "z", yet the key sorts
  // before "a" because its flag decides first.
  const Case cases[] = {
      {"bytes: field decides", 0, false, false, key("A", 9, id1, false, 0), key("B", 1, id1, false, 0), 14, -1},
      {"bytes: record ID decides", 0, false, false, key("A", 1, id2, false, 0), key("A", 1, id1, false, 0), 14, 1},
      {"bytes: partial length ignores the ID", 0, false, false, key("A", 1, id2, false, 0),
       key("A", 1, id1, false, 0), 10, 0},
      {"bytes: descending index", 0, true, false, key("A", 1, id1, false, 0), key("B", 1, id1, false, 0), 14, 1},
      {"locale: a before B", 1033, false, false, key("a", 1, id1, false, 1033), key("B", 1, id1, false, 1033), 14,
       -1},
      {"locale: descending field", 1033, false, true, key("a", 1, id1, true, 1033), key("B", 1, id1, true, 1033),
       14, 1},
      {"locale: descending index reverses the ID", 1033, true, false, key("a", 1, id1, false, 1033),
       key("a", 1, id2, false, 1033), 14, 1},
      {"locale: null before value", 1033, false, false,
       Concat({Encode(Null(Str("z"))), Encode(Int(1)), id1}), key("a", 1, id1, false, 1033), 14, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order object is shared by the cases, so each one must set all three varying members or
    // it would inherit those of the case before.
    order.LanguageId = c.lang;
    order.Descending = c.indexDesc;
    order.FieldDescending[0] = c.fieldDesc;
    EXPECT_EQ(CompareIndexKeys(order, c.a.data(), c.b.data(), c.n), c.order);
    // Swapping the keys must negate the result; a comparison without this symmetry would mislead a
    // search by halving.
    EXPECT_EQ(CompareIndexKeys(order, c.b.data(), c.a.data(), c.n), -c.order);
  }
}

TEST(KeyEncoding, SystemIndexComparison) {
  TKeyOrder text;
  text.Slot = kSysTextSlot;
  text.LanguageId = 1033;
  // Lays out a 68-byte key with the word from byte 3 on and zeros after it. The last byte, 67,
  // serves to tell two entries of the same word apart.
  auto word = [](const char* w, uint8_t id) {
    Bytes k(68, 0);
    k[0] = 1, k[2] = 4;
    std::memcpy(&k[3], w, std::strlen(w));
    k[67] = id;
    return k;
  };
  // The word decides before the closing bytes do: "apple" comes first although its last byte is 1
  // and that of "Banana" is 0. With equal words, the next check lets that byte decide.
  EXPECT_EQ(CompareIndexKeys(text, word("apple", 1).data(), word("Banana", 0).data(), 68), -1);
  EXPECT_EQ(CompareIndexKeys(text, word("apple", 2).data(), word("apple", 1).data(), 68), 1);
  TKeyOrder deleted;
  deleted.Slot = kSysDeletedSlot;
  deleted.LanguageId = 1033;
  deleted.Descending = true;  // the system index ignores it
  // The first byte differs, 00 against 01, and settles the order even though the following four
  // bytes would give the opposite one.
  const Bytes a = Hex("00 80 00 00 02"), b = Hex("01 80 00 00 01");
  EXPECT_EQ(CompareIndexKeys(deleted, a.data(), b.data(), 5), -1);
}

}  // namespace
}  // namespace storage
