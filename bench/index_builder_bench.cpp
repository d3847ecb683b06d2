// The bottom-up build of a scan table's index: keys shaped as a directory
// scan makes them (file name, folder, archive: long fields, mostly zero
// padding, ten names repeated in every folder), gathered in walk order,
// checked for equal keys and loaded, as a restructure does at the scan's
// end. 20,000 keys fit one sort chunk; 200,000 take several and a merge.
// TALLORY_BENCH_KEYS sets another count (a small one under callgrind).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "storage/files/file_list.h"
#include "storage/index/index_builder.h"
#include "storage/index/index_testing.h"

namespace {

using storage::TIndexBuilder;
using storage::TIndexFile;
using storage::testing::TIndexTestCursor;
using storage::testing::TOneIndexFile;

// Flag and 200 bytes of name, of folder; flag and 90 of archive.
constexpr uint16_t kNameSize = 201;
constexpr uint16_t kArchiveSize = 91;
constexpr uint16_t kKeySize = 2 * kNameSize + kArchiveSize;

void BM_ScanIndexBuild(benchmark::State& state) {
  const char* env = std::getenv("TALLORY_BENCH_KEYS");
  const int64_t n = env != nullptr ? std::atoll(env) : state.range(0);
  std::vector<uint8_t> keys(static_cast<size_t>(n) * kKeySize, 0);
  for (int64_t i = 0; i < n; ++i) {
    uint8_t* key = keys.data() + i * kKeySize;
    key[0] = 1;
    std::snprintf(reinterpret_cast<char*>(key + 1), kNameSize - 1, "FILE%lld.DAT", static_cast<long long>(i % 10));
    key[kNameSize] = 1;
    std::snprintf(reinterpret_cast<char*>(key + kNameSize + 1), kNameSize - 1, "\\TOP%lld\\FOLDER%lld\\",
                  static_cast<long long>(i / 1000), static_cast<long long>(i / 10 % 100));
    key[2 * kNameSize] = 1;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<TOneIndexFile>(kKeySize, true, storage::kCompressFull, 1 << 30, "/mem/builder.IDX",
                                                 "Scan");
    TIndexFile& file = index->file;
    TIndexTestCursor cursor(file, 1);
    state.ResumeTiming();

    TIndexBuilder builder(file, cursor, cursor.KeyOrder, kKeySize);
    for (int64_t i = 0; i < n; ++i) builder.Add(keys.data() + i * kKeySize, static_cast<uint32_t>(i + 1));
    if (builder.HasEqualKeys()) state.SkipWithError("equal keys");
    builder.Build();

    state.PauseTiming();
    state.counters["pages"] = file.PageCount(1);
    index.reset();
    storage::DestroyFileList();
    state.ResumeTiming();
  }
  state.counters["keys_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanIndexBuild)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
