/*
 * Builds SQZ archives in memory and checks what ReadSqzDirectory reports to a fake sink: names,
 * sizes and times of members, and one error for damage. The archives join a fixed header, members
 * from SqzMember and hand-written blocks. The reader takes its input from the sink's file table,
 * so the bytes must be stored there before the call.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// Two zero bytes belong to the header, hence the explicit length of 8.
const std::string kSqzHeader("HLSQZ1\0\0", 8);

std::string SqzMember(const std::string& name, const std::string& data, uint16_t date,
                      uint16_t time, int32_t size, uint8_t attribute) {
  TBytes b;
  // The first byte is the name length plus 18, so "A.B" gives 21 and names can't exceed 237 bytes.
  // Nineteen fixed bytes follow before the name.
  b.U8(uint8_t(name.size() + 18)).U8(0).U8(1).U32(uint32_t(data.size())).U32(uint32_t(size))
      .U16(time).U16(date).U8(attribute).U32(0).Text(name).Text(data);
  return b.Data;
}

TEST(SqzReader, ListsMembersAndSkipsOtherBlocks) {
  const uint16_t d = DosDate(1994, 5, 6), t = DosTime(7, 8, 10);
  TBytes other;
  // A block of type 3 with a length of 4: the reader must pass over "skip" to find the next
  // member.
  other.U8(3).U16(4).Text("skip");
  const std::string bytes = kSqzHeader + SqzMember("DIR\\README", "xyz", d, t, 12, 0x20) +
                            other.Data + SqzMember("DIR.V2\\README", "", d, t, 13, 0) +
                            SqzMember("src/main.c", "", d, t, 14, 1) + std::string(1, '\0');
  TFakeArchiveSink sink;
  sink.Files["C:\\A.SQZ"] = bytes;
  ReadSqzDirectory(sink, true, "\\", "C:\\", "A.SQZ");
  // The first two names differ only through the folder. "DIR\README" has no dot, so it gains a
  // space, shown here as U+F020; the dot in "DIR.V2" prevents that for the second.
  const Rows expected = {
      {"README\uF020", "\\", "A.SQZ", 12, "1994-05-06", "07:08:10", 0x20, ""},
      {"README", "\\", "A.SQZ", 13, "1994-05-06", "07:08:10", 0, ""},
      {"MAIN.C", "\\", "A.SQZ", 14, "1994-05-06", "07:08:10", 1, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(SqzReader, DamageEndsAsReadError) {
  const uint16_t d = DosDate(1994, 5, 6);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  // The truncated member keeps 11 of its 19 fixed bytes. Minute 61 still fits the six bits of a
  // DOS time, so it reaches the date check. The last case claims 65535 bytes, and skipping past
  // the end counts as a normal finish.
  const Case cases[] = {
      {"lower-case signature", std::string("hlsqz1\0\0", 8), 0, true},
      {"short header", "HLSQ", 0, true},
      {"truncated member", kSqzHeader + SqzMember("A.B", "", d, 0, 1, 0).substr(0, 12), 0, true},
      {"bad time", kSqzHeader + SqzMember("A.B", "", d, DosTime(10, 61, 0), 1, 0), 0, true},
      {"other block past the end", kSqzHeader + std::string("\x05\xff\xff", 3), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.SQZ"] = c.bytes;
    ReadSqzDirectory(sink, true, "\\", "C:\\", "A.SQZ");
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(SqzReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  const uint16_t d = DosDate(1994, 5, 6);
  TFakeArchiveSink sink;
  // The closing zero byte is the end block.
  sink.Files["C:\\A.SQZ"] = kSqzHeader + SqzMember("A.ISO", "", d, 0, int32_t(0x80000000u), 0) +
                            SqzMember("B.ISO", "", d, 0, int32_t(0xFFFFFFFFu), 0) + std::string(1, '\0');
  ReadSqzDirectory(sink, true, "\\", "C:\\", "A.SQZ");
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
