/*
 * Checks the LZH listing against archives from three sources: a stored fixture, archives made on
 * the spot by the lha tool, and headers assembled in memory by LzhMember (level 0) and
 * LzhLevel2Member (level 2). Each goes through ReadLzhDirectory into a fake sink, whose rows,
 * totals and errors are then compared. The hand-made headers reach what the tool would not write,
 * such as an unknown level, impossible dates and sizes far larger than the data.
 */
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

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
  // The checksum is left 0, since the listing does not look at it.
  TBytes h;
  h.U8(0).Text("-lh0-").U32(uint32_t(data.size())).U32(uint32_t(size)).U16(time).U16(date)
      .U8(attribute).U8(0).U8(uint8_t(name.size())).Text(name).U16(0);
  TBytes b;
  // The size byte leaves out itself and the checksum. h holds the checksum but not the size byte,
  // so one is taken off: a one-letter name gives 24 bytes in h and a size byte of 23.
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
  // The count check above does not stop the test, so the loop is bounded by both lists.
  for (size_t i = 0; i < sink.Rows.size() && i < expected.size(); ++i) {
    EXPECT_EQ(sink.Rows[i].FileName, expected[i].FileName);
    EXPECT_EQ(sink.Rows[i].Attribute, expected[i].Attribute);
    EXPECT_EQ(sink.Rows[i].Date, expected[i].Date);
  }
  EXPECT_TRUE(sink.Errors.empty());
}

// Every header level as Debian's lha writes it (it writes level 2 unless
// told otherwise), listed as "lha l" lists it: every entry counted, the
// folder entry among them; the files with their sizes and dates.
TEST(LzhReader, ListsEveryHeaderLevelTheToolWrites) {
  if (std::system("command -v lha >/dev/null 2>&1") != 0) GTEST_SKIP() << "lha is not installed";
  // mkdtemp writes the final name over the six X's in place, so root must be a modifiable string
  // that ends in them; the slash is added afterwards.
  std::string root = (std::filesystem::temp_directory_path() / "tallory-lzhXXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  root += "/";
  // A failed ASSERT returns from the test at once, so the folder is removed in a destructor rather
  // than at the end of the body.
  struct TRemove {
    std::string Folder;
    ~TRemove() { std::filesystem::remove_all(Folder); }
  } remove{root};
  std::filesystem::create_directories(root + "stage/sub");
  const auto make = [&](const std::string& name, size_t size) {
    std::ofstream out(root + "stage/" + name, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7919u) >> 3));
    out.close();
    // tm counts years from 1900 and months from 0, so 101 and 1 mean February 2001; -1 leaves
    // daylight saving to mktime. The stamp is built from local time so that the listing shows
    // 04:05:06 in whatever zone the test runs. The even seconds matter too, because DOS times have
    // two-second steps.
    struct tm local {};
    local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3;
    local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
    const timeval times[2] = {{::mktime(&local), 0}, {::mktime(&local), 0}};
    ::utimes((root + "stage/" + name).c_str(), times);
  };
  make("readme.txt", 3);
  make("sub/data.bin", 5);
  make("big.bin", 70000);
  const Rows expected = {
      {"README.TXT", "\\", "t.lzh", 3, "2001-02-03", "04:05:06", 0x20, ""},
      {"DATA.BIN", "\\", "t.lzh", 5, "2001-02-03", "04:05:06", 0x20, ""},
      {"BIG.BIN", "\\", "t.lzh", 70000, "2001-02-03", "04:05:06", 0x20, ""},
  };
  // The empty string adds no digit to the command, which leaves the level to the tool's default.
  for (const char* level : {"0", "1", "2", ""}) {
    SCOPED_TRACE(level);
    // The "a" command adds to an existing archive, so the one from the previous level has to go
    // first.
    std::filesystem::remove(root + "t.lzh");
    const std::string command = "cd '" + root + "stage' && lha a" + level + "q ../t.lzh readme.txt sub big.bin";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    ReadLzhDirectory(sink, true, "\\", root, "t.lzh", 0);
    for (TRecordedEntry& row : sink.Rows) row.Attribute &= 0xFF;
    EXPECT_EQ(sink.Rows, expected);
    EXPECT_EQ(sink.ScannedArchiveEntries, 4);  // "sub/" too
    EXPECT_EQ(sink.ScannedArchiveBytes, 3 + 5 + 70000);
    EXPECT_TRUE(sink.Errors.empty());
  }
}

