// Index inserts and look-ups: 1,000,000 random keys into a non-unique index
// of a string(40) field, then 1,000,000 point look-ups; and the full-size
// random insert/delete run of the tree tests.
#include <benchmark/benchmark.h>

#include <random>

#include "storage/files/file_list.h"
#include "storage/index/index_testing.h"

namespace {

using storage::TIndexDescriptor;
using storage::TIndexFile;
using storage::TPage;
using storage::testing::TKey;
using storage::testing::TTestCursor;
using storage::testing::TTestTable;

// Drives a single in-memory index through a test cursor. The first benchmark prepares its keys
// untimed, inserts them, then finds keys by walking the pages from root to leaf itself. The second
// mixes inserts with deletes and mirrors each change in a multimap, against which CheckTree
// compares the tree. In both, a key is a fixed-size, zero-filled byte row whose last four bytes
// hold the record ID, so rows with equal text still give different keys.
constexpr uint16_t kKeySize = 1 + 41 + 4;  // flag, string(40), record ID

// The text is 8 to 40 letters long. At 40 it fills bytes 1 to 40, byte 41 stays zero, and the ID
// takes bytes 42 to 45 of the 46.
TKey RandomKey(std::mt19937& random, uint32_t id) {
  TKey key(kKeySize, 0);
  key[0] = 1;
  const size_t length = 8 + random() % 33;
  for (size_t i = 0; i < length; ++i) key[1 + i] = static_cast<uint8_t>('A' + random() % 26);
  storage::IntegerToKeyBytes(static_cast<int32_t>(id), key.data() + kKeySize - 4);
  return key;
}

void BM_StringIndexInsertThenLookUp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int32_t bufferSize = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    TTestTable table;
    table.BufferSize = bufferSize;
    TIndexFile file(&table);
    file.FileName = "/mem/bench.IDX";
    file.InMemory = true;
    file.CreateNewFile();
    file.SetInternalPrimary(true);
    TIndexDescriptor d;
    d.Name = "ByName";
    d.KeySize = kKeySize;
    d.Compression = storage::kCompressFull;
    file.Header.SetIndexCount(1);
    file.SetIndexDescriptor(1, d);
    TTestCursor cursor(file, 1);
    // The same seed for both buffer sizes gives them the same keys and the same look-ups, so their
    // times can be compared.
    std::mt19937 random(42);
    std::vector<TKey> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) keys.push_back(RandomKey(random, static_cast<uint32_t>(i + 1)));
    state.ResumeTiming();

    // The benchmark's own time covers inserts and look-ups together; these clock readings split it
    // into the two counters.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) cursor.InsertKeyEntry(keys[static_cast<size_t>(i)], static_cast<uint32_t>(i + 1));
    const auto t1 = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < n; ++i) {
      // Keys are drawn with repetition, so some are sought more than once and others not at all.
      // Each draw is a stored key, hence found must end equal to n.
      const TKey& key = keys[random() % keys.size()];
      TPage* page = nullptr;
      file.GetPage(cursor, file.GetRootPageNumber(1), false, page);
      for (;;) {
        int32_t position = 1;
        // On an inner page the position leads to the child to descend into; the equal flag counts
        // on a leaf alone.
        const bool equal = page->FindKey(cursor, key.data(), position);
        if (page->IsLeaf()) {
          found += equal;
          break;
        }
        // Read the link while the page is still held, because the page may not be used after its
        // release.
        const uint32_t child = page->GetEntryLink(position);
        file.ReleasePage(page);
        file.GetPage(cursor, child, false, page);
      }
      // The break leaves the leaf held, so it is released here; that way each GetPage has its
      // release.
      file.ReleasePage(page);
    }
    const auto t2 = std::chrono::steady_clock::now();
    if (found != n) state.SkipWithError("a key was not found");
    state.counters["insert_s"] = std::chrono::duration<double>(t1 - t0).count();
    state.counters["lookup_s"] = std::chrono::duration<double>(t2 - t1).count();
    state.counters["pages"] = file.PageCount(1);
    state.PauseTiming();
    file.DiscardPages(false);
    file.CloseFile();
    storage::DestroyFileList();
    // The timer must run again before the loop ends, since the library pauses it there itself.
    state.ResumeTiming();
  }
}
// Default index buffer (2 pages per slot) and a buffer that holds the tree.
BENCHMARK(BM_StringIndexInsertThenLookUp)->Args({1000000, 16384})->Args({1000000, 1 << 30})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// The full-size invariant run: 100,000 random inserts and 50,000 deletes
// on a unique uncompressed and a non-unique compressed index, every tree
// invariant checked after every 1,000 operations and after reopening.
void BM_TreeInvariantsFullSize(benchmark::State& state) {
  // Argument 1 selects 200-byte keys, unique and uncompressed; 0 selects 66-byte keys, non-unique
  // and fully compressed.
  const bool unique = state.range(0) != 0;
  const uint16_t keySize = unique ? 200 : 66;
  for (auto _ : state) {
    TTestTable table;
    table.BufferSize = 1 << 30;
    TIndexFile file(&table);
    file.FileName = "/mem/full.IDX";
    file.InMemory = true;
    file.CreateNewFile();
    file.SetInternalPrimary(true);
    TIndexDescriptor d;
    d.Name = "ByKey";
    d.KeySize = keySize;
    d.Unique = unique;
    d.Compression = unique ? storage::kCompressNone : storage::kCompressFull;
    file.Header.SetIndexCount(1);
    file.SetIndexDescriptor(1, d);
    TTestCursor cursor(file, 1);
    std::mt19937 random(7);
    std::multimap<TKey, uint32_t> expected;
    std::vector<TKey> live;
    int inserted = 0, deleted = 0, done = 0;
    std::string error;
    while ((inserted < 100000 || deleted < 50000) && error.empty()) {
      // While inserts remain, about one turn in three deletes, which brings both totals to their
      // ends at about the same time. Once 100,000 keys are in, only deletes follow, and live then
      // still holds more than 50,000 keys, so it can't run empty.
      if (deleted < 50000 && !live.empty() && (inserted >= 100000 || random() % 3 == 0)) {
        const size_t i = random() % live.size();
        cursor.DeleteKeyEntry(live[i]);
        // Erasing through the iterator removes one entry. This must come before live[i] is
        // overwritten.
        expected.erase(expected.find(live[i]));
        // The last key fills the gap, so removal takes constant time; the order of live doesn't
        // matter.
        live[i] = live.back();
        live.pop_back();
        ++deleted;
      } else {
        TKey key(keySize, 0);
        // Short texts of only four letters repeat and share prefixes often, while the record ID at
        // the end keeps the keys distinct.
        const size_t length = 1 + random() % 12;
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>('A' + random() % 4);
        storage::IntegerToKeyBytes(++inserted, key.data() + keySize - 4);
        cursor.InsertKeyEntry(key, static_cast<uint32_t>(inserted));
        expected.emplace(key, inserted);
        live.push_back(key);
      }
      // Inserts and deletes both count, so a full run of 150,000 operations makes 150 checks.
      if (++done % 1000 == 0) error = storage::testing::CheckTree(file, cursor, expected);
    }
    // Pages and header are written before the close, because the check after reopening needs the
    // tree they describe.
    file.FlushPages(false);
    file.WriteHeader(true);
    file.CloseFile();
    file.OpenFile();
    if (error.empty()) error = storage::testing::CheckTree(file, cursor, expected);
    if (!error.empty()) state.SkipWithError(error.c_str());
    file.DiscardPages(false);
    file.CloseFile();
    storage::DestroyFileList();
  }
}
BENCHMARK(BM_TreeInvariantsFullSize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
