// The word keys of a table's full-text index and the word tests behind
// TEXTSEARCH and TEXTOCCURS.
#include <algorithm>
#include <cstring>

#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/text_index_params.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/query_services.h"
#include "storage/index/key_encoding.h"
#include "storage/index/records_bitmap.h"
#include "storage/index/text_index.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

// A word key is laid out by fixed offsets: byte 0 holds 1, bytes 1 and 2 the field number, the
// word starts at byte 3 and the record ID at byte 64. Keys therefore sort by field, then word,
// then ID, which is what makes the range scans of TextSearchRecords possible.
constexpr size_t kWordAt = 3;
constexpr size_t kWordIdAt = 64;

// The list is sorted and drops duplicates, so a word that occurs twice in a text yields one key.
// Lists that are compared with each other must share the language and sort order given here, or a
// lookup could miss a word that is present.
TLanguageStringList NewWordList(uint16_t languageId, uint16_t sortId) {
  TLanguageStringList list;
  list.LanguageId = languageId;
  list.SortId = sortId;
  list.Duplicates = TLanguageStringList::TDuplicates::kIgnore;
  list.SetSorted(true);
  return list;
}

// Insertion, deletion, checking and searching all build their keys here, so a change of layout or
// case mapping leaves the keys already stored out of reach.
void BuildWordKey(uint16_t languageId, uint16_t sortId, uint16_t field, const std::string& word, int32_t recordId,
                  uint8_t* key) {
  // Callers reuse one buffer for many words, so it has to be cleared each time. Without this, CAT
  // written after WHISKER would leave CATSKER in the key.
  std::memset(key, 0, TDataCursor::kKeyBufferSize);
  key[0] = 1;
  WordToKeyBytes(field, key + 1);
  // A word longer than kMaxTextWordLength is cut, so two long words with the same beginning share
  // one key.
  std::memcpy(key + kWordAt, word.data(), std::min(word.size(), kMaxTextWordLength));
  // The mapping is given no length and depends on the zeros behind the word. The ID is written
  // afterwards, so the mapping does not touch its bytes.
  MapUpperCase(languageId, sortId, reinterpret_cast<char*>(key + kWordAt));
  IntegerToKeyBytes(recordId, key + kWordIdAt);
}

const char* TextOf(const std::vector<uint8_t>& bytes) { return reinterpret_cast<const char*>(bytes.data()); }
int32_t SizeOf(const std::vector<uint8_t>& bytes) { return static_cast<int32_t>(bytes.size()); }

// The expression language reaches the word tests through these.
bool ServiceTextSearch(TDataCursor* cursor, uint16_t, const char* search, int32_t searchLength, const char* text,
                       int32_t textLength) {
  return cursor->TextSearch(search, searchLength, text, textLength);
}
int32_t ServiceTextOccurs(TDataCursor* cursor, uint16_t, const char* search, int32_t searchLength, const char* text,
                          int32_t textLength) {
  return cursor->TextOccurs(search, searchLength, text, textLength);
}
// Runs during static initialization. It changes a copy of the current services and sets that back,
// so services already installed by other code are kept.
const bool kServicesInstalled = [] {
  TCursorServices services = CursorServices();
  services.TextSearch = ServiceTextSearch;
  services.TextOccurs = ServiceTextOccurs;
  SetCursorServices(services);
  return true;
}();

}  // namespace

// With wildcard true a search word keeps its trailing '*'; stored text is split with false. The
// parameters are loaded first because the split reads SpaceChars and IncludeChars.
void TDataCursor::SplitWords(const char* text, int32_t length, bool wildcard, TLanguageStringList& words) {
  LoadTextIndexParams();
  SplitTextWords(text, length, words, SpaceChars, IncludeChars, true, wildcard);
}

bool TDataCursor::IsTextIndexedField(uint16_t field) const {
  if (field == 0) return false;
  std::array<uint16_t, kMaxKeyFields> numbers{};
  GetIndexFieldNumbers(kSysTextSlot, numbers);
  for (uint16_t number : numbers) {
    // The field list ends at its first zero.
    if (number == 0) return false;
    if (number == field) return true;
  }
  return false;
}

