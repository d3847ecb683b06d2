/*
 * Checks the ARC reader against archives made by a real tool and against small ones assembled in
 * memory. ArcMember builds one member and kArcEnd closes the archive, so leaving out or cutting
 * either produces damage. A fake sink supplies the bytes by path and collects rows, counts and
 * errors. The tests then compare what was recorded, what was merely counted and whether an error
 * was shown.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// The two sizes are independent: the length of data becomes the compressed size, which the reader
// skips, and size becomes the original size, which it reports. Without data a member takes 29
// bytes: marker, method and the 27-byte block.
std::string ArcMember(const std::string& name13, const std::string& data, uint16_t date,
                      uint16_t time, int32_t size) {
  TBytes b;
  b.U8(0x1A).U8(2).Field(name13, 13).U32(uint32_t(data.size())).U16(date).U16(time).U16(0)
      .U32(uint32_t(size)).Text(data);
  return b.Data;
}
// The length is given because the second byte is a NUL; built from the bare literal the string
// would end before it.
const std::string kArcEnd("\x1a\0", 2);

TEST(ArcReader, ListsToolMadeArchivesAndPakAlike) {
  for (const char* name : {"plain.arc", "plain.pak"}) {
    SCOPED_TRACE(name);
    TFakeArchiveSink sink;
    ReadArcDirectory(sink, true, "\\DOCS", ToolFixtureFolder(), name);
    const Rows expected = {
        {"NOEXT.", "\\DOCS", name, 100, "2001-02-03", "04:05:06", 0, ""},
        {"README.TXT", "\\DOCS", name, 6, "2001-02-03", "04:05:06", 0, ""},
    };
    EXPECT_EQ(sink.Rows, expected);
    EXPECT_EQ(sink.ScannedArchiveEntries, 2);
    // The sum of the original sizes, 100 + 6.
    EXPECT_EQ(sink.ScannedArchiveBytes, 106);
    EXPECT_TRUE(sink.Errors.empty());
    // ListArc calls ProcessMessages at the top of each pass, so at least once per member.
    EXPECT_GE(sink.MessagesProcessed, 2);
  }
}

TEST(ArcReader, NamesAndDamage) {
  // The seconds are even because a DOS time counts in steps of two: 58 is stored as 29.
  const uint16_t d = DosDate(1999, 12, 31), t = DosTime(23, 59, 58);
  struct Case {
    const char* what;
    std::string bytes;
    Rows rows;
    bool error;
  };
  // Rows and error are judged separately, since a member is recorded before its data is skipped.
  // Without the end marker both A and B are listed and the error still follows. A seconds field of
  // 30 would mean 60 seconds, so B is refused while A stays. The truncated header leaves 18 of the
  // block's 27 bytes and yields no row.
  const Case cases[] = {
      {"13 name bytes without NUL give 12 characters",
       ArcMember("ABCDEFGHIJKLM", "xy", d, t, 9) + kArcEnd,
       {{"ABCDEFGHIJKL", "\\", "A.ARC", 9, "1999-12-31", "23:59:58", 0, ""}}, false},
      {"bytes of an old code page keep their stand-ins", ArcMember("r\x84sum\x82.txt", "", d, t, 1) + kArcEnd,
       {{"R\uF084SUM\uF082.TXT", "\\", "A.ARC", 1, "1999-12-31", "23:59:58", 0, ""}}, false},
      {"date word 0x0021 or less is 1 January 1980", ArcMember("A", "", 0x0010, 0, 1) + kArcEnd,
       {{"A.", "\\", "A.ARC", 1, "1980-01-01", "00:00:00", 0, ""}}, false},
      {"missing end marker", ArcMember("A", "", d, t, 1) + ArcMember("B", "zz", d, t, 2),
       {{"A.", "\\", "A.ARC", 1, "1999-12-31", "23:59:58", 0, ""},
        {"B.", "\\", "A.ARC", 2, "1999-12-31", "23:59:58", 0, ""}}, true},
      {"seconds field 30 ends this archive only",
       ArcMember("A", "", d, t, 1) + ArcMember("B", "", d, 30, 2) + kArcEnd,
       {{"A.", "\\", "A.ARC", 1, "1999-12-31", "23:59:58", 0, ""}}, true},
      {"not an archive", "MZ this is a program", {}, true},
      {"empty file", "", {}, true},
      {"truncated header", ArcMember("A", "", d, t, 1).substr(0, 20), {}, true},
      {"compressed size beyond the end", ArcMember("A", "", d, t, 1).substr(0, 29) + "\xff", 
       {{"A.", "\\", "A.ARC", 1, "1999-12-31", "23:59:58", 0, ""}}, true},
      {"end marker right after the method", std::string("\x1a\x05", 2), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    // In the other modes a read error is not shown, and the cases that expect one could not tell
    // it from success.
    sink.ExpandMode = kExpandOnDemand;
    // The key is the folder path and archive name joined, just as OpenArchive asks for it.
    sink.Files["C:\\A.ARC"] = c.bytes;
    ReadArcDirectory(sink, true, "\\", "C:\\", "A.ARC");
    EXPECT_EQ(sink.Rows, c.rows);
    EXPECT_EQ(sink.Errors, c.error ? std::vector<std::string>{"Error Processing Archive A.ARC"}
                                   : std::vector<std::string>{});
  }
}

TEST(ArcReader, CountsEveryEntryButRecordsOnlyInScopeOnesThatPass) {
  // The date word 0x21 is 1 January 1980. The size -1 sets all 32 bits, to show that the reader
  // does not take it as negative.
  const std::string bytes = ArcMember("KEEP.TXT", "", 0x21, 0, 5) +
                            ArcMember("DROP.BAK", "", 0x21, 0, 7) +
                            ArcMember("HUGE.TXT", "", 0x21, 0, -1) + kArcEnd;
  TFakeArchiveSink sink;
  sink.Files["C:\\A.ARC"] = bytes;
  // The pattern is in lower case and the member's name in upper case, so the exclusion has to
  // ignore case.
  sink.Exclude[0] = "*.bak";
  ReadArcDirectory(sink, true, "\\", "C:\\", "A.ARC");
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].FileName, "KEEP.TXT");
  // Sizes are unsigned as the format stores them: all bits set is 4 GB - 1.
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveEntries, 3);
  // The excluded member's 7 bytes are in the total too, which makes 4,294,967,307, more than 32
  // bits can hold.
  EXPECT_EQ(sink.ScannedArchiveBytes, 5 + 7 + 0xFFFFFFFFll);

  TFakeArchiveSink outside;
  outside.Files["C:\\A.ARC"] = bytes;
  ReadArcDirectory(outside, false, "\\", "C:\\", "A.ARC");
  EXPECT_TRUE(outside.Rows.empty());
  // Out of scope nothing is recorded, yet all three members still count.
  EXPECT_EQ(outside.ScannedArchiveEntries, 3);

  TFakeArchiveSink masked;  // the walk mask applies to ARC names
  masked.Files["C:\\A.ARC"] = bytes;
  masked.Mask = "K*";
  ReadArcDirectory(masked, true, "\\", "C:\\", "A.ARC");
  ASSERT_EQ(masked.Rows.size(), 1u);
}

TEST(ArcReader, MissingFileIsAReadErrorOnlyShownOnDemand) {
  for (const char* mode : {kExpandAlways, kExpandNever, kExpandOnDemand}) {
    TFakeArchiveSink sink;
    sink.ExpandMode = mode;
    ReadArcDirectory(sink, true, "\\", "/nonexistent/", "GONE.ARC");
    // Wrapping mode in a std::string makes the comparison one of text and not of pointers.
    EXPECT_EQ(sink.Errors.size(), std::string(mode) == kExpandOnDemand ? 1u : 0u) << mode;
  }
}

}  // namespace
}  // namespace cataloging
