/*
 * Checks the comparison from the bottom up: first how keys order, then the text of the queries,
 * then the merge itself on rows held in memory. The merge tests go through a helper that records
 * each listed row as name#tag. Since the tag is unique within a test's data, the expected strings
 * show which row of a run was taken and from which side.
 */
#include "tools/catalog_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tools {
namespace {

TEST(ComparisonKey, OrdersNamesWithoutCaseAndSizesAsNumbers) {
  struct Case {
    const char* name;
    const char* a;
    int64_t sizeA;
    const char* b;
    int64_t sizeB;
    bool useSize;
    int order;
  };
  // The last field is the sign of a compared with b. "A1" with size 0 and "A" with size 10 would
  // both read A10 if name and size were joined; as separate fields the names decide, and "A1"
  // comes after "A". The underscore (0x5F) sorts after B (0x42), so A_B.DOC follows AB.DOC.
  const Case cases[] = {
      {"case only", "readme.txt", 1, "README.TXT", 2, false, 0},
      {"a name before the longer name it begins", "README", 900, "README.TXT", 1, true, -1},
      {"Western letters fold like the NOCASE index", "\xC3\xA9t\xC3\xA9.txt", 7, "\xC3\x89T\xC3\x89.TXT", 7, true, 0},
      {"letters above the ASCII range come last", "\xC3\xA9", 0, "Z", 0, false, 1},
      {"underscore after the upper-case letters", "A_B.DOC", 0, "ab.doc", 0, false, 1},
      {"sizes beyond twelve digits stay numbers", "BIG.ISO", 999'999'999'999, "BIG.ISO", 1'000'000'000'000, true, -1},
      {"sizes apart from the name", "A1", 0, "A", 10, true, 1},
      {"without the size option sizes never count", "BIG.ISO", 1, "big.iso", 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto order = MakeComparisonKey(c.a, c.sizeA, c.useSize) <=> MakeComparisonKey(c.b, c.sizeB, c.useSize);
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
  }
}

TEST(ComparisonKey, SizeTextsThatDoNotConvertCountAsZero) {
  EXPECT_EQ(ComparisonSizeValue("7000000000000"), 7'000'000'000'000);
  EXPECT_EQ(ComparisonSizeValue(""), 0);
  // A fraction is rejected as a whole, not cut down to 12.
  EXPECT_EQ(ComparisonSizeValue("12.5"), 0);
  EXPECT_EQ(ComparisonSizeValue("x"), 0);
}

TEST(ComparisonQuery, SortsBothSidesByTheKeyAndKeepsTheArchiveTestAParameter) {
  EXPECT_EQ(ComparisonQuerySql("My \"Disks\"", false, false),
            (std::vector<std::string>{
                "Select FileName, VolumeLabel, FolderName, ArchiveID, FileSize, Tag From \"My \"\"Disks\"\"_CAT\"",
                "Where ArchiveID = :NoArchive", "Order By FileName, VolumeLabel, FolderName, ArchiveID NOCASE"}));
  // Including archives drops the Where line, and the size option moves FileSize to second place in
  // the order, right behind the name.
  EXPECT_EQ(ComparisonQuerySql("Cds", true, true),
            (std::vector<std::string>{"Select FileName, VolumeLabel, FolderName, ArchiveID, FileSize, Tag From \"Cds_CAT\"",
                                      "Order By FileName, FileSize, VolumeLabel, FolderName, ArchiveID NOCASE"}));
}

// A side given as rows already in key order.
class TRowsInput : public TComparisonInput {
 public:
  // Does not sort; rows out of key order would make the merge miss common keys.
  explicit TRowsInput(std::vector<TComparisonRow> rows) : rows_(std::move(rows)) {}
  bool AtEnd() override { return at_ >= rows_.size(); }
  void Next() override { ++at_; }
  // at() throws past the end, so a read beyond the last row would fail the test instead of going
  // unnoticed.
  TComparisonRow Current() override { return rows_.at(at_); }

 private:
  std::vector<TComparisonRow> rows_;
  size_t at_ = 0;
};

struct TMerged {
  bool Done = false;
  std::vector<std::string> Kinds[kComparisonKinds];
  std::array<TComparisonTotals, kComparisonKinds> Totals{};
};

// Steps count from 1, so the default of -1 is not reached and the merge runs to its end.
TMerged Merge(std::vector<TComparisonRow> one, std::vector<TComparisonRow> two, bool useSize,
              int stopAfterSteps = -1) {
  TRowsInput a(std::move(one)), b(std::move(two));
  TCatalogComparison merge(useSize);
  TMerged result;
  int steps = 0;
  // A total of 1 is enough to get past the early return for empty input; the percent it distorts
  // is ignored by the step callback.
  result.Done = merge.Merge(
      a, b, 1, [&](TComparisonKind kind, const TComparisonRow& row) {
        result.Kinds[kind].push_back(row.FileName + "#" + std::to_string(row.Tag));
      },
      [&](int) { return ++steps != stopAfterSteps; });
  result.Totals = merge.Totals;
  return result;
}

TComparisonRow Row(int32_t tag, const char* name, int64_t size) { return {tag, name, "", size}; }

TEST(CatalogComparison, ListsEachDistinctKeyOnceWithTheFirstRowOfItsRun) {
  // The first catalog holds README three times (two spellings) and A.TXT
  // twice; the second holds readme.txt twice and C.TXT.
  const std::vector<TComparisonRow> one = {Row(1, "A.TXT", 5), Row(2, "A.TXT", 6), Row(3, "README", 1),
                                           Row(4, "README.TXT", 10), Row(5, "readme.txt", 11)};
  const std::vector<TComparisonRow> two = {Row(7, "readme.txt", 10), Row(8, "README.TXT", 12), Row(9, "C.TXT", 3)};
  // C.TXT sorts before README; the second side is given in key order too.
  const std::vector<TComparisonRow> twoSorted = {two[2], two[0], two[1]};
  // Without sizes, A.TXT rows 1 and 2 form one run, as do README.TXT rows 4 and 5. README is a key
  // of its own and has no partner on the second side.
  const TMerged merged = Merge(one, twoSorted, false);
  EXPECT_TRUE(merged.Done);
  EXPECT_EQ(merged.Kinds[ckUnique1], (std::vector<std::string>{"A.TXT#1", "README#3"}));
  EXPECT_EQ(merged.Kinds[ckCommon], (std::vector<std::string>{"README.TXT#4"}));
  EXPECT_EQ(merged.Kinds[ckUnique2], (std::vector<std::string>{"C.TXT#9"}));
  EXPECT_EQ(merged.Totals[ckUnique1].Files, 2);
  // 5 from row 1 plus 1 from row 3; the skipped row 2 adds nothing.
  EXPECT_EQ(merged.Totals[ckUnique1].Bytes, 6);
  // The size of catalog #1's row 4, counted once although both sides hold the key.
  EXPECT_EQ(merged.Totals[ckCommon].Bytes, 10);
  EXPECT_EQ(merged.Totals[ckUnique2].Bytes, 3);
}

TEST(CatalogComparison, WithTheSizeOptionEqualNamesOfOtherSizesAreUniqueToEachSide) {
  // A.TXT of 10 sorts before a.txt of 11, so each is unique to its side. B.TXT of 999'999'999'999
  // is passed over as unique before the two equal sizes meet.
  const TMerged merged = Merge({Row(1, "A.TXT", 10), Row(2, "B.TXT", 999'999'999'999), Row(3, "B.TXT", 1'000'000'000'000)},
                               {Row(4, "a.txt", 11), Row(5, "B.TXT", 1'000'000'000'000)}, true);
  EXPECT_EQ(merged.Kinds[ckUnique1], (std::vector<std::string>{"A.TXT#1", "B.TXT#2"}));
  EXPECT_EQ(merged.Kinds[ckCommon], (std::vector<std::string>{"B.TXT#3"}));
  EXPECT_EQ(merged.Kinds[ckUnique2], (std::vector<std::string>{"a.txt#4"}));
  EXPECT_EQ(merged.Totals[ckCommon].Bytes, 1'000'000'000'000);
}

TEST(CatalogComparison, EmptySidesAndAStopMidway) {
  TMerged merged = Merge({}, {}, false);
  EXPECT_TRUE(merged.Done);
  for (const auto& totals : merged.Totals) EXPECT_EQ(totals.Files, 0);

  merged = Merge({}, {Row(1, "X", 1), Row(2, "Y", 2)}, false);
  EXPECT_EQ(merged.Kinds[ckUnique2], (std::vector<std::string>{"X#1", "Y#2"}));

  // The second step asks for the stop while C is still waiting, so A and B are listed and the
  // result is false.
  merged = Merge({Row(1, "A", 1), Row(2, "B", 1), Row(3, "C", 1)}, {}, false, 2);
  EXPECT_FALSE(merged.Done);
  EXPECT_EQ(merged.Kinds[ckUnique1].size(), 2u);
}

}  // namespace
}  // namespace tools
