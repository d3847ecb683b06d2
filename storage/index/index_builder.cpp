#include "storage/index/index_builder.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>

#include "platform/bytes.h"
#include "storage/index/index_file.h"
#include "storage/index/index_page.h"

namespace storage {

// The pages of one tree level being filled: the last page finished, held
// back until the level ends or another page is finished so that the last
// two can still be evened, and the page taking entries now.
struct TIndexBuilder::TLevel {
  TPage* Held = nullptr;
  TPage* Current = nullptr;
};

// A sorted chunk: per key its link (4 bytes) and its bytes with every run
// of zeros stored as a zero and the run's length.
struct TIndexBuilder::TRun {
  std::vector<uint8_t> Bytes;
  size_t Position = 0;
  std::vector<uint8_t> Key;
  uint32_t Link = 0;

  void Put(const uint8_t* key, uint16_t size, uint32_t link) {
    uint8_t word[4];
    platform::PutU32(word, link);
    Bytes.insert(Bytes.end(), word, word + 4);
    for (uint16_t i = 0; i < size;) {
      if (key[i] != 0) {
        Bytes.push_back(key[i++]);
        continue;
      }
      uint16_t n = 0;
      while (i < size && key[i] == 0 && n < 255) ++i, ++n;
      Bytes.push_back(0);
      Bytes.push_back(static_cast<uint8_t>(n));
    }
  }

  // Loads the next key; false at the end.
  bool Next(uint16_t size) {
    if (Position >= Bytes.size()) return false;
    Key.resize(size);
    Link = platform::GetU32(Bytes.data() + Position);
    Position += 4;
    for (uint16_t i = 0; i < size;) {
      const uint8_t b = Bytes[Position++];
      if (b != 0) {
        Key[i++] = b;
        continue;
      }
      const uint8_t n = Bytes[Position++];
      std::memset(Key.data() + i, 0, n);
      i = static_cast<uint16_t>(i + n);
    }
    return true;
  }
};

TIndexBuilder::TIndexBuilder(TIndexFile& file, TIndexCursor& cursor, const TKeyOrder& order, uint16_t keySize,
                             size_t chunkBytes)
    : file_(file),
      cursor_(cursor),
      order_(order),
      keySize_(keySize),
      chunkKeys_(std::max<size_t>(1, chunkBytes / std::max<uint16_t>(keySize, 1))) {}

TIndexBuilder::~TIndexBuilder() { ReleaseAll(); }

int TIndexBuilder::Compare(const uint8_t* a, const uint8_t* b) const {
  return CompareIndexKeys(order_, a, b, keySize_);
}

void TIndexBuilder::Add(const uint8_t* key, uint32_t link) {
  sorted_ = false;
  keys_.insert(keys_.end(), key, key + keySize_);
  links_.push_back(link);
  ++count_;
  if (links_.size() >= chunkKeys_) SortChunk();
}

namespace {

// Positions of the chunk's keys in key order, equal keys in arrival order.
std::vector<uint32_t> SortedOrder(const TKeyOrder& keyOrder, const std::vector<uint8_t>& keys, size_t n,
                                  uint16_t keySize) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  const uint8_t* base = keys.data();
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return CompareIndexKeys(keyOrder, base + size_t{a} * keySize, base + size_t{b} * keySize, keySize) < 0;
  });
  return order;
}

}  // namespace

void TIndexBuilder::SortChunk() {
  if (links_.empty()) return;
  const std::vector<uint32_t> order = SortedOrder(order_, keys_, links_.size(), keySize_);
  auto run = std::make_unique<TRun>();
  for (uint32_t i : order) run->Put(keys_.data() + size_t{i} * keySize_, keySize_, links_[i]);
  run->Bytes.shrink_to_fit();
  runs_.push_back(std::move(run));
  keys_.clear();
  links_.clear();
}

