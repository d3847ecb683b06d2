/*
 * Keeps one index page in memory as fixed-size entries and converts it to and from its stored,
 * possibly compressed, block. LoadFromBuffer unpacks a block, searches and walks read the entries,
 * and SaveToBuffer packs them again. InsertEntry and DeleteEntry change the tree: they follow the
 * cursor's path to parent pages and split, merge or balance neighbours. For compressed leaves,
 * PackedSize and the two count bytes in each entry have to match the keys, which CountsExact
 * records. TPageStack recycles page objects.
 */
#include "storage/index/index_page.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "storage/files/table_scrambler.h"
#include "storage/index/index_cursor.h"
#include "storage/index/index_file.h"
#include "storage/index/key_encoding.h"
#include "storage/index/records_bitmap.h"

namespace storage {
namespace {

constexpr size_t kBufferStep = 4096;

// Releases a page fetched inside a tree change, also when an error passes.
class TPageHold {
 public:
  explicit TPageHold(TIndexFile* file) : file_(file) {}
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  ~TPageHold() {
    for (TPage* page : pages_) file_->ReleasePage(page);
  }
  TPage& Fetch(TIndexCursor& cursor, uint32_t number) {
    TPage* page = nullptr;
    file_->GetPage(cursor, number, false, page);
    if (page == nullptr) file_->RaiseTableError(8965);
    pages_.push_back(page);
    return *page;
  }
  TPage& Allocate(TIndexCursor& cursor) {
    TPage* page = nullptr;
    file_->AllocatePage(cursor, page);
    pages_.push_back(page);
    return *page;
  }

