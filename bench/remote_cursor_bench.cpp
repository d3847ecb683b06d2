// Steps through 100,000 rows of a table on the test server over loopback
// TCP, with the read-ahead batch sizes a dataset may ask for, beside the
// same walk on a local session over the same folder. Reports the
// GETNEXTRECORD requests the walk sent, the rows per second of both walks
// and the remote walk's time over the local one's (only ratios measured
// side by side mean anything on a shared machine).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/bytes.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/remote/engine_server_testing.h"
#include "storage/remote/remote_client.h"
#include "storage/remote/remote_cursor.h"
#include "storage/remote/request_catalogue.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace {

constexpr int32_t kRows = 100'000;

storage::TFieldDescriptor Field(const char* name, uint8_t type, uint8_t length, int16_t number) {
  storage::TFieldDescriptor field;
  field.Number = number;
  field.Name = name;
  field.Type = type;
  field.Length = length;
  return field;
}

// The folder with table "Many" (an integer and a 20-byte text per row),
// made once for every run of the program.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tallory-remote-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    const std::string path = made != nullptr ? std::string(made) + "/" : std::string();
    if (path.empty()) return path;
    storage::TDataSession session(false);
    storage::TDataDirectory* database = session.OpenDataDirectory("Fill", path, false);
    std::vector<storage::TFieldDescriptor> fields{Field("N", storage::kFieldInteger, 0, 1),
                                                  Field("Name", storage::kFieldString, 20, 2)};
    std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
    indexes[0].FieldNumbers[0] = 1;
    storage::TDataCursor maker(database);
    maker.StoreTableName("Many");
    maker.StoreExclusive(true);
    maker.CreateTable(0, 0, 1, 0, false, "", "", 512, 2, fields, 0, indexes, true, nullptr, {}, {}, false);
    maker.OpenCursor();
    std::vector<uint8_t> row(maker.RecordSize, 0);
    for (int32_t n = 1; n <= kRows; ++n) {
      maker.InitRecordDefaults(row.data());
      uint8_t value[storage::kValueBufferSize] = {};
      platform::PutI32(value, n);
      maker.WriteFieldValue(1, row.data(), false, false, value);
      const std::string name = "row " + std::to_string(n);
      std::fill(std::begin(value), std::end(value), 0);
      std::copy(name.begin(), name.end(), value);
      maker.WriteFieldValue(2, row.data(), false, false, value);
      maker.AppendRecord(row.data(), false);
    }
    maker.CloseCursor(true);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return path;
  }();
  return folder;
}

// Steps through every row; answers the rows read and the seconds taken.
std::pair<int32_t, double> Walk(storage::TDataCursor& cursor) {
  std::vector<uint8_t> row(cursor.RecordSize);
  int32_t rows = 0;
  const auto start = std::chrono::steady_clock::now();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(row.data()) == 0) ++rows;
  return {rows, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

void BM_RemoteStepThrough100kRows(benchmark::State& state) {
  const int32_t batch = static_cast<int32_t>(state.range(0));
  const std::string& folder = Folder();
  if (folder.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  storage::testing::TTestEngineServer server(folder, 3600);
  for (auto _ : state) {
    double localSeconds = 0;
    {
      storage::TDataSession local(false);
      storage::TDataCursor cursor(local.OpenDataDirectory("Local", folder, false));
      cursor.StoreTableName("Many");
      cursor.OpenCursor();
      localSeconds = Walk(cursor).second;
    }
    storage::TDataSession session(false);
    session.IsRemote = true;
    session.RemotePort = server.Port();
    session.RemoteUser = "bench";
    session.RemotePassword = "bench";
    session.Remote().WaitTimeoutMs = 60'000;
    session.Login();
    int32_t rows = 0;
    double seconds = 0;
    int64_t requests = 0;
    {
      storage::TDataCursor cursor(session.OpenDataDirectory("Bench", "", false));
      cursor.StoreTableName("Many");
      cursor.OpenCursor();
      cursor.RemoteState->ReadAhead = batch;
      const int64_t before = server.CountOf(storage::kRequestGetNextRecord);
      std::tie(rows, seconds) = Walk(cursor);
      requests = server.CountOf(storage::kRequestGetNextRecord) - before;
    }
    session.Logout();
    if (rows != kRows) {
      state.SkipWithError("the walk did not see every row");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["rows"] = rows;
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["rows_per_second"] = rows / seconds;
    state.counters["local_rows_per_second"] = rows / localSeconds;
    state.counters["remote_time_over_local"] = seconds / localSeconds;
  }
}
BENCHMARK(BM_RemoteStepThrough100kRows)
    ->Arg(1)
    ->Arg(100)
    ->Arg(500)
    ->Arg(4096)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
