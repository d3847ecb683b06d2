/*
 * Checks the text routines against literal expected values, with tables of cases for searching and
 * trimming and single calls for the rest. Each search case runs through position, count, predicted
 * length and replacement, so a disagreement between them shows up. Multi-byte characters are
 * written as escaped bytes, because the expected positions and lengths count bytes.
 */
#include "storage/runtime/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace storage {
namespace {

TEST(TextUtils, SearchCountAndReplace) {
  // One row serves four functions: pos is 1-based with 0 for absent, and length must equal the
  // byte length of replaced.
  struct Case { const char* search; const char* replacement; const char* text;
                int32_t pos, count, length; const char* replaced; };
  const Case cases[] = {
      {"", "x", "abc", 0, 0, 3, "abc"},
      {"x", "y", "", 0, 0, 0, ""},
      {"aa", "b", "aaaa", 1, 2, 2, "bb"},
      {"a", "bb", "banana", 2, 3, 9, "bbbnbbnbb"},
      {"na", "na", "banana", 3, 2, 6, "banana"},
      {"A", "x", "banana", 0, 0, 6, "banana"},  // case counts
      {"ana", "", "banana", 2, 1, 3, "bna"},
      // A match never starts inside a character: 0xA9 ends "é" (C3 A9).
      {"\xA9", "!", "\xC3\xA9", 0, 0, 2, "\xC3\xA9"},
      {"\xC3\xA9", "e", "caf\xC3\xA9!", 4, 1, 5, "cafe!"},
  };
  for (const Case& c : cases) {
    // Names the failing row, since every row reaches the same expectations.
    SCOPED_TRACE(testing::Message() << c.search << " in " << c.text);
    EXPECT_EQ(TextPos(c.search, c.text), c.pos);
    EXPECT_EQ(CountOccurrences(c.search, c.text), c.count);
    EXPECT_EQ(ReplacedLength(c.search, c.replacement, c.text), c.length);
    EXPECT_EQ(ReplaceAllText(c.search, c.replacement, c.text), c.replaced);
  }
}

TEST(TextUtils, TrimsInPlace) {
  struct Case { const char* text; char c; const char* left; const char* right; const char* both; };
  const Case cases[] = {
      {"abc   ", ' ', "abc   ", "abc", "abc"},
      {"xxx", 'x', "", "", ""},
      {"--a-b--", '-', "a-b--", "--a-b", "a-b"},
      {"", ' ', "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[32];
    // The trims change the buffer itself, so it is filled afresh before each one; otherwise a
    // later trim would start from an already shortened text. Each case must fit 32 bytes with its
    // terminator.
    strcpy(buffer, c.text);
    EXPECT_STREQ(TrimCharLeft(buffer, c.c), c.left);
    strcpy(buffer, c.text);
    EXPECT_STREQ(TrimCharRight(buffer, c.c), c.right);
    strcpy(buffer, c.text);
    EXPECT_STREQ(TrimCharBothEnds(buffer, c.c), c.both);
  }
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(TextUtils, ShortStrings) {
  std::string text = "the,a,an";
  std::string head;
  SplitAtDelimiter(text, ",", head);
  EXPECT_EQ(head, "the");
  EXPECT_EQ(text, "a,an");
  // With no delimiter left, the last piece moves to head and text becomes empty, which lets a
  // caller split repeatedly until nothing remains.
  text = "last";
  SplitAtDelimiter(text, ",", head);
  EXPECT_EQ(head, "last");
  EXPECT_EQ(text, "");

  EXPECT_EQ(PadLeftText("7", 3, '0'), "007");
  EXPECT_EQ(PadLeftText("2004", 4, '0'), "2004");
  EXPECT_EQ(PadLeftText("12345", 4, '0'), "12345");
  EXPECT_EQ(LeftChars("abcdef", 3), "abc");
  EXPECT_EQ(RightChars("abcdef", 2), "ef");
  EXPECT_EQ(LeftChars("ab", 5), "ab");
  // Cuts stay on character boundaries: "é" is two bytes.
  EXPECT_EQ(LeftChars("a\xC3\xA9z", 2), "a");
  // The last two bytes are A9 and 'z'; A9 continues a character, so the start moves past it.
  EXPECT_EQ(RightChars("a\xC3\xA9z", 2), "z");
  // Two bytes cannot hold this three-byte character, so the fit backs up from 2 to 0.
  EXPECT_EQ(Utf8FitLength("\xE2\x82\xAC", 2), 0u);
  EXPECT_EQ(LastTextPos("ab", "abcab"), 4);
  EXPECT_EQ(LastTextPos("x", "abc"), 0);
  EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
}

TEST(TextUtils, DisposeBufferFreesAndClears) {
  // The block must come from malloc because DisposeBuffer releases it with free.
  char* block = static_cast<char*>(std::malloc(16));
  DisposeBuffer(block);
  EXPECT_EQ(block, nullptr);
  DisposeBuffer(block);  // a second dispose does nothing
  EXPECT_EQ(block, nullptr);
}

}  // namespace
}  // namespace storage
