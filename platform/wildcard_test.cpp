#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Wildcard, MatchesMasksWithoutCase) {
  struct Case { const char* name; const char* mask; bool matches; };
  const Case cases[] = {
      {"README.TXT", "*.*", true},
      {"README", "*.*", true},
      {"", "*.*", true},
      {"readme.txt", "*.TXT", true},
      {"README.TXT", "*.txt", true},
      {"README.TX", "*.TXT", false},
      {"README.TXT.BAK", "*.TXT", false},
      {"A.B.TXT", "*.TXT", true},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"ABBC", "A?C", false},
      {"", "*", true},
      {"anything", "*", true},
      {"", "?", false},
      {"FILE1.DAT", "FILE[0-9].DAT", true},
      {"FILEX.DAT", "FILE[0-9].DAT", false},
      {"FILEX.DAT", "FILE[!0-9].DAT", true},
      {"FILE5.DAT", "FILE[!0-9].DAT", false},
      {"b.c", "[abc].C", true},
      {"d.c", "[abc].C", false},
      {"x.c", "[!abc].c", true},
      {"FILE.DAT", "FILE[0-9.DAT", false},  // unclosed set: invalid
      {"FILE[.DAT", "FILE[.DAT", false},
      {"MAIN.PAS", "*A*A*", true},
      {"MAIN.PS", "*A*A*", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"Ärger.txt", "ä*", true},
      {"ÄRGER.TXT", "?RGER.TXT", true},
      {"\\DOCS\\A.TXT", "\\docs\\*.txt", true},
      {"\\DOCS\\OLD\\A.TXT", "\\DOCS\\*.TXT", false},
      {"\\DOCS\\OLD\\A.TXT", "\\DOCS\\*\\*.TXT", true},
      {"A\\B", "A?B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(TextMask, AnyRunCrossesFoldersAndCaseFollowsTheWesternMapping) {
  struct Case { const char* text; const char* mask; bool matches; };
  const Case cases[] = {
      {"A.zip", "*.ZIP", true},
      {"README", "*.*", false},  // no mask is special here
      {"README.TXT", "*.*", true},
      {"\\DOCS\\OLD\\A.TXT", "\\DOCS\\*.TXT", true},
      {"A\\B", "A?B", true},
      {"\\GAMES\\", "*GAMES*", true},
      {"ärger.txt", "Ä*", true},
      {"ÄRGER.TXT", "?RGER.TXT", true},
      {"œuvre", "Œ*", true},
      {"ǆ.TXT", "Ǆ.TXT", false},  // outside the Western letters case counts
      {"FILE5.DAT", "FILE[!0-9].DAT", false},
      {"FILEx.DAT", "file[w-z].dat", true},
      {"FILE.DAT", "FILE[0-9.DAT", false},  // unclosed set matches nothing
      {"", "*", true},
      {"", "?", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"MP3\xff.MP3", "*.MP3", true},  // a stray byte is one character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.mask);
    EXPECT_EQ(MatchesTextMask(c.text, c.mask), c.matches);
  }
  EXPECT_FALSE(TTextMask("[A").Valid());
  EXPECT_TRUE(TTextMask("*.MP3").Valid());
}

}  // namespace
}  // namespace platform
