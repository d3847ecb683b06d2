/*
 * Checks the choice of files, the look-ahead and the label memory with small numbers that can be
 * followed by hand. Most planner cases describe files as whole clusters, which ListOfClusters
 * turns into a tagged list with its fill order built. FillDisk then repeats the choice until the
 * disk takes no more, so whole disks can be compared by the names copied.
 */
#include "tools/offload_planner.h"

#include <gtest/gtest.h>

#include <vector>

namespace tools {
namespace {

constexpr int64_t kCluster = 512;

// File names carry the stored index: "F1" is the second number given, wherever the fill order puts
// it.
TOffloadFileList ListOfClusters(const std::vector<int64_t>& clusters) {
  TOffloadFileList list;
  int n = 0;
  for (int64_t c : clusters) list.Add({"F" + std::to_string(n++), c * kCluster, 0, 0}, true);
  list.BuildFillOrder();
  return list;
}

// Fills one disk of `freeClusters` as the run does: choose, book, read the
// free space again, until nothing fits. Returns the names copied.
std::vector<std::string> FillDisk(TOffloadFileList& list, int64_t freeClusters) {
  std::vector<std::string> copied;
  int64_t freeBytes = freeClusters * kCluster;
  // Stopping at zero free bytes matters because the planner would still accept a zero-byte file on
  // a full disk.
  while (freeBytes > 0 && list.TaggedFileCount > 0) {
    // The planner fixes its free clusters when constructed, so each round needs a new one.
    TBestFitPlanner planner(list, freeBytes, kCluster);
    const int position = planner.PickBestFitFile();
    if (position < 0) break;
    const int index = list.FillIndex(position);
    copied.push_back(list.Entry(index).Name);
    freeBytes -= ClustersOf(list.Entry(index).Size, kCluster) * kCluster;
    // Without its tag the file is no longer a candidate. The fill order depends on sizes alone and
    // needs no rebuilding.
    list.SetTagged(index, false);
  }
  return copied;
}

TEST(OffloadPlanner, SixFiveFourFourFillsTwoDisks) {
  TOffloadFileList list = ListOfClusters({4, 6, 4, 5});  // stored order differs from fill order
  {
    TBestFitPlanner planner(list, 10 * kCluster, kCluster);
    ASSERT_EQ(planner.PickBestFitFile(), 0) << "the 6-cluster file scores 6 + 4 = 10";
    // The 6 passed in is the first file's own share; of the remaining 4 clusters the 5-cluster
    // file is too large, and the next one fills them.
    EXPECT_EQ(planner.ChainFitClusters(0, 6), 10);
  }
  EXPECT_EQ(FillDisk(list, 10), (std::vector<std::string>{"F1", "F0"}))
      << "6 first, then the first 4-cluster file as an exact fit";
  EXPECT_EQ(list.TaggedFileCount, 2);
  EXPECT_TRUE(list.Entry(3).Tagged) << "the 5-cluster file waits for another disk";
  EXPECT_TRUE(list.Entry(2).Tagged) << "so does the second 4-cluster file";
  // Now 5 + 4 leaves one cluster, while starting with the 4-cluster file would leave six.
  EXPECT_EQ(FillDisk(list, 10), (std::vector<std::string>{"F3", "F2"}));
  EXPECT_EQ(list.TaggedFileCount, 0);
}

// Expected positions count in fill order: {7, 3, 5} is walked as 7, 5, 3, so the exact fit for 5
// free clusters is at position 1.
TEST(OffloadPlanner, ChoiceRules) {
  struct Case {
    const char* name;
    std::vector<int64_t> clusters;  // in stored order; the fill order sorts them
    int64_t free;
    int expectedPosition;
  };
  const Case cases[] = {
      {"an exact fit ends the walk", {7, 3, 5}, 5, 1},
      {"equal leftovers: the earlier one wins", {6, 6}, 7, 0},
      {"nothing fits", {11, 12}, 10, -1},
      {"a zero-byte file fits a disk with room", {0}, 1, 0},
      {"a zero-byte file fills an exactly full disk", {0}, 0, 0},
      {"the best chain wins over the largest file", {8, 5, 5}, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOffloadFileList list = ListOfClusters(c.clusters);
    TBestFitPlanner planner(list, c.free * kCluster, kCluster);
    EXPECT_EQ(planner.PickBestFitFile(), c.expectedPosition);
  }
}

TEST(OffloadPlanner, SkipsUntaggedAndTooLargeFiles) {
  TOffloadFileList list;
  list.Add({"big", 5'000'000'000, 0, 0}, true);   // over a FAT file's limit
  list.Add({"small", 1'000, 0, 0}, true);
  list.Add({"untagged", 2'000, 0, 0}, false);
  list.BuildFillOrder();
  // The last argument allows at most 4,294,967,295 bytes per file, which rules out the
  // 5,000,000,000-byte one although the disk has room.
  TBestFitPlanner fat(list, 8'000'000'000, 4096, 0xFFFFFFFFLL);
  const int position = fat.PickBestFitFile();
  ASSERT_GE(position, 0);
  EXPECT_EQ(list.Entry(list.FillIndex(position)).Name, "small");
  // With the default limit the large file is a candidate again, and its chain leaves far less
  // space than the small file alone.
  TBestFitPlanner ext(list, 8'000'000'000, 4096);
  EXPECT_EQ(list.Entry(list.FillIndex(ext.PickBestFitFile())).Name, "big");
}

// Neither the 100 free clusters nor the 19 one-cluster files end the chain; only the depth limit
// does. Without it the result would be 2 + 19 = 21.
TEST(OffloadPlanner, LookAheadStopsAfterTenFiles) {
  std::vector<int64_t> clusters(20, 1);
  clusters[0] = 2;
  TOffloadFileList list = ListOfClusters(clusters);
  TBestFitPlanner planner(list, 100 * kCluster, kCluster);
  EXPECT_EQ(planner.ChainFitClusters(0, 2), 2 + 10);
}

TEST(OffloadPlanner, ClustersAreSixtyFourBit) {
  EXPECT_EQ(ClustersOf(5'368'709'120, 4096), 1'310'720);
  // One byte beyond an exact multiple costs a whole further cluster.
  EXPECT_EQ(ClustersOf(5'368'709'121, 4096), 1'310'721);
  EXPECT_EQ(ClustersOf(0, 4096), 0);
}

TEST(OffloadFilledDisks, RingReplacesByLabelAndWraps) {
  TFilledDisks disks;
  disks.RememberDiskFree("BACKUP1", 100);
  disks.RememberDiskFree("backup1", 50);
  ASSERT_EQ(disks.FilledDiskCount(), 1);
  EXPECT_EQ(disks.Find("BACKUP1 ")->FreeBytes, 50) << "labels compare ignoring case and trailing blanks";
  // The first label holds slot 0, so "D0" goes to slot 1, "D998" to slot 999, and "D999" replaces
  // the first label.
  for (int i = 0; i < TFilledDisks::kSlots; ++i) disks.RememberDiskFree("D" + std::to_string(i), i);
  EXPECT_EQ(disks.FilledDiskCount(), TFilledDisks::kSlots);
  EXPECT_EQ(disks.FilledDiskPos(), 0) << "the 1,001st label wrapped to the first slot";
  EXPECT_EQ(disks.Find("BACKUP1"), nullptr);
  EXPECT_EQ(disks.Slot(0).VolLabel, "D999");
}

TEST(OffloadLabels, CompareIgnoringCaseAfterNul) {
  EXPECT_TRUE(SameVolumeLabel("ÉTÉ", "été"));
  // The explicit length 9 carries the NUL and the text after it into the string; without it,
  // construction would stop at "DISK".
  EXPECT_TRUE(SameVolumeLabel(std::string("DISK\0junk", 9), "disk"));
  EXPECT_FALSE(SameVolumeLabel("DISK1", "DISK2"));
  EXPECT_EQ(TrimAtNul(std::string("AB\0C", 4)), "AB");
}

}  // namespace
}  // namespace tools
