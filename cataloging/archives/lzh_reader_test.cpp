#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// A level-0 header: size byte, checksum, method, sizes, time, date, attribute,
// level, name, CRC; then the data.
std::string LzhMember(const std::string& name, const std::string& data, uint16_t date,
                      uint16_t time, int32_t size, uint8_t attribute) {
  TBytes h;
  h.U8(0).Text("-lh0-").U32(uint32_t(data.size())).U32(uint32_t(size)).U16(time).U16(date)
      .U8(attribute).U8(0).U8(uint8_t(name.size())).Text(name).U16(0);
  TBytes b;
  b.U8(uint8_t(h.Size() - 1)).Text(h.Data).Text(data);
  return b.Data;
}

TEST(LzhReader, ListsToolMadeLevelOneArchive) {
  TFakeArchiveSink sink;
  ReadLzhDirectory(sink, true, "\\", ToolFixtureFolder(), "level1.lzh", 0);
  const Rows expected = {
      {"README.TXT", "\\", "level1.lzh", 3, "2001-02-03", "04:05:06", 0x20, ""},
      {"DATA.BIN", "\\", "level1.lzh", 5, "2001-02-03", "04:05:06", 0x20, ""},
  };
  // The tool writes the local time of the fixed UTC stamp.
  EXPECT_EQ(sink.Rows.size(), 2u);
  for (size_t i = 0; i < sink.Rows.size() && i < expected.size(); ++i) {
    EXPECT_EQ(sink.Rows[i].FileName, expected[i].FileName);
    EXPECT_EQ(sink.Rows[i].Attribute, expected[i].Attribute);
    EXPECT_EQ(sink.Rows[i].Date, expected[i].Date);
  }
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(LzhReader, NameFormsAndEnds) {
  const uint16_t d = DosDate(1996, 1, 2), t = DosTime(3, 4, 6);
  std::string bytes = LzhMember("docs/Read Me  ", "xx", d, t, 9, 0x20) +
                      LzhMember("averyverylongname.text", "", d, t, 1, 0) +
                      LzhMember("dir\\", "", d, t, 0, 0x10) + std::string(1, '\0');
  TFakeArchiveSink sink;
  sink.Files["C:\\A.LZH"] = bytes;
  ReadLzhDirectory(sink, true, "\\", "C:\\", "A.LZH", 0);
  const Rows expected = {
      {"READ ME.", "\\", "A.LZH", 9, "1996-01-02", "03:04:06", 0x20, ""},
      {"AVERYVERYLON", "\\", "A.LZH", 1, "1996-01-02", "03:04:06", 0, ""},
      {"", "\\", "A.LZH", 0, "1996-01-02", "03:04:06", 0x10, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(LzhReader, DamageAndBadDatesAreReadErrors) {
  const uint16_t d = DosDate(1996, 1, 2);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  const Case cases[] = {
      {"bad date", LzhMember("A", "", d, 0, 1, 0) + LzhMember("B", "", DosDate(1996, 4, 31), 0, 1, 0),
       1, true},
      {"bad time", LzhMember("A", "", d, DosTime(25, 0, 0), 1, 0), 0, true},
      {"truncated header", LzhMember("A", "", d, 0, 1, 0).substr(0, 10), 0, true},
      {"first byte below 20 ends the listing", "\x05text", 0, false},
      {"text file is no archive", "text file", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.LZH"] = c.bytes;
    ReadLzhDirectory(sink, true, "\\", "C:\\", "A.LZH", 0);
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

}  // namespace
}  // namespace cataloging