 private:
  TIndexFile* file_;
  std::vector<TPage*> pages_;
};

using Key = std::vector<uint8_t>;

}  // namespace

void TPage::RaiseCorrupt() const { Owner->RaiseTableError(8965); }

void TPage::EnsureRoom(uint16_t n) {
  const size_t need = Kind == kPageTextParams ? kIndexBlockSize : EntrySize() * n;
  // Rounds up to whole 4,096-byte steps: a need of 5,000 bytes gives 8,192. The resize can move
  // the buffer, so pointers taken from Entry before a call may no longer hold.
  if (need > Entries.size()) Entries.resize((need + kBufferStep - 1) / kBufferStep * kBufferStep, 0);
}

// Gives the length beyond which the buffer is known to be zero. Touched remembers the highest use
// so far, because the entry count alone forgets bytes left by entries since removed or cleared.
size_t TPage::WrittenExtent() const {
  // The first block stays in the extent: the word index's parameter pages
  // write their data area directly.
  const size_t extent = std::max({Touched, EntrySize() * EntryCount, size_t{kIndexBlockSize}});
  return std::min(extent, Entries.size());
}

void TPage::SetEntryCount(uint16_t n) {
  if (n == EntryCount) return;
  // Measured before EntryCount changes, as WrittenExtent depends on it. If the page grows from 2
  // to 3 entries, only the third entry's room is zeroed; if it shrinks from 3 to 2, the room given
  // up is.
  const size_t extent = WrittenExtent();
  const size_t before = EntrySize() * EntryCount;
  Dirty = true;
  EntryCount = n;
  EnsureRoom(n);
  const size_t used = EntrySize() * n;
  // Past the count nothing is read, so only what a change of count takes in
  // or gives up is zeroed; a cleared page may still hold its old bytes
  // beyond the entries it has.
  if (used > before) {
    if (before < extent) std::memset(Entries.data() + before, 0, std::min(used, extent) - before);
  } else if (used < extent) {
    std::memset(Entries.data() + used, 0, std::min(before, extent) - used);
  }
  Touched = std::max(extent, used);
}

void TPage::SetKind(uint8_t kind) {
  if (Kind != kind) Kind = kind, Dirty = true;
}
void TPage::SetPrevPage(uint32_t page) {
  if (PrevPage != page) PrevPage = page, Dirty = true;
}
void TPage::SetNextPage(uint32_t page) {
  if (NextPage != page) NextPage = page, Dirty = true;
}

// The key may come from this page itself, hence memmove. Replacing it can alter this entry's
// counts and the next entry's leading count, so the counts stop being exact.
void TPage::SetEntryKey(int i, const uint8_t* key) {
  std::memmove(Entry(i), key, KeySize);
  Dirty = true;
  CountsExact = false;
}

void TPage::SetEntryLink(int i, uint32_t value) {
  if (EntryCount == 0) return;
  platform::PutU32(Entry(i) + KeySize, value);
  Dirty = true;
}

// A leaf entry stands for one key. A branch entry holds the number of keys below it, which stays 0
// on an index that keeps no counts.
uint32_t TPage::GetEntryKeyCount(int i) const {
  if (EntryCount == 0) return 0;
  if (IsLeaf()) return 1;
  return platform::GetU32(Entry(i) + KeySize + 4);
}

void TPage::SetEntryKeyCount(int i, uint32_t n) {
  if (EntryCount == 0 || !IsBranch() || !KeepsKeyCounts()) return;
  platform::PutU32(Entry(i) + KeySize + 4, n);
  Dirty = true;
}

uint32_t TPage::TotalKeyCount() const {
  if (!IsBranch()) return EntryCount;
  return KeysBefore(EntryCount + 1);
}

// Sums the keys in front of entry i. On a branch with counts 10, 20 and 5, entry 3 has 30 before
// it; TotalKeyCount passes EntryCount + 1 and gets 35.
uint32_t TPage::KeysBefore(int i) const {
  if (!IsBranch()) return i > 0 ? static_cast<uint32_t>(i - 1) : 0;
  uint32_t sum = 0;
  for (int e = 1; e < i && e <= EntryCount; ++e) sum += GetEntryKeyCount(e);
  return sum;
}

// On entry p is the number of entries that stay in front; on return it is the new entry's 1-based
// position. With 3 entries and p = 1, entries 2 and 3 move up and p becomes 2. Link and key count
// are left 0 for the caller to set.
void TPage::InsertKeyAt(const uint8_t* key, int32_t& p) {
  // The key may lie in this page's own entries, which the growth moves.
  uint8_t local[1024];
  Key large;
  uint8_t* copy = local;
  if (KeySize > sizeof local) {
    large.assign(key, key + KeySize);
    copy = large.data();
  } else {
    std::memcpy(local, key, KeySize);
  }
  const uint16_t count = EntryCount;
  SetEntryCount(static_cast<uint16_t>(count + 1));
  uint8_t* at = Entries.data() + EntrySize() * static_cast<size_t>(p);
  std::memmove(at + EntrySize(), at, EntrySize() * static_cast<size_t>(count - p));
  std::memset(at, 0, EntrySize());
  std::memcpy(at, copy, KeySize);
  ++p;
  Dirty = true;
  CountsExact = false;
}

// Adds an entry behind the last one and returns false if it does not fit, leaving the keys and
// links as they were. The caller has to supply keys in order, and the key must lie outside this
// page, because the growth can move the buffer before the key is copied.
bool TPage::AppendEntry(const uint8_t* key, uint32_t link, uint32_t keyCount) {
  uint16_t p = 0, t = 0;
  const bool compressed = IsCompressedLeaf();
  if (compressed) {
    // A page as another writer stored it is recounted first, as the
    // recount after an insert would.
    if (!CountsExact || PackedSize >= 0x8000) ComputeCompression();
    CountsAfter(EntryCount > 0 ? Entry(EntryCount) : nullptr, key, p, t);
    // A first entry is taken without a size test; a later one must keep the packed size within
    // 4,083 bytes.
    if (EntryCount > 0 && PackedSize + StoredSize(p, t) > kPageDataSize) return false;
  } else if (EntryCount >= GetCapacity()) {
    return false;
  }
  SetEntryCount(static_cast<uint16_t>(EntryCount + 1));
  uint8_t* e = Entry(EntryCount);
  std::memcpy(e, key, KeySize);
  std::memset(e + KeySize, 0, 10);
  platform::PutU32(e + KeySize, link);
  if (IsBranch() && KeepsKeyCounts()) platform::PutU32(e + KeySize + 4, keyCount);
  if (compressed) {
    e[KeySize + 8] = static_cast<uint8_t>(p);
    e[KeySize + 9] = static_cast<uint8_t>(t);
    PackedSize = static_cast<uint16_t>(PackedSize + StoredSize(p, t));
  } else {
    PackedSize = 0;
  }
  CountsExact = true;
  Dirty = true;
  return true;
}

void TPage::RemoveEntryAt(int32_t& i) {
  if (i < 1 || i > EntryCount) RaiseCorrupt();
  uint8_t* at = Entry(i);
  std::memmove(at, at + EntrySize(), EntrySize() * static_cast<size_t>(EntryCount - i));
  SetEntryCount(static_cast<uint16_t>(EntryCount - 1));
  // After removing the last entry the position steps back to the new last one, and to 0 when the
  // page is empty.
  if (i > EntryCount) i = EntryCount;
  Dirty = true;
  CountsExact = false;
}

// Counts entries only where they have a fixed stored size. A compressed leaf gives 0 because its
// limit is PackedSize. For KeySize 9 a plain leaf holds 4083 / 13 = 314 entries, and a branch with
// key counts 4083 / 17 = 240.
int TPage::GetCapacity() const {
  if (IsBranch()) return static_cast<int>(kPageDataSize / (KeySize + (KeepsKeyCounts() ? 8u : 4u)));
  if (Compression != kCompressNone) return 0;
  return static_cast<int>(kPageDataSize / (KeySize + 4u));
}

bool TPage::IsOverfull() const {
  if (IsCompressedLeaf()) return PackedSize > kPageDataSize;
  return EntryCount > GetCapacity();
}

// The extent is saved in Touched before the entry count drops to 0, otherwise later calls would
// take stale bytes for zeros. Page number, slot and pin count stay as they are.
void TPage::ClearPage() {
  // The bytes stay: a page is cleared to be loaded or filled again, and
  // every entry it takes in is zeroed or written whole then.
  Touched = WrittenExtent();
  Kind = 0;
  PackedSize = 0;
  EntryCount = 0;
  PrevPage = 0;
  NextPage = 0;
  Free = false;
  Dirty = false;
  CountsExact = true;
}

void TPage::CopyFrom(const TPage& other) {
  // Only the written extents are moved: past them both buffers are zero, so
  // the copy is the same as copying the whole buffer.
  const size_t mine = WrittenExtent();
  const size_t theirs = other.WrittenExtent();
  Touched = std::max(mine, theirs);
  PageNumber = other.PageNumber;
  Dirty = other.Dirty;
  PinCount = other.PinCount;
  PackedSize = other.PackedSize;
  EntryCount = other.EntryCount;
  KeySize = other.KeySize;
  Slot = other.Slot;
  Descending = other.Descending;
  Unique = other.Unique;
  NoKeyCounts = other.NoKeyCounts;
  Compression = other.Compression;
  CountsExact = other.CountsExact;
  std::memcpy(HeaderImage, other.HeaderImage, kPageHeaderSize);
  PrevPage = other.PrevPage;
  NextPage = other.NextPage;
  Kind = other.Kind;
  Free = other.Free;
  if (Entries.size() < other.Entries.size()) Entries.resize(other.Entries.size(), 0);
  std::memcpy(Entries.data(), other.Entries.data(), theirs);
  if (mine > theirs) std::memset(Entries.data() + theirs, 0, mine - theirs);
}

void TPage::BindToSlot(uint8_t slot, const TIndexDescriptor& d) {
  // Compared before the fields are overwritten: the counts depend on these three values, so a
  // change of one of them calls for a recount.
  if (Compression != d.Compression || KeySize != d.KeySize || Unique != d.Unique) CountsExact = false;
  Slot = slot;
  KeySize = d.KeySize;
  Descending = d.Descending;
  Unique = d.Unique;
  NoKeyCounts = d.NoKeyCounts;
  Compression = d.Compression;
}

// ---- stored form ----

uint16_t TPage::StoredSize(int p, int t) const {
  // Each entry stores a 4-byte link, the key bytes left and one count byte, or two for full
  // compression. With KeySize 9, p = 3 and t = 2, full compression takes 9 - 3 - 2 + 6 = 10 bytes.
  switch (Compression) {
    case kCompressLeading: return static_cast<uint16_t>(KeySize - p + 5);
    case kCompressTrailing: return static_cast<uint16_t>(KeySize - t + 5);
    default: return static_cast<uint16_t>(KeySize - p - t + 6);
  }
}

// p is the run of bytes shared with the previous key, t the run of zero bytes that can be dropped
// near the end. In a non-unique key the last 4 bytes are stored as they are, so the zero run ends
// in front of them. With full compression, KeySize 9 and p = 3, only bytes 3 and 4 (counted from
// 0) can add to t. Too few bytes after the prefix give t = 0.
void TPage::CountsAfter(const uint8_t* previous, const uint8_t* e, uint16_t& p, uint16_t& t) const {
  const uint16_t k = KeySize;
  p = 0;
  t = 0;
  if (Compression != kCompressTrailing && previous != nullptr) p = CountEqualPrefix(previous, e, k);
  const uint8_t* last = e + k - 1;
  if (Compression == kCompressTrailing) {
    t = Unique ? CountTrailingZeros(last, k) : (k > 4 ? CountTrailingZeros(last - 4, static_cast<uint16_t>(k - 4)) : 0);
  } else if (Compression == kCompressFull) {
    if (Unique)
      t = CountTrailingZeros(last, static_cast<uint16_t>(k - p));
    else
      t = k - p >= 5 ? CountTrailingZeros(last - 4, static_cast<uint16_t>(k - p - 4)) : 0;
  }
}

void TPage::ComputeEntryCounts(int i) {
  uint8_t* e = Entry(i);
  uint16_t p = 0, t = 0;
  CountsAfter(i > 1 ? Entry(i - 1) : nullptr, e, p, t);
  e[KeySize + 8] = static_cast<uint8_t>(p);
  e[KeySize + 9] = static_cast<uint8_t>(t);
}

void TPage::ComputeCompression() {
  PackedSize = 0;
  CountsExact = true;
  if (!IsLeaf() || Compression == kCompressNone || EntryCount == 0) return;
  uint32_t size = 0;
  for (int i = 1; i <= EntryCount; ++i) {
    ComputeEntryCounts(i);
    size += StoredEntrySize(i);
  }
  // Clamped, so that a very overfull page cannot wrap round to a small size and seem to fit.
  PackedSize = static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF));
}

