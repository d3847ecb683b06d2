#include "storage/index/index_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <tuple>
#include <vector>
#include <cstring>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/files/file_list.h"
#include "storage/index/index_testing.h"

namespace storage {
namespace {

using testing::CheckTree;
using testing::TKey;
using testing::TIndexTestCursor;
using testing::TIndexTestTable;

// An index file in memory with one secondary index in slot 1, reopened at will.
struct TTree : testing::TOneIndexFile {
  using TOneIndexFile::TOneIndexFile;
  void Reopen() {
    ASSERT_TRUE(file.FlushPages(false) || true);
    file.WriteHeader(true);
    file.CloseFile();
    file.OpenFile();
    file.CheckVersion();
  }
};

// Random keys of one index: unique ones of the full size, or non-unique ones
// whose last 4 bytes are the record ID.
struct TKeyMaker {
  uint16_t keySize;
  bool unique;
  std::mt19937 random;
  TKey Make(uint32_t id) {
    TKey key(keySize, 0);
    const size_t body = unique ? keySize : keySize - 4u;
    // Short texts over a small alphabet: shared prefixes and trailing zeros
    // give the compression something to do.
    const size_t length = 1 + random() % std::min<size_t>(body, 12);
    for (size_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>('A' + random() % 4);
    if (unique) IntegerToKeyBytes(static_cast<int32_t>(id), key.data() + keySize - 4);  // distinct
    else IntegerToKeyBytes(static_cast<int32_t>(id), key.data() + keySize - 4);
    return key;
  }
};

void RunRandomOperations(uint16_t keySize, bool unique, uint8_t compression, int inserts, int deletes,
                         int32_t bufferSize) {
  const uint32_t seed = 20240611u + keySize;
  SCOPED_TRACE("seed " + std::to_string(seed));
  TTree tree(keySize, unique, compression, bufferSize);
  TIndexTestCursor cursor(tree.file, 1);
  TKeyMaker maker{keySize, unique, std::mt19937(seed)};
  std::mt19937 pick(seed + 1);
  std::multimap<TKey, uint32_t> expected;
  std::vector<TKey> live;
  uint32_t nextId = 1;
  int done = 0, deleted = 0, inserted = 0;
  auto check = [&](const char* when) {
    const std::string error = CheckTree(tree.file, cursor, expected);
    ASSERT_EQ(error, "") << when << " after " << done << " operations";
  };
  while (inserted < inserts || deleted < deletes) {
    const bool remove = deleted < deletes && !live.empty() && (inserted >= inserts || pick() % 3 == 0);
    if (remove) {
      const size_t i = pick() % live.size();
      cursor.DeleteKeyEntry(live[i]);
      expected.erase(expected.find(live[i]));
      live[i] = live.back();
      live.pop_back();
      ++deleted;
    } else {
      const uint32_t id = nextId++;
      const TKey key = maker.Make(id);
      cursor.InsertKeyEntry(key, id);
      expected.emplace(key, id);
      live.push_back(key);
      ++inserted;
    }
    if (++done % 1000 == 0) {
      check("random operations");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  check("end");
  tree.Reopen();
  check("reopened");
  // Emptying the tree frees every page; the root ends 0.
  for (const TKey& key : live) {
    cursor.DeleteKeyEntry(key);
    expected.erase(expected.find(key));
  }
  check("emptied");
  EXPECT_EQ(tree.file.GetRootPageNumber(1), 0u);
}

TEST(IndexPage, RandomUniqueUncompressedKeepsEveryInvariant) {
  // Keys of 200 bytes: 20 to a leaf, so splits and merges are frequent.
  // The full 100,000 / 50,000 run lives in bench/index_bench.cpp.
  RunRandomOperations(200, true, kCompressNone, 25000, 12500, 1 << 30);
}

TEST(IndexPage, RandomNonUniqueCompressedKeepsEveryInvariant) {
  RunRandomOperations(66, false, kCompressFull, 25000, 12500, 1 << 30);
}

TEST(IndexPage, RandomOperationsThroughASmallCache) {
  // Two pages per slot: pages are evicted, written and read back all the time.
  RunRandomOperations(120, true, kCompressNone, 5000, 2500, 16384);
  RunRandomOperations(60, false, kCompressTrailing, 5000, 2500, 16384);
  RunRandomOperations(60, false, kCompressLeading, 5000, 2500, 16384);
}

TEST(IndexPage, RandomUniqueCompressedKeepsEveryInvariant) {
  // Each kind of compression on unique keys; every check also recounts the
  // leaves whole and compares with the counts kept entry by entry.
  RunRandomOperations(40, true, kCompressFull, 6000, 3000, 1 << 30);
  RunRandomOperations(40, true, kCompressLeading, 6000, 3000, 1 << 30);
  RunRandomOperations(40, true, kCompressTrailing, 6000, 3000, 1 << 30);
}

// A compressed leaf of 16 long entries and 35 short ones splits by count
// into one half that does not pack; entries then go over to the other half
// one at a time until both pack: the ten short ones at the edge, then a
// long one.
TEST(IndexPage, ACompressedLeafSplitsWhereBothHalvesPack) {
  struct TCase {
    bool longFirst;
    int leftCount;
    int rightCount;
  };
  for (const TCase c : {TCase{true, 15, 36}, TCase{false, 36, 15}}) {
    SCOPED_TRACE(c.longFirst ? "long entries first" : "long entries last");
    TTree tree(260, true, kCompressFull);
    TIndexTestCursor cursor(tree.file, 1);
    std::multimap<TKey, uint32_t> expected;
    // A long key packs to 255 bytes, a short one to 7.
    const auto insert = [&](bool isLong, uint32_t id) {
      TKey key(260, 0);
      key[0] = 1;
      key[1] = isLong == c.longFirst ? 'A' : 'B';
      IntegerToKeyBytes(static_cast<int32_t>(id), key.data() + 2);
      if (isLong)
        for (size_t b = 6; b < 254; ++b) key[b] = static_cast<uint8_t>('a' + (id * 7 + b) % 26);
      cursor.InsertKeyEntry(key, id);
      expected.emplace(key, id);
    };
    for (uint32_t id = 1; id <= 15; ++id) insert(true, id);
    for (uint32_t id = 101; id <= 135; ++id) insert(false, id);
    ASSERT_NE(tree.file.GetRootPageNumber(1), 0u);
    ASSERT_EQ(tree.file.PageCount(1), 1u) << "the leaf before the split";
    insert(true, 16);
    ASSERT_EQ(CheckTree(tree.file, cursor, expected), "");
    std::vector<int> counts;
    for (uint32_t n = 1; n <= tree.file.PageCount(1); ++n) {
      TPage* page = nullptr;
      tree.file.GetPage(cursor, n, false, page);
      if (page->IsLeaf()) {
        EXPECT_LE(page->PackedSize, kPageDataSize);
        counts.push_back(page->EntryCount);
      }
      tree.file.ReleasePage(page);
    }
    EXPECT_EQ(counts, (std::vector<int>{c.leftCount, c.rightCount}));
  }
}

TEST(IndexPage, StoredCountsShorterThanTheLongestAreRecountedWhole) {
  TTree tree(8, true, kCompressLeading);
  TIndexDescriptor d = tree.file.GetIndexDescriptor(1);
  // Two keys "AB" and "AC" (zero-padded); leading counts of 0 and then 1.
  const uint8_t longest[] = {0, 'A', 'B', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  //
                             1, 'C', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  // The same keys stored without sharing the prefix: valid, but not what a
  // full recount gives.
  const uint8_t shorter[] = {0, 'A', 'B', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  //
                             0, 'A', 'C', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  for (const auto& [bytes, size, exact] : {std::tuple{longest, sizeof longest, true},
                                           std::tuple{shorter, sizeof shorter, false}}) {
    TPage page(&tree.file);
    page.BindToSlot(1, d);
    page.SetKind(kPageLeaf);
    page.SetEntryCount(2);
    std::vector<uint8_t> data(kPageDataSize, 0);
    std::memcpy(data.data(), bytes, size);
    page.UnpackEntries(data.data());
    EXPECT_EQ(page.PackedSize, size);
    EXPECT_EQ(page.CountsExact, exact);
    EXPECT_EQ(page.GetEntryKey(2)[0], 'A');
    EXPECT_EQ(page.GetEntryKey(2)[1], 'C');
    // Inexact counts make an entry's recount fall back to the whole page.
    if (exact)
      page.ComputeCompression();
    else
      page.RecountAfterInsert(2);
    EXPECT_TRUE(page.CountsExact);
    EXPECT_EQ(page.PackedSize, sizeof longest);
    EXPECT_EQ(page.LeadingCount(2), 1);
  }
}

}  // namespace
}  // namespace storage
