/*
 * Checks the list through its public interface: the display order for each sort key, the tagged
 * totals after each kind of tag change, and the limits on file count and size. The first two tests
 * share the four files of Sample, whose values are picked so that the sort keys give different
 * orders.
 */
#include "tools/offload_file_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace tools {
namespace {

// The fields are name, size, time and attributes. Two files share the size 200, so a size sort
// also shows how ties are ordered.
TOffloadFileList Sample() {
  TOffloadFileList list;
  list.Add({"alpha.txt", 300, 30, 0}, false);
  list.Add({"Zeta.txt", 100, 10, 0}, false);
  list.Add({"mid.doc", 200, 20, 0}, true);
  list.Add({"noext", 200, 40, 0}, false);
  return list;
}

std::vector<std::string> Shown(const TOffloadFileList& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.FileCount(); ++row) names.push_back(list.Shown(row).Name);
  return names;
}

TEST(OffloadFileList, SortsByKeyAndDirection) {
  using V = std::vector<std::string>;
  struct Case {
    TDiskFillSortKey key;
    bool reverse;
    V expected;
  };
  const Case cases[] = {
      {TDiskFillSortKey::None, false, V{"alpha.txt", "Zeta.txt", "mid.doc", "noext"}},
      {TDiskFillSortKey::Name, false, V{"Zeta.txt", "alpha.txt", "mid.doc", "noext"}},
      {TDiskFillSortKey::Name, true, V{"noext", "mid.doc", "alpha.txt", "Zeta.txt"}},
      {TDiskFillSortKey::Extension, false, V{"noext", "mid.doc", "alpha.txt", "Zeta.txt"}},
      {TDiskFillSortKey::Size, true, V{"alpha.txt", "mid.doc", "noext", "Zeta.txt"}},
      {TDiskFillSortKey::Date, false, V{"Zeta.txt", "mid.doc", "alpha.txt", "noext"}},
  };
  for (const Case& c : cases) {
    // The trace number combines key and direction: Name reversed is 1 * 2 + 1 = 3.
    SCOPED_TRACE(static_cast<int>(c.key) * 2 + c.reverse);
    TOffloadFileList list = Sample();
    list.Sort(c.key, c.reverse);
    EXPECT_EQ(Shown(list), c.expected);
    EXPECT_EQ(list.Entry(0).Name, "alpha.txt") << "entries never move";
  }
}

TEST(OffloadFileList, TotalsFollowEveryTagChange) {
  TOffloadFileList list = Sample();
  // Recounts from the tags themselves, so a total that missed a change can't agree by accident of
  // the same bookkeeping.
  auto check = [&list] {
    int64_t count = 0, bytes = 0;
    for (int i = 0; i < list.FileCount(); ++i)
      if (list.Entry(i).Tagged) ++count, bytes += list.Entry(i).Size;
    EXPECT_EQ(list.TaggedFileCount, count);
    EXPECT_EQ(list.TaggedByteTotal, bytes);
  };
  EXPECT_EQ(list.FilesInListCount, 4);
  EXPECT_EQ(list.BytesInListTotal, 800);
  check();
  list.TagAll();
  check();
  // The blanks and capitals exercise the trimming and the case rule. Both .txt files lose their
  // tags, leaving 2 files and 200 + 200 = 400 bytes.
  list.TagMatching(" *.TXT ", false);
  check();
  EXPECT_FALSE(list.Entry(0).Tagged) << "masks ignore case";
  list.InvertTags();
  check();
  // The inversion left the two .txt files tagged; adding "noext" makes 300 + 100 + 200 = 600
  // bytes.
  list.FlipTag(3);
  check();
  list.ClearTags();
  check();
  EXPECT_EQ(list.TaggedFileCount, 0);
}

TEST(OffloadFileList, HoldsTenThousandFilesAndBigSizes) {
  TOffloadFileList list;
  // This size is 5 * 2^30 bytes, too large for a 32-bit total.
  list.Add({"huge.bin", 5'368'709'120, 0, 0}, true);
  EXPECT_EQ(list.BytesInListTotal, 5'368'709'120);
  EXPECT_EQ(list.TaggedByteTotal, 5'368'709'120);
  // Starts at 1 because "huge.bin" already takes one of the places.
  for (int i = 1; i < TOffloadFileList::kMaxFiles; ++i) ASSERT_TRUE(list.Add({"f", 1, 0, 0}, false));
  EXPECT_FALSE(list.Add({"one too many", 1, 0, 0}, false));
  EXPECT_EQ(list.FileCount(), TOffloadFileList::kMaxFiles);
  list.BuildFillOrder();
  EXPECT_EQ(list.Entry(list.FillIndex(0)).Name, "huge.bin");
  EXPECT_FALSE(list.FillOrderStale);
}

}  // namespace
}  // namespace tools
