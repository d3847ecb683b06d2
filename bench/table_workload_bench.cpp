// Four processes at once, 20,000 operations each, on one table with a memo
// and a binary blob field: appends, deletes, memo edits and key edits as in
// the stress test, without its periodic table walks. Reports operations per
// second over all writers; the table is checked afterwards and a fault
// fails the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "storage/maintenance/table_workload_testing.h"

namespace {

constexpr int kWriters = 4;
constexpr int32_t kOperations = 20'000;

void BM_FourWritersMixedWorkload(benchmark::State& state) {
  for (auto _ : state) {
    char pattern[] = "/tmp/tallory-workload-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const std::string folder = std::string(made) + "/";
    {
      storage::TDataSession session(false);
      storage::testing::CreateWorkTable(session.OpenDataDirectory("Work", folder, false));
    }
    const storage::testing::TWorkOutcome outcome =
        storage::testing::RunWorkers(folder, kWriters, kOperations, 20261217, 1200, 0);
    std::filesystem::remove_all(made);
    if (!outcome.Problems.empty()) {
      state.SkipWithError(outcome.Problems.front().c_str());
      return;
    }
    state.SetIterationTime(outcome.WriterSeconds);
    state.counters["ops_per_second"] = outcome.Operations / outcome.WriterSeconds;
  }
}
BENCHMARK(BM_FourWritersMixedWorkload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