void TPage::RecountAfterInsert(int i) {
  // A page of a few entries more than fits is far below the clamp of 65,535.
  if (!CountsExact || !IsCompressedLeaf() || EntryCount < 2 || PackedSize >= 0x8000) {
    ComputeCompression();
    return;
  }
  // Only the new entry and its successor can have changed counts. From a size of 100, a successor
  // of 10 bytes is taken off, then the new entry's 12 and the successor's new 8 are added, giving
  // 110.
  uint32_t size = PackedSize;
  // Entry i + 1 is the former entry i: its counts are those of before.
  if (i < EntryCount) size -= StoredEntrySize(i + 1);
  ComputeEntryCounts(i);
  size += StoredEntrySize(i);
  if (i < EntryCount) {
    ComputeEntryCounts(i + 1);
    size += StoredEntrySize(i + 1);
  }
  PackedSize = static_cast<uint16_t>(size);
  CountsExact = true;
}

// The removed size has to be measured before the entry goes. An inexact, oversized or inconsistent
// page is recounted in full instead.
void TPage::RecountAfterRemove(int i, uint16_t removedSize) {
  if (!CountsExact || !IsCompressedLeaf() || EntryCount == 0 || PackedSize >= 0x8000 || removedSize > PackedSize) {
    ComputeCompression();
    return;
  }
  uint32_t size = PackedSize - removedSize;
  // Entry i is the former entry i + 1, now after the removed one's predecessor.
  if (i <= EntryCount) {
    size -= StoredEntrySize(i);
    ComputeEntryCounts(i);
    size += StoredEntrySize(i);
  }
  PackedSize = static_cast<uint16_t>(size);
  CountsExact = true;
}

// Tests whether the stored counts are the longest possible without measuring the runs again. The p
// bytes are equal and the t bytes zero because unpacking made them so; only the byte where each
// run stops needs a look, unless the run has reached its limit of 254 or the available length.
bool TPage::EntryCountsExact(int i) const {
  const uint8_t* e = Entry(i);
  const uint16_t k = KeySize;
  const uint16_t limit = std::min<uint16_t>(k, 254);
  const uint8_t p = LeadingCount(i), t = TrailingCount(i);
  if (Compression == kCompressTrailing || i == 1) {
    if (p != 0) return false;
  } else if (p > limit || (p < limit && Entry(i - 1)[p] == e[p])) {
    return false;
  }
  // The trailing run ComputeEntryCounts would measure: its end and length.
  const uint8_t* last = e + k - 1;
  uint16_t length = 0;
  if (Compression == kCompressTrailing) {
    if (Unique) length = k;
    else if (k > 4) last -= 4, length = static_cast<uint16_t>(k - 4);
  } else if (Compression == kCompressFull) {
    if (Unique) length = static_cast<uint16_t>(k - p);
    else if (k - p >= 5) last -= 4, length = static_cast<uint16_t>(k - p - 4);
  }
  const uint16_t most = std::min<uint16_t>(length, 254);
  if (t > most) return false;
  // The t bytes before `last` are zero as unpacked; the run must stop there.
  return t == most || *(last - t) != 0;
}

