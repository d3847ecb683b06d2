/*
 * Keeps strings with an attached integer in one vector and orders them by a case-insensitive
 * compare under the list's language and sort id. Sorting, searching and comparing items all go
 * through the same compare, which is what lets the binary search trust the order the sort or the
 * sorted inserts produced.
 */
#include "storage/runtime/language_string_list.h"

#include <algorithm>
#include <stdexcept>

#include "storage/runtime/locale_collation.h"

namespace storage {

constexpr const char* kDuplicateString = "String list does not allow duplicates";

int TLanguageStringList::CompareTexts(const std::string& a, const std::string& b, size_t length) const {
  return CompareLocaleText(LanguageId, SortId, a.c_str(), b.c_str(), length, true);
}

int TLanguageStringList::CompareItems(size_t a, size_t b) const {
  return CompareTexts(Items[a].String, Items[b].String, 0);
}

void TLanguageStringList::SetSorted(bool sorted) {
  // A list already marked sorted is not sorted again, so after a change of LanguageId or SortId
  // the caller has to call Sort itself.
  if (sorted && !IsSorted) Sort();
  IsSorted = sorted;
}

void TLanguageStringList::Sort() {
  std::stable_sort(Items.begin(), Items.end(),
                   [this](const TItem& a, const TItem& b) { return CompareTexts(a.String, b.String, 0) < 0; });
}

bool TLanguageStringList::Search(const std::string& text, size_t& position, size_t length) const {
  // Signed bounds: `high` drops below `low` when the text sorts first.
  ptrdiff_t low = static_cast<ptrdiff_t>(position);
  ptrdiff_t high = static_cast<ptrdiff_t>(Items.size()) - 1;
  bool found = false;
  // Looking for "delta" in Alpha, beta, gamma: beta is less, so low becomes 2; gamma is greater,
  // so high becomes 1. The loop ends with low at 2, the insert place.
  while (low <= high) {
    const ptrdiff_t middle = (low + high) / 2;
    const int order = CompareTexts(Items[static_cast<size_t>(middle)].String, text, length);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (order == 0) {
        found = true;
        // With kAccept the search goes on to the left after a hit, so low ends at the first of
        // several equal items. Otherwise low = middle with high = middle - 1 ends the loop at the
        // hit.
        if (Duplicates != TDuplicates::kAccept) low = middle;
      }
    }
  }
  position = static_cast<size_t>(low);
  return found;
}

bool TLanguageStringList::Find(const std::string& text, size_t& position) const {
  position = 0;
  return Search(text, position, 0);
}

bool TLanguageStringList::FindPrefix(const std::string& text, size_t& position, size_t length) const {
  return Search(text, position, length);
}

size_t TLanguageStringList::Add(const std::string& text, intptr_t object) {
  size_t position = Items.size();
  if (IsSorted && Find(text, position)) {
    // The item already present keeps its own spelling and object; the new ones are dropped.
    if (Duplicates == TDuplicates::kIgnore) return position;
    if (Duplicates == TDuplicates::kError) throw std::invalid_argument(kDuplicateString);
  }
  Insert(position, text, object);
  return position;
}

// Places the item at the index without checking order or duplicates, so on a sorted list the
// caller must pass a fitting index.
void TLanguageStringList::Insert(size_t index, const std::string& text, intptr_t object) {
  Items.insert(Items.begin() + static_cast<ptrdiff_t>(index), TItem{text, object});
}

void TLanguageStringList::Delete(size_t index) { Items.erase(Items.begin() + static_cast<ptrdiff_t>(index)); }

}  // namespace storage
