// Test stand-ins for the open table and for the cursor's part in key
// maintenance (descent with key counts, then the page operations), and a
// checker of every B-tree invariant. Header-only so benchmarks can use it.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "storage/index/index_file.h"
#include "storage/runtime/engine_error.h"

namespace storage::testing {

using TKey = std::vector<uint8_t>;

class TIndexTestTable : public TIndexTable {
 public:
  std::string TableName() const override { return "T"; }
  std::string GetDatabaseName() const override { return "D"; }
  bool IsEncrypted() const override { return Encrypted; }
  bool TransactionLocked() const override { return false; }
  bool WriteLocked() const override { return true; }
  bool WrittenSinceOpen() const override { return Written; }
  void SetWrittenSinceOpen(bool value) override { Written = value; }
  int32_t FieldCount() const override { return static_cast<int32_t>(Fields.size()); }
  TKeyField GetKeyField(uint16_t number) const override { return Fields[number - 1u]; }
  std::string GetFieldName(uint16_t number) const override { return std::string("F").append(std::to_string(number)); }
  int32_t IndexBufferSize() const override { return BufferSize; }
  bool StrictChangeDetection() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  std::string GetPrivateDir() const override { return PrivateDir; }

  bool Encrypted = false;
  bool Written = false;
  int32_t BufferSize = 16384;
  std::string PrivateDir = "/tmp/";
  std::vector<TKeyField> Fields;
};

// An index file in memory with one secondary index in slot 1.
struct TOneIndexFile {
  TOneIndexFile(uint16_t keySize, bool unique, uint8_t compression, int32_t bufferSize = 1 << 30,
                const std::string& fileName = "/mem/tree.IDX", const std::string& indexName = "ByKey")
      : file(&table) {
    table.BufferSize = bufferSize;
    file.FileName = fileName;
    file.InMemory = true;
    file.CreateNewFile();
    file.SetInternalPrimary(true);
    TIndexDescriptor d;
    d.Name = indexName;
    d.KeySize = keySize;
    d.Unique = unique;
    d.Compression = compression;
    file.Header.SetIndexCount(1);
    file.SetIndexDescriptor(1, d);
  }
  ~TOneIndexFile() {
    try {
      file.DiscardPages(false);
      file.CloseFile();
    } catch (...) {
    }
  }
  TOneIndexFile(const TOneIndexFile&) = delete;
  TOneIndexFile& operator=(const TOneIndexFile&) = delete;

  TIndexTestTable table;
  TIndexFile file;
};

// Plays the cursor: descends adjusting branch key counts, then lets the
// leaf insert or delete and climb back along the recorded path.
class TIndexTestCursor : public TIndexCursor {
 public:
  TIndexTestCursor(TIndexFile& file, uint8_t slot) : file_(file) { KeyOrder.Slot = slot; }

  std::vector<std::string> Log;
  void DoLog(const std::string& message) override { Log.push_back(message); }

  void InsertKeyEntry(const TKey& key, uint32_t physical) {
    const int slot = IndexNumber();
    TPage* page = nullptr;
    if (file_.GetRootPageNumber(slot) == 0) {
      file_.AllocatePage(*this, page);
      page->SetKind(kPageRootLeaf);
      int32_t p = 0;
      page->InsertKeyAt(key.data(), p);
      page->SetEntryLink(p, physical);
      page->ComputeCompression();
      file_.SetRootPageNumber(slot, page->PageNumber);
      file_.ReleasePage(page);
      return;
    }
    Descend(key, true);
    try {
      leaf_->InsertEntry(*this, key.data(), 0, physical);
    } catch (...) {
      file_.ReleasePage(leaf_);
      throw;
    }
    file_.ReleasePage(leaf_);
  }

  void DeleteKeyEntry(const TKey& key) {
    if (file_.GetRootPageNumber(IndexNumber()) == 0) file_.RaiseTableError(8965);
    Descend(key, false);
    try {
      leaf_->DeleteEntry(*this);
    } catch (...) {
      file_.ReleasePage(leaf_);
      throw;
    }
    file_.ReleasePage(leaf_);
  }