// Writes the entries in the form UnpackEntries reads, so the two must change together. It leaves
// the bytes behind the last entry alone; SaveToBuffer has zeroed them.
void TPage::PackEntries(uint8_t* data) const {
  if (Kind == kPageTextParams) {
    std::memcpy(data, Entries.data(), kPageDataSize);
    return;
  }
  if (EntryCount == 0) return;
  const uint16_t k = KeySize;
  size_t at = 0;
  auto put = [&](const uint8_t* bytes, size_t n) {
    if (at + n > kPageDataSize) RaiseCorrupt();
    std::memcpy(data + at, bytes, n);
    at += n;
  };
  if (IsBranch() || Compression == kCompressNone) {
    const size_t n = k + 4u + (IsBranch() && KeepsKeyCounts() ? 4u : 0u);
    for (int i = 1; i <= EntryCount; ++i) put(Entry(i), n);
    return;
  }
  if (PackedSize > kPageDataSize) RaiseCorrupt();
  for (int i = 1; i <= EntryCount; ++i) {
    const uint8_t* e = Entry(i);
    const uint8_t p = LeadingCount(i), t = TrailingCount(i);
    if (Compression == kCompressLeading) {
      put(&p, 1);
      put(e + p, k - p);
    } else if (Compression == kCompressTrailing) {
      put(&t, 1);
      if (Unique) {
        put(e, k - t);
      } else {
        put(e, k - t - 4u);
        put(e + k - 4, 4);
      }
    } else {
      put(&p, 1);
      put(&t, 1);
      if (!Unique && k - p >= 5) {
        put(e + p, k - t - 4u - p);
        put(e + k - 4, 4);
      } else {
        put(e + p, k - p - t);
      }
    }
    put(e + k, 4);
  }
}

void TPage::UnpackEntries(const uint8_t* data) {
  if (Kind == kPageTextParams) {
    EnsureRoom(0);
    std::memcpy(Entries.data(), data, kPageDataSize);
    std::memset(Entries.data() + kPageDataSize, 0, Entries.size() - kPageDataSize);
    return;
  }
  const uint16_t k = KeySize;
  size_t at = 0;
  auto get = [&](uint8_t* dst, size_t n) {
    if (at + n > kPageDataSize) RaiseCorrupt();
    std::memcpy(dst, data + at, n);
    at += n;
  };
  if (IsBranch() || Compression == kCompressNone) {
    const size_t n = k + 4u + (IsBranch() && KeepsKeyCounts() ? 4u : 0u);
    for (int i = 1; i <= EntryCount; ++i) {
      get(Entry(i), n);
      std::memset(Entry(i) + n, 0, EntrySize() - n);
    }
    return;
  }
  for (int i = 1; i <= EntryCount; ++i) {
    uint8_t* e = Entry(i);
    uint8_t p = 0, t = 0;
    if (Compression != kCompressTrailing) get(&p, 1);
    if (Compression != kCompressLeading) get(&t, 1);
    // Checked before the copies, since counts that exceed the key would write outside the entry,
    // and a first entry has no predecessor to take a prefix from.
    if (p > k || t > k - p || (i == 1 && p > 0)) RaiseCorrupt();
    // The predecessor is already rebuilt in full, so entries have to be unpacked in order.
    if (p > 0) std::memcpy(e, Entry(i - 1), p);
    const bool splitId = !Unique && ((Compression == kCompressTrailing) || (Compression == kCompressFull && k - p >= 5));
    if (splitId) {
      if (k < p + t + 4) RaiseCorrupt();
      get(e + p, k - t - 4u - p);
      // Puts back the dropped zeros between the stored part and the last 4 bytes.
      std::memset(e + k - 4 - t, 0, t);
      get(e + k - 4, 4);
    } else {
      get(e + p, k - p - t);
      std::memset(e + k - t, 0, t);
    }
    get(e + k, 4);
    std::memset(e + k + 4, 0, 4);
    e[k + 8] = p;
    e[k + 9] = t;
  }
  PackedSize = static_cast<uint16_t>(at);
  // This engine stores the longest counts; a page stored otherwise is
  // recounted whole at its next change.
  CountsExact = true;
  for (int i = 1; i <= EntryCount && CountsExact; ++i) CountsExact = EntryCountsExact(i);
}

void TPage::LoadFromBuffer(const uint8_t* buffer, bool isNew) {
  uint8_t plain[kIndexBlockSize];
  const uint8_t* block = buffer;
  if (Owner->Table->IsEncrypted()) {
    std::memcpy(plain, buffer, kIndexBlockSize);
    ScrambleBuffer(plain, kIndexBlockSize, ScramblerKey().Content);
    block = plain;
  }
  std::memcpy(HeaderImage, block, kPageHeaderSize);
  const TPageHeader header = TPageHeader::DecodeFrom(block);
  Kind = header.Kind;
  PackedSize = header.PackedSize;
  PrevPage = header.PrevPage;
  NextPage = header.NextPage;
  Free = false;
  CountsExact = false;
  const size_t extent = WrittenExtent();
  if (isNew) {
    if (extent > 0) std::memset(Entries.data(), 0, extent);
    Touched = 0;
    EntryCount = 0;
  } else {
    EntryCount = 0;
    if (Kind != kPageTextParams) {
      // A stored entry takes at least 5 bytes, so a block can hold at most 4083 / 5 = 816 of them;
      // a larger count is refused before memory is sized from it.
      const size_t most = kPageDataSize / 5;
      if (header.EntryCount > most) RaiseCorrupt();
      // The unpacking writes every byte of every entry; only what lies
      // past them is zeroed.
      EnsureRoom(header.EntryCount);
      EntryCount = header.EntryCount;
      const size_t used = EntrySize() * EntryCount;
      if (used < extent) std::memset(Entries.data() + used, 0, extent - used);
      Touched = used;
    }
    UnpackEntries(block + kPageHeaderSize);
  }
  Dirty = false;
}

