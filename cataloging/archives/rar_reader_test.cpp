/*
 * Builds small RAR archives in memory and checks the rows, errors and byte total that
 * ReadRarDirectory leaves in a fake sink. A sound archive is the marker followed by blocks from
 * the helpers, and a damaged one changes or cuts a single piece of it. The sink holds the bytes
 * under folder path plus archive name, so that key must match the arguments of the call.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// The explicit length keeps the closing zero byte, which a plain C string would drop.
const std::string kMarker("Rar!\x1a\x07\x00", 7);

// The head size field of 13 counts the whole block: 2 + 1 + 2 + 2 bytes up to and including that
// field, then 6 zero bytes.
std::string RarArchiveHeader() {
  TBytes b;
  b.U16(0).U8(0x73).U16(0).U16(13).U16(0).U32(0);
  return b.Data;
}

std::string RarFile(const std::string& name, const std::string& data, uint16_t date,
                    uint16_t time, int32_t size, uint32_t attributes) {
  TBytes b;
  // The fixed part takes 32 bytes, so a name of one letter gives a head size of 33. The data
  // length is stored apart from it. Time goes before date, the reverse of the parameter order.
  b.U16(0).U8(0x74).U16(0x8000).U16(uint16_t(32 + name.size())).U32(uint32_t(data.size()))
      .U32(uint32_t(size)).U8(0).U32(0).U16(time).U16(date).U8(20).U8(0x30)
      .U16(uint16_t(name.size())).U32(attributes).Text(name).Text(data);
  return b.Data;
}

TEST(RarReader, ListsFileBlocks) {
  const uint16_t d = DosDate(1998, 11, 12), t = DosTime(13, 14, 16);
  // Four data bytes follow this head, so the second member is found only if the reader skips them.
  const std::string bytes = kMarker + RarArchiveHeader() +
                            RarFile("C:\\DATA\\file", "abcd", d, t, 10, 0x20) +
                            RarFile("a/b/c.txt", "", d, t, 20, 0x81A4) +
                            RarFile(std::string("uni\0\x01\x02", 6), "", d, t, 30, 0);
  TFakeArchiveSink sink;
  sink.Files["C:\\A.RAR"] = bytes;
  ReadRarDirectory(sink, true, "\\", "C:\\", "A.RAR", 0);
  // Folders before a backslash are dropped while forward slashes stay, and the third name ends at
  // its zero byte.
  const Rows expected = {
      {"FILE.", "\\", "A.RAR", 10, "1998-11-12", "13:14:16", 0x20, ""},
      {"A/B/C.TXT", "\\", "A.RAR", 20, "1998-11-12", "13:14:16", 0x81A4, ""},
      {"UNI.", "\\", "A.RAR", 30, "1998-11-12", "13:14:16", 0, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(RarReader, UnknownBlocksAndDamage) {
  const uint16_t d = DosDate(1998, 11, 12);
  TBytes later;  // a block type of a later format version
  // Its head size of 7 matches its real length, so the type is the one thing wrong with it.
  later.U16(0).U8(0x7A).U16(0).U16(7);
  TBytes zeroHead;
  zeroHead.U16(0).U8(0x73).U16(0).U16(0);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  const Case cases[] = {
      {"first block of another type", later.Data, 0, true},
      {"later block type after members", kMarker + RarFile("A", "", d, 0, 1, 0) + later.Data, 1, true},
      {"damaged marker", std::string("Rar!\x1a\x07\x01", 7), 0, true},
      {"head size 0 would never move", kMarker + zeroHead.Data, 0, true},
      {"name of 256 bytes", kMarker + RarFile(std::string(256, 'n'), "", d, 0, 1, 0), 0, true},
      {"truncated file block", kMarker + RarFile("A", "", d, 0, 1, 0).substr(0, 20), 0, true},
      {"bad date", kMarker + RarFile("A", "", DosDate(1998, 15, 1), 0, 1, 0), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.RAR"] = c.bytes;
    ReadRarDirectory(sink, true, "\\", "C:\\", "A.RAR", 0);
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(RarReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  const uint16_t d = DosDate(1998, 11, 12);
  TFakeArchiveSink sink;
  // The sizes are mere claims in the head with no data behind them, which keeps the archive tiny.
  sink.Files["C:\\A.RAR"] = kMarker + RarArchiveHeader() + RarFile("A.ISO", "", d, 0, int32_t(0x80000000u), 0) +
                            RarFile("B.ISO", "", d, 0, int32_t(0xFFFFFFFFu), 0);
  ReadRarDirectory(sink, true, "\\", "C:\\", "A.RAR", 0);
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
