// Key bounds of the cursor's current index: lowest and highest keys, keys
// completed with the lowest or highest values, keys stepped to their
// neighbours, and the two index walks that count and mark the entries
// between two keys. In a table with a locale the string bytes of a key are
// characters in collation order, so their lowest, highest, next and prior
// values come from the cursor's collation map.
#include <cstring>

#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_page.h"

namespace storage {
namespace {

// In a text index key, bytes 0 to 2 are a word field, 3 to 63 hold the text and those from 64 on
// are an integer.
constexpr int32_t kTextWordStart = 3;
constexpr int32_t kTextIdStart = 64;

}  // namespace

// ---------------------------------------------------------------- collation

uint8_t TDataCursor::CollationPosition(uint8_t c) const {
  for (size_t k = 0; k < kCollationMapSize; ++k)
    if (CollationMap[k] == c) return static_cast<uint8_t>(k);
  // A byte the map does not hold is treated like the map's first entry, so steps from it start at
  // place 0.
  return 0;
}

// Compares by rank in the locale, not by byte value: a character ranked equal to the map's first
// entry is lowest too. DecrementKey must borrow from the left at such a character, as no lower one
// exists.
bool TDataCursor::IsLowestCollationChar(uint8_t c) const {
  return LocaleCharCompare(LanguageId, SortId, static_cast<char>(c), static_cast<char>(CollationMap[0])) == 0;
}

bool TDataCursor::IsHighestCollationChar(uint8_t c) const {
  return LocaleCharCompare(LanguageId, SortId, static_cast<char>(c),
                           static_cast<char>(CollationMap[kCollationMapSize - 1])) == 0;
}

// Skips entries that rank equal to the character, since stepping to one of them would leave the
// key's order unchanged. If places 10 and 11 rank alike, the step from 10 lands on 12. At the end
// of the map it returns the last entry, so IncrementKey asks IsHighestCollationChar first.
uint8_t TDataCursor::NextCollationChar(uint8_t c) const {
  size_t k = CollationPosition(c);
  while (k + 1 < kCollationMapSize) {
    ++k;
    if (LocaleCharCompare(LanguageId, SortId, static_cast<char>(CollationMap[k]), static_cast<char>(c)) != 0) break;
  }
  return CollationMap[k];
}

uint8_t TDataCursor::PriorCollationChar(uint8_t c) const {
  size_t k = CollationPosition(c);
  while (k > 0) {
    --k;
    if (LocaleCharCompare(LanguageId, SortId, static_cast<char>(CollationMap[k]), static_cast<char>(c)) != 0) break;
  }
  return CollationMap[k];
}

// ---------------------------------------------------------------- key layout

uint8_t TDataCursor::KeyByteFieldType(int32_t position) const {
  if (IndexNumber() == kSysTextSlot) {
    if (position < kTextWordStart) return kFieldWord;
    return position < kTextIdStart ? kFieldString : kFieldInteger;
  }
  // Each field takes a null flag and then its key bytes, hence the + 1. A first field with key
  // size 4 covers positions 0 to 4, and the next one starts at 5.
  int32_t s = 0;
  for (int i = 0; i < KeyOrder.FieldCount; ++i) {
    const TKeyField& field = KeyOrder.Fields[static_cast<size_t>(i)];
    const int32_t size = FieldKeySize(field) + 1;
    if (position < s + size) return field.Type;
    s += size;
  }
  // Bytes behind the last field, where the record number lies, count as integer.
  return kFieldInteger;
}

namespace {

// Which bytes of a key are characters: the value bytes of string fields in
// an ordinary index of a locale table, the word of the text index. Null
// flags stay bytes, so a filled bound never shuts out real keys by its flag.
std::vector<bool> CharacterBytes(const TDataCursor& cursor) {
  std::vector<bool> chars(TDataCursor::kKeyBufferSize, false);
  const uint8_t slot = cursor.IndexNumber();
  if (slot == kSysTextSlot) {
    for (int32_t p = kTextWordStart; p < kTextIdStart; ++p) chars[static_cast<size_t>(p)] = true;
    return chars;
  }
  // With no byte marked, the fills below use plain 0 and 255.
  if (cursor.LanguageId == 0 || slot == kSysDeletedSlot) return chars;
  size_t s = 0;
  for (int i = 0; i < cursor.KeyOrder.FieldCount; ++i) {
    const TKeyField& field = cursor.KeyOrder.Fields[static_cast<size_t>(i)];
    // For a string of key size 11 at s = 0, bytes 1 to 11 are marked and byte 0, the flag, is not.
    const size_t size = FieldKeySize(field);
    if (field.Type == kFieldString)
      for (size_t b = s + 1; b <= s + size && b < chars.size(); ++b) chars[b] = true;
    s += size + 1;
  }
  return chars;
}

}  // namespace

// Bytes before the position keep their values; a negative position fills the whole key, and one at
// or past KeySize changes nothing.
void TDataCursor::FillKeyLow(uint8_t* key, int32_t position) const {
  const std::vector<bool> chars = CharacterBytes(*this);
  for (int32_t p = std::max(position, 0); p < KeySize; ++p)
    key[p] = chars[static_cast<size_t>(p)] ? CollationMap[0] : 0;
}

void TDataCursor::FillKeyHigh(uint8_t* key, int32_t position) const {
  const std::vector<bool> chars = CharacterBytes(*this);
  for (int32_t p = std::max(position, 0); p < KeySize; ++p)
    key[p] = chars[static_cast<size_t>(p)] ? CollationMap[kCollationMapSize - 1] : 255;
}

void TDataCursor::LowestKey(uint8_t* key) const {
  std::memset(key, 0, KeySize);
  // The null flags stay 0, so this bound takes in NULL entries too. BuildKeyRange raises the first
  // flag where they must stay out.
  FillKeyLow(key, 0);
}

void TDataCursor::HighestKey(uint8_t* key) const {
  const std::vector<bool> chars = CharacterBytes(*this);
  const bool charKeys = IndexNumber() == kSysTextSlot || (LanguageId != 0 && IndexNumber() != kSysDeletedSlot);
  if (!charKeys) {
    std::memset(key, 255, KeySize);
    return;
  }
  FillKeyHigh(key, 0);
  // The text index key begins with a word field, not a null flag, so its first bytes keep their
  // 255.
  if (IndexNumber() == kSysTextSlot) return;
  // Each field's null flag says "a value".
  int32_t s = 0;
  for (int i = 0; i < KeyOrder.FieldCount && s < KeySize; ++i) {
    key[s] = 1;
    s += FieldKeySize(KeyOrder.Fields[static_cast<size_t>(i)]) + 1;
  }
}

// Treats the first `length` bytes as one number with the most significant byte first and moves it
// to its next value; nothing happens for a length of 0 or less.
void TDataCursor::IncrementKey(uint8_t* key, int32_t length) const {
  if (length <= 0) return;
  const int32_t n = length - 1;
  if (LanguageId != 0 && IndexNumber() != kSysDeletedSlot) {
    const std::vector<bool> chars = CharacterBytes(*this);
    for (int32_t i = n; i >= 0; --i) {
      const bool isChar = chars[static_cast<size_t>(i)];
      // A byte that can still rise takes the step and ends the loop. One already at its top falls
      // back to its lowest value and the carry moves left, so 'A' followed by the highest
      // character becomes the character after 'A' followed by the lowest.
      if (isChar ? !IsHighestCollationChar(key[i]) : key[i] < 255) {
        key[i] = isChar ? NextCollationChar(key[i]) : static_cast<uint8_t>(key[i] + 1);
        return;
      }
      if (i == 0) {
        if (isChar)
          FillKeyHigh(key, length);
        else
          std::memset(key, 255, static_cast<size_t>(length));
        return;
      }
      key[i] = isChar ? CollationMap[0] : 0;
    }
    return;
  }
  // Without a locale, 01 41 FF becomes 01 42 00: the search passes over the FF, 41 rises, and the
  // bytes behind it restart at 0.
  int32_t i = n;
  while (i >= 0 && key[i] == 255) --i;
  if (i < 0) return;  // all 255: the highest key stays
  ++key[i];
  for (int32_t j = i + 1; j <= n; ++j) key[j] = 0;
}

// The mirror of IncrementKey: a byte at its lowest value borrows from the left and becomes the
// highest, so without a locale 01 42 00 becomes 01 41 FF.
void TDataCursor::DecrementKey(uint8_t* key, int32_t length) const {
  if (length <= 0) return;
  const int32_t n = length - 1;
  if (LanguageId != 0 && IndexNumber() != kSysDeletedSlot) {
    const std::vector<bool> chars = CharacterBytes(*this);
    for (int32_t i = n; i >= 0; --i) {
      const bool isChar = chars[static_cast<size_t>(i)];
      if (isChar ? !IsLowestCollationChar(key[i]) : key[i] > 0) {
        key[i] = isChar ? PriorCollationChar(key[i]) : static_cast<uint8_t>(key[i] - 1);
        return;
      }
      if (i == 0) {
        if (isChar)
          FillKeyLow(key, length);
        else
          std::memset(key, 0, static_cast<size_t>(length));
        return;
      }
      key[i] = isChar ? CollationMap[kCollationMapSize - 1] : 255;
    }
    return;
  }
  int32_t i = n;
  while (i >= 0 && key[i] == 0) --i;
  if (i < 0) return;  // all 0: the lowest key stays
  --key[i];
  for (int32_t j = i + 1; j <= n; ++j) key[j] = 255;
}

// Turns a comparison into the two inclusive keys between which the walks run. On entry low holds
// the constant's key; for the BETWEEN codes high must hold the second one, while for the others it
// is overwritten. The order matters: step the constant, set the null flags, place the ends, then
// fill the bytes behind the compared part.
void TDataCursor::BuildKeyRange(uint8_t code, uint8_t fieldType, uint8_t* low, uint8_t* high, bool swap,
                                int32_t partialLength, uint16_t fieldKeySize) {
  if (code != kPredBetween && code != kPredNotBetween) {
    // The step runs over the whole first field in byte order, so that
    // "> 'AB'" still takes 'ABA' in and "< 'AB'" still takes 'AAZ'; a
    // locale string steps its characters before the terminating zero.
    int32_t length = fieldKeySize + 1;
    if (LanguageId != 0 && fieldType == kFieldString)
      length = 1 + static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(low + 1), fieldKeySize));
    // With a field key size of 11 and no locale, "> 'AB'" turns the last of the field's bytes from
    // 0 to 1: the new low lies above 'AB' but still below 'ABA'.
    if (code == kOpGreater) IncrementKey(low, length);
    if (code == kOpLess) DecrementKey(low, length);
    // The constant is the upper end here, so it must be copied to high before LowestKey overwrites
    // it.
    if (code == kOpLess || code == kOpLessEqual) {
      std::memcpy(high, low, KeySize);
      LowestKey(low);
    } else {
      HighestKey(high);
    }
  }
  // Flag 0 marks NULL and 1 a value. Without the 1 in low, "<" would also take in NULLs, as its
  // low end comes from LowestKey.
  if (code == kOpIsNull) {
    low[0] = 0;
  } else {
    low[0] = 1;
    high[0] = 1;
  }
  // The first byte the fills may overwrite. By default that is behind the whole first field, for
  // NULL tests right behind the flag, and for a partial key behind the prefix: 'AB' with
  // partialLength 2 gives 3, so everything that starts with AB is in range.
  int32_t fill = fieldKeySize + 1;
  if (code == kOpIsNull || code == kOpIsNotNull)
    fill = 1;
  else if (partialLength > 0)
    fill = partialLength + 1;
  // Both ends become the same key and only the fills open the range, so the code for "not equal"
  // yields the range of the equal keys.
  if (code <= kOpNotEqual) {
    std::memcpy(high, low, KeySize);
  } else if (swap) {
    TKeyBuffer keep{};
    std::memcpy(keep.data(), low, KeySize);
    std::memcpy(low, high, KeySize);
    std::memcpy(high, keep.data(), KeySize);
  }
  // A descending index orders every byte of its keys the other way, the
  // record number behind the field too, so even one value's range starts
  // at its high fill.
  const bool startHigh = code > kOpNotEqual ? swap : IndexDescending;
  if (startHigh) {
    FillKeyHigh(low, fill);
    FillKeyLow(high, fill);
  } else {
    FillKeyLow(low, fill);
    FillKeyHigh(high, fill);
  }
}

