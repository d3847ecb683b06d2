/*
 * Builds library directories record by record, lists them with ReadLbrDirectory through a fake
 * sink, and checks rows, counts and errors. No member data is appended, because the reader works
 * from the directory alone. CpmDayToDosDate is also tested directly, around the start of 1980 and
 * the end of that leap year.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// Produces exactly 32 bytes, the record size the reader expects. The zero words between the
// parameters keep day, time and pad at offsets 18, 22 and 26.
std::string LbrRecord(uint8_t status, const std::string& name8, const std::string& ext3,
                      uint16_t index, int16_t length, uint16_t day, uint16_t time, uint8_t pad) {
  TBytes b;
  b.U8(status).Field(name8, 8, ' ').Field(ext3, 3, ' ').U16(index).U16(uint16_t(length)).U16(0)
      .U16(day).U16(0).U16(time).U16(0).U8(pad).Fill(5);
  return b.Data;
}

TEST(LbrReader, ListsActiveMembersWithBlankPaddedNames) {
  // Directory of 1 sector = 4 records: itself and three members.
  const std::string bytes = LbrRecord(0, "", "", 0, 1, 0, 0, 0) +
                            LbrRecord(0, "foo", "c", 1, 2, 1096, DosTime(10, 20, 30), 28) +
                            LbrRecord(0xFE, "GONE", "X", 3, 1, 731, 0, 0) +
                            LbrRecord(0, "READ", "ME", 3, 1, 1097, 0, 0);
  TFakeArchiveSink sink;
  sink.Files["C:\\A.LBR"] = bytes;
  ReadLbrDirectory(sink, true, "\\", "C:\\", "A.LBR");
  const Rows expected = {
      // Trailing blanks are kept as their stand-ins, U+F020.
      {"FOO     .C\uF020\uF020", "\\", "A.LBR", 228, "1980-12-31", "10:20:30", 0, ""},
      {"READ    .ME\uF020", "\\", "A.LBR", 128, "1981-01-01", "00:00:00", 0, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_EQ(sink.ScannedArchiveEntries, 2);  // the deleted member is not counted
}

TEST(LbrReader, CpmDayNumbers) {
  struct Case { uint16_t day; const char* date; };
  // 1980 has 366 days, so day 731 + 365 = 1096 is still 31 December. Days before 731 fall before
  // 1980 and are expected to read as 1 January 1980.
  const Case cases[] = {
      {731, "1980-01-01"}, {1096, "1980-12-31"}, {1097, "1981-01-01"},
      {400, "1980-01-01"},  // 4 February 1979
      {0, "1980-01-01"},    {10000, "2005-05-18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(DateText(DosDateToDate(CpmDayToDosDate(c.day))), c.date);
  }
}

TEST(LbrReader, InvalidDirectoriesAndDamage) {
  const std::string dir = LbrRecord(0, "", "", 0, 1, 0, 0, 0);
  const std::string member = LbrRecord(0, "A", "B", 1, 1, 731, 0, 0);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  // The first two cases are not taken for libraries and end quietly. In the third, the directory
  // promises three members but one follows, so the second read fails. In the last, OR-ing 31 into
  // the time sets the seconds field to 62 seconds; the row before it stays, and the good member
  // after it is not reached.
  const Case cases[] = {
      {"no whole record", "short", 0, false},
      {"record 0 is no directory", LbrRecord(0, "X", "", 0, 1, 0, 0, 0) + member, 0, false},
      {"directory longer than the file", dir + member, 1, true},
      {"bad time ends the archive",
       dir + member + LbrRecord(0, "B", "", 1, 1, 731, DosTime(12, 0, 0) | 31, 0) + member, 1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeArchiveSink sink;
    sink.ExpandMode = kExpandOnDemand;
    sink.Files["C:\\A.LBR"] = c.bytes;
    ReadLbrDirectory(sink, true, "\\", "C:\\", "A.LBR");
    EXPECT_EQ(sink.Rows.size(), c.rows);
    EXPECT_EQ(sink.Errors.size(), c.error ? 1u : 0u);
  }
}

}  // namespace
}  // namespace cataloging
