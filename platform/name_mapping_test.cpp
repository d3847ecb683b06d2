/*
 * Checks that file names survive the trip to their stored form and back without two names sharing
 * one form. A fixed table pins the exact bytes, a set detects collisions, and a sweep over short
 * names covers byte combinations nobody listed. The drive table functions are checked against the
 * same forms, so whole paths and single names must agree.
 */
#include "platform/name_mapping.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/volumes.h"

namespace platform {
namespace {

struct TNameCase {
  const char* what;
  std::string native;
  std::string stored;
};

// Some literals are split, as in "\x9C" "b", because a hex escape takes in every hex digit that
// follows and "b" is one.
const TNameCase kNames[] = {
    {"plain", "plain.txt", "plain.txt"},
    {"UTF-8 stays", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
    {"backslash", "a\\b", "a\xEF\x81\x9C" "b"},
    {"Latin-1 bytes", "\xE9t\xE9", "\xEF\x83\xA9t\xEF\x83\xA9"},
    {"a cut-off sequence", "\xC3(", "\xEF\x83\x83("},
    {"a surrogate", "\xED\xA0\x80", "\xEF\x83\xAD\xEF\x82\xA0\xEF\x82\x80"},
    {"one blank", " ", "\xEF\x80\xA0"},
    {"trailing blanks", "a b  ", "a b\xEF\x80\xA0\xEF\x80\xA0"},
    {"leading blank stays", " a", " a"},
    {"a real stand-in for a byte", "\xEF\x83\xA9pdir", "\xEF\x83\xAF\xEF\x82\x83\xEF\x82\xA9pdir"},
    {"a real stand-in for a backslash", "\xEF\x81\x9C", "\xEF\x83\xAF\xEF\x82\x81\xEF\x82\x9C"},
    {"a real stand-in for a blank", "x\xEF\x80\xA0", "x\xEF\x83\xAF\xEF\x82\x80\xEF\x82\xA0"},
    {"a private character outside the set stays", "\xEF\x80\x81", "\xEF\x80\x81"},
};

TEST(NameMapping, EveryNameHasOneStoredFormThatLeadsBack) {
  for (const TNameCase& c : kNames) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NativeNameToText(c.native), c.stored);
    EXPECT_EQ(TextToNativeName(c.stored), c.native);
    // The DOS name functions must give the same result as the mapping itself, in both directions.
    EXPECT_EQ(LinuxNameToDos(c.native), c.stored);
    EXPECT_EQ(DosNameToLinux(c.stored), c.native);
  }
}

TEST(NameMapping, NamesThatLookAlikeNeverShareAStoredForm) {
  // Each pair once collided: the byte and the real character standing for
  // it, the blank and its stand-in, the backslash and its stand-in.
  const std::string names[] = {"\xE9", "\xEF\x83\xA9", "a ", "a\xEF\x80\xA0", "a\\", "a\xEF\x81\x9C",
                               "a",    "a  ",          " ",  "  ",           "\xEF\x80\xA0"};
  std::set<std::string> stored;
  for (const std::string& n : names) {
    const std::string text = NativeNameToText(n);
    // insert reports false in second when the form is already in the set, which means that two of
    // the names collided.
    EXPECT_TRUE(stored.insert(text).second) << text;
    EXPECT_EQ(TextToNativeName(text), n);
  }
}

TEST(NameMapping, EveryByteStringSurvivesTheRoundTrip) {
  // All one- and two-byte names, blanks and backslashes included.
  for (int a = 0; a < 256; ++a) {
    // The value -1 stands for no second byte, so each first byte is also tested as a name of its
    // own.
    for (int b = -1; b < 256; ++b) {
      std::string name(1, static_cast<char>(a));
      if (b >= 0) name += static_cast<char>(b);
      const std::string text = NativeNameToText(name);
      ASSERT_EQ(TextToNativeName(text), name);
      ASSERT_EQ(ValidUtf8Text(text), text);  // the stored form is valid UTF-8
      // A blank at the end would be lost in storage. The name is never empty here, so back() is
      // valid.
      ASSERT_NE(text.back(), ' ');
    }
  }
}

TEST(NameMapping, StoredPathPartsLeadBackThroughTheDriveTable) {
  // The drive table outlives the test, so the last line sets the folder of Q to an empty text
  // again.
  SetDriveFolder('Q', "/srv/q");
  EXPECT_EQ(DosToLinuxPath("Q:\\\xEF\x80\xA0\\a\xEF\x81\x9C" "b\\\xEF\x83\xAF\xEF\x82\x83\xEF\x82\xA9x"),
            "/srv/q/ /a\\b/\xEF\x83\xA9x");
  EXPECT_EQ(LinuxToDosPath("/srv/q/ /a\\b"), "Q:\\\xEF\x80\xA0\\a\xEF\x81\x9C" "b");
  SetDriveFolder('Q', "");
}

TEST(NameMapping, ValidUtf8TextChangesOnlyBrokenBytes) {
  // The backslash, the blank and the real U+F0E9 stay. Only the lone 0x80 changes, to U+F080,
  // written EF 82 80.
  EXPECT_EQ(ValidUtf8Text("A\\B \xEF\x83\xA9 \x80"), "A\\B \xEF\x83\xA9 \xEF\x82\x80");
}

}  // namespace
}  // namespace platform