// Writes the page as one whole block with unused bytes 0. A free page keeps its links but stores
// no entries. HeaderImage is copied before scrambling, so it holds the plain header, as after a
// load.
void TPage::SaveToBuffer(uint8_t* buffer) {
  std::memset(buffer, 0, kIndexBlockSize);
  TPageHeader header{Kind, Free ? uint16_t{0} : EntryCount, PrevPage, NextPage, PackedSize};
  if (Free || IsBranch() || Compression == kCompressNone || Kind == kPageTextParams) header.PackedSize = 0;
  header.EncodeTo(buffer);
  if (!Free) PackEntries(buffer + kPageHeaderSize);
  std::memcpy(HeaderImage, buffer, kPageHeaderSize);
  if (Owner->Table->IsEncrypted()) ScrambleBuffer(buffer, kIndexBlockSize, ScramblerKey().Content);
  Dirty = false;
}

// ---- searches ----

int TPage::Compare(const TIndexCursor& cursor, int i, const uint8_t* key) const {
  return cursor.CompareKeys(Entry(i), key, KeySize);
}

// Binary search that adds the keys in front of the position found to recordNumber. Without a match
// a leaf gives the first greater entry and a branch the last smaller one, the child to go down to.
// For 25 among 10, 20 and 30 that is entry 3 on a leaf and 2 on a branch. For a key beyond either
// end it stays on the nearest entry.
int32_t TPage::SearchKey(const TIndexCursor& cursor, const uint8_t* key, int32_t& recordNumber) const {
  int32_t position = 1;
  int lo = 1, hi = EntryCount;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    position = mid;
    const int r = Compare(cursor, mid, key);
    if (r < 0) {
      lo = mid + 1;
      if (IsLeaf() && hi < lo && lo <= EntryCount) position = lo;
    } else if (r > 0) {
      hi = mid - 1;
      if (IsBranch() && hi < lo && hi > 0) position = hi;
    } else {
      break;
    }
  }
  if (EntryCount > 0) recordNumber += static_cast<int32_t>(KeysBefore(position));
  return position;
}

int32_t TPage::SearchKeyBefore(const TIndexCursor& cursor, const uint8_t* key, int32_t& recordNumber) const {
  int32_t position = 1;
  int lo = 1, hi = EntryCount;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    position = mid;
    const int r = Compare(cursor, mid, key);
    if (r < 0) {
      lo = mid + 1;
    } else if (r > 0) {
      hi = mid - 1;
      if (hi < lo && hi > 0) position = hi;
    } else {
      break;
    }
  }
  if (EntryCount > 0) recordNumber += static_cast<int32_t>(KeysBefore(position));
  return position;
}

// The nextGreater flag picks the side on which a leaf settles after a miss: for 25 among 10, 20
// and 30, entry 3 if set, otherwise 2. A match returns true on a branch as well, unlike in
// FindKey.
bool TPage::SeekKey(const TIndexCursor& cursor, const uint8_t* key, bool nextGreater, int32_t& position,
                    int32_t& recordNumber) const {
  if (EntryCount == 0) RaiseCorrupt();
  position = 1;
  bool equal = false;
  int lo = 1, hi = EntryCount;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    position = mid;
    const int r = Compare(cursor, mid, key);
    if (r < 0) {
      lo = mid + 1;
      if (IsLeaf() && nextGreater && hi < lo && lo <= EntryCount) position = lo;
    } else if (r > 0) {
      hi = mid - 1;
      if ((IsBranch() || !nextGreater) && hi < lo && hi > 0) position = hi;
    } else {
      equal = true;
      break;
    }
  }
  recordNumber += static_cast<int32_t>(KeysBefore(position));
  return equal;
}

bool TPage::FindKey(const TIndexCursor& cursor, const uint8_t* key, int32_t& position) const {
  if (EntryCount == 0) RaiseCorrupt();
  position = 1;
  int lo = 1, hi = EntryCount;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    position = mid;
    const int r = Compare(cursor, mid, key);
    if (r < 0) {
      lo = mid + 1;
    } else if (r > 0) {
      hi = mid - 1;
      if (hi < lo && hi > 0) position = hi;
    } else {
      return IsLeaf();
    }
  }
  return false;
}

// Returns the number of entries the new key goes behind, the form InsertKeyAt expects. Among 10,
// 20 and 30, key 25 gives 2 and key 5 gives 0; an equal key gives the matching entry itself, so
// the new one follows it.
int32_t TPage::FindInsertPosition(const TIndexCursor& cursor, const uint8_t* key) const {
  if (EntryCount == 0) RaiseCorrupt();
  int32_t position = 0;
  int lo = 1, hi = EntryCount;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    position = mid;
    const int r = Compare(cursor, mid, key);
    if (r < 0) {
      lo = mid + 1;
    } else if (r > 0) {
      hi = mid - 1;
      if (hi < lo && hi >= 0) position = hi;
    } else {
      break;
    }
  }
  return position;
}

int32_t TPage::FindDeletePosition(const TIndexCursor& cursor, const uint8_t* key) const {
  int32_t position = 1;
  FindKey(cursor, key, position);
  return position;
}

// ---- walks ----

void TPage::SeekFirst(int32_t& position, int32_t& recordNumber) const {
  position = 1;
  recordNumber = 1;
}

void TPage::SeekLast(int32_t& position, int32_t& recordNumber) const {
  position = EntryCount;
  recordNumber += static_cast<int32_t>(KeysBefore(EntryCount));
}

// Finds the position by walking from entry 1, adding each passed entry's key count. For 25 among
// 10, 20 and 30 it stops at 30 and steps back to 20, unless a leaf with nextGreater keeps 30.
// Passing rangeEnd also leads to the step back.
bool TPage::ScanRange(const TIndexCursor& cursor, const uint8_t* key, bool nextGreater, int32_t& position,
                      int32_t& recordNumber, const uint8_t* rangeEnd) const {
  position = 1;
  if (EntryCount == 0) return false;
  for (;;) {
    if (rangeEnd != nullptr && Compare(cursor, position, rangeEnd) > 0) break;
    const int r = Compare(cursor, position, key);
    if (r == 0) return IsLeaf();
    if (r > 0) {
      if (IsLeaf() && nextGreater) return false;
      break;
    }
    if (position == EntryCount) return false;
    recordNumber += static_cast<int32_t>(GetEntryKeyCount(position));
    ++position;
  }
  if (position > 1) {
    --position;
    recordNumber -= static_cast<int32_t>(GetEntryKeyCount(position));
  }
  return false;
}

