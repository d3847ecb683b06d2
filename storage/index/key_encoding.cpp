/*
 * Turns field values into key bytes whose unsigned byte order is the order of the values, and
 * compares finished keys. EncodeKeyField picks the encoder by field type and writes behind a
 * leading byte that the caller must already have set. CompareIndexKeys then ranks whole keys, by
 * plain bytes when the index has no language and field by field when it has one. The two counting
 * functions measure shared prefixes and trailing zeros, which compressed leaves leave out.
 */
#include "storage/index/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/bcd.h"
#include "platform/bytes.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

// Most significant byte first, so that memcmp ranks the bytes as the numbers: 0x0102 in width 2
// gives 01 02.
void PutBigEndian(uint64_t value, size_t width, uint8_t* dst) {
  for (size_t i = 0; i < width; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

int Sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

}  // namespace

TKeyField TKeyField::FromDescriptor(const TFieldDescriptor& descriptor) {
  TKeyField field;
  field.Number = static_cast<uint16_t>(descriptor.Number);
  field.Type = descriptor.Type;
  field.Subtype = descriptor.Subtype;
  field.DeclaredSize = descriptor.Length;
  field.StoredSize = descriptor.StoredSize;
  return field;
}

// Derived from type and length, so it must run again after either changes.
void SetFieldStoredSize(TFieldDescriptor& descriptor) {
  descriptor.StoredSize = static_cast<uint8_t>(StoredFieldSize(descriptor.Type, descriptor.Length));
}

void SetFieldStoredScale(TFieldDescriptor& descriptor) { descriptor.StoredScale = descriptor.Decimals; }

// A BCD field is keyed as a 64-bit currency value, hence 8 bytes whatever its stored size. The
// leading byte is not counted.
uint16_t FieldKeySize(const TKeyField& field) { return field.Type == kFieldBcd ? 8 : field.StoredSize; }

// Flipping the sign bit moves negatives below positives: -1 gives 7F FF FF FF, 0 gives 80 00 00 00
// and 1 gives 80 00 00 01.
void IntegerToKeyBytes(int32_t value, uint8_t* dst) {
  PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, dst);
}

void WordToKeyBytes(uint16_t value, uint8_t* dst) { PutBigEndian(value, 2, dst); }

void SmallIntToKeyBytes(int16_t value, uint8_t* dst) {
  PutBigEndian(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u), 2, dst);
}

// Negative numbers have all bits inverted, so a larger magnitude sorts lower: -2.0 starts 3F FF,
// -1.0 starts 40 0F and 1.0 starts BF F0.
void DoubleToKeyBytes(double value, uint8_t* dst) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Negative zero compares equal to zero and so gets zero's key; a NaN
  // compares false and goes the way of the negative numbers.
  if (value >= 0.0)
    bits |= 0x8000000000000000ull;
  else
    bits = ~bits;
  PutBigEndian(bits, 8, dst);
}

void CurrencyToKeyBytes(int64_t value, uint8_t* dst) {
  PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, dst);
}

void LargeIntToKeyBytes(int64_t value, uint8_t* dst) { CurrencyToKeyBytes(value, dst); }

void InvertKeyBytes(uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(255 - bytes[i]);
}

// Upper-casing works in the caller's value buffer, which is why value is not const.
void EncodeKeyField(const TKeyField& field, uint8_t* value, uint8_t* destination, bool caseInsensitive,
                    bool descending, uint16_t languageId, uint16_t sortId) {
  uint8_t* dst = destination + 1;
  const uint16_t keySize = FieldKeySize(field);
  switch (field.Type) {
    case kFieldString: {
      if (caseInsensitive) MapUpperCase(languageId, sortId, reinterpret_cast<char*>(value));
      // The last byte of a string's key part is always its terminating zero.
      const size_t room = keySize > 0 ? keySize - 1u : 0u;
      size_t length = 0;
      while (length < room && value[length] != 0) ++length;
      // With a key size of 5, "ABCDEF" is cut to "ABCD" and one zero; a shorter text is
      // zero-filled to the full size.
      std::memcpy(dst, value, length);
      std::memset(dst + length, 0, keySize - length);
      break;
    }
    case kFieldDate:
    case kFieldInteger:
    case kFieldTime: IntegerToKeyBytes(platform::GetI32(value), dst); break;
    case kFieldBoolean:
    case kFieldWord: WordToKeyBytes(platform::GetU16(value), dst); break;
    case kFieldSmallInt: SmallIntToKeyBytes(platform::GetI16(value), dst); break;
    case kFieldFloat:
    case kFieldTimeStamp: DoubleToKeyBytes(platform::GetF64(value), dst); break;
    case kFieldBcd: CurrencyToKeyBytes(BcdToCurrency(platform::TBcd::DecodeFrom(value)), dst); break;
    case kFieldLargeInt: LargeIntToKeyBytes(platform::GetI64(value), dst); break;
    default: std::memcpy(dst, value, field.StoredSize); break;
  }
  // Without a language keys compare as raw bytes, so a descending field is inverted here, its
  // leading byte included. With one, the bytes stay ascending and CompareIndexKeys reverses the
  // field's result.
  if (descending && languageId == 0) {
    // A string keeps its terminating zero, so a shorter text sorts after a
    // longer one that starts with it.
    InvertKeyBytes(destination, field.Type == kFieldString ? keySize : keySize + 1u);
  }
}