// ---------------------------------------------------------------- walks

int32_t TDataCursor::CountKeyRange(const uint8_t* low, const uint8_t* high, bool& restart) {
  restart = false;
  if (CompareKeys(low, high, KeySize) > 0) return 0;
  TPage* page = nullptr;
  int32_t position = 0;
  // Counts without visiting the entries between: one descent numbers the first entry of the range,
  // a second the last. Entries 4 to 9 make 9 - 4 + 1 = 6.
  int32_t lowNumber = 1;
  auto searchLow = [&](const TPage& p, int32_t& rn) { return p.SearchKey(*this, low, rn); };
  if (!DescendToLeaf(searchLow, page, position, lowNumber, restart)) return 0;
  // The descent may stop on an entry still below low; the range then begins with the next one.
  if (CompareKeys(page->GetEntryKey(position), low, KeySize) < 0) ++lowNumber;
  // The first leaf is given back before the second descent reuses the pointer.
  ReleaseIndexPage(page);
  page = nullptr;
  int32_t highNumber = 1;
  auto searchHigh = [&](const TPage& p, int32_t& rn) { return p.SearchKeyBefore(*this, high, rn); };
  if (!DescendToLeaf(searchHigh, page, position, highNumber, restart)) return 0;
  if (CompareKeys(page->GetEntryKey(position), high, KeySize) > 0) --highNumber;
  ReleaseIndexPage(page);
  // When no entry lies between the keys the numbers cross: in a gap between entries 3 and 4, low
  // gives 4 and high gives 3.
  if (lowNumber <= 0 || highNumber <= 0 || highNumber < lowNumber) return 0;
  return highNumber - lowNumber + 1;
}

