// Builds one index of a filled table at once: its keys are gathered, sorted
// and loaded into pages from the leaves up, every page filled as far as an
// insert may fill it, each level's last page evened with its left
// neighbour so that no page holds less than a delete leaves, and the pages
// of a level chained both ways. The tree is one that key-by-key inserts
// could have made: the same order, key counts, kinds and stored forms.
//
// Keys are sorted in chunks of bounded memory; every full chunk is kept
// with its zero runs squeezed out, so a table of long, mostly empty keys
// costs memory in proportion to what the keys hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "storage/index/index_cursor.h"

namespace storage {

class TIndexFile;
class TPage;

class TIndexBuilder {
 public:
  // Bytes of whole keys sorted at once.
  static constexpr size_t kDefaultChunkBytes = size_t{8} << 20;

  // Builds the index of `order.Slot`, whose keys that order sorts; it must
  // be empty (root 0) when Build starts, and the cursor, which fetches the
  // pages, must then be on it. The cursor may work on other indexes while
  // keys are added.
  TIndexBuilder(TIndexFile& file, TIndexCursor& cursor, const TKeyOrder& order, uint16_t keySize,
                size_t chunkBytes = kDefaultChunkBytes);
  ~TIndexBuilder();
  TIndexBuilder(const TIndexBuilder&) = delete;
  TIndexBuilder& operator=(const TIndexBuilder&) = delete;

  // Takes one key (keySize bytes) and the link of its leaf entry. Keys may
  // come in any order; of equal keys the one given first comes first, as a
  // later insert goes behind the equal keys already there.
  void Add(const uint8_t* key, uint32_t link);
  size_t Count() const { return count_; }

  // Whether two keys given are equal in the index's order.
  bool HasEqualKeys();
  // Sorts and loads the keys. With `duplicate` set, every key equal to the
  // one before it is left out and its link handed over (the way a unique
  // index refuses it); without, equal keys all go in.
  void Build(const std::function<void(uint32_t link)>& duplicate = {});

 private:
  struct TLevel;
  struct TRun;

  // Sorts the chunk gathered and keeps it squeezed as a run.
  void SortChunk();
  // Positions of the chunk's keys in key order, equal keys in arrival order.
  std::vector<uint32_t> SortedOrder() const;
  // Hands every key over in order, of equal keys the first given first;
  // a key handed over stays in place until the next one has been taken.
  template <class Take>
  void ForEachSorted(Take&& take);
  void AddEntry(size_t level, const uint8_t* key, uint32_t link, uint32_t keyCount);
  TPage* StartPage(size_t level);
  void PassUp(size_t level, TPage*& page);
  void FinishLevels();
  void ReleaseAll();

  int Compare(const uint8_t* a, const uint8_t* b) const;

  TIndexFile& file_;
  TIndexCursor& cursor_;
  TKeyOrder order_;
  uint16_t keySize_;
  size_t chunkKeys_;
  size_t count_ = 0;
  // The chunk being gathered: whole keys and their links.
  std::vector<uint8_t> keys_;
  std::vector<uint32_t> links_;
  // The order of the chunk being gathered, sorted and kept whole: the last
  // chunk is never squeezed.
  std::vector<uint32_t> sortedOrder_;
  bool sorted_ = false;
  // Keys of the order compare as unsigned bytes (reversed when descending);
  // the sort then compares a leading word of each key first.
  bool bytewise_ = false;
  bool descending_ = false;
  // Sorted chunks, squeezed.
  std::vector<std::unique_ptr<TRun>> runs_;
  std::vector<std::unique_ptr<TLevel>> levels_;
};

}  // namespace storage
