// A string list that sorts and searches under a table's language and sort
// id, ignoring case; the full-text word lists and stop words use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace storage {

class TLanguageStringList {
 public:
  enum class TDuplicates { kIgnore, kAccept, kError };

  struct TItem {
    std::string String;
    intptr_t Object = 0;
  };

  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  TDuplicates Duplicates = TDuplicates::kIgnore;

  size_t Count() const { return Items.size(); }
  const std::string& Strings(size_t index) const { return Items[index].String; }
  intptr_t Objects(size_t index) const { return Items[index].Object; }
  void SetObject(size_t index, intptr_t object) { Items[index].Object = object; }

  bool Sorted() const { return IsSorted; }
  // Turning sorting on sorts the items.
  void SetSorted(bool sorted);

  // A sorted list inserts at the text's place; a text already present is
  // ignored (its position returned), accepted, or refused with
  // std::invalid_argument as Duplicates says. An unsorted list appends.
  size_t Add(const std::string& text, intptr_t object = 0);
  void Insert(size_t index, const std::string& text, intptr_t object = 0);
  void Delete(size_t index);
  void Clear() { Items.clear(); }

  // Ascending by the case-insensitive compare of whole texts.
  void Sort();
  // Binary search of a sorted list: true when found; `position` is the
  // first equal item, or where the text would be inserted.
  bool Find(const std::string& text, size_t& position) const;
  // The same search from `position` on, comparing only the first `length`
  // bytes of each item with the text.
  bool FindPrefix(const std::string& text, size_t& position, size_t length) const;
  // The compare the list sorts by: negative, 0 or positive.
  int CompareItems(size_t a, size_t b) const;

 private:
  int CompareTexts(const std::string& a, const std::string& b, size_t length) const;
  bool Search(const std::string& text, size_t& position, size_t length) const;

  std::vector<TItem> Items;
  bool IsSorted = false;
};

}  // namespace storage