int32_t TPage::CountConsecutiveRecords(int32_t maximum, int direction, int32_t start) const {
  if (EntryCount == 0) RaiseCorrupt();
  return CountConsecutiveLinks([this](int32_t i) { return GetEntryLink(i); }, EntryCount, maximum, direction,
                               start);
}

// Starts with the entry at position itself. On false, position is the last entry, already tested,
// so the caller must move to another page to continue.
bool TPage::NextInBitmap(int32_t& recordNumber, int32_t& position, const TRecordsBitmap& bitmap) const {
  while (!bitmap.IsRecordIncluded(static_cast<int32_t>(GetEntryLink(position)))) {
    if (position >= EntryCount) return false;
    ++position, ++recordNumber;
  }
  return true;
}

bool TPage::PriorInBitmap(int32_t& recordNumber, int32_t& position, const TRecordsBitmap& bitmap) const {
  while (!bitmap.IsRecordIncluded(static_cast<int32_t>(GetEntryLink(position)))) {
    if (position <= 1) return false;
    --position, --recordNumber;
  }
  return true;
}

bool TPage::NextInBitmapUpTo(const TIndexCursor& cursor, int32_t& recordNumber, int32_t& position,
                             const TRecordsBitmap& bitmap, const uint8_t* endKey) const {
  for (;;) {
    if (Compare(cursor, position, endKey) > 0) return false;
    if (bitmap.IsRecordIncluded(static_cast<int32_t>(GetEntryLink(position)))) return true;
    if (position >= EntryCount) return false;
    ++position, ++recordNumber;
  }
}

bool TPage::PriorInBitmapDownTo(const TIndexCursor& cursor, int32_t& recordNumber, int32_t& position,
                                const TRecordsBitmap& bitmap, const uint8_t* startKey) const {
  for (;;) {
    if (Compare(cursor, position, startKey) < 0) return false;
    if (bitmap.IsRecordIncluded(static_cast<int32_t>(GetEntryLink(position)))) return true;
    if (position <= 1) return false;
    --position, --recordNumber;
  }
}

bool TPage::MarkRecordsUpToKey(const TIndexCursor& cursor, const uint8_t* endKey, int32_t& position,
                               TRecordsBitmap& bitmap) const {
  // One look at the last entry decides whether the whole page lies in the range, which saves a
  // comparison for each entry. False means the end was met on this page, with position at the
  // first entry beyond it.
  if (EntryCount > 0 && Compare(cursor, EntryCount, endKey) > 0) {
    for (; position <= EntryCount; ++position) {
      if (Compare(cursor, position, endKey) > 0) return false;
      bitmap.IncludeRecord(static_cast<int32_t>(GetEntryLink(position)));
    }
    return true;
  }
  for (; position <= EntryCount; ++position) bitmap.IncludeRecord(static_cast<int32_t>(GetEntryLink(position)));
  return true;
}

// ---- tree changes ----

void TPage::PropagateFirstKey(TIndexCursor& cursor, const uint8_t* key) {
  // A parent entry repeats the first key of its child, so only a change at position 1 has to
  // travel up, and it goes on for as long as the entry above is also its page's first.
  if (cursor.GetPathPage() == 0 || cursor.GetPathPosition() != 1) return;
  const Key copy(key, key + KeySize);
  const uint8_t level = cursor.GetPathLevel();
  TPageHold hold(Owner);
  while (cursor.GetPathPage() != 0 && cursor.GetPathPosition() == 1) {
    TPage& parent = hold.Fetch(cursor, cursor.GetPathPage());
    cursor.DecPathLevel();
    if (cursor.GetPathPosition() == 0) cursor.SetPathPosition(1);
    parent.SetEntryKey(cursor.GetPathPosition(), copy.data());
  }
  cursor.SetPathLevel(level);
}

// Adds an entry behind the cursor's position, then splits an overfull page. The parent gets an
// entry for the new right page through this same method, so splits can run up to the root;
// splitting the root adds a new root above the two halves.
void TPage::InsertEntry(TIndexCursor& cursor, const uint8_t* key, uint32_t keyCount, uint32_t link) {
  int32_t p = cursor.GetPathPosition();
  // InsertKeyAt clears the flag; putting its old value back lets RecountAfterInsert look at two
  // entries and not the whole page.
  const bool exact = CountsExact;
  InsertKeyAt(key, p);
  cursor.SetPathPosition(p);
  SetEntryLink(p, link);
  SetEntryKeyCount(p, keyCount);
  CountsExact = exact;
  RecountAfterInsert(p);
  PropagateFirstKey(cursor, GetEntryKey(p));
  if (!IsOverfull()) return;

  TPageHold hold(Owner);
  // Read before SplitPage, which turns a root kind into a plain one.
  const bool wasRoot = Kind == kPageRootBranch || Kind == kPageRootLeaf;
  TPage& right = hold.Allocate(cursor);
  SplitPage(cursor, right);
  if (wasRoot) {
    if (cursor.GetPathLevel() != 1) Owner->RaiseTableError(9479);
    TPage& root = hold.Allocate(cursor);
    root.SetKind(kPageRootBranch);
    Owner->SetRootPageNumber(Slot, root.PageNumber);
    int32_t q = 0;
    root.InsertKeyAt(GetEntryKey(1), q);
    root.SetEntryLink(q, PageNumber);
    root.SetEntryKeyCount(q, TotalKeyCount());
    root.InsertKeyAt(right.GetEntryKey(1), q);
    root.SetEntryLink(q, right.PageNumber);
    root.SetEntryKeyCount(q, right.TotalKeyCount());
    root.ComputeCompression();
    cursor.SetPathPosition(2);
    return;
  }
  if (cursor.GetPathPage() == 0) RaiseCorrupt();
  const uint8_t level = cursor.GetPathLevel();
  TPage& parent = hold.Fetch(cursor, cursor.GetPathPage());
  cursor.DecPathLevel();
  // The left half's smaller count goes in while the cursor still points at its entry; the new
  // entry for the right page is then inserted directly behind it.
  parent.SetEntryKeyCount(cursor.GetPathPosition(), TotalKeyCount());
  parent.InsertEntry(cursor, right.GetEntryKey(1), right.TotalKeyCount(), right.PageNumber);
  cursor.SetPathLevel(level);
}

