/*
 * Feeds one set of generated keys to two index files, one by single inserts and one through
 * TIndexBuilder, and requires both to hold the same entries. Both files live in a temporary folder
 * made for the test and removed after it. Pages and header are written and the cached pages
 * dropped before the built tree is checked, so that check reads what was stored. The stored bytes
 * are also hashed against recorded digests, which ties the expected values to the key generator
 * and its seed. At the end both trees take the same insert and delete and are compared once more.
 */
#include "storage/index/index_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/index/index_testing.h"

namespace storage {
namespace {

using testing::CheckTree;
using testing::TIndexTestCursor;
using testing::TIndexTestTable;
using testing::TKey;
using TEntries = std::vector<std::pair<TKey, uint32_t>>;

struct TCase {
  const char* name;
  uint16_t keySize;
  bool unique;
  bool descending;
  uint8_t compression;
  // Also goes into the seed of the key generator, so changing it changes the keys themselves and
  // with them the stored digests.
  int count;
  // Divided by the key size this gives the keys per sorted chunk. The default holds all keys of a
  // case in one chunk; 4096 with keys of 100 bytes gives 40, so 5000 keys become 125 runs that
  // have to be merged.
  size_t chunkBytes = TIndexBuilder::kDefaultChunkBytes;
};

// Keys as the cursor makes them: a null flag (0 now and then), a few
// varying bytes, zero padding; a non-unique key ends in its record id.
// Unique keys repeat now and then.
std::vector<TKey> MakeKeys(const TCase& c, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<TKey> keys;
  // The part field bytes may fill: a non-unique key keeps its last four bytes for the record id.
  const uint16_t body = c.unique ? c.keySize : static_cast<uint16_t>(c.keySize - 4);
  for (int i = 0; i < c.count; ++i) {
    TKey key(c.keySize, 0);
    // About one unique key in seven copies an earlier one; i > 0 keeps the modulo below from
    // dividing by zero.
    if (c.unique && i > 0 && random() % 7 == 0) {
      key = keys[random() % keys.size()];
    } else {
      key[0] = random() % 10 == 0 ? 0 : 1;
      // Between 1 and 24 letters, fewer when the body is shorter: a 9-byte non-unique key has a
      // body of 5 and takes 1 to 4. With four letters to draw from, short keys also repeat by
      // chance.
      const size_t used = 1 + random() % std::min<size_t>(body - 1, 24);
      for (size_t b = 1; b <= used && b < body; ++b) key[b] = static_cast<uint8_t>('A' + random() % 4);
    }
    if (!c.unique) {
      // The flipped top bit makes signed ids sort correctly as unsigned bytes, high byte first: id
      // 1 is stored as 80 00 00 01. The ids differ, so no two non-unique keys are equal.
      const uint32_t id = static_cast<uint32_t>(i + 1) ^ 0x80000000u;
      uint8_t bytes[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                          static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
      std::copy(bytes, bytes + 4, key.end() - 4);
    }
    keys.push_back(key);
  }
  return keys;
}

// FNV-1a over a stored file's bytes.
uint64_t FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t h = 14695981039346656037ull;
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise be sign-extended
  // and flip the upper bits of the hash too.
  for (const char b : bytes) h = (h ^ static_cast<uint8_t>(b)) * 1099511628211ull;
  return h;
}

// Both stored files of each case as the builder and the inserts have
// always made them: a change of page fill, evening, split or stored form
// shows here even where the tree it makes would still be a valid one.
struct TStoredDigests {
  // Digest of B.IDX, the file the builder filled.
  uint64_t built;
  // Digest of A.IDX, filled key by key.
  uint64_t inserted;
};
// Looked up by TCase::name, so a new case needs an entry here. The two digests agree in the first
// three cases and differ in the others, where the same entries are spread differently over the
// pages.
const std::map<std::string, TStoredDigests> kStoredDigests = {
    {"Empty", {0xd2d8b3f5895614ceull, 0xd2d8b3f5895614ceull}},
    {"OneKey", {0x9ea7771eb45812dbull, 0x9ea7771eb45812dbull}},
    {"OneLeafFull", {0xb81df3e1d821de26ull, 0xb81df3e1d821de26ull}},
    {"OneMoreThanALeaf", {0x0fc1248889fe2e9bull, 0x093ab16f9bb7783aull}},
    {"ThreeLevels", {0x048794926183830aull, 0x2fd4135ed6697848ull}},
    {"UniqueWithDuplicates", {0x10091ba4ef5f6115ull, 0x2f56743155c44655ull}},
    {"Descending", {0x6eb02a01cc4a7e56ull, 0x888ce05b8bb7697aull}},
    {"DescendingUniqueFull", {0x0ba5f77f4c2bc56full, 0x4bad806851ea9e62ull}},
    {"Leading", {0x0321d9e4674083cfull, 0x9729da72a3354b8dull}},
    {"Trailing", {0x5f698be53c16fa83ull, 0xd7b36f9d001ae9fbull}},
    {"FullNonUnique", {0x22e0e1ad9c90eb9aull, 0x84d8c8bc933391ffull}},
    {"SortedInChunks", {0x7b1fdafa479b2c5bull, 0x9cdfcc9a9d7724e2ull}},
    {"ChunksNonUnique", {0x26a3679798934af5ull, 0x8ef2475f3bf8d731ull}},
    {"LongZeroRunsInChunks", {0x3bb3535aa7d768c2ull, 0xaf39fd397df98387ull}},
    {"ShortKeysInManyChunks", {0xce29a779606d2173ull, 0x5fa6b10136678132ull}},
    {"LongZeroRunsNonUnique", {0xbc85179efac4c5b2ull, 0xa2d36baec41a712cull}},
};

class IndexBuilderTest : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    std::string pattern = platform::OsGetTempDir() + "builder-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    table_.PrivateDir = folder_;
    table_.Fields = {TKeyField{1, kFieldString, 0, 250, 251}};
  }
  void TearDown() override {
    // The file objects go first because their destructors close the files; the file list and the
    // folder follow.
    byKey_.reset();
    bulk_.reset();
    DestroyFileList();
    std::filesystem::remove_all(folder_);
  }
  std::unique_ptr<TIndexFile> Create(const std::string& name, const TCase& c) {
    auto file = std::make_unique<TIndexFile>(&table_);
    file->FileName = folder_ + name;
    file->CreateNewFile();
    // Slot 0 is left without fields, and the index added below becomes slot 1, which the cursors
    // and LeafEntries use.
    file->SetInternalPrimary(true);
    TIndexDescriptor d;
    d.Name = "I";
    // Need not match the size of the field named below: AddIndexDescriptor does not compare the
    // two, which lets one table serve all key sizes.
    d.KeySize = c.keySize;
    d.Unique = c.unique;
    d.Descending = c.descending;
    d.Compression = c.compression;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    file->AddIndexDescriptor(d);
    return file;
  }
  // The leaves' entries from the first leaf along the next links.
  static TEntries LeafEntries(TIndexFile& file, TIndexTestCursor& cursor) {
    TEntries entries;
    uint32_t n = file.GetRootPageNumber(1);
    if (n == 0) return entries;
    // Follows the first entry's link down to the leftmost leaf. What is needed of a page is copied
    // before its release, since an unpinned page may be reused by the next GetPage.
    for (;;) {
      TPage* page = nullptr;
      file.GetPage(cursor, n, false, page);
      const bool leaf = page->IsLeaf();
      const uint32_t child = page->GetEntryLink(1);
      file.ReleasePage(page);
      if (leaf) break;
      n = child;
    }
    while (n != 0) {
      TPage* page = nullptr;
      file.GetPage(cursor, n, false, page);
      for (int i = 1; i <= page->EntryCount; ++i)
        entries.emplace_back(TKey(page->GetEntryKey(i), page->GetEntryKey(i) + page->KeySize), page->GetEntryLink(i));
      n = page->NextPage;
      file.ReleasePage(page);
    }
    return entries;
  }

