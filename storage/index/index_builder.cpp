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
// of zeros stored as a zero and the run's length (at most 255).
struct TIndexBuilder::TRun {
  std::vector<uint8_t> Bytes;
  size_t Position = 0;
  // The key loaded last and the one before it, which stays in place until
  // the next key is loaded.
  std::vector<uint8_t> Keys[2];
  int Loaded = 0;
  uint32_t Link = 0;
  std::vector<uint8_t> Packed;

  const uint8_t* Key() const { return Keys[Loaded].data(); }

  void Put(const uint8_t* key, uint16_t size, uint32_t link) {
    // At most two bytes for each of the key's.
    Packed.resize(4 + 2 * size_t{size});
    platform::PutU32(Packed.data(), link);
    uint8_t* out = Packed.data() + 4;
    for (size_t i = 0; i < size;) {
      if (key[i] != 0) {
        // Non-zero bytes go over whole, up to the next zero.
        const void* zero = std::memchr(key + i, 0, size - i);
        const size_t end = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - key) : size;
        std::memcpy(out, key + i, end - i);
        out += end - i;
        i = end;
        continue;
      }
      size_t end = i;
      for (uint64_t word; end + 8 <= size; end += 8) {
        std::memcpy(&word, key + end, 8);
        if (word != 0) break;
      }
      while (end < size && key[end] == 0) ++end;
      for (size_t run = end - i; run > 0;) {
        const size_t n = std::min<size_t>(run, 255);
        *out++ = 0;
        *out++ = static_cast<uint8_t>(n);
        run -= n;
      }
      i = end;
    }
    Bytes.insert(Bytes.end(), Packed.data(), out);
  }

  void Restart(uint16_t size) {
    Position = 0;
    for (auto& key : Keys) key.assign(size, 0);
  }

  // Loads the next key; false at the end.
  bool Next(uint16_t size) {
    if (Position >= Bytes.size()) return false;
    Loaded ^= 1;
    uint8_t* key = Keys[Loaded].data();
    const uint8_t* in = Bytes.data() + Position;
    Link = platform::GetU32(in);
    in += 4;
    for (size_t i = 0; i < size;) {
      if (*in != 0) {
        // The bytes up to the next zero, which the key's end bounds: the
        // next key's link follows.
        const void* zero = std::memchr(in, 0, size - i);
        const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - in) : size - i;
        std::memcpy(key + i, in, n);
        in += n;
        i += n;
        continue;
      }
      const uint8_t n = in[1];
      std::memset(key + i, 0, n);
      in += 2;
      i += n;
    }
    Position = static_cast<size_t>(in - Bytes.data());
    return true;
  }
};

TIndexBuilder::TIndexBuilder(TIndexFile& file, TIndexCursor& cursor, const TKeyOrder& order, uint16_t keySize,
                             size_t chunkBytes)
    : file_(file),
      cursor_(cursor),
      order_(order),
      keySize_(keySize),
      chunkKeys_(std::max<size_t>(1, chunkBytes / std::max<uint16_t>(keySize, 1))) {
  // The orders CompareIndexKeys takes as plain bytes.
  if (order_.Slot == kSysDeletedSlot) {
    bytewise_ = true;
  } else if (order_.Slot != kSysTextSlot && order_.LanguageId == 0) {
    bytewise_ = true;
    descending_ = order_.Descending;
  }
}

TIndexBuilder::~TIndexBuilder() { ReleaseAll(); }

int TIndexBuilder::Compare(const uint8_t* a, const uint8_t* b) const {
  if (bytewise_) {
    const int r = std::memcmp(a, b, keySize_);
    return descending_ ? -r : r;
  }
  return CompareIndexKeys(order_, a, b, keySize_);
}

void TIndexBuilder::Add(const uint8_t* key, uint32_t link) {
  sorted_ = false;
  keys_.insert(keys_.end(), key, key + keySize_);
  links_.push_back(link);
  ++count_;
  if (links_.size() >= chunkKeys_) SortChunk();
}

