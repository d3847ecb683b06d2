// Index keys: how a field value becomes sortable key bytes, how two keys of
// an index compare, and the small byte routines behind key compression.
// For a table of language 0 an unsigned byte comparison of two keys gives
// the order of their values; other languages compare string parts through
// the locale and handle descending fields in the comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/files/data_file_header.h"

namespace storage {

// What a key needs of one field's descriptor.
struct TKeyField {
  uint16_t Number = 0;
  uint8_t Type = 0;
  uint8_t Subtype = 0;
  uint8_t DeclaredSize = 0;
  uint8_t StoredSize = 0;

  static TKeyField FromDescriptor(const TFieldDescriptor& descriptor);
};

// The descriptor's stored size from its type and declared size, and its
// stored decimals from its decimals.
void SetFieldStoredSize(TFieldDescriptor& descriptor);
void SetFieldStoredScale(TFieldDescriptor& descriptor);

// Value bytes a field takes in a key, after its null-flag byte.
uint16_t FieldKeySize(const TKeyField& field);

// Big-endian sortable forms of single values.
void IntegerToKeyBytes(int32_t value, uint8_t* dst);
void WordToKeyBytes(uint16_t value, uint8_t* dst);
void SmallIntToKeyBytes(int16_t value, uint8_t* dst);
void DoubleToKeyBytes(double value, uint8_t* dst);
void CurrencyToKeyBytes(int64_t value, uint8_t* dst);
void LargeIntToKeyBytes(int64_t value, uint8_t* dst);
// Each byte b becomes 255 - b.
void InvertKeyBytes(uint8_t* bytes, size_t n);

// Writes the field's key bytes at destination + 1 from its value buffer
// (laid out as in a record). The caller writes the null flag at
// destination + 0 first: a descending field of a language-0 table inverts
// it with the value. Case-insensitive string keys upper-case `value` in
// place first.
void EncodeKeyField(const TKeyField& field, uint8_t* value, uint8_t* destination, bool caseInsensitive,
                    bool descending, uint16_t languageId, uint16_t sortId);

// -1, 0 or 1 over n unsigned bytes, reversed when descending; an absent `a`
// sorts after everything.
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, uint16_t n, bool descending);
// Equal leading bytes, at most min(n, 254).
uint16_t CountEqualPrefix(const uint8_t* a, const uint8_t* b, uint16_t n);
// Zero bytes counted backwards from `last`, at most min(n, 254).
uint16_t CountTrailingZeros(const uint8_t* last, uint16_t n);
void ZeroFillBytes(uint8_t* buffer, size_t n);

// Index slots of the two system indexes, compared by their own rules.
constexpr uint8_t kSysDeletedSlot = 31;
constexpr uint8_t kSysTextSlot = 32;

// The order of one index's keys: the index slot, the table's locale and the
// key fields with their own descending flags.
struct TKeyOrder {
  static constexpr int kMaxFields = 16;

  uint8_t Slot = 0;
  bool Descending = false;
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  int FieldCount = 0;
  std::array<TKeyField, kMaxFields> Fields{};
  std::array<bool, kMaxFields> FieldDescending{};
};

// -1, 0 or 1: the order of two keys of the index over their first n bytes
// (the whole key, or less for a partial-key search).
int CompareIndexKeys(const TKeyOrder& order, const uint8_t* a, const uint8_t* b, uint16_t n);

// The comparators by which the record, page and block caches are searched
// by halving: -1 when the item's number is below the number, 1 above.
inline int NumberCompare(int64_t itemNumber, int64_t number) {
  return itemNumber < number ? -1 : (itemNumber > number ? 1 : 0);
}
inline int RecordNumberCompare(int64_t itemNumber, int64_t number) { return NumberCompare(itemNumber, number); }
inline int PageNumberCompare(int64_t itemNumber, int64_t number) { return NumberCompare(itemNumber, number); }
inline int BlockNumberCompare(int64_t itemNumber, int64_t number) { return NumberCompare(itemNumber, number); }
inline int PageOrderCompare(int64_t a, int64_t b) { return NumberCompare(a, b); }

// An open blob buffer's reference and the negative handle a record's blob
// field holds while the blob is open, each turned into the other.
inline int32_t NegateHandle(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

}  // namespace storage
