/*
 * Pins down the shared archive rules with small tables of inputs and expected results. The date
 * and time tests cover the floor at 1980, the last year before the sign bit, and words that must
 * throw. The name and text tests feed raw DOS bytes, embedded NULs included. The frame tests use a
 * fake sink to show when an error is spoken and which entries may be recorded.
 */
#include "cataloging/archives/archive_common.h"

#include <gtest/gtest.h>

#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

TEST(DosDateTime, DecodesCalendarValues) {
  struct Case { uint16_t date; const char* text; };
  // Year field 63 is the largest that leaves the sign bit clear, so 31 December 2043 is the last
  // date read as written; the word with only the top bit added to 1 January falls back to 1980.
  const Case cases[] = {
      {0x0000, "1980-01-01"},
      {0x0021, "1980-01-01"},  // 1 January 1980 itself
      {0x0020, "1980-01-01"},  // month 1 day 0, but 33 or less
      {0x0022, "1980-01-02"},
      {(19 << 9) | (7 << 5) | 1, "1999-07-01"},
      {(20 << 9) | (2 << 5) | 29, "2000-02-29"},
      {0x8000 | (1 << 5) | 1, "1980-01-01"},  // 2044 and later read as negative
      {(63 << 9) | (12 << 5) | 31, "2043-12-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateText(DosDateToDate(c.date)), c.text);
  }
  EXPECT_EQ(DosDateToDate(0x21), 29221.0);  // days from 30 December 1899
}

TEST(DosDateTime, RejectsWordsThatAreNoCalendarValue) {
  // Month 13, month 0, 29 February 1999 and 0 April. All four words are above 33, so the floor
  // does not hide them.
  const uint16_t badDates[] = {(19 << 9) | (13 << 5) | 1, (19 << 9) | (0 << 5) | 5,
                               (19 << 9) | (2 << 5) | 29, (19 << 9) | (4 << 5) | 0};
  for (uint16_t d : badDates) EXPECT_THROW(DosDateToDate(d), EArchiveConversionError) << d;
  // Hour 24, minute 60, and two-second counts 30 and 31, which would be seconds 60 and 62.
  const uint16_t badTimes[] = {(24 << 11), (12 << 11) | (60 << 5), (12 << 11) | 30,
                               (12 << 11) | 31};
  for (uint16_t t : badTimes) EXPECT_THROW(DosTimeToTime(t), EArchiveConversionError) << t;
  EXPECT_EQ(TimeText(DosTimeToTime((23 << 11) | (59 << 5) | 29)), "23:59:58");
  EXPECT_THROW(DosDateTimeToValue(0, 0), EArchiveConversionError);  // no 1980 floor
  EXPECT_EQ(DateText(DosDateTimeToValue(0x21, 0)), "1980-01-01");
}

TEST(ArchiveNames, NormalisesDosNames) {
  struct Case { std::string in, out; };
  // The lengths are spelled out because a string made from a bare literal would stop at its first
  // NUL. Thirteen is the width of the ARC name field.
  const Case cases[] = {
      {std::string("README\0\0\0\0\0\0\0", 13), "README."},
      {std::string("readme.txt\0\0\0", 13), "README.TXT"},
      {std::string("\0ab", 3), std::string("\0AB.", 4)},  // the first byte is always taken
      {"\xe4t\xe9.t", "\xe4T\xe9.T"},                    // only a-z change
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseDosName(c.in), c.out);

  std::string text = "line one\r\nline two";
  CutAtControlChar(text);
  EXPECT_EQ(text, "line one");
  text = "del\x7f";
  CutAtControlChar(text);
  EXPECT_EQ(text, "del");
  // The six bytes end in a blank, a NUL, 0xFF and another blank; the mixed run is removed down to
  // the "b".
  EXPECT_EQ(TrimTrailing(std::string("ab \0\xff ", 6)), "ab");
  EXPECT_EQ(TextBeforeNulBytes(std::string("ab\0cd", 5)), "ab");
}

TEST(ArchiveText, ConvertsCodePage437ToUtf8) {
  EXPECT_EQ(DosTextToUtf8("R\x84SUM\x82"), "R\xc3\xa4SUM\xc3\xa9");  // äé
  EXPECT_EQ(DosTextToUtf8("\xe1\xff"), "\xc3\x9f\xc2\xa0");           // ß, no-break space
  EXPECT_EQ(DosTextToUtf8("plain"), "plain");
  EXPECT_EQ(Utf8OrDosText("caf\xc3\xa9"), "caf\xc3\xa9");
  // 0x82 cannot begin a UTF-8 character, so the text is not valid UTF-8 and is read as code page
  // 437.
  EXPECT_EQ(Utf8OrDosText("caf\x82"), "caf\xc3\xa9");
}

TEST(ArchiveFrame, ReadErrorSpeaksOnlyOnDemand) {
  for (const char* mode : {kExpandAlways, kExpandNever, kExpandOnDemand}) {
    TFakeArchiveSink sink;
    sink.ExpandMode = mode;
    ReportArchiveReadError(sink, "BAD.ARC");
    if (std::string(mode) == kExpandOnDemand)
      EXPECT_EQ(sink.Errors, std::vector<std::string>{"Error Processing Archive BAD.ARC"});
    else
      EXPECT_TRUE(sink.Errors.empty()) << mode;
  }
}

TEST(ArchiveFrame, RecordsOnlyInScopeEntriesPassingSpecsAndMask) {
  TFakeArchiveSink sink;
  // With the pattern in slot 3, the test also shows that the specs are read beyond the first slot.
  sink.Exclude[3] = "*.BAK";
  TArchiveLocation where{true, "\\DOCS", "C:\\DOCS\\", "A.ARC"};
  EXPECT_TRUE(ShouldRecordEntry(sink, where, "A.TXT", true));
  EXPECT_FALSE(ShouldRecordEntry(sink, where, "A.BAK", false));
  sink.Mask = "*.TXT";
  // The same name is tried twice against a mask it fails; only the last argument decides whether
  // the mask counts.
  EXPECT_FALSE(ShouldRecordEntry(sink, where, "A.DOC", true));
  EXPECT_TRUE(ShouldRecordEntry(sink, where, "A.DOC", false));
  where.InScope = false;
  // A.TXT passes both mask and specs, so the refusal can come only from the scope.
  EXPECT_FALSE(ShouldRecordEntry(sink, where, "A.TXT", true));
}

}  // namespace
}  // namespace cataloging
