/*
 * Builds small archives in memory, lets ReadHypDirectory list them through a fake sink, and
 * compares the rows, errors and byte totals the sink collected. HypMember supplies the bytes of
 * one member, and joined members form an archive. The cases cover folder removal, damaged input
 * and sizes above the signed 32-bit range.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// Writes 22 fixed bytes, marker included, then the name and the data. The packed size comes from
// data, while size is free, so a test can claim gigabytes without storing them.
std::string HypMember(const std::string& name, const std::string& data, uint16_t date,
                      uint16_t time, int32_t size, uint8_t attribute) {
  TBytes b;
  b.U8(0x1A).Text("HP").U8(2).U32(uint32_t(data.size())).U32(uint32_t(size)).U16(time)
      .U16(date).U32(0).U8(attribute).U8(uint8_t(name.size())).Text(name).Text(data);
  return b.Data;
}

TEST(HypReader, ListsMembersWithoutFolders) {
  const uint16_t d = DosDate(1993, 8, 9), t = DosTime(8, 9, 10);
  const std::string bytes = HypMember("SRC\\MAIN.PAS", "abc", d, t, 100, 0x20) +
                            HypMember("readme", "", d, t, 5, 0x01) +
                            HypMember("a/b\\c/d.x", "q", d, t, 7, 0) + "\x1b trailing junk";
  TFakeArchiveSink sink;
  sink.Files["C:\\A.HYP"] = bytes;
  ReadHypDirectory(sink, true, "\\", "C:\\", "A.HYP");
  const Rows expected = {
      {"MAIN.PAS", "\\", "A.HYP", 100, "1993-08-09", "08:09:10", 0x20, ""},
      {"README", "\\", "A.HYP", 5, "1993-08-09", "08:09:10", 0x01, ""},
      {"D.X", "\\", "A.HYP", 7, "1993-08-09", "08:09:10", 0, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(HypReader, DamageEndsAsReadError) {
  const uint16_t d = DosDate(1993, 8, 9);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  // The cut at 25 leaves 22 fixed bytes and 3 of the name's 12. Month 0 fails in the second
  // member, after the first row was recorded. The replaced bytes 4 to 7 are the packed size, which
  // is used after the row is recorded, so that row stays.
  const Case cases[] = {
      {"truncated name", HypMember("LONGNAME.TXT", "", d, 0, 1, 0).substr(0, 25), 0, true},
      {"bad date", HypMember("A", "", d, 0, 1, 0) + HypMember("B", "", DosDate(1993, 0, 1), 0, 1, 0),
       1, true},
      {"compressed size past the end", HypMember("A", "", d, 0, 1, 0).replace(4, 4, "\xff\xff\xff\xff"),
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.HYP"] = c.bytes;
    ReadHypDirectory(sink, true, "\\", "C:\\", "A.HYP");
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(HypReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  const uint16_t d = DosDate(1993, 8, 9);
  TFakeArchiveSink sink;
  sink.Files["C:\\A.HYP"] = HypMember("A.ISO", "", d, 0, int32_t(0x80000000u), 0) +
                            HypMember("B.ISO", "", d, 0, int32_t(0xFFFFFFFFu), 0);
  ReadHypDirectory(sink, true, "\\", "C:\\", "A.HYP");
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
