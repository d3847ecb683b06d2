/*
 * Cuts text into index words in one pass over its bytes, and converts and compares the parameters
 * that go with it. A byte of the space set ends the current word, one of the include set extends
 * it, and one in neither is dropped without ending it. Finished words reach the caller's list
 * through one closure, which first repairs a word that the length limit cut.
 */
#include "storage/index/text_index.h"

#include <algorithm>

#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

// 'A' is 65, so it is bit 1 of byte 8. The shift binds tighter than the &.
bool InSet(const TCharSet& set, uint8_t c) { return (set[c / 8] >> (c % 8) & 1) != 0; }

// Bytes a UTF-8 character takes, judged by its first byte; 1 for a byte
// that starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Drops a character whose bytes the length limit cut short.
void TrimPartialCharacter(std::string& word) {
  // Walks back over at most three continuation bytes to the lead byte. With 59 letters and 0xC3
  // kept, the lead needs 2 bytes but has 1, so the word shrinks to 59; a complete last character
  // stays.
  size_t i = word.size();
  while (i > 0 && (static_cast<uint8_t>(word[i - 1]) & 0xC0) == 0x80 && word.size() - i < 3) --i;
  if (i == 0) return;
  const uint8_t lead = static_cast<uint8_t>(word[i - 1]);
  if (lead >= 0xC0 && SequenceLength(lead) > word.size() - (i - 1)) word.resize(i - 1);
}

}  // namespace

void SplitTextWords(const char* text, int32_t length, TLanguageStringList& words, const TCharSet& space,
                    const TCharSet& include, bool countMode, bool wildcard) {
  words.Clear();
  std::string word;
  int32_t first = 0;
  bool cut = false;
  auto store = [&] {
    if (cut) TrimPartialCharacter(word);
    if (!word.empty()) {
      if (countMode) {
        size_t position = 0;
        // Merging needs a sorted list; in an unsorted one each occurrence is added with a count of
        // 1.
        if (words.Sorted() && words.Find(word, position))
          words.SetObject(position, std::min<intptr_t>(words.Objects(position) + 1, 65535));
        else
          words.Add(word, 1);
      } else {
        words.Add(word, first);
      }
    }
    word.clear();
    cut = false;
  };
  for (int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    const bool star = wildcard && c == '*';
    // The space set is tested first, so a byte in both sets separates.
    if (InSet(space, c) && !star) {
      store();
    } else if (InSet(include, c) || star) {
      // Bytes past the limit are skipped up to the next separator, so the tail does not become a
      // word of its own.
      if (word.size() >= kMaxTextWordLength) {
        cut = true;
        continue;
      }
      if (word.empty()) first = i;
      word.push_back(static_cast<char>(c));
    }
  }
  // A word that runs to the end of the text has no separator to store it.
  store();
}

void SplitOnBlanks(const std::string& text, std::vector<std::string>& pieces) {
  pieces.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') continue;
    pieces.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
}

TCharSet TextToCharSet(const std::string& text) {
  TCharSet set{};
  for (char ch : text) {
    // A signed char would give a negative index for bytes from 128 up.
    const auto c = static_cast<uint8_t>(ch);
    set[c / 8] = static_cast<uint8_t>(set[c / 8] | 1 << (c % 8));
  }
  return set;
}

std::string CharSetToText(const TCharSet& set) {
  std::string text;
  // The counter is an int because a uint8_t would wrap to 0 and never reach 256.
  for (int c = 1; c < 256; ++c)
    if (InSet(set, static_cast<uint8_t>(c))) text.push_back(static_cast<char>(c));
  return text;
}

bool SameWordLists(uint16_t languageId, uint16_t sortId, const TLanguageStringList* a, const TLanguageStringList* b) {
  // At least one list is null here, so the pointers are equal just when both are.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Count() != b->Count()) return false;
  for (size_t i = 0; i < a->Count(); ++i)
    if (CompareLocaleText(languageId, sortId, a->Strings(i).c_str(), b->Strings(i).c_str(), 0, true) != 0)
      return false;
  return true;
}

}  // namespace storage
