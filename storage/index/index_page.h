// One B-tree page of an index in memory: the stored page with its keys
// expanded to full length, so that keys compare and move in place. Leaves
// hold one entry per key with the record's physical number as link;
// branches hold one entry per child: its first key, its page number and the
// number of keys in its subtree, from which a cursor computes a record's
// ordinal position. The tree changes are driven by a cursor that holds the
// path of its descent.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "storage/index/index_file_header.h"

namespace storage {

class TIndexCursor;
class TIndexFile;
class TRecordsBitmap;

// How many entries from `start` onward (direction 1 or -1) link to
// consecutive record numbers, at most `maximum`: the read-ahead's run length.
// `link(i)` gives entry i's link, entries numbered 1 to `entryCount`.
template <class Link>
int32_t CountConsecutiveLinks(Link link, int32_t entryCount, int32_t maximum, int direction, int32_t start) {
  const int step = direction == 1 ? 1 : -1;
  int32_t count = 1;
  for (int32_t i = start; count < maximum; i += step) {
    const int32_t next = i + step;
    if (next < 1 || next > entryCount) break;
    if (link(next) != link(i) + static_cast<uint32_t>(step)) break;
    ++count;
  }
  return count;
}

class TPage {
 public:
  explicit TPage(TIndexFile* owner) : Owner(owner) {}
  TPage(const TPage&) = delete;
  TPage& operator=(const TPage&) = delete;

  // Properties and entries (entries numbered from 1).
  void SetEntryCount(uint16_t n);
  void SetKind(uint8_t kind);
  void SetPrevPage(uint32_t page);
  void SetNextPage(uint32_t page);
  const uint8_t* GetEntryKey(int i) const { return Entry(i); }
  void SetEntryKey(int i, const uint8_t* key);
  // Inline and one load where the order is native: a cursor reads every
  // link of a leaf it stands on.
  uint32_t GetEntryLink(int i) const {
    if (EntryCount == 0) return 0;
    const uint8_t* at = Entry(i) + KeySize;
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t link;
      std::memcpy(&link, at, 4);
      return link;
    }
    return platform::GetU32(at);
  }
  void SetEntryLink(int i, uint32_t value);
  uint32_t GetEntryKeyCount(int i) const;
  void SetEntryKeyCount(int i, uint32_t n);
  uint32_t TotalKeyCount() const;
  uint32_t KeysBefore(int i) const;
  // Writes the key as entry p + 1 (p 0-based) and sets p to that number.
  void InsertKeyAt(const uint8_t* key, int32_t& p);
  // Puts the entry after the last one, with its counts, if the page has
  // room for it (an empty compressed leaf always has); false, the page
  // unchanged, when it has not. As InsertKeyAt at the end with the link,
  // key count and recount, and no tree change.
  bool AppendEntry(const uint8_t* key, uint32_t link, uint32_t keyCount);
  // Removes entry i; i is clamped to the new count.
  void RemoveEntryAt(int32_t& i);
  int GetCapacity() const;
  bool IsOverfull() const;
  bool IsBranch() const { return Kind == kPageRootBranch || Kind == kPageBranch; }
  bool IsLeaf() const { return Kind == kPageLeaf || Kind == kPageRootLeaf; }
  void ClearPage();
  void CopyFrom(const TPage& other);
  void Pin() { ++PinCount; }
  void Unpin() { if (PinCount > 0) --PinCount; }
  // Takes the properties of an index slot's descriptor.
  void BindToSlot(uint8_t slot, const TIndexDescriptor& descriptor);

  // Stored form.
  void LoadFromBuffer(const uint8_t* buffer, bool isNew);
  void SaveToBuffer(uint8_t* buffer);
  void PackEntries(uint8_t* data) const;
  void UnpackEntries(const uint8_t* data);
  void ComputeCompression();
  // After entry i was inserted or removed: only entry i and its successor
  // change their counts, so only theirs are recomputed. Falls back to the
  // whole page while the counts are not known to be the ones a full
  // recount gives (a page as another writer stored it, a key overwritten).
  void RecountAfterInsert(int i);
  void RecountAfterRemove(int i, uint16_t removedSize);

  // Searches over entries by halving; see each for the position it gives.
  int32_t SearchKey(const TIndexCursor& cursor, const uint8_t* key, int32_t& recordNumber) const;
  int32_t SearchKeyBefore(const TIndexCursor& cursor, const uint8_t* key, int32_t& recordNumber) const;
  bool SeekKey(const TIndexCursor& cursor, const uint8_t* key, bool nextGreater, int32_t& position,
               int32_t& recordNumber) const;
  bool FindKey(const TIndexCursor& cursor, const uint8_t* key, int32_t& position) const;
  int32_t FindInsertPosition(const TIndexCursor& cursor, const uint8_t* key) const;
  int32_t FindDeletePosition(const TIndexCursor& cursor, const uint8_t* key) const;

