// Listing speed of the ARJ directory reader over an archive of 5,000 entries.
#include <benchmark/benchmark.h>

#include <string>

#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/memory_archive_sink.h"
#include "platform/bytes.h"

namespace {

constexpr int kEntries = 5000;

void Append16(std::string& s, uint16_t v) {
  uint8_t b[2];
  platform::PutU16(b, v);
  s.append(reinterpret_cast<char*>(b), 2);
}
void Append32(std::string& s, uint32_t v) {
  uint8_t b[4];
  platform::PutU32(b, v);
  s.append(reinterpret_cast<char*>(b), 4);
}

// The fixed fields before nameAndComment must add up to the 30 given in the first byte: 8 up to
// the reserved byte, 4 of time and date, 8 of sizes and 10 zeros.
std::string ArjHeader(const std::string& nameAndComment, uint32_t compressed, uint32_t size) {
  std::string basic;
  basic += static_cast<char>(30);
  basic += "\x0b\x01";
  basic += '\0';          // host: MS-DOS
  basic.append(4, '\0');  // flags, method, type, reserved
  // Packed MS-DOS time 12:30:00, followed by the date 2001-02-03.
  Append16(basic, (12 << 11) | (30 << 5));
  Append16(basic, ((2001 - 1980) << 9) | (2 << 5) | 3);
  Append32(basic, compressed);
  Append32(basic, size);
  basic.append(10, '\0');
  basic += nameAndComment;
  std::string h;
  Append16(h, 0xEA60);
  Append16(h, static_cast<uint16_t>(basic.size()));
  h += basic;
  Append32(h, 0);
  Append16(h, 0);
  return h;
}

std::string BuildArj() {
  // The explicit length 11 keeps both NULs, which end the name and an empty comment.
  std::string a = ArjHeader(std::string("BENCH.ARJ\0\0", 11), 0, 0);
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "DIR" + std::to_string(i % 50) + "\\FILE" + std::to_string(i) + ".DAT";
    a += ArjHeader(name + std::string(1, '\0') + "comment " + std::to_string(i) + '\0', 64, 1000);
    // Must match the compressed size in the header, since the next header follows directly.
    a.append(64, 'x');
  }
  // A header id with a basic size of zero ends the archive.
  a += std::string("\x60\xea\0\0", 4);
  return a;
}

void BM_ListArj5000(benchmark::State& state) {
  const std::string bytes = BuildArj();
  for (auto _ : state) {
    cataloging::TMemoryArchiveSink sink(bytes);
    cataloging::ReadArjDirectory(sink, true, "\\", "C:\\", "BENCH.ARJ", 0, false);
    // The archive's own header must not count as a row, and a listing that stops early must not
    // pass as a fast one.
    if (sink.RowsAdded != kEntries) state.SkipWithError("wrong number of rows");
    benchmark::DoNotOptimize(sink.RowsAdded);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListArj5000)->Unit(benchmark::kMillisecond);

}  // namespace
