/*
 * Checks the scan, the tagging and the squelches of TCleanupList against a small catalog of test
 * rows. Each test adds volumes and files, builds the list in a chosen mode and compares the rows
 * and totals. The list belongs to the fixture, so within a test each tag call works on what the
 * calls before it left.
 */
#include "tools/cleanup_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/program_state.h"
#include "tools/tool_catalog_testing.h"

namespace tools {
namespace {

using Listed = std::vector<std::pair<std::string, std::string>>;  // file name, volume label

class CleanupListTest : public testing::TToolCatalogTest {
 protected:
  Listed Build(uint8_t mode, const std::string& pattern = "*", bool versions = false) {
    list.Mode = mode;
    list.UseVersions = versions;
    EXPECT_TRUE(list.Build(Data.Folder, "Test", pattern));
    Listed rows;
    for (const TCleanupRow& r : list.Rows) rows.emplace_back(r.FileName, r.VolumeLabel);
    return rows;
  }
  TCleanupList list;
};

TEST_F(CleanupListTest, DuplicateModeListsOnlyPlainFilesWithAnEqualNeighbour) {
  AddVolumes({{"VOL1"}, {"VOL2"}});
  AddFiles({{"README.TXT", "VOL1", "\\", "", 10},
            {"README.TXT", "VOL1", "\\", "DOCS.ZIP", 7},  // inside an archive, between the two
            {"README.TXT", "VOL2", "\\DOCS", "", 11},
            {"ONLY.TXT", "VOL1", "\\", "", 5},
            {"notes.txt", "VOL1", "\\", "", 1},
            {"NOTES.TXT", "VOL2", "\\", "", 1}});
  EXPECT_EQ(Build(0), (Listed{{"README.TXT", "VOL1"}, {"README.TXT", "VOL2"}}));
  EXPECT_EQ(list.FilesInList, 2);
  // 10 + 11 from the two plain rows; the 7 bytes inside DOCS.ZIP do not count.
  EXPECT_EQ(list.BytesInList, 21);
  EXPECT_EQ(list.Rows[1].CatalogedFrom, "C");
  // Every plain file with the pattern "*" in the other modes.
  EXPECT_EQ(Build(1).size(), 5u);
  // Five again, because *.TXT takes notes.txt as well: the pattern disregards case.
  EXPECT_EQ(Build(2, "*.TXT").size(), 5u);
  EXPECT_EQ(Build(1, "R*").size(), 2u);
}

TEST_F(CleanupListTest, DuplicateKeysFollowCaseAndTheVersionsFeature) {
  AddVolumes({{"V1"}, {"V2"}, {"V3"}});
  AddFiles({{"README.TXT", "V1", "\\", "", 1}, {"readme.txt", "V2", "\\", "", 1}, {"README.TXT", "V3", "\\", "", 1},
            {"REPORT-1.DOC", "V1", "\\", "", 1}, {"REPORT-2.DOC", "V2", "\\", "", 99}});
  // The two README.TXT rows are equal, but readme.txt is listed between them, so no row has an
  // equal neighbour.
  EXPECT_EQ(Build(0), Listed{});
  EXPECT_EQ(Build(0, "*", true), (Listed{{"REPORT-1.DOC", "V1"}, {"REPORT-2.DOC", "V2"}}));
}

TEST_F(CleanupListTest, TagsAndSquelchesCountOnce) {
  AddVolumes({{"VOL1", "", 0, 0, 0, "C"}, {"SAFE", "", 0, 0, 0, "D"}});
  AddFiles({{"A.TXT", "VOL1", "\\", "", 100}, {"B.TXT", "VOL1", "\\", "", 20}, {"C.TXT", "SAFE", "\\", "", 3}});
  // Squelches the drive SAFE was cataloged from, so tagging all takes 100 + 20 and passes over
  // C.TXT.
  app::ProgramState().CleanupSquelchDrives['D' - 'A'] = true;
  Build(1);
  list.TagRowsBulk("*", 1);
  EXPECT_EQ(list.TaggedFiles, 2);
  EXPECT_EQ(list.TaggedBytes, 120);
  // Tagging a tagged row again must not add to the totals.
  list.TagRow(0);
  EXPECT_EQ(list.TaggedFiles, 2);
  list.TagRowsBulk("B*", 4);
  EXPECT_EQ(list.TaggedBytes, 100);
  list.TagRowsBulk("", 3);  // a blank mask tags nothing
  EXPECT_EQ(list.TaggedFiles, 1);
  // Tagged while squelches were ignored: bulk codes leave it, a click untags it.
  list.IgnoreSquelched = true;
  list.ToggleRowTag(2);
  list.IgnoreSquelched = false;
  list.TagRowsBulk("*", 2);
  EXPECT_TRUE(list.Rows[2].Tagged);
  list.ToggleRowTag(2);
  EXPECT_FALSE(list.Rows[2].Tagged);
  EXPECT_EQ(list.TaggedFiles, 0);
  EXPECT_EQ(list.TaggedBytes, 0);
  // Squelches do not hold in retrieve mode.
  list.Mode = 2;
  EXPECT_FALSE(list.IsRowSquelched(2));
}

}  // namespace
}  // namespace tools