  // Walks over the page; positions and record numbers advance in place.
  void SeekFirst(int32_t& position, int32_t& recordNumber) const;
  void SeekLast(int32_t& position, int32_t& recordNumber) const;
  bool ScanRange(const TIndexCursor& cursor, const uint8_t* key, bool nextGreater, int32_t& position,
                 int32_t& recordNumber, const uint8_t* rangeEnd) const;
  int32_t CountConsecutiveRecords(int32_t maximum, int direction, int32_t start) const;
  bool NextInBitmap(int32_t& recordNumber, int32_t& position, const TRecordsBitmap& bitmap) const;
  bool PriorInBitmap(int32_t& recordNumber, int32_t& position, const TRecordsBitmap& bitmap) const;
  bool NextInBitmapUpTo(const TIndexCursor& cursor, int32_t& recordNumber, int32_t& position,
                        const TRecordsBitmap& bitmap, const uint8_t* endKey) const;
  bool PriorInBitmapDownTo(const TIndexCursor& cursor, int32_t& recordNumber, int32_t& position,
                           const TRecordsBitmap& bitmap, const uint8_t* startKey) const;
  bool MarkRecordsUpToKey(const TIndexCursor& cursor, const uint8_t* endKey, int32_t& position,
                          TRecordsBitmap& bitmap) const;

  // Tree changes along the cursor's descent path.
  void InsertEntry(TIndexCursor& cursor, const uint8_t* key, uint32_t keyCount, uint32_t link);
  void DeleteEntry(TIndexCursor& cursor);
  void PropagateFirstKey(TIndexCursor& cursor, const uint8_t* key);
  void SplitPage(TIndexCursor& cursor, TPage& right);
  void BalanceWithLeft(TPage& left);
  void BalanceWithRight(TPage& right);
  void MergeIntoLeft(TIndexCursor& cursor, TPage& left);
  void MergeIntoRight(TIndexCursor& cursor, TPage& right);

  // Bytes of one expanded entry: key, link, key count, leading and
  // trailing counts.
  size_t EntrySize() const { return KeySize + 10u; }
  uint8_t LeadingCount(int i) const { return Entry(i)[KeySize + 8]; }
  uint8_t TrailingCount(int i) const { return Entry(i)[KeySize + 9]; }

  TIndexFile* Owner;
  uint32_t PageNumber = 0;
  bool Dirty = false;
  int16_t PinCount = 0;
  uint16_t PackedSize = 0;
  uint16_t EntryCount = 0;
  uint16_t KeySize = 0;
  uint8_t Slot = 0;
  bool Descending = false;
  bool Unique = false;
  bool NoKeyCounts = false;
  uint8_t Compression = kCompressNone;
  // The entries' counts and PackedSize equal a full ComputeCompression.
  bool CountsExact = true;
  uint8_t HeaderImage[kPageHeaderSize] = {};
  std::vector<uint8_t> Entries;
  uint32_t PrevPage = 0;
  uint32_t NextPage = 0;
  uint8_t Kind = 0;
  bool Free = false;
  // Links of the index file's recently-used chain of the page's slot.
  TPage* ChainPrev = nullptr;
  TPage* ChainNext = nullptr;

 private:
  // The largest entry extent written since the buffer was last zeroed.
  size_t Touched = 0;
  uint8_t* Entry(int i) { return Entries.data() + EntrySize() * static_cast<size_t>(i - 1); }
  const uint8_t* Entry(int i) const { return Entries.data() + EntrySize() * static_cast<size_t>(i - 1); }
  bool KeepsKeyCounts() const { return Slot != 32 && !NoKeyCounts; }
  bool IsCompressedLeaf() const { return IsLeaf() && Compression != kCompressNone; }
  uint16_t StoredEntrySize(int i) const { return StoredSize(LeadingCount(i), TrailingCount(i)); }
  uint16_t StoredSize(int leading, int trailing) const;
  bool EntryCountsExact(int i) const;
  // The counts of key `e` stored after `previous` (nullptr: first of its page).
  void CountsAfter(const uint8_t* previous, const uint8_t* e, uint16_t& leading, uint16_t& trailing) const;
  void ComputeEntryCounts(int i);
  // The entries this compressed leaf, its counts exact, keeps when it
  // splits with `keep` kept at first: as many as moving one entry at a
  // time between the two pages leaves until both pack into a page. Gives
  // the packed sizes of both pages as they will be.
  int CompressedSplitPoint(int keep, uint32_t& leftSize, uint32_t& rightSize) const;
  void EnsureRoom(uint16_t n);
  // Bytes of Entries that may be non-zero; every byte past them is zero.
  size_t WrittenExtent() const;
  [[noreturn]] void RaiseCorrupt() const;
  int Compare(const TIndexCursor& cursor, int i, const uint8_t* key) const;
  // Moves n entries of `from` starting at entry `start` to `to` at entry
  // `at`; both pages end dirty, with their compression computed unless
  // `recount` is off (the caller then sets it).
  static void MoveEntries(TPage& from, int start, int n, TPage& to, int at, bool recount = true);
};

// The pool of spare page objects of one index file.
class TPageStack {
 public:
  static constexpr size_t kCapacity = 4;
  explicit TPageStack(TIndexFile* owner) : Owner(owner) {}
  std::unique_ptr<TPage> TakePage();
  void ReturnPage(std::unique_ptr<TPage>& page);
  size_t PooledCount() const { return Pages.size(); }

  TIndexFile* Owner;
  std::vector<std::unique_ptr<TPage>> Pages;
};

}  // namespace storage