namespace {

// Walks the text index's fields: `text(number, keyNumber, desc)` for each
// string or memo field, with the cursor on slot 32.
template <class F>
void ForEachTextField(TDataCursor& cursor, F&& visit) {
  std::array<uint16_t, kMaxKeyFields> numbers{};
  cursor.GetIndexFieldNumbers(kSysTextSlot, numbers);
  // With no text index the cursor stays on the index it had.
  if (numbers[0] == 0) return;
  // Inserting, deleting and checking keys act on the selected index, so this must come before the
  // first visit. Nothing here selects the earlier index again; that is left to the caller.
  cursor.SelectIndexNumber(kSysTextSlot);
  for (uint16_t number : numbers) {
    if (number == 0) break;
    TFieldDescriptor desc;
    cursor.FindTableFieldDescByNumber(number, desc);
    const bool memo = desc.Type == kFieldBlob && desc.Subtype == kSubtypeMemo;
    if (desc.Type != kFieldString && !memo) continue;
    // While a table is being restructured, the key carries the field's position in the table
    // instead of its number. A field numbered 7 that stands third gets keys for field 3. The
    // visitor receives both, since open memos are still matched by the number.
    uint16_t keyNumber = number;
    if (cursor.RestructureMode) {
      for (int32_t i = 1; i <= cursor.TableFieldCount(); ++i) {
        TFieldDescriptor other;
        cursor.GetTableFieldDesc(static_cast<uint16_t>(i), other);
        if (other.Number == desc.Number) keyNumber = static_cast<uint16_t>(i);
      }
    }
    visit(number, keyNumber, desc, memo);
  }
}

// A string field's text; false when NULL.
bool StringText(TDataCursor& cursor, const TFieldDescriptor& desc, const uint8_t* record, std::string& text) {
  // The extra zero byte ends the text even when the value fills the whole buffer.
  uint8_t value[kValueBufferSize + 1] = {};
  bool isNull = false;
  cursor.ReadFieldValueOfDesc(desc, record, isNull, value);
  if (isNull) return false;
  text.assign(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), kValueBufferSize));
  return true;
}

}  // namespace

// String words come from the record, memo words only from open values that were modified. The memo
// buffers must therefore still be open at this point, and a memo nobody wrote adds no keys.
void TDataCursor::AddTextIndexKeys(const uint8_t* record, int32_t link) {
  const int32_t id = GetRecordId(record);
  ForEachTextField(*this, [&](uint16_t number, uint16_t keyNumber, const TFieldDescriptor& desc, bool memo) {
    if (!memo) {
      std::string text;
      if (StringText(*this, desc, record, text))
        InsertWordKeys(keyNumber, text.data(), link, id, static_cast<int32_t>(text.size()));
      return;
    }
    for (TBlobBuffer* value : OpenBlobs)
      if (value->FieldNumber == number && value->Modified)
        InsertWordKeys(keyNumber, TextOf(value->Data), link, id, SizeOf(value->Data));
  });
}

namespace {

// A stored record's memo value, opened for reading and always closed.
std::vector<uint8_t> StoredMemo(TDataCursor& cursor, const TFieldDescriptor& desc, const uint8_t* record) {
  // Opening a blob needs a writable record, while the caller's is const. The open, the read and
  // the free all work on this one copy.
  std::vector<uint8_t> copy(record, record + cursor.RecordSize);
  int32_t size = 0;
  const uint16_t opened =
      cursor.OpenBlob(static_cast<uint16_t>(desc.Number), copy.data(), false, size, false, true, TBlobBuffer::kModeRead);
  cursor.CheckBlobResult(opened, desc.Name);
  std::vector<uint8_t> value;
  uint16_t freed = 0;
  try {
    cursor.ReadWholeBlob(desc, copy.data(), value);
  } catch (...) {
    // The result of this free is not checked, so the caller gets the error that stopped the read.
    cursor.FreeBlob(static_cast<uint16_t>(desc.Number), copy.data(), false, true);
    throw;
  }
  freed = cursor.FreeBlob(static_cast<uint16_t>(desc.Number), copy.data(), false, true);
  cursor.CheckBlobResult(freed, desc.Name);
  return value;
}

}  // namespace

// Makes the keys of a record that is already stored: the link comes from the record itself, and
// each memo is read from storage instead of from OpenBlobs.
void TDataCursor::BuildTextIndexKeys(const uint8_t* record) {
  const int32_t id = GetRecordId(record);
  const int32_t link = GetRecordLink(record);
  ForEachTextField(*this, [&](uint16_t, uint16_t keyNumber, const TFieldDescriptor& desc, bool memo) {
    if (!memo) {
      std::string text;
      if (StringText(*this, desc, record, text))
        InsertWordKeys(keyNumber, text.data(), link, id, static_cast<int32_t>(text.size()));
      return;
    }
    const std::vector<uint8_t> value = StoredMemo(*this, desc, record);
    InsertWordKeys(keyNumber, TextOf(value), link, id, SizeOf(value));
  });
}

