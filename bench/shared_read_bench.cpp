// What reading a table opened shared costs beside the same reads of the same
// table opened exclusively, in one run: a filtered read in an index's order
// and key look-ups one row at a time (as a join steps its inner table). A
// shared table takes its read lock and looks for other processes' changes
// on every read that misses the caches; an exclusive one does neither. The
// ratio is exclusive time / shared time (1 when sharing costs nothing).
// TALLORY_READ_ROWS sets the row count (200,000).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace {

using storage::TDataCursor;
using storage::TFieldDescriptor;
using storage::TIndexDescriptor;

int32_t Rows() {
  const char* text = ::getenv("TALLORY_READ_ROWS");
  return text != nullptr && ::atoi(text) > 0 ? ::atoi(text) : 200'000;
}

double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process's read system calls so far (pread included), from /proc.
int64_t ReadCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (in >> key >> value)
    if (key == "syscr:") return value;
  return 0;
}

struct TTimes {
  double Wall = 0;
  double Processor = 0;
  int64_t ReadCalls = 0;
};

TTimes Measure(const std::function<void()>& work) {
  const int64_t reads = ReadCalls();
  const double cpu = ProcessorSeconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), ProcessorSeconds() - cpu,
          ReadCalls() - reads};
}

const char* const kExtensions[] = {".mp3", ".txt", ".jpg", ".doc", ".zip"};
const char* const kStems[] = {"report", "photo", "song", "readme", "setup", "repair", "letter"};

std::string NameOf(int32_t i) {
  const uint32_t mixed = static_cast<uint32_t>(i) * 2'654'435'761u;
  return std::string(kStems[mixed % 7]) + std::to_string(mixed % 1'000'003) + kExtensions[(mixed >> 8) % 5];
}

class TFolder {
 public:
  TFolder() {
    std::string pattern = platform::OsGetTempDir() + "readbench-XXXXXX";
    Path = std::string(::mkdtemp(pattern.data())) + "/";
    Session.StorePrivateDir(Path);
    Database = Session.OpenDataDirectory("Bench", Path, false);
  }
  ~TFolder() {
    Session.CloseDataDirectory(Database, false);
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }

  // Code (primary), Name with a secondary index, Amount, and a memo left
  // empty as a catalog's comments mostly are (its blob file takes part in
  // every read lock).
  void Fill(int32_t rows) {
    bench::CreateRowsTable(Database, "Rows",
                           {bench::Field(4, "Comment", storage::kFieldBlob, 0, storage::kSubtypeMemo)});
    auto c = Open(true);
    std::vector<uint8_t> record(c->RecordSize);
    uint8_t value[storage::kValueBufferSize] = {};
    for (int32_t i = 0; i < rows; ++i) {
      c->InitRecordDefaults(record.data());
      std::memset(value, 0, sizeof value);
      platform::PutI32(value, i);
      c->WriteTableFieldValue(1, record.data(), false, value);
      std::memset(value, 0, sizeof value);
      const std::string name = NameOf(i);
      std::memcpy(value, name.data(), name.size());
      c->WriteTableFieldValue(2, record.data(), false, value);
      std::memset(value, 0, sizeof value);
      platform::PutI32(value, i % 977);
      c->WriteTableFieldValue(3, record.data(), false, value);
      c->AppendRecord(record.data(), false);
    }
  }

  std::unique_ptr<TDataCursor> Open(bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->StoreTableName("Rows");
    cursor->StoreExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  std::string Path;
  storage::TDataSession Session{false};
  storage::TDataDirectory* Database = nullptr;
};

// The rows a filter lets through, in name order, every field read.
int32_t FilteredRead(TDataCursor& c) {
  c.SelectIndex("ByName");
  storage::TFilter* filter =
      c.AddExprFilter(nullptr, "Amount < 100", nullptr, true, nullptr, false, true, true, false, false);
  c.ActivateFilter(filter);
  std::vector<uint8_t> record(c.RecordSize);
  uint8_t value[storage::kValueBufferSize];
  bool isNull = false;
  int32_t rows = 0;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) {
    for (uint16_t f = 1; f <= 3; ++f) c.ReadTableFieldValue(f, record.data(), isNull, value);
    benchmark::DoNotOptimize(value);
    ++rows;
  }
  c.DropFilter(filter);
  return rows;
}

// One key look-up and one record read per outer row, the codes in a
// scattered order.
int32_t LookUps(TDataCursor& c, int32_t count) {
  c.SelectIndex("");
  std::vector<uint8_t> key(c.RecordSize), found(c.RecordSize);
  uint8_t value[storage::kValueBufferSize] = {};
  int32_t hits = 0;
  for (int32_t i = 0; i < count; ++i) {
    c.InitRecordDefaults(key.data());
    std::memset(value, 0, sizeof value);
    platform::PutI32(value, static_cast<int32_t>((static_cast<uint32_t>(i) * 2'654'435'761u) % Rows()));
    c.WriteTableFieldValue(1, key.data(), false, value);
    if (c.Find(false, key.data(), 0, true, 0, found.data())) ++hits;
  }
  return hits;
}

void Report(benchmark::State& state, const TTimes& shared, const TTimes& alone, int32_t rows) {
  state.counters["rows"] = rows;
  state.counters["shared_s"] = shared.Wall;
  state.counters["exclusive_s"] = alone.Wall;
  state.counters["ratio"] = alone.Wall / shared.Wall;
  state.counters["cpu_ratio"] = alone.Processor / shared.Processor;
  // Reads per row on each side; the shared side's read locks add two lock
  // calls per file locked (index and blob) on every read round besides.
  state.counters["shared_reads_per_row"] = static_cast<double>(shared.ReadCalls) / rows;
  state.counters["exclusive_reads_per_row"] = static_cast<double>(alone.ReadCalls) / rows;
}

void BM_SharedFilteredRead(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TFolder folder;
    folder.Fill(Rows());
    int32_t sharedRows = 0, aloneRows = 0;
    const TTimes shared = Measure([&] { sharedRows = FilteredRead(*folder.Open(false)); });
    const TTimes alone = Measure([&] { aloneRows = FilteredRead(*folder.Open(true)); });
    if (sharedRows != aloneRows) state.SkipWithError("row counts differ");
    Report(state, shared, alone, sharedRows);
    state.ResumeTiming();
  }
}

void BM_SharedLookUps(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TFolder folder;
    folder.Fill(Rows());
    const int32_t count = Rows() / 4;
    int32_t sharedHits = 0, aloneHits = 0;
    const TTimes shared = Measure([&] { sharedHits = LookUps(*folder.Open(false), count); });
    const TTimes alone = Measure([&] { aloneHits = LookUps(*folder.Open(true), count); });
    if (sharedHits != aloneHits) state.SkipWithError("hit counts differ");
    Report(state, shared, alone, sharedHits);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SharedFilteredRead)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond);
BENCHMARK(BM_SharedLookUps)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond);

}  // namespace