void TIndexBuilder::ForEachSorted(const std::function<void(const uint8_t* key, uint32_t link)>& take) {
  if (runs_.empty()) {
    // Everything fits one chunk: taken straight from it, sorted once.
    if (!sorted_) {
      sortedOrder_ = SortedOrder(order_, keys_, links_.size(), keySize_);
      sorted_ = true;
    }
    for (uint32_t i : sortedOrder_) take(keys_.data() + size_t{i} * keySize_, links_[i]);
    return;
  }
  SortChunk();
  // Merged run by run; of equal keys the earlier run's go first.
  const auto after = [&](size_t a, size_t b) {
    const int r = Compare(runs_[a]->Key.data(), runs_[b]->Key.data());
    return r > 0 || (r == 0 && a > b);
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(after)> heap(after);
  for (size_t i = 0; i < runs_.size(); ++i) {
    runs_[i]->Position = 0;
    if (runs_[i]->Next(keySize_)) heap.push(i);
  }
  while (!heap.empty()) {
    const size_t i = heap.top();
    heap.pop();
    take(runs_[i]->Key.data(), runs_[i]->Link);
    if (runs_[i]->Next(keySize_)) heap.push(i);
  }
}

bool TIndexBuilder::HasEqualKeys() {
  std::vector<uint8_t> previous;
  bool equal = false;
  ForEachSorted([&](const uint8_t* key, uint32_t) {
    if (!previous.empty() && Compare(previous.data(), key) == 0) equal = true;
    previous.assign(key, key + keySize_);
  });
  return equal;
}

void TIndexBuilder::Build(const std::function<void(uint32_t link)>& duplicate) {
  if (cursor_.IndexNumber() != order_.Slot || file_.GetRootPageNumber(order_.Slot) != 0) file_.RaiseTableError(8965);
  ForEachSorted([&](const uint8_t* key, uint32_t link) {
    if (duplicate && havePrevious_ && Compare(previous_.data(), key) == 0) {
      duplicate(link);
      return;
    }
    previous_.assign(key, key + keySize_);
    havePrevious_ = true;
    AddEntry(0, key, link, 1);
  });
  keys_.clear();
  keys_.shrink_to_fit();
  links_.clear();
  links_.shrink_to_fit();
  sortedOrder_.clear();
  runs_.clear();
  FinishLevels();
}

TPage* TIndexBuilder::StartPage(size_t level) {
  TLevel& l = *levels_[level];
  TPage* page = nullptr;
  file_.AllocatePage(cursor_, page);
  page->SetKind(level == 0 ? kPageLeaf : kPageBranch);
  if (l.Current != nullptr) {
    l.Current->SetNextPage(page->PageNumber);
    page->SetPrevPage(l.Current->PageNumber);
  }
  return page;
}

void TIndexBuilder::AddEntry(size_t level, const uint8_t* key, uint32_t link, uint32_t keyCount) {
  if (levels_.size() <= level) levels_.push_back(std::make_unique<TLevel>());
  TLevel& l = *levels_[level];
  for (;;) {
    if (l.Current == nullptr) l.Current = StartPage(level);
    TPage& page = *l.Current;
    const bool compressed = page.IsLeaf() && page.Compression != kCompressNone;
    if (compressed || page.EntryCount < page.GetCapacity()) {
      const uint16_t packed = page.PackedSize;
      const bool exact = page.CountsExact;
      int32_t p = page.EntryCount;
      page.InsertKeyAt(key, p);
      page.SetEntryLink(p, link);
      page.SetEntryKeyCount(p, keyCount);
      page.CountsExact = exact;
      page.RecountAfterInsert(p);
      if (!page.IsOverfull() || page.EntryCount == 1) return;
      // A compressed leaf is full when the entry no longer packs into it.
      page.RemoveEntryAt(p);
      page.PackedSize = packed;
      page.CountsExact = exact;
    }
    // The page is full: the one before it goes up, and a new one starts.
    if (l.Held != nullptr) PassUp(level, l.Held);
    l.Held = l.Current;
    TPage* next = StartPage(level);
    l.Current = next;
  }
}

void TIndexBuilder::PassUp(size_t level, TPage*& page) {
  AddEntry(level + 1, page->GetEntryKey(1), page->PageNumber, page->TotalKeyCount());
  file_.ReleasePage(page);
  page = nullptr;
}

void TIndexBuilder::FinishLevels() {
  for (size_t level = 0; level < levels_.size(); ++level) {
    TLevel& l = *levels_[level];
    if (l.Current == nullptr) continue;
    if (l.Held == nullptr) {
      // The level of one page is the top: that page is the root.
      TPage* root = l.Current;
      root->SetKind(level == 0 ? kPageRootLeaf : kPageRootBranch);
      file_.SetRootPageNumber(cursor_.IndexNumber(), root->PageNumber);
      file_.ReleasePage(root);
      l.Current = nullptr;
      break;
    }
    // A last page below half its capacity takes entries from its left
    // neighbour, as a delete would even them. A compressed leaf has no
    // such floor.
    TPage& last = *l.Current;
    if (last.GetCapacity() > 0 && last.EntryCount < last.GetCapacity() / 2) last.BalanceWithLeft(*l.Held);
    PassUp(level, l.Held);
    PassUp(level, l.Current);
  }
  ReleaseAll();
}

void TIndexBuilder::ReleaseAll() {
  for (auto& level : levels_) {
    if (level->Held != nullptr) file_.ReleasePage(level->Held);
    if (level->Current != nullptr) file_.ReleasePage(level->Current);
    level->Held = level->Current = nullptr;
  }
  levels_.clear();
}

}  // namespace storage
