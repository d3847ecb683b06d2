// A million records of 100 bytes, in random order, sorted by a string field
// through runs of MaxDataRecords (8,192) records written to temporary files
// and merged back into the data file.
#include "storage/files/record_sort.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"

namespace {

using storage::TDataFile;
using storage::TFieldDescriptor;

// Creates a table file with three fields, then for each pass writes the same unsorted records over
// it and times the sort alone. After the last pass it reads the records back and checks their
// order and the number of runs. The field offsets computed in Fields serve the record generator,
// the sort and the final check alike. TBenchTable is the owner the data file asks for its settings
// and folders.
constexpr int32_t kRecords = 1'000'000;
constexpr uint32_t kSeed = 1'234;

class TBenchTable : public storage::TDataFileOwner {
 public:
  storage::TDataFileSettings SessionSettings() override {
    storage::TDataFileSettings settings;
    settings.MaxDataRecords = 8'192;
    return settings;
  }
  bool IsPrimaryIndexInternal() override { return false; }
  std::string GetDatabaseName() override { return "Bench"; }
  std::string PrivateDir() override { return Folder; }
  void SetRecordCount(int32_t) override {}

  // Filled in before the data file is created; PrivateDir hands it out.
  std::string Folder;
};

TFieldDescriptor Field(const char* name, uint8_t type, uint8_t length = 0) {
  TFieldDescriptor field;
  field.Name = name;
  field.Type = type;
  field.Length = length;
  return field;
}

// A 20-character name, a size and 63 bytes: 100 bytes.
std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields = {Field("Name", storage::kFieldString, 20),
                                          Field("Size", storage::kFieldInteger),
                                          Field("Extra", storage::kFieldBytes, 63)};
  // Fields lie one after another behind the record header. Each takes its stored size plus one
  // byte, the flag in front of the value, which UnsortedRecords sets to 1 at Offset before writing
  // the value at Offset + 1.
  uint16_t offset = storage::kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].Number = static_cast<int16_t>(i + 1);
    // Must come before the offset moves on, which needs StoredSize.
    fields[i].SetStoredSizes();
    fields[i].Offset = offset;
    offset = static_cast<uint16_t>(offset + fields[i].StoredSize + 1);
  }
  return fields;
}

// Names get 12 random letters and leave the rest of the field zero; Extra stays zero throughout,
// its flag included.
std::vector<uint8_t> UnsortedRecords(const std::vector<TFieldDescriptor>& fields, int32_t recordSize) {
  std::mt19937 random(kSeed);
  std::vector<uint8_t> bytes(static_cast<size_t>(kRecords) * recordSize);
  for (int32_t i = 0; i < kRecords; ++i) {
    uint8_t* record = bytes.data() + static_cast<size_t>(i) * recordSize;
    platform::PutI32(record + storage::kRecordLinkOffset, i + 1);
    // The ID records the place before the sort, 1 for the first record, and so lets the final
    // check see how equal names were ordered.
    platform::PutI32(record + storage::kRecordIdOffset, i + 1);
    record[fields[0].Offset] = 1;
    for (int c = 0; c < 12; ++c) record[fields[0].Offset + 1 + c] = static_cast<uint8_t>('A' + random() % 26);
    record[fields[1].Offset] = 1;
    platform::PutI32(record + fields[1].Offset + 1, static_cast<int32_t>(random()));
  }
  return bytes;
}

void BM_SortMillionRecordsThroughRuns(benchmark::State& state) {
  std::string folder = platform::OsGetTempDir() + "sortbench-XXXXXX";
  // mkdtemp replaces the X characters in the string itself and needs them at the very end, so the
  // slash is added only afterwards.
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  folder += "/";
  {
    // The inner block destroys the sort, the file and the table before the file list and the
    // folder go.
    TBenchTable table;
    table.Folder = folder;
    const std::vector<TFieldDescriptor> fields = Fields();
    TDataFile file(&table);
    file.FileName = folder + "Sort.DAT";
    file.CreateTableFile(0, 0, 1, 0, false, "", "", 0, static_cast<int32_t>(fields.size()), fields);
    file.WriteHeader(true);
    file.WriteFieldDescriptors();
    // The record size is asked for only after CreateTableFile has been given the fields.
    const std::vector<uint8_t> unsorted = UnsortedRecords(fields, file.RecordSize());
    storage::TRecordSort sort(file);

    for (auto _ : state) {
      state.PauseTiming();
      // The bytes below are written straight to the file, so records cached from the previous sort
      // would no longer match it.
      file.ClearRecordCache();
      file.SeekTo(0, file.RecordPosition(1));
      file.WriteBytes(unsorted.data(), static_cast<int64_t>(unsorted.size()));
      // The raw write adds no records through the table, so the header is set by hand: with
      // 1,000,000 records the next one is 1,000,001.
      file.Header.NextPhysicalRecord = kRecords + 1;
      state.ResumeTiming();
      sort.SortRecords(1, fields, -1, nullptr, false, nullptr, false, nullptr, false, nullptr, false, false);
    }
    // The last sort must have left the records in name order, equal names in
    // record-ID order, in the expected number of runs.
    std::vector<uint8_t> sorted(unsorted.size());
    file.SeekTo(0, file.RecordPosition(1));
    file.ReadBytes(sorted.data(), static_cast<int64_t>(sorted.size()), false);
    const size_t size = static_cast<size_t>(file.RecordSize());
    const size_t name = fields[0].Offset + 1;
    for (size_t i = 1; i < static_cast<size_t>(kRecords); ++i) {
      const uint8_t* a = sorted.data() + (i - 1) * size;
      const uint8_t* b = sorted.data() + i * size;
      // Comparing the whole stored field works because the bytes behind the 12 letters are zero in
      // each record.
      const int order = std::memcmp(a + name, b + name, fields[0].StoredSize);
      // IDs must rise strictly among equal names, so a record that appears twice in a row fails as
      // well.
      if (order > 0 || (order == 0 && platform::GetI32(a + storage::kRecordIdOffset) >=
                                          platform::GetI32(b + storage::kRecordIdOffset))) {
        state.SkipWithError("records out of order");
        break;
      }
    }
    // 1,000,000 records in runs of 8,192 make 122 full runs and a last one of 576.
    if (sort.LastRunCount() != 123) state.SkipWithError("not 123 runs");
    state.counters["runs"] = sort.LastRunCount();
    // A rate counter is divided by the elapsed time of all passes, hence the factor of the
    // iterations.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(kRecords) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    file.CloseFile();
  }
  storage::DestroyFileList();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SortMillionRecordsThroughRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