bool TDataCursor::CheckTextIndexKeys(const uint8_t* record) {
  const int32_t id = GetRecordId(record);
  const int32_t link = GetRecordLink(record);
  // A record without any indexed word counts as complete.
  bool present = true;
  ForEachTextField(*this, [&](uint16_t, uint16_t keyNumber, const TFieldDescriptor& desc, bool memo) {
    // The walk cannot be stopped early, so after the first missing key the remaining visits do
    // nothing and no further memo is read.
    if (!present) return;
    if (!memo) {
      std::string text;
      if (StringText(*this, desc, record, text))
        present = WordKeysPresent(keyNumber, text.data(), link, id, static_cast<int32_t>(text.size()));
      return;
    }
    const std::vector<uint8_t> value = StoredMemo(*this, desc, record);
    present = WordKeysPresent(keyNumber, TextOf(value), link, id, SizeOf(value));
  });
  return present;
}

bool TDataCursor::UpdateTextIndexKeys(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t link) {
  const int32_t oldId = GetRecordId(oldRecord);
  const int32_t newId = GetRecordId(newRecord);
  bool changed = false;
  ForEachTextField(*this, [&](uint16_t number, uint16_t keyNumber, const TFieldDescriptor& desc, bool memo) {
    if (!memo) {
      std::string newText, oldText;
      const bool hasNew = StringText(*this, desc, newRecord, newText);
      const bool hasOld = StringText(*this, desc, oldRecord, oldText);
      // When just one side is NULL its text stays empty. Going from "red green" to NULL thus
      // deletes both keys and inserts none.
      if (!hasNew && !hasOld) return;
      // The |= makes the call even when changed is already true; a short-circuiting || would skip
      // the later fields.
      changed |= ReplaceWordKeys(keyNumber, newText.data(), link, oldId, newId, static_cast<int32_t>(oldText.size()),
                                 oldText.data(), static_cast<int32_t>(newText.size()));
      return;
    }
    for (TBlobBuffer* value : OpenBlobs)
      if (value->FieldNumber == number && value->Modified)
        changed |= ReplaceWordKeys(keyNumber, TextOf(value->Data), link, oldId, newId, SizeOf(value->OpenedCopy),
                                   TextOf(value->OpenedCopy), SizeOf(value->Data));
  });
  return changed;
}

void TDataCursor::RemoveTextIndexKeys(const uint8_t* record) {
  const int32_t id = GetRecordId(record);
  ForEachTextField(*this, [&](uint16_t number, uint16_t keyNumber, const TFieldDescriptor& desc, bool memo) {
    if (!memo) {
      std::string text;
      if (StringText(*this, desc, record, text))
        DeleteWordKeys(keyNumber, text.data(), id, static_cast<int32_t>(text.size()));
      return;
    }
    bool fromBuffer = false;
    for (TBlobBuffer* value : OpenBlobs) {
      if (value->FieldNumber != number || !value->Modified) continue;
      // The index still holds the words the memo had when it was opened, so the edited text in
      // Data would name the wrong keys.
      DeleteWordKeys(keyNumber, TextOf(value->OpenedCopy), id, SizeOf(value->OpenedCopy));
      fromBuffer = true;
    }
    // A memo nobody opened still has keys for its stored words; left
    // behind, they would point a word search at the freed slot.
    if (!fromBuffer) {
      std::vector<uint8_t> stored;
      if (ReadWholeBlob(desc, record, stored)) DeleteWordKeys(keyNumber, TextOf(stored), id, SizeOf(stored));
    }
  });
}

void TDataCursor::InsertWordKeys(uint16_t field, const char* text, int32_t link, int32_t recordId, int32_t length) {
  TLanguageStringList words = NewWordList(LanguageId, SortId);
  SplitWords(text, length, false, words);
  TKeyBuffer key{};
  size_t position = 0;
  for (size_t i = 0; i < words.Count(); ++i) {
    // Stop words never get a key. Deletion, checking and replacement make the same test, and all
    // of them must agree on it.
    if (StopWords.Find(words.Strings(i), position)) continue;
    BuildWordKey(LanguageId, SortId, field, words.Strings(i), recordId, key.data());
    InsertKey(key.data(), link);
  }
}

