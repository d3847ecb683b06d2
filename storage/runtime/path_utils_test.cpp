/*
 * Checks the name and path rules on table rows, then the search for a free temporary name against
 * a set that stands in for the file list. No file is touched.
 */
#include "storage/runtime/path_utils.h"

#include <gtest/gtest.h>

#include <set>

namespace storage {
namespace {

TEST(PathUtils, ExtensionsAndBareNames) {
  // `stripped` is StripFileExt's result, which keeps the folder or drive; `bare` is
  // ExtractBareName's, which drops it.
  struct Case { const char* name; const char* ext; const char* stripped; const char* bare; };
  const Case cases[] = {
      {"Cust.dat", ".DAT", "Cust", "Cust"},
      {"Cust.old", "", "Cust", "Cust"},
      {"Cust.old", ".DAT", "Cust.old", "Cust.old"},
      {"data.v2/Cust", ".DAT", "data.v2/Cust", "Cust"},  // the '.' is in a folder
      {"/home/u/Cust.DAT", ".dat", "/home/u/Cust", "Cust"},
      {"C:Cust.DAT", ".DAT", "C:Cust", "Cust"},
      {"Cust", "", "Cust", "Cust"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StripFileExt(c.name, c.ext), c.stripped);
    EXPECT_EQ(ExtractBareName(c.name, c.ext), c.bare);
  }
  EXPECT_EQ(ForceFileExt(" Cust.DAT ", ".DAT", ".IDX"), "Cust.IDX");
  EXPECT_EQ(ForceFileExt("Cust.dat", ".DAT", ".IBK"), "Cust.IBK");
  // ".old" is not the old extension, so the new one is appended instead of replacing it.
  EXPECT_EQ(ForceFileExt("Cust.old", ".DAT", ".IDX"), "Cust.old.IDX");
  EXPECT_EQ(ForceFileExt("Cust", ".DAT", ".BLB"), "Cust.BLB");
  EXPECT_EQ(SlashesToBackslashes("/data/Cust"), "/data/Cust");
}

TEST(PathUtils, SeparatorsAtTheEnds) {
  // The first row separates the functions: removing takes off one separator, trimming takes off
  // all of them, and adding does nothing where one is already there. The "/" row shows that the
  // root folder becomes empty when its separator is removed.
  struct Case { const char* path; const char* add; const char* removeTrailing;
                const char* removeLeading; const char* trimAll; };
  const Case cases[] = {
      {" //a/b// ", "//a/b//", "//a/b/", "/a/b//", "a/b"},
      {"a", "a/", "a", "a", "a"},
      {"", "", "", "", ""},
      {"/", "/", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AddTrailingBackslash(c.path), c.add);
    EXPECT_EQ(RemoveTrailingBackslash(c.path), c.removeTrailing);
    EXPECT_EQ(RemoveLeadingBackslash(c.path), c.removeLeading);
    EXPECT_EQ(TrimBackslashes(c.path), c.trimAll);
  }
  EXPECT_EQ(TrimTrailingBackslashes(" //a/b// "), "//a/b");
  EXPECT_EQ(TrimLeadingBackslashes(" //a/b// "), "a/b//");

  EXPECT_TRUE(HasPathOrDrive(""));
  EXPECT_TRUE(HasPathOrDrive("C:Cust"));
  EXPECT_TRUE(HasPathOrDrive("data/Cust"));
  EXPECT_FALSE(HasPathOrDrive("Cust"));
}

TEST(PathUtils, UniqueTempFileNameTakesTheFirstFreeCounter) {
  std::set<std::string> taken;
  std::string first;
  // Captures `taken` by reference, so the names assigned further down are seen by the second
  // search.
  const auto exists = [&](const std::string& name) { return taken.count(name) > 0; };
  first = UniqueTempFileName("/tmp/run", ".TMP", exists);
  ASSERT_EQ(first.rfind("/tmp/run/", 0), 0u);  // a separator is inserted
  ASSERT_TRUE(first.ends_with("0.TMP"));
  // 9 is the length of "/tmp/run/" and 5 that of "0.TMP"; what remains between them is the
  // thread's tag.
  const std::string tag = first.substr(9, first.size() - 9 - 5);
  EXPECT_GE(tag.size(), 1u);
  EXPECT_LE(tag.size(), 5u);
  // With counters 0, 1 and 3 taken, the answer must be the gap at 2, not 4, the number after the
  // highest.
  taken = {first, "/tmp/run/" + tag + "1.TMP", "/tmp/run/" + tag + "3.TMP"};
  // The folder already ends in a separator here and must not get a second one. The tag is the same
  // because the same thread calls again.
  EXPECT_EQ(UniqueTempFileName("/tmp/run/", ".TMP", exists), "/tmp/run/" + tag + "2.TMP");
}

}  // namespace
}  // namespace storage
