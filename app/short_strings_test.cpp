/*
 * Checks the text helpers mostly through tables of named cases, each run under SCOPED_TRACE so
 * that a failure tells which row it came from. The samples kE, kEuro and kClef have 2, 3 and 4
 * bytes but count as one character each, which exposes a helper that measures bytes. Broken
 * sequences are tested too, since the helpers have to accept whatever bytes they get.
 */
#include "app/short_strings.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// "é" (2 bytes), "€" (3 bytes), "𝄞" (4 bytes).
const std::string kE = "\xC3\xA9";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kClef = "\xF0\x9D\x84\x9E";

TEST(ShortStrings, JustifyInAWidth) {
  struct Case {
    const char* name;
    // A function pointer lets one table exercise all three padding functions, which share this
    // signature.
    std::string (*pad)(std::string_view, size_t);
    std::string text;
    size_t width;
    std::string expected;
  };
  // The split literals are needed: a hex escape takes in every hex digit after it, so "\x80ab"
  // written in one piece would be a single oversized escape and not three bytes.
  const Case cases[] = {
      {"right cuts to the start", PadRight, "abc", 2, "ab"},
      {"right pads after", PadRight, "abc", 5, "abc  "},
      {"left keeps the start when cut", PadLeft, "abc", 2, "ab"},
      {"left pads before", PadLeft, "abc", 5, "  abc"},
      {"centre odd blank to the right", PadCenter, "abcd", 9, "  abcd   "},
      {"centre exact width", PadCenter, "abcd", 4, "abcd"},
      {"centre width 0", PadCenter, "abcd", 0, ""},
      {"centre cuts to the start", PadCenter, "abcd", 3, "abc"},
      {"right of empty", PadRight, "", 3, "   "},
      // Widths count characters, so columns line up whatever the script.
      {"right counts characters", PadRight, kE + kEuro, 4, kE + kEuro + "  "},
      {"left counts characters", PadLeft, kClef, 3, "  " + kClef},
      {"centre counts characters", PadCenter, kE, 4, " " + kE + "  "},
      {"cut between characters", PadRight, "a" + kEuro + kClef + "b", 2, "a" + kEuro},
      {"left cut between characters", PadLeft, kClef + kClef, 1, kClef},
      // A stray byte is a character of its own; a truncated sequence is one.
      {"stray continuation byte", PadRight, "\x80" "ab", 2, "\x80" "a"},
      {"truncated sequence", PadRight, "\xE2\x82" "ab", 2, "\xE2\x82" "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pad(c.text, c.width), c.expected);
  }
}

TEST(ShortStrings, RepeatChar) {
  EXPECT_EQ(RepeatChar(0, '-'), "");
  EXPECT_EQ(RepeatChar(255, '=').size(), 255u);
  EXPECT_EQ(RepeatChar(3, '*'), "***");
}

TEST(ShortStrings, TrimTrailing) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The length 6 is passed because the text contains a NUL, at which a plain C string would end.
  // The case ending in byte BF guards against trimming by the last byte alone.
  const Case cases[] = {
      {"blanks, NUL and code 255", std::string("ab  \0\xFF", 6), "ab"},
      {"the character of code 255", "ab \xC3\xBF ", "ab"},
      {"blanks only", "    ", ""},
      {"inner blanks stay", "a b  c ", "a b  c"},
      {"other trailing characters stay", "ab" + kE, "ab" + kE},
      {"a character ending in byte BF stays", "a\xE2\x82\xBF", "a\xE2\x82\xBF"},
      {"leading blanks stay", "  ab", "  ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimTrailing(c.text), c.expected);
  }
}

TEST(ShortStrings, UpperChangesOnlyAToZ) {
  // Besides letters the text holds the backquote and the opening brace, the direct neighbours of a
  // and z in ASCII, so a range that is off by one would show.
  const std::string text = "az AZ 09 _-.{}` " + kE + "\xC3\xBF" + kEuro;
  const std::string expected = "AZ AZ 09 _-.{}` " + kE + "\xC3\xBF" + kEuro;
  EXPECT_EQ(UpperCopy(text), expected);
  std::string inPlace = text;
  UpcaseInPlace(inPlace);
  EXPECT_EQ(inPlace, expected);
}

TEST(ShortStrings, BlanksToZeros) { EXPECT_EQ(BlanksToZeros(" A B "), "0A0B0"); }

TEST(ShortStrings, QuoteSqlTextDoublesOnlyDoubleQuotes) {
  EXPECT_EQ(QuoteSqlText(R"(a"b"c)"), R"(a""b""c)");
  EXPECT_EQ(QuoteSqlText(R"(a\\b'c)"), R"(a\\b'c)");
  // The worst case: every character is a quote, so the length doubles from 255 to 510.
  EXPECT_EQ(QuoteSqlText(std::string(255, '"')), std::string(510, '"'));
  EXPECT_EQ(QuoteSqlText(""), "");
}

TEST(ShortStrings, DateToYmdText) {
  EXPECT_EQ(DateToYmdText(platform::EncodeDate(2004, 1, 5)), "2004-1-5");
  // The added 0.75 is a time of day and must not move the date.
  EXPECT_EQ(DateToYmdText(platform::EncodeDate(2003, 10, 7) + 0.75), "2003-10-7");
  EXPECT_EQ(DateToYmdText(platform::EncodeDate(1999, 12, 31)), "1999-12-31");
}

TEST(ShortStrings, CharacterCounting) {
  EXPECT_EQ(CharacterCount("a" + kE + kEuro + kClef), 4u);
  // The truncated E2 82 counts as one, the letter as one and the lone 80 as one, which makes 3.
  EXPECT_EQ(CharacterCount("\xE2\x82" "a\x80"), 3u) << "stray bytes count alone";
}

TEST(ShortStrings, AttributeLettersAndTheFirstLineOfAComment) {
  // 0x27 has the bits 0x20, 4, 2 and 1 set and gives all four letters; 0x10 shares none of them.
  EXPECT_EQ(AttributeLetters(0x27), "RHSA");
  EXPECT_EQ(AttributeLetters(0x10), "");
  EXPECT_EQ(CommentFirstLine("one\r\ntwo"), "one");
  // Here the carriage return stands before the line feed, so the second cut is the one that
  // decides.
  EXPECT_EQ(CommentFirstLine("one\rtwo\nthree"), "one");
  EXPECT_EQ(CommentFirstLine(""), "");
}

}  // namespace
}  // namespace app