// Moves n entries, from the 1-based start on, into the target page behind its first `at` entries.
// If the target has 2 entries, at = 0 and n = 3, the old ones become 4 and 5. With recount off,
// the caller has to set the counts and packed sizes itself.
void TPage::MoveEntries(TPage& from, int start, int n, TPage& to, int at, bool recount) {
  if (n <= 0) return;
  const size_t size = from.EntrySize();
  const uint16_t toCount = to.EntryCount;
  to.SetEntryCount(static_cast<uint16_t>(toCount + n));
  uint8_t* dst = to.Entries.data() + size * static_cast<size_t>(at);
  std::memmove(dst + size * static_cast<size_t>(n), dst, size * static_cast<size_t>(toCount - at));
  std::memcpy(dst, from.Entry(start), size * static_cast<size_t>(n));
  uint8_t* src = from.Entry(start);
  std::memmove(src, src + size * static_cast<size_t>(n),
               size * static_cast<size_t>(from.EntryCount - (start - 1) - n));
  from.SetEntryCount(static_cast<uint16_t>(from.EntryCount - n));
  from.Dirty = to.Dirty = true;
  if (!recount) return;
  from.ComputeCompression();
  to.ComputeCompression();
}

int TPage::CompressedSplitPoint(int keep, uint32_t& leftSize, uint32_t& rightSize) const {
  const int n = EntryCount;
  // before[j]: the stored sizes of entries 1 to j - 1 as they stand, each
  // after its predecessor; only a right page's first entry is stored
  // otherwise, without a leading count.
  std::vector<uint32_t> before(static_cast<size_t>(n) + 2, 0);
  for (int j = 1; j <= n; ++j)
    before[static_cast<size_t>(j + 1)] = before[static_cast<size_t>(j)] + StoredEntrySize(j);
  const auto left = [&](int s) { return before[static_cast<size_t>(s + 1)]; };
  const auto right = [&](int s) {
    uint16_t p = 0, t = 0;
    CountsAfter(nullptr, Entry(s + 1), p, t);
    return StoredSize(p, t) + before[static_cast<size_t>(n + 1)] - before[static_cast<size_t>(s + 2)];
  };
  // Starts from the wished count and shifts entries only while a side is too large: the right side
  // gives to the left, or the left to the right. SplitPage checks the outcome, since a very uneven
  // page may leave one side too large.
  int s = keep;
  if (left(s) <= kPageDataSize) {
    while (n - s > 1 && right(s) > kPageDataSize) ++s;
  } else {
    while (s > 1 && left(s) > kPageDataSize) --s;
  }
  leftSize = left(s);
  rightSize = right(s);
  return s;
}

// Moves the upper part to the right page and links that in between this page and its old
// neighbour. With 5 entries the starting point keeps 3 and moves 2. Parent entries are left to
// InsertEntry.
void TPage::SplitPage(TIndexCursor& cursor, TPage& right) {
  const int n = EntryCount;
  const uint8_t kind = IsBranch() ? kPageBranch : kPageLeaf;
  SetKind(kind);
  right.SetKind(kind);
  const bool compressed = IsCompressedLeaf();
  if (compressed && n >= 2) {
    // A compressed leaf splits where both halves pack into a page, found
    // from the counts before anything moves. Every entry but the right
    // page's first keeps its predecessor and so its counts.
    if (!CountsExact) ComputeCompression();
    uint32_t leftSize = 0, rightSize = 0;
    const int keep = CompressedSplitPoint(n - n / 2, leftSize, rightSize);
    MoveEntries(*this, keep + 1, n - keep, right, 0, false);
    right.ComputeEntryCounts(1);
    PackedSize = static_cast<uint16_t>(std::min<uint32_t>(leftSize, 0xFFFF));
    right.PackedSize = static_cast<uint16_t>(std::min<uint32_t>(rightSize, 0xFFFF));
    CountsExact = right.CountsExact = true;
  } else {
    MoveEntries(*this, n - n / 2 + 1, n / 2, right, 0);
  }
  if (NextPage != 0) {
    TPageHold hold(Owner);
    TPage& neighbour = hold.Fetch(cursor, NextPage);
    neighbour.SetPrevPage(right.PageNumber);
    right.SetNextPage(NextPage);
  }
  SetNextPage(right.PageNumber);
  right.SetPrevPage(PageNumber);
  Dirty = right.Dirty = true;
  if (compressed && (PackedSize > kPageDataSize || right.PackedSize > kPageDataSize)) RaiseCorrupt();
}

// Evens out the entry numbers, with the odd one going to the left page: 5 and 2 become 4 and 3, by
// moving the left page's last entry to the front here.
void TPage::BalanceWithLeft(TPage& left) {
  const int total = left.EntryCount + EntryCount;
  const int keep = (total + 1) / 2;
  if (left.EntryCount > keep)
    MoveEntries(left, keep + 1, left.EntryCount - keep, *this, 0);
  else
    MoveEntries(*this, 1, keep - left.EntryCount, left, left.EntryCount);
}

void TPage::BalanceWithRight(TPage& right) {
  const int total = right.EntryCount + EntryCount;
  const int keep = total / 2;
  if (EntryCount < keep)
    MoveEntries(right, 1, keep - EntryCount, *this, EntryCount);
  else
    MoveEntries(*this, keep + 1, EntryCount - keep, right, 0);
}

// Appends the entries to the left page and takes this page out of the chain. The parent entry and
// the page itself are left to the caller.
void TPage::MergeIntoLeft(TIndexCursor& cursor, TPage& left) {
  MoveEntries(*this, 1, EntryCount, left, left.EntryCount);
  left.SetNextPage(NextPage);
  if (NextPage != 0) {
    TPageHold hold(Owner);
    hold.Fetch(cursor, NextPage).SetPrevPage(left.PageNumber);
  }
  SetPrevPage(0);
  SetNextPage(0);
}

