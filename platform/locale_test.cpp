/*
 * Checks locale names, comparison, case mapping and UTF-8 cutting against tables of expected
 * results. Each row goes through the function in a loop, and SCOPED_TRACE adds the row's label,
 * locale or text to a failure message. The locale tests build their identifiers with one small
 * helper, while the cutting test needs no locale at all.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Puts the sort id in the high half and the language in the low half: Locale(1031, 1) is 0x10000 |
// 0x407 = 0x10407. The sort id is widened before the shift, because a uint16_t would be promoted
// to a signed int and a large id would shift into its sign bit.
constexpr TLocaleId Locale(uint16_t languageId, uint16_t sortId = 0) {
  return static_cast<TLocaleId>(sortId) << 16 | languageId;
}

TEST(Locale, KnowsTheTableLanguagesAndTheGermanPhoneBook) {
  struct Case {
    TLocaleId locale;
    const char* name;  // empty: not a valid locale
  };
  const Case cases[] = {
      {Locale(1033), "en_US"},
      {Locale(1031), "de_DE"},
      {Locale(1031, 1), "de_DE@collation=phonebook"},
      {Locale(2055, 1), "de_CH@collation=phonebook"},
      {Locale(1034), "es_ES@collation=traditional"},
      {Locale(1033, 1), ""},  // only German has a second order
      {Locale(1031, 2), ""},
      {Locale(0), ""},  // the engine's own byte order
      {Locale(9999), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(IcuLocaleName(c.locale), c.name);
    // An empty expected name also means an invalid locale, so one column checks both functions and
    // keeps them in agreement.
    EXPECT_EQ(IsValidLocale(c.locale), *c.name != 0);
  }
}

TEST(Locale, ComparesUnderTheLocale) {
  struct Case {
    const char* name;
    TLocaleId locale;
    const char* a;
    const char* b;
    bool ignoreCase;
    int result;
  };
  // The phone book rows follow from the expansion of the umlaut: it compares as "Mueller", and at
  // the second letter pair "e" sorts before "l", which gives -1 against "Muller".
  const Case cases[] = {
      {"case counts", Locale(1033), "abc", "ABC", false, -1},
      {"case ignored", Locale(1033), "abc", "ABC", true, 0},
      {"accents never count", Locale(1033), "resume", "r\u00E9sum\u00E9", false, 0},
      {"decomposed equals composed", Locale(1033), "e\u0301", "\u00E9", false, 0},
      {"digits before letters", Locale(1033), "1", "a", false, -1},
      {"prefix first", Locale(1033), "ab", "abc", false, -1},
      {"standard German: umlaut is its vowel", Locale(1031), "M\u00FCller", "Muller", false, 0},
      {"phone book: umlaut is vowel plus e", Locale(1031, 1), "M\u00FCller", "Mueller", false, 0},
      {"phone book: M\u00FCller before Muller", Locale(1031, 1), "M\u00FCller", "Muller", false, -1},
      {"traditional Spanish: ch after cz", Locale(1034), "chico", "cz", false, 1},
      {"modern Spanish: ch before cz", Locale(3082), "chico", "cz", false, -1},
      {"Cyrillic", Locale(1049), "\u0430\u0431", "\u0430\u0432", false, -1},
      {"unknown locale fails", Locale(9999), "a", "b", false, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareLocaleStrings(c.locale, c.a, c.b, c.ignoreCase), c.result);
  }
}

TEST(Locale, MapsCaseKeepingTheByteLength) {
  struct Case {
    const char* name;
    TLocaleId locale;
    const char* text;
    const char* upper;
    const char* lower;
  };
  // In the stray byte row, C3 is followed by a blank instead of a continuation byte, and A9 and FF
  // cannot start a character. The letters around them must still map.
  const Case cases[] = {
      {"Latin", Locale(1033), "Cr\u00E8me Br\u00FBl\u00E9e", "CR\u00C8ME BR\u00DBL\u00C9E", "cr\u00E8me br\u00FBl\u00E9e"},
      {"sharp s becomes two letters of the same size", Locale(1031), "stra\u00DFe", "STRASSE", "stra\u00DFe"},
      {"Cyrillic", Locale(1049), "\u041F\u0440\u0438", "\u041F\u0420\u0418", "\u043F\u0440\u0438"},
      // Turkish dotted and dotless i change size across cases, so they stay.
      {"Turkish", Locale(1055), "i\u0131I", "i\u0131I", "i\u0131I"},
      {"CJK and emoji unchanged", Locale(1033), "\u65E5\U0001F600a", "\u65E5\U0001F600A", "\u65E5\U0001F600a"},
      {"stray bytes unchanged", Locale(1033), "a\xC3 \xA9\xFFz", "A\xC3 \xA9\xFFZ", "a\xC3 \xA9\xFFz"},
      {"unknown locale leaves the text", Locale(9999), "abc", "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string upper = c.text;
    MapLocaleCase(c.locale, upper.data(), upper.size(), true);
    EXPECT_EQ(upper, c.upper);
    // Starts again from the original text, since the mapping works in place and loses information:
    // lower-casing "STRASSE" could not bring back the sharp s.
    std::string lower = c.text;
    MapLocaleCase(c.locale, lower.data(), lower.size(), false);
    EXPECT_EQ(lower, c.lower);
  }
}

}  // namespace
TEST(CutUtf8, NeverEndsInsideACharacter) {
  struct Case { const char* text; size_t bytes; const char* cut; };
  // The accented e takes two bytes, so "caf" plus that letter is five bytes long. A cut at 4 would
  // split the letter and falls back to 3, and a three-byte character cut at 2 leaves nothing.
  for (const Case& c : {Case{"abc", 5, "abc"}, Case{"abc", 2, "ab"}, Case{"caf\xC3\xA9", 4, "caf"},
                        Case{"caf\xC3\xA9", 5, "caf\xC3\xA9"}, Case{"\xE2\x82\xAC", 2, ""}, Case{"", 0, ""}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CutUtf8(c.text, c.bytes), c.cut);
  }
}

}  // namespace platform