  std::string folder_;
  TIndexTestTable table_;
  std::unique_ptr<TIndexFile> byKey_;
  std::unique_ptr<TIndexFile> bulk_;
};

TEST_P(IndexBuilderTest, ABuiltIndexEqualsTheOneInsertedKeyByKey) {
  const TCase& c = GetParam();
  const std::vector<TKey> keys = MakeKeys(c, 17u + c.count);
  byKey_ = Create("A.IDX", c);
  bulk_ = Create("B.IDX", c);
  TIndexTestCursor one(*byKey_, 1), all(*bulk_, 1);
  // Set before any key goes in: the inserts compare through the cursor's order, and the builder
  // takes a copy of it.
  one.KeyOrder.Descending = all.KeyOrder.Descending = c.descending;

  std::set<TKey> seen;
  std::vector<uint32_t> refused;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto link = static_cast<uint32_t>(i + 1);
    // Repeats are filtered here and the first link of a key stays, which is also the one the
    // builder has to keep.
    if (c.unique && !seen.insert(keys[i]).second) {
      refused.push_back(link);
      continue;
    }
    one.InsertKeyEntry(keys[i], link);
  }
  TIndexBuilder builder(*bulk_, all, all.KeyOrder, c.keySize, c.chunkBytes);
  for (size_t i = 0; i < keys.size(); ++i) builder.Add(keys[i].data(), static_cast<uint32_t>(i + 1));
  // Runs the whole merge once before Build, so Build also shows that the runs can be read again
  // from their start.
  EXPECT_EQ(builder.HasEqualKeys(), !refused.empty());
  std::vector<uint32_t> duplicates;
  if (c.unique)
    builder.Build([&](uint32_t link) { duplicates.push_back(link); });
  else
    builder.Build();

  const TEntries expected = LeafEntries(*byKey_, one);
  EXPECT_EQ(expected.size(), keys.size() - refused.size());
  EXPECT_EQ(CheckTree(*byKey_, one, expected), "");
  // The builder reports refused links in key order, while the list above is in arrival order.
  std::sort(duplicates.begin(), duplicates.end());
  EXPECT_EQ(duplicates, refused);
  // Stored and read back: every page packs into its 4,083 bytes.
  bulk_->FlushPages(false);
  bulk_->WriteHeader(false);
  // From here on GetPage has to read the built tree from the file.
  bulk_->DiscardPages(false);
  byKey_->FlushPages(false);
  byKey_->WriteHeader(false);
  byKey_->DiscardPages(false);
  const TStoredDigests digests{FileDigest(folder_ + "B.IDX"), FileDigest(folder_ + "A.IDX")};
  const auto known = kStoredDigests.find(c.name);
  ASSERT_NE(known, kStoredDigests.end());
  EXPECT_EQ(digests.built, known->second.built);
  EXPECT_EQ(digests.inserted, known->second.inserted);
  EXPECT_EQ(CheckTree(*bulk_, all, expected), "");
  EXPECT_EQ(LeafEntries(*bulk_, all), expected);
  // The builder fills pages as far as an insert may, so it must not need more of them.
  EXPECT_LE(bulk_->PageCount(1), byKey_->PageCount(1));

  // The built tree takes inserts and deletes as any other.
  if (!keys.empty()) {
    TKey extra = keys.front();
    extra[0] = 1;
    extra[1] = 'B';
    // An id of FF FF FF FF lies above the generated ones, so the key is new whatever its other
    // bytes.
    if (!c.unique) std::fill(extra.end() - 4, extra.end(), 0xFF);
    // A unique key that is already present is inserted into neither tree, which keeps the two
    // comparable.
    if (!c.unique || seen.insert(extra).second) {
      all.InsertKeyEntry(extra, 999999);
      one.InsertKeyEntry(extra, 999999);
    }
    // The last key in index order, so the delete works at the right edge, where the builder evened
    // the pages.
    all.DeleteKeyEntry(expected.back().first);
    one.DeleteKeyEntry(expected.back().first);
    const TEntries after = LeafEntries(*byKey_, one);
    EXPECT_EQ(CheckTree(*bulk_, all, after), "");
  }
}

