/*
 * Checks DWC listing, time conversion and damage handling on archives built in memory. DwcArchive
 * lays out data, directory and trailer as the reader expects them, and its count argument can
 * contradict the real number of members. The fake sink serves the bytes and collects rows as text.
 * The daylight cases call DwcTimeToLocal directly, since they need no archive.
 */
#include <gtest/gtest.h>

#include <climits>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

struct TDwcMember {
  std::string Name;
  int32_t Size;
  uint32_t Stamp;
  std::string Comment;
};

// Data area (each member's comment after 2 data bytes), directory, trailer.
std::string DwcArchive(const std::vector<TDwcMember>& members, int32_t count = INT32_MIN) {
  // The leading text keeps the first data offset from being 0, so a reader that ignored the offset
  // field would miss the comments.
  TBytes data, dir;
  data.Text("lead");
  for (const TDwcMember& m : members) {
    const uint32_t offset = uint32_t(data.Size());
    data.Text("zz").Text(m.Comment);
    // A packed size of 2 and the offset of "zz" together point at the comment: the first member
    // has offset 4, so its comment starts at byte 6.
    dir.Field(m.Name, 13).U32(uint32_t(m.Size)).U32(m.Stamp).U32(2).U32(offset).U8(1)
        .U8(uint8_t(m.Comment.size())).U8(0).U16(0);
  }
  TBytes trailer;
  // The fields add up to 2 + 1 + 13 + 4 + 4 + 3 = 27 bytes, with the count at offset 20 and the
  // tag at 24. INT32_MIN stands for the true member count, which leaves other negative counts free
  // for tests.
  trailer.U16(27).U8(34).Field("ARCHIVE", 13).U32(0)
      .U32(uint32_t(count == INT32_MIN ? int32_t(members.size()) : count)).Text("DWC");
  return data.Data + dir.Data + trailer.Data;
}

TEST(DwcReader, ListsEntriesInTheArchivesTimeZone) {
  const std::string sixty(60, 'c');
  const std::vector<TDwcMember> members = {
      {"summer.txt", 10, 930859200, ""},             // 1999-07-01 20:00 UTC, daylight time
      {"WINTER", 20, 915220800, "short note"},        // 1999-01-01 20:00 UTC
      {"MIDNIGHT.X", 30, 915264000, sixty},           // local midnight
      {"BREAK.X", 40, 915264000, "one\r\ntwo"},
  };
  TFakeArchiveSink sink;
  sink.Files["C:\\A.DWC"] = DwcArchive(members);
  ReadDwcDirectory(sink, true, "\\", "C:\\", "A.DWC");
  // Names come out in upper case, and one without an extension gains a final dot. The 60-character
  // comment is cut to 43, and the one with a line break ends before it.
  const Rows expected = {
      {"SUMMER.TXT", "\\", "A.DWC", 10, "1999-07-01", "13:00:00", 0, ""},
      {"WINTER.", "\\", "A.DWC", 20, "1999-01-01", "12:00:00", 0, "short note"},
      {"MIDNIGHT.X", "\\", "A.DWC", 30, "1999-01-02", "00:00:00", 0, sixty.substr(0, 43)},
      {"BREAK.X", "\\", "A.DWC", 40, "1999-01-02", "00:00:00", 0, "one"},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_EQ(sink.ScannedArchiveEntries, 4);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(DwcReader, DaylightTimeBoundaries) {
  // 1999: daylight from 4 April 03:00 to 31 October 01:00, local clock.
  struct Case { uint32_t stamp; const char* date; const char* time; };
  // The stamps are UTC, eight hours ahead of the zone's standard clock. Each pair straddles one
  // end of the span by a second: the clock jumps from 02:59:59 to 04:00:00 in spring and falls
  // from 02:00:00 to 01:00:01 in autumn.
  const Case cases[] = {
      {923223600 - 1, "1999-04-04", "02:59:59"},  // 4 April 11:00 UTC minus one second
      {923223600, "1999-04-04", "04:00:00"},
      {941360400, "1999-10-31", "02:00:00"},      // 31 October 09:00 UTC: 01:00, still daylight
      {941360401, "1999-10-31", "01:00:01"},
      {0, "1970-01-01", "00:00:00"},              // before the zone's epoch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    const double v = DwcTimeToLocal(c.stamp);
    EXPECT_EQ(DateText(v), c.date);
    EXPECT_EQ(TimeText(v), c.time);
  }
}

TEST(DwcReader, EmptyAndDamagedArchives) {
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  const std::vector<TDwcMember> one = {{"A", 1, 915220800, "c"}};
  // The last case has 600 bytes behind the trailer, so the tag is found only in the third window.
  // That window would start before the file of 668 bytes and therefore begins at 0.
  const Case cases[] = {
      {"no entries", DwcArchive({}), 0, false},
      {"no DWC bytes anywhere", std::string(1000, 'x'), 0, true},
      {"DWC too close to the start", "DWC", 0, true},
      {"entry count beyond the file", DwcArchive(one, 1000000), 0, true},
      {"negative entry count", DwcArchive(one, -5), 0, false},
      {"comment beyond the end", [&] {
         std::string b = DwcArchive({{"A", 1, 915220800, ""}});
         // The only entry starts 27 + 34 bytes before the end. Byte 30 of it is the comment length
         // and bytes 25 to 28 are the data offset, set to 0x00FFFFF0, far beyond the file.
         b[b.size() - 27 - 34 + 30] = 5;  // comment length
         b.replace(b.size() - 27 - 34 + 25, 4, std::string("\xf0\xff\xff\x00", 4));
         return b;
       }(), 0, true},
      {"trailer 600 bytes before the end", DwcArchive(one) + std::string(600, '\0'), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    // Errors are shown in this mode, so a damaged archive can be told from an empty one.
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.DWC"] = c.bytes;
    ReadDwcDirectory(sink, true, "\\", "C:\\", "A.DWC");
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(DwcReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  TFakeArchiveSink sink;
  // As signed numbers these sizes would be -2147483648 and -1, and the byte total would be
  // negative instead of 6442450943.
  sink.Files["C:\\A.DWC"] = DwcArchive({{"a.iso", int32_t(0x80000000u), 930859200, ""},
                                         {"b.iso", int32_t(0xFFFFFFFFu), 930859200, ""}});
  ReadDwcDirectory(sink, true, "\\", "C:\\", "A.DWC");
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