// A null a ranks after b in either direction, since it returns before descending is applied; b
// must not be null.
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, uint16_t n, bool descending) {
  if (a == nullptr) return 1;
  // Bytes compare unsigned, the first difference deciding, as memcmp does.
  const int c = std::memcmp(a, b, n);
  if (c == 0) return 0;
  const int r = c < 0 ? -1 : 1;
  return descending ? -r : r;
}

// Both counts run over every entry of a compressed leaf each time it is
// recounted or filled; keys are hundreds of bytes, so 32 and then eight are
// compared at a time.
uint16_t CountEqualPrefix(const uint8_t* a, const uint8_t* b, uint16_t n) {
  // The cap keeps the count within the single byte a page entry has for it.
  const uint16_t limit = std::min<uint16_t>(n, 254);
  uint16_t count = 0;
  // Equal blocks of 32 bytes are passed over whole first.
  for (; count + 32 <= limit; count += 32) {
    uint64_t x[4], y[4];
    std::memcpy(x, a + count, 32);
    std::memcpy(y, b + count, 32);
    // The differing block is not counted here; the narrower loops below find the exact byte.
    if (((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) != 0) break;
  }
  if constexpr (std::endian::native == std::endian::little) {
    for (; count + 8 <= limit; count += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + count, 8);
      std::memcpy(&y, b + count, 8);
      // In little-endian order the lowest address is the least significant byte, so a first
      // difference in the third byte leaves 16 to 23 low zero bits, which gives 2.
      if (x != y) return static_cast<uint16_t>(count + std::countr_zero(x ^ y) / 8);
    }
  }
  while (count < limit && a[count] == b[count]) ++count;
  return count;
}

// Counts backwards from last, the address of the final byte, so the n bytes ending there must be
// readable.
uint16_t CountTrailingZeros(const uint8_t* last, uint16_t n) {
  const uint16_t limit = std::min<uint16_t>(n, 254);
  uint16_t count = 0;
  for (; count + 32 <= limit; count += 32) {
    uint64_t w[4];
    std::memcpy(w, last - count - 31, 32);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) break;
  }
  if constexpr (std::endian::native == std::endian::little) {
    // The byte at the highest address is the word's most significant.
    for (; count + 8 <= limit; count += 8) {
      uint64_t word;
      std::memcpy(&word, last - count - 7, 8);
      if (word != 0) return static_cast<uint16_t>(count + std::countl_zero(word) / 8);
    }
  }
  while (count < limit && *(last - count) == 0) ++count;
  return count;
}

void ZeroFillBytes(uint8_t* buffer, size_t n) {
  if (n > 0) std::memset(buffer, 0, n);
}

int CompareIndexKeys(const TKeyOrder& order, const uint8_t* a, const uint8_t* b, uint16_t n) {
  if (order.Slot == kSysDeletedSlot) return CompareKeyBytes(a, b, n, false);
  // Fixed layout that ignores n: 3 bytes, 61 bytes of locale-compared text, then 4 bytes at offset
  // 64 that break ties. Both keys need 68 readable bytes.
  if (order.Slot == kSysTextSlot) {
    int r = CompareKeyBytes(a, b, 3, false);
    if (r != 0) return r;
    if (a == nullptr) return 1;
    r = Sign(CompareLocaleText(order.LanguageId, order.SortId, reinterpret_cast<const char*>(a + 3),
                               reinterpret_cast<const char*>(b + 3), 61, false));
    if (r != 0) return r;
    return CompareKeyBytes(a + 64, b + 64, 4, false);
  }
  if (order.LanguageId == 0) return CompareKeyBytes(a, b, n, order.Descending);
  if (a == nullptr) return 1;

  // s is the offset of the current field's leading byte. A key shorter than all its fields is
  // compared only as far as n.
  uint16_t s = 0;
  for (int i = 0; i < order.FieldCount && s < n; ++i) {
    const TKeyField& field = order.Fields[static_cast<size_t>(i)];
    const bool d = order.Descending || order.FieldDescending[static_cast<size_t>(i)];
    const uint16_t size = FieldKeySize(field);
    int r;
    uint16_t covered;
    if (field.Type == kFieldString) {
      // The leading byte decides before the text and must stay out of the locale comparison.
      r = CompareKeyBytes(a + s, b + s, 1, d);
      if (r != 0) return r;
      // Clamped for a partial key: with n 6 and a string field of size 20 at offset 0, only 5 text
      // bytes are compared.
      const uint16_t c = std::min<uint16_t>(size, static_cast<uint16_t>(n - s - 1));
      r = Sign(CompareLocaleText(order.LanguageId, order.SortId, reinterpret_cast<const char*>(a + s + 1),
                                 reinterpret_cast<const char*>(b + s + 1), c, false));
      if (d) r = -r;
      covered = static_cast<uint16_t>(c + 1);
    } else {
      covered = std::min<uint16_t>(static_cast<uint16_t>(size + 1), static_cast<uint16_t>(n - s));
      r = CompareKeyBytes(a + s, b + s, covered, d);
    }
    if (r != 0) return r;
    s = static_cast<uint16_t>(s + covered);
  }
  // Bytes behind the last field, such as a record ID ending a non-unique key, follow the direction
  // of the whole index, not that of a field.
  if (s < n) return CompareKeyBytes(a + s, b + s, static_cast<uint16_t>(n - s), order.Descending);
  return 0;
}

}  // namespace storage
