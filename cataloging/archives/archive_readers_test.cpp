// Every reader over damaged copies of its seed archives: random byte
// changes, cuts and absurd sizes must end as a read error or a listing,
// never a crash, an overrun or a hang.
#include "cataloging/archives/archive_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "cataloging/archives/memory_archive_sink.h"

namespace cataloging {
namespace {

using TReader = std::function<void(TArchiveSink&)>;

// Gives the readers one signature so the test can loop over them. The keys double as corpus folder
// names, so a new reader also needs a folder of seeds under its key.
const std::map<std::string, TReader>& Readers() {
  static const std::map<std::string, TReader> readers = {
      {"arc", [](TArchiveSink& s) { ReadArcDirectory(s, true, "\\", "C:\\", "F"); }},
      {"arj", [](TArchiveSink& s) { ReadArjDirectory(s, true, "\\", "C:\\", "F", 0, false); }},
      {"cab", [](TArchiveSink& s) { ReadCabDirectory(s, true, "\\", "C:\\", "F"); }},
      {"dwc", [](TArchiveSink& s) { ReadDwcDirectory(s, true, "\\", "C:\\", "F"); }},
      {"hyp", [](TArchiveSink& s) { ReadHypDirectory(s, true, "\\", "C:\\", "F"); }},
      {"lbr", [](TArchiveSink& s) { ReadLbrDirectory(s, true, "\\", "C:\\", "F"); }},
      {"lzh", [](TArchiveSink& s) { ReadLzhDirectory(s, true, "\\", "C:\\", "F", 0); }},
      {"rar", [](TArchiveSink& s) { ReadRarDirectory(s, true, "\\", "C:\\", "F", 0); }},
      {"sqz", [](TArchiveSink& s) { ReadSqzDirectory(s, true, "\\", "C:\\", "F"); }},
      {"zoo", [](TArchiveSink& s) { ReadZooDirectory(s, true, "\\", "C:\\", "F"); }},
  };
  return readers;
}

// Takes the bytes by value, so the caller's seed stays whole for the next round. Makes one to six
// edits, each at a position within the current length. A cut at position 0 empties the string, and
// the early returns then keep the modulo from dividing by zero.
std::string Damage(std::string bytes, std::mt19937& random) {
  if (bytes.empty()) return bytes;
  const int edits = 1 + static_cast<int>(random() % 6);
  for (int e = 0; e < edits; ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0: bytes[at] = static_cast<char>(random()); break;
      case 1: bytes.resize(at); break;                              // truncated
      // Four 0xFF bytes can turn a 32-bit size into its largest value; the 0x80 bytes of the next
      // case give 0x80808080, negative if read as signed.
      case 2: for (size_t i = at; i < bytes.size() && i < at + 4; ++i) bytes[i] = '\xff'; break;
      case 3: for (size_t i = at; i < bytes.size() && i < at + 4; ++i) bytes[i] = '\x80'; break;
    }
    if (bytes.empty()) return bytes;
  }
  return bytes;
}

TEST(ArchiveReaders, SurviveDamagedSeedArchives) {
  const uint32_t seed = 20240611;
  std::mt19937 random(seed);
  const std::filesystem::path corpus = std::filesystem::path(TALLORY_ARCHIVES_TESTDATA) / "corpus";
  int runs = 0;
  for (const auto& [kind, read] : Readers()) {
    // A missing folder fails here by name rather than as an exception from directory_iterator.
    ASSERT_TRUE(std::filesystem::is_directory(corpus / kind)) << kind;
    for (const auto& file : std::filesystem::directory_iterator(corpus / kind)) {
      std::ifstream in(file.path(), std::ios::binary);
      const std::string original((std::istreambuf_iterator<char>(in)), {});
      for (int i = 0; i < 400; ++i) {
        TMemoryArchiveSink sink(Damage(original, random));
        read(sink);
        // Each recorded row must belong to an entry that was also counted, even when the reader
        // stops halfway.
        ASSERT_LE(sink.RowsAdded, sink.EntriesCounted) << "seed " << seed << " " << kind;
        ++runs;
      }
      // And every reader over every other kind's seed.
      for (const auto& [otherKind, otherRead] : Readers()) {
        // The seed's own kind is among these readers too. Nothing is asserted: returning normally
        // is the whole check.
        TMemoryArchiveSink sink(original);
        otherRead(sink);
      }
    }
  }
  // Without this, an empty corpus would pass.
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace cataloging