// The text must be the one the keys were made from, since the keys are rebuilt from its words. No
// link is needed because the record ID is part of the key.
void TDataCursor::DeleteWordKeys(uint16_t field, const char* text, int32_t recordId, int32_t length) {
  TLanguageStringList words = NewWordList(LanguageId, SortId);
  SplitWords(text, length, false, words);
  TKeyBuffer key{};
  size_t position = 0;
  for (size_t i = 0; i < words.Count(); ++i) {
    if (StopWords.Find(words.Strings(i), position)) continue;
    BuildWordKey(LanguageId, SortId, field, words.Strings(i), recordId, key.data());
    DeleteKey(key.data());
  }
}

// Stops at the first word without a key for this link. It looks only for missing keys; a surplus
// key does not make it fail.
bool TDataCursor::WordKeysPresent(uint16_t field, const char* text, int32_t link, int32_t recordId, int32_t length) {
  TLanguageStringList words = NewWordList(LanguageId, SortId);
  SplitWords(text, length, false, words);
  TKeyBuffer key{};
  size_t position = 0;
  for (size_t i = 0; i < words.Count(); ++i) {
    if (StopWords.Find(words.Strings(i), position)) continue;
    BuildWordKey(LanguageId, SortId, field, words.Strings(i), recordId, key.data());
    if (!KeyExistsForRecord(key.data(), link)) return false;
  }
  return true;
}

// Writes only the difference between the two texts. From "red green" to "green blue" GREEN is
// struck from both lists, RED is deleted and BLUE inserted.
bool TDataCursor::ReplaceWordKeys(uint16_t field, const char* newText, int32_t link, int32_t oldRecordId,
                                  int32_t newRecordId, int32_t oldLength, const char* oldText, int32_t newLength) {
  TLanguageStringList oldWords = NewWordList(LanguageId, SortId);
  TLanguageStringList newWords = NewWordList(LanguageId, SortId);
  SplitWords(oldText, oldLength, false, oldWords);
  SplitWords(newText, newLength, false, newWords);
  size_t position = 0;
  // Shared words may be left alone only while the ID stays the same. With a new ID every key
  // differs, so all old ones go and all new ones are inserted.
  if (oldRecordId == newRecordId) {
    // Walking backwards keeps the positions still to be visited valid after Delete(i).
    for (size_t i = oldWords.Count(); i-- > 0;) {
      if (!newWords.Find(oldWords.Strings(i), position)) continue;
      newWords.Delete(position);
      oldWords.Delete(i);
    }
  }
  // Becomes true only when a key is deleted or inserted, so exchanging one stop word for another
  // reports no change.
  bool changed = false;
  TKeyBuffer key{};
  // The old keys carry the old record's ID: keys built with another ID
  // would not be found.
  for (size_t i = 0; i < oldWords.Count(); ++i) {
    if (StopWords.Find(oldWords.Strings(i), position)) continue;
    BuildWordKey(LanguageId, SortId, field, oldWords.Strings(i), oldRecordId, key.data());
    DeleteKey(key.data());
    changed = true;
  }
  for (size_t i = 0; i < newWords.Count(); ++i) {
    if (StopWords.Find(newWords.Strings(i), position)) continue;
    BuildWordKey(LanguageId, SortId, field, newWords.Strings(i), newRecordId, key.data());
    InsertKey(key.data(), link);
    changed = true;
  }
  return changed;
}

// A word ending in '*' is not skipped even if its stem is a stop word, because "the*" can still
// match "theory". The word must not be empty, as back() is called on it.
bool TDataCursor::IsSkippedSearchWord(const std::string& word) {
  size_t position = 0;
  if (word == "*") return true;
  return word.back() != '*' && StopWords.Find(word, position);
}

// Each word searched for must occur in the text; the first one missing decides the answer. It has
// to agree with TextSearchRecords, which answers the same question from the index.
bool TDataCursor::TextSearch(const char* search, int32_t searchLength, const char* text, int32_t textLength) {
  TLanguageStringList wanted = NewWordList(LanguageId, SortId);
  TLanguageStringList words = NewWordList(LanguageId, SortId);
  SplitWords(search, searchLength, true, wanted);
  SplitWords(text, textLength, false, words);
  // The word index holds no stop words: neither may a record's text, or a
  // prefix could match here what the index never finds.
  size_t position = 0;
  for (size_t i = words.Count(); i-- > 0;)
    if (StopWords.Find(words.Strings(i), position)) words.Delete(i);
  bool searched = false;
  for (size_t i = 0; i < wanted.Count(); ++i) {
    const std::string& w = wanted.Strings(i);
    if (IsSkippedSearchWord(w)) continue;
    searched = true;
    if (w.back() == '*') {
      const std::string prefix = w.substr(0, w.size() - 1);
      position = 0;
      if (!words.FindPrefix(prefix, position, prefix.size())) return false;
    } else if (!words.Find(w, position)) {
      return false;
    }
  }
  // A text of stop words only looks for nothing and finds nothing.
  return searched;
}