void TPage::MergeIntoRight(TIndexCursor& cursor, TPage& right) {
  MoveEntries(*this, 1, EntryCount, right, 0);
  right.SetPrevPage(PrevPage);
  if (PrevPage != 0) {
    TPageHold hold(Owner);
    hold.Fetch(cursor, PrevPage).SetNextPage(right.PageNumber);
  }
  SetPrevPage(0);
  SetNextPage(0);
}

// Removes the entry at the cursor's position. A compressed leaf stays in place until it is empty;
// other pages below half of their capacity merge with or borrow from a neighbour. A merged page's
// parent entry is removed by this same method, so the change can run up to the root.
void TPage::DeleteEntry(TIndexCursor& cursor) {
  int32_t i = cursor.GetPathPosition();
  const int removed = i;
  const uint16_t removedSize = IsCompressedLeaf() && i >= 1 && i <= EntryCount ? StoredEntrySize(i) : 0;
  const bool exact = CountsExact;
  RemoveEntryAt(i);
  cursor.SetPathPosition(i);
  CountsExact = exact;
  RecountAfterRemove(removed, removedSize);
  if (EntryCount > 0) PropagateFirstKey(cursor, GetEntryKey(i));

  TPageHold hold(Owner);
  if (IsCompressedLeaf()) {
    if (EntryCount > 0) return;
    if (cursor.GetPathPage() != 0) {
      const uint8_t level = cursor.GetPathLevel();
      TPage& parent = hold.Fetch(cursor, cursor.GetPathPage());
      cursor.DecPathLevel();
      if (NextPage != 0) hold.Fetch(cursor, NextPage).SetPrevPage(PrevPage);
      if (PrevPage != 0) hold.Fetch(cursor, PrevPage).SetNextPage(NextPage);
      SetPrevPage(0);
      SetNextPage(0);
      Owner->FreeIndexPage(cursor, this);
      parent.DeleteEntry(cursor);
      cursor.SetPathLevel(level);
    } else {
      SetPrevPage(0);
      SetNextPage(0);
      Owner->FreeIndexPage(cursor, this);
      Owner->SetRootPageNumber(Slot, 0);
    }
    return;
  }

  const int capacity = GetCapacity();
  if (EntryCount >= capacity / 2) return;
  if (cursor.GetPathPage() == 0) {
    if (Kind == kPageRootLeaf && EntryCount == 0) {
      SetPrevPage(0);
      SetNextPage(0);
      Owner->FreeIndexPage(cursor, this);
      Owner->SetRootPageNumber(Slot, 0);
    } else if (Kind == kPageRootBranch && EntryCount == 1) {
      // A root with a single child no longer divides the keys: the child becomes the root and the
      // tree loses a level.
      const uint32_t childNumber = GetEntryLink(1);
      TPage& child = hold.Fetch(cursor, childNumber);
      Owner->SetRootPageNumber(Slot, childNumber);
      SetPrevPage(0);
      SetNextPage(0);
      Owner->FreeIndexPage(cursor, this);
      child.SetKind(child.IsLeaf() ? kPageRootLeaf : kPageRootBranch);
      child.SetPrevPage(0);
      child.SetNextPage(0);
    }
    return;
  }

  const uint8_t level = cursor.GetPathLevel();
  TPage& parent = hold.Fetch(cursor, cursor.GetPathPage());
  cursor.DecPathLevel();
  const int g = cursor.GetPathPosition();
  // The neighbour has to hang under the same parent, as its entry there is updated too. That is
  // the left one, except for the first of several children, which takes the right one.
  if (g == parent.EntryCount || g != 1) {
    if (PrevPage == 0) RaiseCorrupt();
    TPage& left = hold.Fetch(cursor, PrevPage);
    if (EntryCount + left.EntryCount < capacity) {
      MergeIntoLeft(cursor, left);
      Owner->FreeIndexPage(cursor, this);
      parent.SetEntryKeyCount(g - 1, left.TotalKeyCount());
      parent.DeleteEntry(cursor);
    } else {
      BalanceWithLeft(left);
      parent.SetEntryKey(g, GetEntryKey(1));
      parent.SetEntryKeyCount(g, TotalKeyCount());
      parent.SetEntryKeyCount(g - 1, left.TotalKeyCount());
    }
  } else {
    if (NextPage == 0) RaiseCorrupt();
    TPage& right = hold.Fetch(cursor, NextPage);
    if (EntryCount + right.EntryCount < capacity) {
      MergeIntoRight(cursor, right);
      Owner->FreeIndexPage(cursor, this);
      // The right page now begins with this page's entries, so its parent key has to follow before
      // entry g is deleted.
      parent.SetEntryKey(g + 1, right.GetEntryKey(1));
      parent.SetEntryKeyCount(g + 1, right.TotalKeyCount());
      parent.DeleteEntry(cursor);
    } else {
      BalanceWithRight(right);
      parent.SetEntryKeyCount(g, TotalKeyCount());
      parent.SetEntryKey(g + 1, right.GetEntryKey(1));
      parent.SetEntryKeyCount(g + 1, right.TotalKeyCount());
    }
  }
  cursor.SetPathLevel(level);
}

// ---- pool ----

std::unique_ptr<TPage> TPageStack::TakePage() {
  if (Pages.empty()) return std::make_unique<TPage>(Owner);
  std::unique_ptr<TPage> page = std::move(Pages.back());
  Pages.pop_back();
  page->ClearPage();
  page->PinCount = 0;
  return page;
}

// Leaves the argument null in either case: up to kCapacity pages are kept for reuse, others are
// destroyed, and a null argument does nothing.
void TPageStack::ReturnPage(std::unique_ptr<TPage>& page) {
  if (page && Pages.size() < kCapacity) Pages.push_back(std::move(page));
  page.reset();
}

}  // namespace storage