// The case name becomes the test name and is also the key into kStoredDigests. The cases with a
// chunk size merge many runs: 10000 bytes with 300-byte keys give 33 keys a chunk, so 3000 keys
// leave 90 runs and 30 keys still unsqueezed.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexBuilderTest,
    ::testing::Values(TCase{"Empty", 9, false, false, kCompressNone, 0}, TCase{"OneKey", 9, false, false, kCompressNone, 1},
                      TCase{"OneLeafFull", 100, false, false, kCompressNone, 39},
                      TCase{"OneMoreThanALeaf", 100, false, false, kCompressNone, 40},
                      TCase{"ThreeLevels", 100, false, false, kCompressNone, 5000},
                      TCase{"UniqueWithDuplicates", 100, true, false, kCompressNone, 3000},
                      TCase{"Descending", 100, false, true, kCompressNone, 3000},
                      TCase{"DescendingUniqueFull", 60, true, true, kCompressFull, 4000},
                      TCase{"Leading", 100, false, false, kCompressLeading, 4000},
                      TCase{"Trailing", 40, true, false, kCompressTrailing, 4000},
                      TCase{"FullNonUnique", 200, false, false, kCompressFull, 6000},
                      TCase{"SortedInChunks", 100, true, false, kCompressFull, 5000, 4096},
                      TCase{"ChunksNonUnique", 300, false, true, kCompressNone, 3000, 10000},
                      TCase{"LongZeroRunsInChunks", 522, true, false, kCompressFull, 3000, 20000},
                      TCase{"LongZeroRunsNonUnique", 522, false, false, kCompressTrailing, 2500, 30000},
                      TCase{"ShortKeysInManyChunks", 7, true, true, kCompressNone, 3000, 700}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace storage