void TDataCursor::ScanKeyRange(const uint8_t* low, const uint8_t* high, bool& restart, TRecordsBitmap& bitmap) {
  restart = false;
  // Cleared before the early return, so an empty range leaves no marks from earlier use.
  bitmap.ClearAll();
  if (CompareKeys(low, high, KeySize) > 0) return;
  TPage* page = nullptr;
  int32_t position = 0;
  int32_t recordNumber = 1;
  auto search = [&](const TPage& p, int32_t& rn) { return p.SearchKey(*this, low, rn); };
  if (!DescendToLeaf(search, page, position, recordNumber, restart)) return;
  // The leaf is held during the whole walk, so an exception must release it on its way out.
  try {
    if (CompareKeys(page->GetEntryKey(position), low, KeySize) < 0) {
      // Positions count from 1, so at EntryCount the next entry is the first one of the following
      // leaf.
      if (position < page->EntryCount) {
        ++position;
      } else if (!NextIndexPage(page, restart, position)) {
        // A failed NextIndexPage may leave the pointer null, hence the test before the release.
        if (page != nullptr) ReleaseIndexPage(page);
        return;
      }
    }
    // A true result asks for the next leaf; the walk ends when marking returns false or no leaf
    // follows.
    while (page->MarkRecordsUpToKey(*this, high, position, bitmap)) {
      if (!NextIndexPage(page, restart, position)) break;
    }
  } catch (...) {
    if (page != nullptr) ReleaseIndexPage(page);
    throw;
  }
  if (page != nullptr) ReleaseIndexPage(page);
}

