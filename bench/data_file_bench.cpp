// A million records of 100 bytes appended through the record cache and
// written, then read back in physical order through read-ahead, with the
// session's default buffer settings.
#include "storage/files/data_file.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"

namespace {

using storage::TDataFile;
using storage::TFieldDescriptor;
using storage::TRecord;

constexpr int32_t kRecords = 1'000'000;

// The least a TDataFile needs from its owner. Record counts passed to it are dropped, so the
// append benchmark asks the file itself.
class TBenchTable : public storage::TDataFileOwner {
 public:
  storage::TDataFileSettings SessionSettings() override { return {}; }
  bool IsPrimaryIndexInternal() override { return false; }
  std::string GetDatabaseName() override { return "Bench"; }
  std::string PrivateDir() override { return "/tmp/"; }
  void SetRecordCount(int32_t) override {}
};

TFieldDescriptor Field(const char* name, uint8_t type, uint8_t length = 0, uint8_t subtype = 0) {
  TFieldDescriptor field;
  field.Name = name;
  field.Type = type;
  field.Length = length;
  field.Subtype = subtype;
  return field;
}

// Tag, a 60-byte name, size, date, ratio, flags and 6 bytes: 100 bytes.
std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields = {
      Field("Tag", storage::kFieldInteger, 0, storage::kSubtypeAutoInc),
      Field("Name", storage::kFieldString, 60),
      Field("Size", storage::kFieldInteger),
      Field("Date", storage::kFieldDate),
      Field("Ratio", storage::kFieldFloat),
      Field("Flags", storage::kFieldSmallInt),
      Field("Extra", storage::kFieldBytes, 6),
  };
  // Lays the fields out one after another behind the record header. AppendAll and the read loop
  // use the resulting offsets as plain numbers, so a change to the field list must be carried over
  // there.
  uint16_t offset = storage::kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].Number = static_cast<int16_t>(i + 1);
    fields[i].SetStoredSizes();
    // The auto-increment field gets a fixed offset and takes no room in the run, so Name comes
    // first after the header.
    if (fields[i].IsAutoIncrement()) {
      fields[i].Offset = TFieldDescriptor::kAutoIncrementOffset;
    } else {
      fields[i].Offset = offset;
      // The extra byte is the flag in front of each value. Name's flag is at 9 and its 61 bytes
      // are at 10 to 70, so Size has its flag at 71 and its value at 72.
      offset = static_cast<uint16_t>(offset + fields[i].StoredSize + 1);
    }
  }
  return fields;
}

// mkdtemp replaces the X's in place, so the pattern has to be a writable string.
std::string NewFolder() {
  std::string pattern = platform::OsGetTempDir() + "datafile-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern + "/";
}

// Fills only Name and Size; the other fields stay as Clear leaves them. Each allocated record is
// released before the next one is taken.
void AppendAll(TDataFile& file) {
  for (int32_t n = 1; n <= kRecords; ++n) {
    TRecord* record = nullptr;
    file.AllocateRecord(nullptr, record);
    record->Clear(true);
    uint8_t* data = record->DataPointer();
    data[9] = 1;
    // The limit of 61 is Name's 60 characters and the closing NUL.
    std::snprintf(reinterpret_cast<char*>(data + 10), 61, "FILE%07d.DAT", n);
    data[71] = 1;
    // Size holds the record's number, which lets the read benchmark check the contents by their
    // sum.
    platform::PutI32(data + 72, n);
    // Set before the release, while the record is still held, to mark it as changed.
    record->Dirty = true;
    file.ReleaseRecord(record);
  }
  file.FlushRecords();
  file.WriteHeader(false);
  file.WriteFieldDescriptors();
}

void BM_AppendMillionRecords(benchmark::State& state) {
  const std::string folder = NewFolder();
  const std::vector<TFieldDescriptor> fields = Fields();
  for (auto _ : state) {
    TBenchTable table;
    TDataFile file(&table);
    file.FileName = folder + "Append.DAT";
    // Each pass creates the same file name again, and the count check below also fails if records
    // of an earlier pass remain.
    file.CreateTableFile(0, 0, 1, 0, false, "", "", 0, static_cast<int32_t>(fields.size()), fields);
    file.WriteHeader(true);
    AppendAll(file);
    if (file.PhysicalRecordCount() != kRecords) state.SkipWithError("wrong record count");
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
  // Comes after the loop's files have gone out of scope and before their folder is removed.
  storage::DestroyFileList();
  std::filesystem::remove_all(folder);
}
// Wall time is measured because waiting for the disk uses no processor time.
BENCHMARK(BM_AppendMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadMillionRecordsInPhysicalOrder(benchmark::State& state) {
  const std::string folder = NewFolder();
  const std::vector<TFieldDescriptor> fields = Fields();
  {
    // The writing file lives only in this block, so it is gone before the timed loop opens the
    // same file.
    TBenchTable table;
    TDataFile file(&table);
    file.FileName = folder + "Read.DAT";
    file.CreateTableFile(0, 0, 1, 0, false, "", "", 0, static_cast<int32_t>(fields.size()), fields);
    file.WriteHeader(true);
    AppendAll(file);
  }
  for (auto _ : state) {
    TBenchTable table;
    // A new file object for each pass, with its opening timed too; the operating system may still
    // hold the file's pages in memory.
    TDataFile file(&table);
    file.FileName = folder + "Read.DAT";
    file.OpenFile();
    int64_t sum = 0;
    for (int32_t n = 1; n <= kRecords; ++n) {
      TRecord* record = nullptr;
      file.GetRecord(nullptr, n, true, false, storage::kReadForward, record);
      sum += platform::GetI32(record->DataPointer() + 72);
      file.ReleaseRecord(record);
    }
    // The numbers 1 to 1,000,000 add up to 500,000,500,000, which is why the sum and the product
    // are 64-bit. A skipped or repeated record would change it.
    if (sum != static_cast<int64_t>(kRecords) * (kRecords + 1) / 2) state.SkipWithError("wrong contents");
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
  storage::DestroyFileList();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadMillionRecordsInPhysicalOrder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
