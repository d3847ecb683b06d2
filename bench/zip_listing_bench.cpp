// Listing speed of the ZIP reader: a catalog run lists a ZIP archive of
// 20,000 entries into a sink that only counts them.
#include <benchmark/benchmark.h>

#include <string>

#include "cataloging/archives/memory_archive_sink.h"
#include "cataloging/archives/zip_listing.h"
#include "platform/bytes.h"

namespace {

// Appends exactly two bytes whatever the value, which keeps the fixed layout of the ZIP headers
// built below.
void U16(std::string& s, uint16_t v) {
  uint8_t b[2];
  platform::PutU16(b, v);
  s.append(reinterpret_cast<char*>(b), 2);
}
void U32(std::string& s, uint32_t v) {
  uint8_t b[4];
  platform::PutU32(b, v);
  s.append(reinterpret_cast<char*>(b), 4);
}

// An archive of `count` stored entries of 16 bytes each in a few folders.
std::string MakeArchive(int count) {
  // Two strings grow side by side: out takes the local headers with their data, central takes the
  // matching directory records. The directory is joined on after the last entry, followed by the
  // end record.
  std::string out, central;
  const std::string data(16, 'd');
  for (int i = 0; i < count; ++i) {
    const std::string name = "folder" + std::to_string(i % 50) + "/file_" + std::to_string(i) + ".txt";
    // Taken before the local header is written, as the directory record must point at its first
    // byte. Entry 0 is at 0; its 30 header bytes, 18 name bytes and 16 data bytes put entry 1 at
    // 64.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    U32(out, 0x04034B50);
    U16(out, 20); U16(out, 0); U16(out, 0); U16(out, 0x2000); U16(out, 0x2A43);
    U32(out, 0); U32(out, 16); U32(out, 16);
    U16(out, static_cast<uint16_t>(name.size())); U16(out, 0);
    out += name + data;
    U32(central, 0x02014B50);
    U16(central, 20); U16(central, 20); U16(central, 0); U16(central, 0);
    U16(central, 0x2000); U16(central, 0x2A43);
    U32(central, 0); U32(central, 16); U32(central, 16);
    U16(central, static_cast<uint16_t>(name.size())); U16(central, 0); U16(central, 0);
    U16(central, 0); U16(central, 0); U32(central, 0x20); U32(central, offset);
    central += name;
  }
  // The directory's position must be noted before central is appended, when out ends exactly where
  // the directory will begin.
  const uint32_t start = static_cast<uint32_t>(out.size());
  out += central;
  U32(out, 0x06054B50);
  U16(out, 0); U16(out, 0);
  // Both counts are 16-bit fields, so count may not exceed 65,535.
  U16(out, static_cast<uint16_t>(count)); U16(out, static_cast<uint16_t>(count));
  U32(out, static_cast<uint32_t>(central.size())); U32(out, start); U16(out, 0);
  return out;
}

// The archive is built once, outside the timed loop. Sink and reader are new in each iteration, so
// RowsAdded covers a single listing.
void BM_ZipListing20000(benchmark::State& state) {
  const int kEntries = 20000;
  const std::string archive = MakeArchive(kEntries);
  for (auto _ : state) {
    cataloging::TMemoryArchiveSink run(archive);
    cataloging::TZipReader reader;
    cataloging::ConnectZipReader(reader, run);
    cataloging::TArchiveLocation where{true, "\\", "C:\\", "BIG.ZIP"};
    cataloging::ReadZipDirectory(run, reader, where);
    // A reader that gave up early would look fast, so a short listing is marked as an error.
    if (run.RowsAdded != kEntries) state.SkipWithError("not every entry was listed");
    benchmark::DoNotOptimize(run.RowsAdded);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ZipListing20000)->Unit(benchmark::kMillisecond);

}  // namespace