void TDataCursor::ListKeyRange(const uint8_t* low, const uint8_t* high, bool& restart,
                               std::vector<int32_t>& records) {
  restart = false;
  records.clear();
  if (CompareKeys(low, high, KeySize) > 0) return;
  // Walks as ScanKeyRange does but keeps the records in index order, which a bitmap loses. The pin
  // holds the leaf, so the returns below need no release of their own.
  TPinnedPage pin(*this);
  int32_t position = 0;
  int32_t recordNumber = 1;
  auto search = [&](const TPage& p, int32_t& rn) { return p.SearchKey(*this, low, rn); };
  if (!DescendToLeaf(search, pin.page, position, recordNumber, restart)) return;
  if (CompareKeys(pin.page->GetEntryKey(position), low, KeySize) < 0) {
    if (position < pin.page->EntryCount) {
      ++position;
    } else if (!NextIndexPage(pin.page, restart, position)) {
      return;
    }
  }
  for (;;) {
    for (; position <= pin.page->EntryCount; ++position) {
      // An entry equal to high still belongs to the range; the first one above it ends the walk.
      if (CompareKeys(pin.page->GetEntryKey(position), high, KeySize) > 0) return;
      records.push_back(static_cast<int32_t>(pin.page->GetEntryLink(position)));
    }
    // The inner loop goes on from the position NextIndexPage sets for the new leaf.
    if (!NextIndexPage(pin.page, restart, position)) return;
  }
}

}  // namespace storage
