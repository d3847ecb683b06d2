// Counting and seeking over a million records, with runs of whole words of
// ones and zeros the walks pass at once, and the pool's take and return.
#include "storage/index/records_bitmap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int32_t kRecords = 1'000'000;

// Alternating runs of included and excluded records, as a range filter over
// a table leaves them, with scattered single records in between.
const storage::TRecordsBitmap& Filtered() {
  static const auto bitmap = [] {
    auto b = std::make_unique<storage::TRecordsBitmap>();
    b->SetRecordCount(kRecords);
    std::mt19937 random(7);
    for (int32_t r = 1; r <= kRecords;) {
      const int32_t run = 1 + static_cast<int32_t>(random() % 2000);
      const bool set = random() % 2 != 0;
      for (int32_t i = 0; i < run && r <= kRecords; ++i, ++r) {
        if (set || random() % 64 == 0) b->IncludeRecord(r);
      }
    }
    return b;
  }();
  return *bitmap;
}

void BM_CountRecords(benchmark::State& state) {
  const storage::TRecordsBitmap& bitmap = Filtered();
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.CountRecords());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CountRecords);

void BM_SeekForwardByOne(benchmark::State& state) {
  const storage::TRecordsBitmap& bitmap = Filtered();
  int64_t steps = 0;
  for (auto _ : state) {
    int32_t position = 0;
    int32_t counter = 0;
    while (bitmap.SeekForward(position, 1, counter)) ++steps;
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_SeekForwardByOne);

void BM_SeekForwardFar(benchmark::State& state) {
  const storage::TRecordsBitmap& bitmap = Filtered();
  const int32_t total = bitmap.CountRecords();
  for (auto _ : state) {
    int32_t position = 0;
    int32_t counter = 0;
    benchmark::DoNotOptimize(bitmap.SeekForward(position, total, counter));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SeekForwardFar);

void BM_AcquireRelease(benchmark::State& state) {
  storage::CreateRecordsBitmapPool();
  for (auto _ : state) {
    std::unique_ptr<storage::TRecordsBitmap> bitmap = storage::AcquireRecordsBitmap();
    bitmap->SetRecordCount(10'000);
    storage::ReleaseRecordsBitmap(bitmap);
  }
  storage::DestroyRecordsBitmapPool();
}
BENCHMARK(BM_AcquireRelease);

}  // namespace
