/*
 * Checks word splitting with the default character sets, then the small conversions around it. A
 * helper runs the splitter into a sorted list, so expected words appear in the list's order, which
 * ignores case, and not in text order. The tables also fix what happens at the 60-byte limit when
 * a multi-byte character crosses it.
 */
#include "storage/index/text_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/cursor/text_index_params.h"

namespace storage {
namespace {

TLanguageStringList Split(const std::string& text, bool countMode, bool wildcard = false) {
  TLanguageStringList words;
  // Set before the split, because counting repeated words in one entry depends on a sorted list.
  words.SetSorted(true);
  SplitTextWords(text.data(), static_cast<int32_t>(text.size()), words, DefaultSpaceChars(), DefaultIncludeChars(),
                 countMode, wildcard);
  return words;
}

std::vector<std::string> Strings(const TLanguageStringList& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(TextWords, SplitsWithTheDefaultSets) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Words;
  } cases[] = {
      {"The cat-whisker tip", {"cat", "The", "tip", "whisker"}},
      {"don't stop", {"dont", "stop"}},  // a dropped character joins the halves
      {"a*b", {"a", "b"}},               // "*" separates without wildcard
      {"  ", {}},
      {std::string(75, 'x'), {std::string(60, 'x')}},
      // The limit never splits a character: the two-byte é would end at 61.
      {std::string(59, 'a') + "\xC3\xA9" + "zz", {std::string(59, 'a')}},
      {std::string(58, 'a') + "\xC3\xA9" + "zz", {std::string(58, 'a') + "\xC3\xA9"}},
      {std::string(57, 'a') + "\xE2\x82\xAC", {std::string(57, 'a') + "\xE2\x82\xAC"}},
      {std::string(58, 'a') + "\xE2\x82\xAC", {std::string(58, 'a')}},
  };
  // With 58 letters and a three-byte character, the limit keeps two of its bytes; both are removed
  // again and 58 remain. After 57 letters the same character ends exactly at 60 and stays.
  for (const TCase& c : cases) EXPECT_EQ(Strings(Split(c.Text, true)), c.Words) << c.Text;
}

TEST(TextWords, CountsOccurrencesOrRemembersFirstPositions) {
  // Words that differ in case share one entry, hence 3.
  TLanguageStringList counted = Split("Cat cat CAT dog", true);
  ASSERT_EQ(counted.Count(), 2u);
  EXPECT_EQ(counted.Objects(0), 3);
  EXPECT_EQ(counted.Objects(1), 1);
  // "dog" starts at bytes 2 and 12, and the entry keeps the first position.
  TLanguageStringList placed = Split("  dog, 'cat dog", false);
  ASSERT_EQ(Strings(placed), (std::vector<std::string>{"cat", "dog"}));
  EXPECT_EQ(placed.Objects(0), 8);  // the apostrophe is not kept
  EXPECT_EQ(placed.Objects(1), 2);
  EXPECT_EQ(Strings(Split("whisk* *", true, true)), (std::vector<std::string>{"*", "whisk*"}));
}

TEST(TextWords, BlanksSetsAndWordLists) {
  std::vector<std::string> pieces;
  // The leading blank gives an empty first piece and the double blank an empty one between the
  // letters, while the last blank adds nothing.
  SplitOnBlanks(" a  b ", pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"", "a", "", "b"}));
  SplitOnBlanks("", pieces);
  EXPECT_TRUE(pieces.empty());

  const TCharSet set = TextToCharSet("zA-\xFF");
  EXPECT_EQ(CharSetToText(set), "-Az\xFF");
  // The round trip works because this set lacks code 0, which CharSetToText leaves out.
  EXPECT_EQ(TextToCharSet(CharSetToText(DefaultSpaceChars())), DefaultSpaceChars());

  TLanguageStringList a, b;
  a.Add("and");
  b.Add("AND");
  EXPECT_TRUE(SameWordLists(0, 0, &a, &b));
  EXPECT_TRUE(SameWordLists(0, 0, nullptr, nullptr));
  EXPECT_FALSE(SameWordLists(0, 0, &a, nullptr));
  // The counts now differ, which decides the result before any word is compared.
  b.Add("the");
  EXPECT_FALSE(SameWordLists(0, 0, &a, &b));
}

}  // namespace
}  // namespace storage