// A level-2 header: 26 fixed bytes and one name extension.
std::string LzhLevel2Member(const std::string& name, const std::string& data, uint32_t stamp, uint32_t size) {
  // The header size covers the 26 fixed bytes and the extension, which is a type byte, the name
  // and a 2-byte size of the next extension: hence 3 + the name's length. The closing U16(0) ends
  // the chain.
  TBytes b;
  b.U16(uint16_t(26 + 3 + name.size())).Text("-lh0-").U32(uint32_t(data.size())).U32(size).U32(stamp)
      .U8(0x20).U8(2).U16(0).U8('U').U16(uint16_t(3 + name.size()))
      .U8(1).Text(name).U16(0).Text(data);
  return b.Data;
}

// The reader has to look at the level before it takes a small first byte for the end. The single
// NUL after the second member is a true end: no full header follows it, and it is below 20.
TEST(LzhReader, ALevelTwoHeaderWhoseSizeEndsInAZeroByteIsNoEndMark) {
  TFakeArchiveSink sink;
  // 26 + 3 + 227 = 256: the first byte is 0.
  sink.Files["C:\\A.LZH"] = LzhLevel2Member(std::string(223, 'n') + ".txt", "ab", 981173106, 2) +
                            LzhLevel2Member("b.txt", "", 981173106, 0) + std::string(1, '\0');
  ReadLzhDirectory(sink, true, "\\", "C:\\", "A.LZH", 0);
  ASSERT_EQ(sink.Rows.size(), 2u);
  // The name is cut to 12 bytes after the folder is removed, so the ".txt" behind 223 letters is
  // lost.
  EXPECT_EQ(sink.Rows[0].FileName, "NNNNNNNNNNNN");
  EXPECT_EQ(sink.Rows[1].FileName, "B.TXT");
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(LzhReader, AnUnknownHeaderLevelIsADamagedArchive) {
  const uint16_t d = DosDate(1996, 1, 2);
  std::string level3 = LzhMember("B.TXT", "", d, 0, 1, 0x20);
  // Offset 20 is the level byte. C.TXT is intact, but the listing stops at the unknown level and
  // does not look for it.
  level3[20] = 3;
  TFakeArchiveSink sink;
  sink.ExpandMode = kExpandOnDemand;
  sink.Files["C:\\A.LZH"] = LzhMember("A.TXT", "", d, 0, 1, 0x20) + level3 + LzhMember("C.TXT", "", d, 0, 1, 0);
  ReadLzhDirectory(sink, true, "\\", "C:\\", "A.LZH", 0);
  ASSERT_EQ(sink.Rows.size(), 1u);
  EXPECT_EQ(sink.Rows[0].FileName, "A.TXT");
  EXPECT_EQ(sink.Errors, std::vector<std::string>{"Error Processing Archive A.LZH"});
}

// The first name holds a valid UTF-8 sequence, which stays as it is while the ASCII letters around
// it are upper-cased. The second holds a lone byte E9, which is not valid UTF-8 and is expected as
// U+F0E9.
TEST(LzhReader, SizesAreUnsignedAndNamesKeepTheirBytes) {
  const uint16_t d = DosDate(1996, 1, 2);
  TFakeArchiveSink sink;
  sink.Files["C:\\A.LZH"] = LzhMember("dir/caf\xC3\xA9.iso", "", d, 0, int32_t(0xC0000000u), 0) +
                            LzhMember("caf\xE9.bin", "", d, 0, int32_t(0x80000000u), 0) + std::string(1, '\0');
  ReadLzhDirectory(sink, true, "\\", "C:\\", "A.LZH", 0);
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].FileName, "CAF\xC3\xA9.ISO");
  EXPECT_EQ(sink.Rows[0].Size, 0xC0000000ll);
  EXPECT_EQ(sink.Rows[1].FileName, "CAF\uF0E9.BIN");
  EXPECT_EQ(sink.Rows[1].Size, 0x80000000ll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0xC0000000ll + 0x80000000ll);
}

// "docs/Read Me  " loses its folder and trailing blanks and gains a dot because it has none.
// "averyverylongname.text" already has one and is just cut to 12 bytes. "dir\" has nothing after
// its separator.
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
  };
  EXPECT_EQ(sink.Rows, expected);
  // The folder entry is counted but has no name to record.
  EXPECT_EQ(sink.ScannedArchiveEntries, 3);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(LzhReader, DamageAndBadDatesAreReadErrors) {
  const uint16_t d = DosDate(1996, 1, 2);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  // A 10-byte piece whose first byte is 23 is a broken header, and so is "text file", since "t" is
  // 116. With a first byte of 5 the same shortage of bytes counts as a normal end. April has no
  // 31st day and the hour 25 does not exist, so both fail when the entry is recorded.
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
