/*
 * Checks the string list's sorted inserts, searches, language-dependent order and three duplicate
 * rules. Expected positions double as insert places when a text is absent.
 */
#include "storage/runtime/language_string_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace storage {
namespace {

std::vector<std::string> Texts(const TLanguageStringList& list) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < list.Count(); ++i) texts.push_back(list.Strings(i));
  return texts;
}

TEST(LanguageStringList, SortedListIgnoresCaseAndDuplicates) {
  TLanguageStringList list;
  list.SetSorted(true);
  // The list is sorted while words arrive, so "ALPHA" and "Beta" match earlier items and are
  // ignored; the first spelling stays.
  for (const char* word : {"beta", "Alpha", "gamma", "ALPHA", "Beta"}) list.Add(word);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  struct Case {
    const char* text;
    bool found;
    size_t position;
  };
  const Case cases[] = {{"BETA", true, 1}, {"alpha", true, 0}, {"delta", false, 2}, {"a", false, 0}, {"zeta", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts out of range on purpose: Find has to overwrite the position rather than search from
    // it.
    size_t position = 99;
    EXPECT_EQ(list.Find(c.text, position), c.found);
    EXPECT_EQ(position, c.position);
  }

  size_t position = 0;
  // Only the first two bytes of each item count, so "gamma" compares as "ga" and matches.
  EXPECT_TRUE(list.FindPrefix("GA", position, 2));
  EXPECT_EQ(position, 2u);
  position = 0;
  EXPECT_FALSE(list.FindPrefix("x", position, 1));
  EXPECT_EQ(position, 3u);
  position = 1;  // searches from the given position on
  // "Alpha" at index 0 lies before the start and is not seen.
  EXPECT_FALSE(list.FindPrefix("al", position, 2));

  size_t emptyPosition = 5;
  EXPECT_FALSE(TLanguageStringList().Find("x", emptyPosition));
  EXPECT_EQ(emptyPosition, 0u);
}

TEST(LanguageStringList, FollowsTheListLanguage) {
  TLanguageStringList list;
  list.LanguageId = 1031;
  list.SortId = 1;
  // The words are added before sorting is on, so they are simply appended. A sorted list under the
  // default kIgnore would have dropped one of the two spellings that compare equal.
  for (const char* word : {"Muller", "M\u00FCller", "Mueller", "Mzz"}) list.Add(word, 7);
  list.SetSorted(true);
  EXPECT_EQ(list.Strings(0), "M\u00FCller");  // equal to "Mueller", kept in insertion order
  EXPECT_EQ(list.Strings(1), "Mueller");
  EXPECT_EQ(list.Strings(2), "Muller");
  EXPECT_EQ(list.Objects(3), 7);
  size_t position = 0;
  EXPECT_TRUE(list.Find("MUELLER", position));
  EXPECT_GT(list.CompareItems(2, 0), 0);
}

TEST(LanguageStringList, DuplicateRules) {
  TLanguageStringList accept;
  accept.Duplicates = TLanguageStringList::TDuplicates::kAccept;
  accept.SetSorted(true);
  accept.Add("b");
  accept.Add("a");
  // "B" equals "b" and is inserted in front of it, giving a, B, b; the search below then reports
  // index 1.
  accept.Add("B");
  EXPECT_EQ(accept.Count(), 3u);
  size_t position = 0;
  EXPECT_TRUE(accept.Find("b", position));
  EXPECT_EQ(position, 1u);  // the first equal item

  TLanguageStringList refuse;
  refuse.Duplicates = TLanguageStringList::TDuplicates::kError;
  refuse.SetSorted(true);
  refuse.Add("a");
  EXPECT_THROW(refuse.Add("A"), std::invalid_argument);
  refuse.Delete(0);
  EXPECT_EQ(refuse.Count(), 0u);
}

}  // namespace
}  // namespace storage