// Narrows bitmap word by word to the records that hold them all. If restart comes back true, the
// result is incomplete: bitmap may already be narrowed by earlier words but not by the one being
// scanned.
void TDataCursor::TextSearchRecords(uint16_t field, const char* search, int32_t searchLength,
                                    TRecordsBitmap& bitmap, bool& restart) {
  restart = false;
  TLanguageStringList wanted = NewWordList(LanguageId, SortId);
  SplitWords(search, searchLength, true, wanted);
  SelectIndexNumber(kSysTextSlot);
  auto found = AcquireRecordsBitmap();
  bool searched = false;
  try {
    for (size_t i = 0; i < wanted.Count() && !restart; ++i) {
      std::string word = wanted.Strings(i);
      if (IsSkippedSearchWord(word)) continue;
      searched = true;
      const bool prefix = word.back() == '*';
      if (prefix) word.pop_back();
      TKeyBuffer low{}, high{};
      // The ID 0 only fills the place; both limits are overwritten from byte 'from' onwards.
      BuildWordKey(LanguageId, SortId, field, word, 0, low.data());
      std::memcpy(high.data(), low.data(), KeySize);
      // A whole word runs over its record IDs, a prefix over every word
      // that starts with it.
      const int32_t from = prefix ? static_cast<int32_t>(kWordAt + std::min(word.size(), kMaxTextWordLength))
                                  : static_cast<int32_t>(kWordIdAt);
      // For "app*" the limits differ from byte 6, which is 3 plus three letters, so they enclose
      // every word beginning with APP. For "sand" they differ from byte 64, so only the record ID
      // varies.
      FillKeyLow(low.data(), from);
      FillKeyHigh(high.data(), from);
      found->CopyFrom(bitmap);
      ScanKeyRange(low.data(), high.data(), restart, *found);
      if (!restart) bitmap.AndWith(*found);
    }
  } catch (...) {
    ReleaseRecordsBitmap(found);
    throw;
  }
  ReleaseRecordsBitmap(found);
  // Without a single searchable word no record matches, just as TextSearch returns false.
  if (!searched) bitmap.ClearAll();
}

// Adds up occurrences and does not require every word: "cat bird" in "cat" gives 1. Stop words
// stay in the text's list here, so "th*" counts the THE of "the cat", which TextSearch does not
// find.
int32_t TDataCursor::TextOccurs(const char* search, int32_t searchLength, const char* text, int32_t textLength) {
  TLanguageStringList wanted = NewWordList(LanguageId, SortId);
  TLanguageStringList words = NewWordList(LanguageId, SortId);
  SplitWords(search, searchLength, true, wanted);
  SplitWords(text, textLength, false, words);
  int32_t count = 0;
  size_t position = 0;
  for (size_t i = 0; i < wanted.Count(); ++i) {
    const std::string& w = wanted.Strings(i);
    if (w.back() == '*') {
      const std::string prefix = w.substr(0, w.size() - 1);
      // The list's search may land on any word with the prefix; the words
      // sharing it sit together in the sorted list.
      position = 0;
      if (words.FindPrefix(prefix, position, prefix.size())) {
        // Steps back to the first word with the prefix, so that the count below starts there. For
        // "cat*" in "cat cats cat catalogue" it adds 2 for CAT and 1 each for CATS and CATALOGUE,
        // giving 4.
        while (position > 0 && CompareLocaleText(LanguageId, SortId, words.Strings(position - 1).c_str(),
                                                 prefix.c_str(), prefix.size(), true) == 0)
          --position;
        while (position < words.Count() && CompareLocaleText(LanguageId, SortId, words.Strings(position).c_str(),
                                                             prefix.c_str(), prefix.size(), true) == 0)
          count += static_cast<int32_t>(words.Objects(position++));
      }
    } else if (!StopWords.Find(w, position) && words.Find(w, position)) {
      count += static_cast<int32_t>(words.Objects(position));
    }
  }
  return count;
}

}  // namespace storage