std::vector<uint32_t> TIndexBuilder::SortedOrder() const {
  const size_t n = links_.size();
  std::vector<uint32_t> order(n);
  const uint8_t* base = keys_.data();
  const size_t size = keySize_;
  if (!bytewise_) {
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return CompareIndexKeys(order_, base + a * size, base + b * size, keySize_) < 0;
    });
    return order;
  }
  // Each key's first eight bytes as a number decide most comparisons
  // without reaching into the keys.
  struct TItem {
    uint64_t Lead;
    uint32_t Index;
  };
  const size_t lead = std::min<size_t>(size, 8);
  std::vector<TItem> items(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t word = 0;
    for (size_t b = 0; b < 8; ++b) word = (word << 8) | (b < lead ? base[i * size + b] : 0u);
    items[i] = {descending_ ? ~word : word, static_cast<uint32_t>(i)};
  }
  std::stable_sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
    if (a.Lead != b.Lead) return a.Lead < b.Lead;
    if (size <= 8) return false;
    const int r = std::memcmp(base + a.Index * size + 8, base + b.Index * size + 8, size - 8);
    return descending_ ? r > 0 : r < 0;
  });
  for (size_t i = 0; i < n; ++i) order[i] = items[i].Index;
  return order;
}

void TIndexBuilder::SortChunk() {
  if (links_.empty()) return;
  const std::vector<uint32_t> order = sorted_ ? std::move(sortedOrder_) : SortedOrder();
  auto run = std::make_unique<TRun>();
  for (uint32_t i : order) run->Put(keys_.data() + size_t{i} * keySize_, keySize_, links_[i]);
  run->Bytes.shrink_to_fit();
  runs_.push_back(std::move(run));
  keys_.clear();
  links_.clear();
  sortedOrder_.clear();
  sorted_ = false;
}

template <class Take>
void TIndexBuilder::ForEachSorted(Take&& take) {
  // The chunk being gathered is sorted once and taken from where it lies.
  if (!sorted_) {
    sortedOrder_ = SortedOrder();
    sorted_ = true;
  }
  const auto keyOf = [&](size_t at) { return keys_.data() + size_t{sortedOrder_[at]} * keySize_; };
  if (runs_.empty()) {
    for (size_t at = 0; at < sortedOrder_.size(); ++at) take(keyOf(at), links_[sortedOrder_[at]]);
    return;
  }
  // Merged with the runs; of equal keys the earlier run's go first, and
  // the chunk being gathered comes last.
  const size_t last = runs_.size();
  size_t at = 0;
  const auto head = [&](size_t source) { return source < last ? runs_[source]->Key() : keyOf(at); };
  const auto after = [&](size_t a, size_t b) {
    const int r = Compare(head(a), head(b));
    return r > 0 || (r == 0 && a > b);
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(after)> heap(after);
  for (size_t i = 0; i < last; ++i) {
    runs_[i]->Restart(keySize_);
    if (runs_[i]->Next(keySize_)) heap.push(i);
  }
  if (!sortedOrder_.empty()) heap.push(last);
  while (!heap.empty()) {
    const size_t i = heap.top();
    heap.pop();
    if (i < last) {
      take(runs_[i]->Key(), runs_[i]->Link);
      if (runs_[i]->Next(keySize_)) heap.push(i);
    } else {
      take(keyOf(at), links_[sortedOrder_[at]]);
      if (++at < sortedOrder_.size()) heap.push(last);
    }
  }
}

bool TIndexBuilder::HasEqualKeys() {
  const uint8_t* previous = nullptr;
  bool equal = false;
  ForEachSorted([&](const uint8_t* key, uint32_t) {
    if (previous != nullptr && Compare(previous, key) == 0) equal = true;
    previous = key;
  });
  return equal;
}

void TIndexBuilder::Build(const std::function<void(uint32_t link)>& duplicate) {
  if (cursor_.IndexNumber() != order_.Slot || file_.GetRootPageNumber(order_.Slot) != 0) file_.RaiseTableError(8965);
  const uint8_t* previous = nullptr;
  ForEachSorted([&](const uint8_t* key, uint32_t link) {
    // Compared with the key just before it, which equals the last one
    // taken in when it was refused.
    const bool refused = duplicate && previous != nullptr && Compare(previous, key) == 0;
    previous = key;
    if (refused)
      duplicate(link);
    else
      AddEntry(0, key, link, 1);
  });
  keys_.clear();
  keys_.shrink_to_fit();
  links_.clear();
  links_.shrink_to_fit();
  sortedOrder_.clear();
  sorted_ = false;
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
    if (l.Current->AppendEntry(key, link, keyCount)) return;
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
