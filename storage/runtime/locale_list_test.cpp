/*
 * Checks the locale table's row positions, the name lookups and the sort orders offered per row.
 * The German rows 48 to 52 get the closest look, because the code recognises them by position. The
 * installed-locale checks ask the platform, so they need its locales to be present.
 */
#include "storage/runtime/locale_list.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

TEST(LocaleList, RowsInOrder) {
  auto list = LocaleList();
  ASSERT_EQ(list.size(), 99u);
  EXPECT_STREQ(list[0].Name, "ANSI Standard");
  EXPECT_EQ(list[0].LanguageId, 0);
  EXPECT_STREQ(list[47].Name, "French (Luxembourg)");
  EXPECT_STREQ(list[48].Name, "German (Standard)");
  EXPECT_EQ(list[48].LanguageId, 1031);
  EXPECT_STREQ(list[52].Name, "German (Liechtenstein)");
  EXPECT_STREQ(list[53].Name, "Greek");
  EXPECT_STREQ(list[98].Name, "Vietnamese");
  EXPECT_EQ(list[98].LanguageId, 1066);
  // Starts at row 1 because row 0 is the engine's own order, not a platform locale.
  for (size_t row = 1; row < list.size(); ++row)
    EXPECT_TRUE(IsLocaleInstalled(MakeLocaleId(list[row].LanguageId, 0))) << list[row].Name;
  EXPECT_TRUE(IsLocaleInstalled(MakeLocaleId(2055, 1)));
  EXPECT_FALSE(IsLocaleInstalled(MakeLocaleId(1033, 1)));
  // 1024 is sub-language 1 over primary language 0, which names no language.
  EXPECT_FALSE(IsLocaleInstalled(MakeLocaleId(1024, 0)));
}

TEST(LocaleList, LanguageNames) {
  EXPECT_TRUE(IsLanguageName("ANSI Standard"));
  EXPECT_TRUE(IsLanguageName("german (swiss)"));
  EXPECT_FALSE(IsLanguageName("Klingon"));
  EXPECT_EQ(LanguageIdOfName("ANSI Standard"), 0);
  // The same 0 as for "ANSI Standard" above; only IsLanguageName separates the two.
  EXPECT_EQ(LanguageIdOfName("Klingon"), 0);
  EXPECT_EQ(LanguageIdOfName("GERMAN (SWISS)"), 2055);
  EXPECT_EQ(LanguageIdOfName("Spanish (Puerto Rico)"), 20490);
}

TEST(LocaleList, SortNames) {
  // Rows 47 and 53 are the direct neighbours of the German range, so a limit that is off by one
  // fails here or in the loop below.
  const int defaultOnlyRows[] = {0, 47, 53, 98};
  for (int row : defaultOnlyRows) {
    auto names = SortNamesOfLanguage(row);
    ASSERT_EQ(names.size(), 1u) << row;
    EXPECT_EQ(names[0].Name, "Default Order");
    EXPECT_EQ(names[0].SortId, 0);
  }
  for (int row = 48; row <= 52; ++row) {
    auto names = SortNamesOfLanguage(row);
    ASSERT_EQ(names.size(), 2u) << row;
    EXPECT_EQ(names[1].Name, "German Phone Book Order");
    EXPECT_EQ(names[1].SortId, 1);
  }
  EXPECT_EQ(SortIdOfName(1031, "german phone book order"), 1);
  EXPECT_EQ(SortIdOfName(1031, "Default Order"), 0);
  // An unknown sort name falls back to the default id.
  EXPECT_EQ(SortIdOfName(1031, "Dictionary Order"), 0);
  EXPECT_TRUE(IsSortName(5127, "German Phone Book Order"));
  EXPECT_FALSE(IsSortName(1036, "German Phone Book Order"));
  EXPECT_FALSE(IsSortName(1031, "Dictionary Order"));
  EXPECT_TRUE(IsSortName(9999, "default order"));  // unknown language: the default only
  EXPECT_FALSE(IsSortName(9999, "German Phone Book Order"));
}

}  // namespace
}  // namespace storage
