/*
 * Pins down comparison, case mapping and collation maps for language 0 and for named languages.
 * Most tests are tables of cases looped under a SCOPED_TRACE, so a failure names its row. Language
 * 0 is checked byte by byte, down to broken UTF-8 and texts past 65,535 bytes, while languages
 * 1031, 1033 and 1049 depend on the platform having those locales. The map test ends with a cache
 * of its own, so its entry counts don't depend on the process-wide one.
 */
#include "storage/runtime/locale_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace storage {
namespace {

TEST(LocaleCollation, LanguageZeroComparesBytes) {
  struct Case {
    const char* name;
    std::string a, b;
    size_t length;
    bool ignoreCase;
    int result;
  };
  // Rows with a zero inside need the std::string constructor that takes a size, since a plain
  // literal would end at the zero. With length 4, "ab\0x" and "ab\0y" differ only in the byte
  // after it, so -1 shows that the comparison goes on past a terminator.
  const Case cases[] = {
      {"case counts", "abc", "ABC", 0, false, 1},
      {"case ignored", "abc", "ABC", 0, true, 0},
      {"prefix first", "ab", "abc", 0, false, -1},
      {"longer after", "abc", "ab", 0, false, 1},
      {"prefix first ignoring case", "AB", "abc", 0, true, -1},
      {"empty texts", "", "", 0, false, 0},
      {"bytes are unsigned", "\u00E9", "z", 0, false, 1},
      {"Latin-1 letters ignore case", "cr\u00E8me br\u00FBl\u00E9e", "CR\u00C8ME BR\u00DBL\u00C9E", 0, true, 0},
      {"\u00FF and \u0178", "\u00FF", "\u0178", 0, true, 0},
      {"\u0161 and \u0160, \u0153 and \u0152, \u017E and \u017D", "\u0161\u0153\u017E", "\u0160\u0152\u017D", 0,
       true, 0},
      {"accents count", "e", "\u00E9", 0, true, -1},
      {"Cyrillic case is not folded", "\u0436", "\u0416", 0, true, 1},
      {"first n bytes only", "abcX", "abcY", 3, false, 0},
      {"n bytes reach the difference", "abcX", "abcY", 4, false, -1},
      {"n bytes ignoring case", "abcX", "ABCy", 3, true, 0},
      {"n beyond a terminator", std::string("ab\0x", 4), std::string("ab\0y", 4), 4, false, -1},
      // A 16-bit byte count would compare nothing here and call them equal.
      {"texts past 65,535 bytes", std::string(65535, 'x'), std::string(65535, 'x') + "y", 0, false, -1},
      {"long texts ignoring case", std::string(70000, 'x') + "a", std::string(70000, 'X') + "B", 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareLocaleText(0, 0, c.a.data(), c.b.data(), c.length, c.ignoreCase), c.result);
    // Swapping the texts must flip the sign and leave 0 as it is, so each row also checks the
    // opposite order.
    EXPECT_EQ(CompareLocaleText(0, 0, c.b.data(), c.a.data(), c.length, c.ignoreCase), -c.result);
  }
}

TEST(LocaleCollation, LanguageZeroMapsTheWesternLettersOnly) {
  struct Case {
    const char* name;
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {"ASCII", "Hello, World 42!", "HELLO, WORLD 42!", "hello, world 42!"},
      {"Latin-1 letters", "\u00E0\u00E9\u00EE\u00F5\u00FC\u00FE\u00C7", "\u00C0\u00C9\u00CE\u00D5\u00DC\u00DE\u00C7",
       "\u00E0\u00E9\u00EE\u00F5\u00FC\u00FE\u00E7"},
      {"\u00FF \u0161 \u0153 \u017E", "\u00FF\u0161\u0153\u017E", "\u0178\u0160\u0152\u017D", "\u00FF\u0161\u0153\u017E"},
      {"signs and letters without a partner", "\u00F7\u00D7\u00DF\u00B5\u0192", "\u00F7\u00D7\u00DF\u00B5\u0192",
       "\u00F7\u00D7\u00DF\u00B5\u0192"},
      {"Latin Extended stays", "\u0101\u0100\u0142", "\u0101\u0100\u0142", "\u0101\u0100\u0142"},
      {"Greek and Cyrillic stay", "\u03B1\u0391\u0436\u0416", "\u03B1\u0391\u0436\u0416", "\u03B1\u0391\u0436\u0416"},
      {"CJK and emoji stay", "a\u65E5\u672C\U0001F600z", "A\u65E5\u672C\U0001F600Z", "a\u65E5\u672C\U0001F600z"},
      {"three-byte characters with Latin-1-like tails stay", "\u20AC\u2020", "\u20AC\u2020", "\u20AC\u2020"},
      {"stray bytes stay", "a\xC3", "A\xC3", "a\xC3"},
      {"lead byte without its tail", "\xC3z\xC5", "\xC3Z\xC5", "\xC3z\xC5"},
      {"lone continuation bytes", "\xA0\xBF", "\xA0\xBF", "\xA0\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string upper = c.text;
    MapUpperCase(0, 0, upper.data());
    EXPECT_EQ(upper, c.upper);
    std::string lower = c.upper;
    MapLowerCase(0, 0, lower);
    EXPECT_EQ(lower, c.lower);
  }
}

TEST(LocaleCollation, MapsNamedLanguagesThroughTheLocale) {
  std::string text = "stra\u00DFe \u0436";
  MapUpperCase(1031, 0, text);
  EXPECT_EQ(text, "STRASSE \u0416");
  MapLowerCase(1049, 0, text.data());
  EXPECT_EQ(text, "strasse \u0436");
}

// The same pair differs by language: 'a' and 'A' are equal under 0, but 'a' comes first under
// 1033.
TEST(LocaleCollation, ComparesSingleCharacters) {
  struct Case {
    uint16_t languageId;
    char a, b;
    int result;
  };
  const Case cases[] = {
      {0, 'a', 'A', 0},       {0, 'a', 'b', -1},    {0, 'B', 'a', 1},   {0, '\xE9', 'z', 1},
      {1033, 'a', 'A', -1},   {1033, 'a', 'b', -1}, {1033, 'B', 'a', 1}, {1033, '1', 'a', -1},
      {1033, '\x80', 'z', 1}, {1033, '\0', '\x01', -1},
  };
  for (const Case& c : cases) {
    // The cast makes a byte such as '\xE9' show as 233 in the trace, not as -23.
    SCOPED_TRACE(std::to_string(c.languageId) + " " + std::to_string(static_cast<unsigned char>(c.a)));
    EXPECT_EQ(LocaleCharCompare(c.languageId, 0, c.a, c.b), c.result);
  }
}

TEST(LocaleCollation, GermanPhoneBookOrder) {
  const std::vector<std::string> words = {"Apfel", "Affe", "\u00C4rger", "Aerosol"};
  auto sorted = [&](uint16_t sortId) {
    std::vector<std::string> result = words;
    // A result of -2 would also count as "less" here, so the order means something only for a sort
    // id the language has.
    std::sort(result.begin(), result.end(), [sortId](const std::string& a, const std::string& b) {
      return CompareLocaleText(1031, sortId, a.c_str(), b.c_str(), 0, false) < 0;
    });
    return result;
  };
  // The phone book reads \u00C4 as "Ae"; the default order as "A".
  EXPECT_EQ(sorted(1), (std::vector<std::string>{"\u00C4rger", "Aerosol", "Affe", "Apfel"}));
  EXPECT_EQ(sorted(0), (std::vector<std::string>{"Aerosol", "Affe", "Apfel", "\u00C4rger"}));
  EXPECT_EQ(CompareLocaleText(1031, 1, "M\u00FCller", "Mueller", 0, false), 0);
  EXPECT_EQ(CompareLocaleText(1031, 0, "M\u00FCller", "Muller", 0, false), 0);
  EXPECT_EQ(CompareLocaleText(1031, 0, "ab", "AB", 0, true), 0);
  // Two bytes end just before X and Y, so the difference is not reached.
  EXPECT_EQ(CompareLocaleText(1031, 0, "abX", "abY", 2, false), 0);
  EXPECT_EQ(CompareLocaleText(1033, 1, "a", "b", 0, false), -2);  // no such sort order
}

TEST(LocaleCollation, CollationMaps) {
  uint8_t map[kCollationMapSize];
  GetCollationMap(0, 0, map);
  for (size_t k = 0; k < kCollationMapSize; ++k) ASSERT_EQ(map[k], k);

  TLanguageCharMapsList cache;
  cache.GetMap(1033, 0, map);
  // The repeated call must find the first one's entry, so the count stays 1.
  cache.GetMap(1033, 0, map);
  EXPECT_EQ(cache.Count(), 1u);
  uint8_t uncached[kCollationMapSize];
  GetCollationMap(1033, 0, uncached);
  EXPECT_TRUE(std::equal(map, map + kCollationMapSize, uncached));

  // Inverts the map: the map gives the byte at a rank, this gives the rank of a byte. A byte that
  // is absent would yield 256, which the permutation check below rules out.
  auto rank = [&](int byte) { return std::find(map, map + kCollationMapSize, byte) - map; };
  EXPECT_EQ(map[0], 0);
  EXPECT_LT(rank('1'), rank('a'));
  EXPECT_LT(rank('a'), rank('A'));
  EXPECT_LT(rank('A'), rank('b'));
  EXPECT_LT(rank('z'), rank('Z'));
  // Bytes 0-127 fill the first 128 ranks, so each higher byte lands on the rank equal to its own
  // value.
  for (int byte = 128; byte < 256; ++byte) EXPECT_EQ(map[byte], byte);
  // Sorting a copy must give 0 to 255 without gap or repeat, which holds only if each byte occurs
  // once in the map.
  std::vector<uint8_t> all(map, map + kCollationMapSize);
  std::sort(all.begin(), all.end());
  for (size_t k = 0; k < kCollationMapSize; ++k) ASSERT_EQ(all[k], k);  // a permutation

  // A new pair of language and sort id gets an entry of its own.
  cache.GetMap(1031, 1, map);
  EXPECT_EQ(cache.Count(), 2u);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace
}  // namespace storage