  uint8_t Depth = 0;

 private:
  void Descend(const TKey& key, bool inserting) {
    SetPathLevel(1);
    ClearPathPositions();
    ClearPathPages();
    TPage* page = nullptr;
    file_.GetPage(*this, file_.GetRootPageNumber(IndexNumber()), false, page);
    for (;;) {
      const int32_t position =
          inserting ? page->FindInsertPosition(*this, key.data()) : page->FindDeletePosition(*this, key.data());
      SetPathPosition(position);
      if (page->IsLeaf()) break;
      const int follow = position == 0 ? 1 : position;
      const uint32_t count = page->GetEntryKeyCount(follow);
      page->SetEntryKeyCount(follow, inserting ? count + 1 : count - 1);
      const uint32_t child = page->GetEntryLink(follow);
      const uint32_t parent = page->PageNumber;
      file_.ReleasePage(page);
      if (GetPathLevel() >= kMaxLevels) file_.RaiseTableError(8965);
      IncPathLevel();
      SetPathPage(parent);
      file_.GetPage(*this, child, false, page);
    }
    Depth = GetPathLevel();
    leaf_ = page;
  }

  TIndexFile& file_;
  TPage* leaf_ = nullptr;
};

// Walks the whole tree of the cursor's index and returns the first broken
// invariant, or "" when sound: key order inside and across pages, branch
// keys equal to their child's first key, key counts, page kinds and fill,
// sibling links per level, equal depth of leaves, and the free chain
// holding exactly the file's other pages. `expected` is every (key, link)
// in the index's order: a multimap for ascending byte order, or a list.
template <class TExpected = std::multimap<TKey, uint32_t>>
std::string CheckTree(TIndexFile& file, TIndexTestCursor& cursor, const TExpected& expected,
                      bool oneIndexInFile = true) {
  const int slot = cursor.IndexNumber();
  const uint32_t root = file.GetRootPageNumber(slot);
  auto next = expected.begin();
  size_t seen = 0;
  std::map<uint32_t, int> treePages;
  std::vector<std::vector<uint32_t>> levels;
  std::string error;
  auto fetch = [&](uint32_t n) {
    TPage* p = nullptr;
    file.GetPage(cursor, n, false, p);
    return p;
  };
  // Returns the subtree's key count; fills levels in left-to-right order.
  std::function<uint32_t(uint32_t, size_t, const uint8_t*)> walk = [&](uint32_t n, size_t depth,
                                                                      const uint8_t* firstKey) -> uint32_t {
    if (!error.empty()) return 0;
    if (treePages.count(n)) return error = "page in tree twice", 0;
    treePages[n] = 1;
    TPage* page = fetch(n);
    const uint16_t k = page->KeySize;
    if (levels.size() <= depth) levels.resize(depth + 1);
    levels[depth].push_back(n);
    const bool isRoot = depth == 0;
    if (isRoot ? !(page->Kind == kPageRootBranch || page->Kind == kPageRootLeaf)
               : !(page->Kind == kPageBranch || page->Kind == kPageLeaf))
      error = "kind " + std::to_string(page->Kind) + " at depth " + std::to_string(depth);
    if (page->EntryCount == 0) error = "empty page " + std::to_string(n);
    if (page->IsOverfull()) error = "overfull page";
    if (!isRoot && page->GetCapacity() > 0 && page->EntryCount < page->GetCapacity() / 2)
      error = "underfull page " + std::to_string(n) + " count " + std::to_string(page->EntryCount);
    if (isRoot && page->IsBranch() && page->EntryCount < 2) error = "root branch with one entry";
    if (firstKey != nullptr && page->EntryCount > 0 && std::memcmp(firstKey, page->GetEntryKey(1), k) != 0)
      error = "branch key is not the child's first key";
    for (int i = 2; i <= page->EntryCount; ++i)
      if (cursor.CompareKeys(page->GetEntryKey(i - 1), page->GetEntryKey(i), k) > 0) error = "order inside page";
    // The counts kept up entry by entry must be those of a full recount.
    if (error.empty() && page->IsLeaf() && page->Compression != kCompressNone) {
      std::vector<uint8_t> counts;
      for (int i = 1; i <= page->EntryCount; ++i) counts.push_back(page->LeadingCount(i)), counts.push_back(page->TrailingCount(i));
      const uint16_t packed = page->PackedSize;
      page->ComputeCompression();
      std::vector<uint8_t> recounted;
      for (int i = 1; i <= page->EntryCount; ++i)
        recounted.push_back(page->LeadingCount(i)), recounted.push_back(page->TrailingCount(i));
      if (packed != page->PackedSize || counts != recounted)
        error = "compression counts of page " + std::to_string(n) + " differ from a full recount";
    }
    uint32_t total = 0;
    if (error.empty() && page->IsLeaf()) {
      for (int i = 1; i <= page->EntryCount && error.empty(); ++i, ++seen) {
        if (next == expected.end()) {
          error = "more keys than expected";
        } else if (next->first.size() != k || std::memcmp(next->first.data(), page->GetEntryKey(i), k) != 0 ||
                   next->second != page->GetEntryLink(i)) {
          error = "entries differ at " + std::to_string(seen);
        } else {
          ++next;
        }
      }
      total = page->EntryCount;
    } else if (error.empty()) {
      std::vector<std::tuple<TKey, uint32_t, uint32_t>> entries;
      for (int i = 1; i <= page->EntryCount; ++i)
        entries.emplace_back(TKey(page->GetEntryKey(i), page->GetEntryKey(i) + k), page->GetEntryLink(i),
                             page->GetEntryKeyCount(i));
      file.ReleasePage(page);
      page = nullptr;
      for (auto& [key, child, count] : entries) {
        const uint32_t sub = walk(child, depth + 1, key.data());
        if (error.empty() && !file.GetIndexDescriptor(slot).NoKeyCounts && sub != count)
          error = "key count " + std::to_string(count) + " for a subtree of " + std::to_string(sub);
        total += sub;
      }
    }
    if (page != nullptr) file.ReleasePage(page);
    return total;
  };
  if (root != 0) walk(root, 0, nullptr);
  if (!error.empty()) return error;
  if (levels.size() > 1) {
    // Leaves all sit at the deepest level: every level's pages chain both ways.
    for (auto& level : levels) {
      for (size_t i = 0; i < level.size(); ++i) {
        TPage* p = fetch(level[i]);
        const uint32_t prev = i == 0 ? 0 : level[i - 1], next = i + 1 == level.size() ? 0 : level[i + 1];
        const bool linked = p->PrevPage == prev && p->NextPage == next;
        const bool leafOnlyAtBottom = p->IsLeaf() == (&level == &levels.back());
        file.ReleasePage(p);
        if (!linked) return "sibling links broken";
        if (!leafOnlyAtBottom) return "leaves at different depths";
      }
    }
  }
  if (seen != expected.size()) return "tree holds " + std::to_string(seen) + " keys";
  // The free chain: distinct pages outside the tree; with one index the
  // tree and the chain account for every page.
  std::map<uint32_t, int> freePages;
  uint32_t n = file.GetFirstFreePage(slot);
  while (n != file.GetNextPageNumber(slot)) {
    if (treePages.count(n) || freePages.count(n)) return "free chain meets a used page";
    freePages[n] = 1;
    TPage* p = fetch(n);
    n = p->NextPage;
    file.ReleasePage(p);
    if (n == 0) break;
  }
  if (oneIndexInFile && treePages.size() + freePages.size() != file.PageCount(slot))
    return "pages lost: " + std::to_string(file.PageCount(slot) - treePages.size() - freePages.size());
  return "";
}

}  // namespace storage::testing
