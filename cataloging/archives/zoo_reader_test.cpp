/*
 * Tests ReadZooDirectory on archives assembled byte by byte, since links and comment offsets are
 * absolute and each test has to place its entries itself. ZooHeader yields 34 bytes and ZooEntry
 * 58, and offsets such as 64 or 92 are sums of these. The bytes go into a fake sink's file map,
 * and the tests then examine the rows and errors it collected.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;
constexpr uint32_t kTag = 0xFDC4A7DC;

// Writes the fields in the order the reader expects, 58 bytes in total. A next value of 0 makes
// the closing entry, and commentAt counts from the start of the file.
std::string ZooEntry(int32_t next, const std::string& name, uint16_t date, uint16_t time,
                     int32_t size, uint32_t commentAt, uint16_t commentLength) {
  TBytes b;
  b.U32(kTag).U8(1).U8(2).U32(uint32_t(next)).U32(0).U16(date).U16(time).U16(0)
      .U32(uint32_t(size)).U32(0).U8(2).U8(0).U8(0).U8(0).U32(commentAt).U16(commentLength)
      .Field(name, 13).Fill(7);
  return b.Data;
}

std::string ZooHeader(uint32_t first) {
  TBytes b;
  b.Field("ZOO 2.10 Archive.\x1a", 20).U32(kTag).U32(first).U32(0).U8(2).U8(0);
  return b.Data;
}

TEST(ZooReader, FollowsTheChainWithComments) {
  const uint16_t d = DosDate(1995, 3, 4), t = DosTime(5, 6, 8);
  // Layout: header 34, comments at 34, entries from 64.
  std::string comments = "ten chars!" + std::string("line\nbreak") + std::string(10, '\0');
  // Each entry's link must equal the start of the one behind it: 64, 122 and 180.
  const uint32_t e1 = 64, e2 = e1 + 58, e3 = e2 + 58;
  std::string bytes = ZooHeader(e1) + comments + ZooEntry(e2, "readme.txt", d, t, 11, 34, 10) +
                      ZooEntry(e3, "NOEXT", d, t, 22, 44, 10) +
                      ZooEntry(0, "", 0, 0, 0, 0, 0).substr(0, 30);  // short closing entry
  ASSERT_EQ(comments.size(), 30u);
  TFakeArchiveSink sink;
  sink.Files["C:\\A.ZOO"] = bytes;
  ReadZooDirectory(sink, true, "\\", "C:\\", "A.ZOO");
  // A comment length of 10 yields nine characters, so "ten chars!" loses its last one, and
  // "line\nbreak" stops at the line feed. A name without an extension is recorded with a trailing
  // dot.
  const Rows expected = {
      {"README.TXT", "\\", "A.ZOO", 11, "1995-03-04", "05:06:08", 0, "ten chars"},
      {"NOEXT.", "\\", "A.ZOO", 22, "1995-03-04", "05:06:08", 0, "line"},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(ZooReader, DamageEndsAsReadError) {
  const uint16_t d = DosDate(1995, 3, 4);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  // With the header at 0 and the first entry at 34, a second entry starts at 92. The link back to
  // 34 is found only after its entry was recorded, hence one row together with an error; a bad
  // comment or date fails before recording.
  const Case cases[] = {
      {"wrong header tag", std::string(34, 'z'), 0, true},
      {"chain pointing back", ZooHeader(34) + ZooEntry(34, "A", d, 0, 1, 0, 0), 1, true},
      {"short entry that is not the closing one",
       ZooHeader(34) + ZooEntry(500, "A", d, 0, 1, 0, 0).substr(0, 40), 0, true},
      {"wrong entry tag", ZooHeader(34) + std::string(58, 'q'), 0, true},
      {"comment beyond the end", ZooHeader(34) + ZooEntry(92, "A", d, 0, 1, 9000, 5) +
           ZooEntry(0, "", 0, 0, 0, 0, 0), 0, true},
      {"bad date", ZooHeader(34) + ZooEntry(92, "A", DosDate(1995, 2, 30), 0, 1, 0, 0) +
           ZooEntry(0, "", 0, 0, 0, 0, 0), 0, true},
      {"comment length 1 is empty", ZooHeader(34) + ZooEntry(92, "A", d, 0, 1, 0, 1) +
           ZooEntry(0, "", 0, 0, 0, 0, 0), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.ZOO"] = c.bytes;
    ReadZooDirectory(sink, true, "\\", "C:\\", "A.ZOO");
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(ZooReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  const uint16_t d = DosDate(1995, 3, 4);
  const uint32_t e1 = 34, e2 = e1 + 58, e3 = e2 + 58;
  TFakeArchiveSink sink;
  // The casts keep the bit patterns 0x80000000 and 0xFFFFFFFF, which would turn negative if the
  // reader took sizes as signed.
  sink.Files["C:\\A.ZOO"] = ZooHeader(e1) + ZooEntry(e2, "a.iso", d, 0, int32_t(0x80000000u), 0, 0) +
                            ZooEntry(e3, "b.iso", d, 0, int32_t(0xFFFFFFFFu), 0, 0) +
                            ZooEntry(0, "", 0, 0, 0, 0, 0).substr(0, 30);
  ReadZooDirectory(sink, true, "\\", "C:\\", "A.ZOO");
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  // The running total must also be wider than 32 bits: the two sizes add up to 6,442,450,943.
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
