/*
 * Pins down how the filter rules treat text, keywords and changed rows. Comments and names go
 * through the static helpers, keyword limits through a small in-memory dataset, and sticky tags
 * through direct calls.
 */
#include "tools/file_comment_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "data/memory_dataset_testing.h"

namespace tools {
namespace {

TEST(FileCommentRules, CommentsArePreparedForTheTextTests) {
  EXPECT_EQ(TFileCommentRules::PreparedComment("  old\r\ndisk\r\n "), "OLD DISK");
  // A lone line feed joins its neighbours, and upper-casing reaches beyond ASCII.
  EXPECT_EQ(TFileCommentRules::PreparedComment("àb\nc"), "ÀBC");
  EXPECT_EQ(TFileCommentRules::MatchedFileName("A.TXT <\\DOCS\\>"), "A.TXT");
  EXPECT_EQ(TFileCommentRules::MatchedFileName("ODD>"), "ODD>");
  EXPECT_EQ(TFileCommentRules::MatchedFileName("A <B> C"), "A <B> C");
}

TEST(FileCommentRules, KeywordsBeyondTheHundredthAreDropped) {
  data::TMemoryDataSet ds;
  data::DefineFileFields(ds);
  data::AppendFileRows(ds, {{"A", "V", 0, false, "w100 only"}, {"B", "V", 0, false, "w099"}});
  std::string words;
  for (int i = 0; i <= 100; ++i) {
    const std::string n = std::to_string(i);
    // Zero padding makes 7 into W007, so the loop yields 101 words, W000 to W100.
    words += " W" + std::string(3 - n.size(), '0') + n;
  }
  TFileCommentRules rules;
  rules.FilterMode = 9;
  rules.CompareOp = 1;
  rules.WordsRequired = 1;
  rules.FilterSpecs = {words};
  ds.First();
  EXPECT_FALSE(rules.Passes(ds));  // W100 is the 101st word
  EXPECT_EQ(rules.KeywordCount, 100);
  ds.Next();
  EXPECT_TRUE(rules.Passes(ds));
  // The sticky tag lets the first row pass although its comment still matches no kept keyword.
  rules.AddSticky(1);
  ds.First();
  EXPECT_TRUE(rules.Passes(ds));
}

TEST(FileCommentRules, OnlyTheEditingModesKeepPostedRows) {
  TFileCommentRules rules;
  for (uint8_t mode = 1; mode <= 11; ++mode) {
    SCOPED_TRACE(static_cast<int>(mode));
    rules.FilterMode = mode;
    // One object serves all modes, so the previous mode's tag must be forgotten first.
    rules.StickyCount = 0;
    rules.NoteBeforePost(42);
    rules.NoteBeforePost(42);
    EXPECT_EQ(rules.StickyCount, mode >= 7 && mode <= 10 ? 1 : 0);
  }
}

}  // namespace
}  // namespace tools
