/*
 * Checks the ARJ reader against archives made by a real tool and against small ones assembled in
 * memory. ArjHeader builds a single header with its data, and the tests join kMain, any members
 * and kArjEnd into an archive that a fake sink serves to the reader. They then compare the rows,
 * comment, errors and counters the sink has gathered.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// One ARJ header with a 30-byte fixed part; text holds name, NUL, comment, NUL.
std::string ArjHeader(const std::string& text, const std::string& data, uint16_t date,
                      uint16_t time, int32_t size) {
  // The fixed part comes first because its length, plus the text, must be known for the size word
  // written ahead of it. Packed size is taken from data, while size is free, so a test can claim
  // gigabytes without storing them.
  TBytes basic;
  basic.U8(30).U8(11).U8(1).U8(0).U8(0).U8(0).U8(0).U8(0).U16(time).U16(date)
      .U32(uint32_t(data.size())).U32(uint32_t(size)).U32(0).U16(0).U16(0x20).U16(0).Text(text);
  TBytes b;
  // The checksum can be zero because the reader skips it, and the zero word after it says that no
  // extended headers follow.
  b.U16(0xEA60).U16(uint16_t(basic.Size())).Text(basic.Data).U32(0).U16(0).Text(data);
  return b.Data;
}
// The explicit lengths here and below keep the embedded NULs, at which a plain literal would end.
// Date word 0x21 is month 1, day 1 of 1980: (0 << 9) | (1 << 5) | 1.
const std::string kMain = ArjHeader(std::string("T.ARJ\0main\0", 11), "", 0x21, 0, 0);
const std::string kArjEnd("\x60\xea\0\0", 4);

TEST(ArjReader, ListsToolMadeArchiveWithComments) {
  setenv("TZ", "UTC", 1);  // the tool on this host stores UNIX time stamps
  // Makes the C library take up the new zone. Nothing restores the old one, so later tests in this
  // process run in UTC as well.
  tzset();
  TFakeArchiveSink sink;
  ReadArjDirectory(sink, true, "\\", ToolFixtureFolder(), "comments.arj", 0, false);
  const Rows expected = {
      {"readme.txt", "\\", "comments.arj", 6, "2001-02-03", "04:05:06", 0, "first file"},
      {"notes. <docs/>", "\\", "comments.arj", 6, "2001-02-03", "04:05:06", 0, "secondfile"},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_EQ(sink.Comment, "archive comment");
  EXPECT_TRUE(sink.Errors.empty());

  TFakeArchiveSink commentOnly;
  // The last argument stops the reader after the main header, so the comment arrives but no entry
  // is even counted.
  ReadArjDirectory(commentOnly, true, "\\", ToolFixtureFolder(), "comments.arj", 0, true);
  EXPECT_TRUE(commentOnly.Rows.empty());
  EXPECT_EQ(commentOnly.ScannedArchiveEntries, 0);
  EXPECT_EQ(commentOnly.Comment, "archive comment");
}

TEST(ArjReader, ListsEveryVolumeOfAMultiVolumeSet) {
  // A file split over volumes has a header in each of them, so every volume lists big.bin once
  // when read alone.
  for (const char* volume : {"volumes.arj", "volumes.a01", "volumes.a02", "volumes.a03"}) {
    SCOPED_TRACE(volume);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    ReadArjDirectory(sink, true, "\\", ToolFixtureFolder(), volume, 0, false);
    ASSERT_EQ(sink.Rows.size(), 1u);
    EXPECT_EQ(sink.Rows[0].FileName, "big.bin");
    EXPECT_TRUE(sink.Errors.empty());
  }
}

TEST(ArjReader, NameFormsCommentsAndDamage) {
  const uint16_t d = DosDate(2010, 6, 15), t = DosTime(12, 30, 0);
  auto member = [&](const std::string& text, int32_t size = 3) {
    return ArjHeader(text, "abc", d, t, size);
  };
  struct Case {
    const char* what;
    std::string bytes;
    Rows rows;
    std::string comment;
    bool error;
  };
  // Patched offsets count from the identifier: 4 bytes of identifier and size come first, so 4 is
  // the first header size and 4 + 12 the packed size. Setting the former to 0xF0 claims 240 bytes
  // in a basic header of 35 (30 fixed, 5 of text), which is refused. The oversized packed size
  // only moves the cursor past the end, so its entry is listed without an error. Cutting a member
  // to 20 bytes leaves 16 of the 30 fixed ones, a read error after the main comment was already
  // stored.
  const Case cases[] = {
      {"path with both separators", kMain + member(std::string("DOCS\\SUB/notes\0\0", 16)) + kArjEnd,
       {{"notes. <DOCS\\SUB/>", "\\", "A.ARJ", 3, "2010-06-15", "12:30:00", 0, ""}}, "main", false},
      {"comment bytes filtered",
       kMain + member(std::string("a.b\0x\x01y\rz\x7f\xff\x84\0", 13)) + kArjEnd,
       {{"a.b", "\\", "A.ARJ", 3, "2010-06-15", "12:30:00", 0, "xy\rz  \xc3\xa4"}}, "main", false},
      {"each member its own comment",
       kMain + member(std::string("A.1\0one\0", 8)) + member(std::string("A.2\0\0", 5)) + kArjEnd,
       {{"A.1", "\\", "A.ARJ", 3, "2010-06-15", "12:30:00", 0, "one"},
        {"A.2", "\\", "A.ARJ", 3, "2010-06-15", "12:30:00", 0, ""}}, "main", false},
      {"name without NUL stays as read", kMain + member("NONUL") + kArjEnd,
       {{"NONUL", "\\", "A.ARJ", 3, "2010-06-15", "12:30:00", 0, ""}}, "main", false},
      {"wrong identifier", "\x61\xea\x10\x00", {}, "", true},
      {"truncated member", kMain + member(std::string("A.1\0\0", 5)).substr(0, 20), {}, "main", true},
      {"bad date ends this archive",
       kMain + member(std::string("A.1\0\0", 5)) +
           ArjHeader(std::string("A.2\0\0", 5), "", DosDate(2010, 13, 1), t, 1) + kArjEnd,
       {{"A.1", "\\", "A.ARJ", 3, "2010-06-15", "12:30:00", 0, ""}}, "main", true},
      {"compressed size past the end", kMain + ArjHeader(std::string("A.1\0\0", 5), "", d, t, 1)
           .replace(4 + 12, 4, "\xff\xff\xff\x7f"), {{"A.1", "\\", "A.ARJ", 1, "2010-06-15",
           "12:30:00", 0, ""}}, "main", false},
      {"first_hdr_size beyond the header",
       kMain + member(std::string("A.1\0\0", 5)).replace(4, 1, "\xf0"), {}, "main", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    // A stale value shows that the reader clears the comment even when the first header fails.
    sink.Comment = "left over";
    // The key must equal the folder path and archive name passed below, joined together.
    sink.Files["C:\\A.ARJ"] = c.bytes;
    ReadArjDirectory(sink, true, "\\", "C:\\", "A.ARJ", 0, false);
    EXPECT_EQ(sink.Rows, c.rows);
    EXPECT_EQ(sink.Comment, c.comment);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(ArjReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  TFakeArchiveSink sink;
  // The casts pass the bit patterns through the signed parameter; ArjHeader casts them back before
  // writing, so 0x80000000 is stored unchanged.
  sink.Files["C:\\A.ARJ"] = kMain + ArjHeader(std::string("A.ISO\0\0", 7), "", 0x21, 0, int32_t(0x80000000u)) +
                            ArjHeader(std::string("B.ISO\0\0", 7), "", 0x21, 0, int32_t(0xFFFFFFFFu)) + kArjEnd;
  ReadArjDirectory(sink, true, "\\", "C:\\", "A.ARJ", 0, false);
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
