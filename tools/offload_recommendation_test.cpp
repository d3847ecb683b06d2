/*
 * Checks which volume TDiskRecommender offers, with a fixture of one tagged 1000-byte file, one
 * squelch spec and one squelched drive. The cases first judge single volumes through
 * UsableFreeSpace, then walk a list through Recommend, and last fill the recommender's own squelch
 * list. The recommender keeps references to the fixture's members, so a change made to them after
 * it is built still counts.
 */
#include "tools/offload_recommendation.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

class OffloadRecommendation : public ::testing::Test {
 protected:
  void SetUp() override {
    list.Add({"a.bin", 1000, 0, 0}, true);
    // Untagged, so its 10 bytes do not lower the limit: a volume with 999 bytes free is still
    // refused.
    list.Add({"b.bin", 10, 0, 0}, false);
    // The blanks around the pattern are there to be ignored: BACKUP1 has to match all the same.
    specs[5] = "  BACK*  ";
    drives['E' - 'A'] = true;
  }
  TOffloadFileList list;
  TFilledDisks filled;
  app::TSquelchSpecs specs{};
  app::TDriveFlags drives{};
};

TEST_F(OffloadRecommendation, UsableFreeSpaceRules) {
  TDiskRecommender r(list, filled, specs, drives);
  filled.RememberDiskFree("FILLED", 999);
  r.Squelch("mine");
  struct Case {
    const char* label;
    const char* from;
    const char* free;
    int64_t expected;
    int64_t ignoringSpecs;
  };
  const Case cases[] = {
      {"DISK", "D", "5000", 5000, 5000},
      {"DISK", "D", "999", -1, -1},          // smaller than every tagged file
      {"DISK", "D", "0", -1, -1},
      {"DISK", "D", "lots", -1, -1},
      {"BACKUP1", "D", "5000", -1, 5000},    // matches a squelch spec
      {"backup2", "D", "5000", -1, 5000},    // case ignored
      {"DISK", "*", "5000", -1, 5000},       // CatalogedFrom "*"
      {"DISK", "E", "5000", -1, 5000},       // squelched drive
      {"DISK", " ", "5000", 5000, 5000},
      {"MINE", "D", "5000", -1, -1},         // squelched here: holds always
      {"filled", "D", "5000", -1, -1},       // judged by its remembered 999
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + "/" + c.from + "/" + c.free);
    // The flag is read at the call, so one recommender serves both columns.
    r.IgnoreSquelched = false;
    EXPECT_EQ(r.UsableFreeSpace(c.label, c.from, c.free), c.expected);
    r.IgnoreSquelched = true;
    EXPECT_EQ(r.UsableFreeSpace(c.label, c.from, c.free), c.ignoringSpecs);
  }
}

TEST_F(OffloadRecommendation, TakesTheFirstUsableOfTheWalkAndSquelchesOn) {
  TDiskRecommender r(list, filled, specs, drives);
  // The walk goes from the least recorded free space upwards.
  const std::vector<TRecommendCandidate> walk = {
      {"TINY", "F", "500"}, {"BACKUPX", "F", "1500"}, {"SMALL", "G", "2000"}, {"LARGE", "F", "9000"}};
  // TINY cannot hold the 1000-byte file and BACKUPX matches the spec, which leaves SMALL.
  auto first = r.Recommend(walk);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Label, "SMALL");
  EXPECT_EQ(first->FreeBytes, 2000);
  EXPECT_EQ(first->Drive, 'G');
  ASSERT_TRUE(r.Squelch(first->Label));
  EXPECT_EQ(r.Recommend(walk)->Label, "LARGE");
  r.Squelch("LARGE");
  EXPECT_FALSE(r.Recommend(walk));
  // This lifts the spec but not the two labels squelched above, so BACKUPX comes up and SMALL
  // stays out.
  r.IgnoreSquelched = true;
  EXPECT_EQ(r.Recommend(walk)->Label, "BACKUPX");
}

TEST_F(OffloadRecommendation, SquelchListIsBounded) {
  TDiskRecommender r(list, filled, specs, drives);
  for (int i = 0; i < TDiskRecommender::kMaxSquelched; ++i) ASSERT_TRUE(r.Squelch("L" + std::to_string(i)));
  EXPECT_FALSE(r.Squelch("ONE MORE"));
  EXPECT_EQ(r.SquelchedLabels().size(), size_t(TDiskRecommender::kMaxSquelched));
}

}  // namespace
}  // namespace tools
