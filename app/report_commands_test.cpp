/*
 * Checks the spec and filter builders field by field, with no window or catalog involved.
 * SortOrder and Columns reduce a file report spec to plain lists that can be compared in one step
 * with the default layout or with a case's own. Most tests walk a table of cases and trace the
 * title, so a failure names the case it came from.
 */
#include "app/report_commands.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Rebuilds the key list from the priorities: collects the items with a nonzero priority, sorts
// them by it and returns the item numbers. It also expects each key to be ascending, so it suits
// only specs sorted that way. Gaps between priorities do not show in the result.
std::vector<int> SortOrder(const TFileReportSpec& spec) {
  std::vector<std::pair<int, int>> keys;
  for (int item = 1; item <= kFileItemCount; ++item)
    if (spec.Item(item).SortPriority != 0) keys.emplace_back(spec.Item(item).SortPriority, item);
  std::sort(keys.begin(), keys.end());
  std::vector<int> items;
  for (auto& [priority, item] : keys) {
    EXPECT_EQ(spec.Item(item).SortDirection, kSortAscending);
    items.push_back(item);
  }
  return items;
}

// Entry 0 belongs to item 1, as items count from 1.
std::vector<int> Columns(const TFileReportSpec& spec) {
  std::vector<int> columns;
  for (int item = 1; item <= kFileItemCount; ++item) columns.push_back(spec.Item(item).ColumnPosition);
  return columns;
}

// Items 1 to 8 sit in their own columns; the zeros are category code (item 9) and extension (item
// 12), which have none.
const std::vector<int> kDefaultColumns = {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10, 0};
const std::vector<int> kDefaultSort = {fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID};

TEST(ReportCommands, WildcardReportsMatchOneItemUnderTheDefaultLayout) {
  struct Case {
    TFileItem item;
    // A pointer to member lets one loop check a different mask field for each case.
    std::string TFileReportSpec::*field;
    const char* title;
  };
  const Case cases[] = {
      {fiFileName, &TFileReportSpec::FileNameMask, "Files Matching Wildcard FileName \"*.TXT\""},
      {fiVolumeLabel, &TFileReportSpec::VolumeLabelMask, "Files With Volume Label \"*.TXT\""},
      {fiFolderName, &TFileReportSpec::FolderNameMask, "Files With Folder Name \"*.TXT\""},
      {fiArchiveID, &TFileReportSpec::ArchiveIDMask, "Files With Archive ID \"*.TXT\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const TFileReportSpec spec = WildcardFileReportSpec(c.item, "*.TXT");
    EXPECT_EQ(spec.*c.field, "*.TXT");
    EXPECT_EQ(spec.ReportTitle, c.title);
    // Goes through all items, not just the chosen one, so a criterion set on a second item would
    // fail too.
    for (int item = 1; item <= kFileItemCount; ++item)
      EXPECT_EQ(spec.Item(item).CriterionCode, item == c.item ? kCriterionMatch : kCriterionNone) << item;
    EXPECT_EQ(Columns(spec), kDefaultColumns);
    EXPECT_EQ(SortOrder(spec), kDefaultSort);
  }
}

TEST(ReportCommands, DiskSummariesShowNineColumnsAndSortOnOneKey) {
  // Descending is used so that the direction argument is seen to reach the key; an ascending
  // default could not pass.
  const TSummaryReportSpec byFree = DiskSummarySpec(siDiskFree, kSortDescending, "T");
  EXPECT_EQ(byFree.VolumeLabelMask, "*");
  EXPECT_EQ(byFree.Item(siCatalogVolumeLabel).CriterionCode, kCriterionMatch);
  // Indexed by item number minus 1, with the column as the value: the 8 in fifth place puts item 5
  // in column 8, and siDiskFree, item 9, gets column 5.
  const std::vector<int> expected = {1, 0, 0, 0, 8, 3, 0, 4, 5, 6, 7, 0, 2, 9};
  for (int item = 1; item <= kSummaryItemCount; ++item) {
    EXPECT_EQ(byFree.Item(item).ColumnPosition, expected[item - 1]) << item;
    EXPECT_EQ(byFree.Item(item).SortPriority, item == siDiskFree ? 1 : 0) << item;
  }
  EXPECT_EQ(byFree.Item(siDiskFree).SortDirection, kSortDescending);
}

TEST(ReportCommands, CommentPromptBuildsOneUpperCaseLine) {
  // Covers outer blanks cut, the inner double blank kept, empty and blank-only lines dropped, and
  // an accented letter raised along with the plain ones.
  EXPECT_EQ(CommentPromptText({"  old  games ", "", "   ", "école"}), "OLD  GAMES ÉCOLE");
  EXPECT_EQ(CommentPromptText({"", " "}), "");
}

TEST(ReportCommands, CommentReportCodeAndTitleFollowTheChoice) {
  struct Case {
    QStringList lines;
    TCommentChoice choice;
    uint8_t code;
    const char* title;
  };
  // The first case sets MatchText but has no lines, which shows that empty text overrides the
  // choice. The third needs the count 2 to appear in the title.
  const Case cases[] = {
      {{}, {true, false, false, 0}, kCriterionBlank, "Files With Blank Comments"},
      {{"disk"}, {true, false, false, 0}, kCriterionMatch, "Files With Comments Containing \"DISK\""},
      {{"a b"}, {false, true, false, 2}, kCriterionSomeKeywords, "Files With 2 Keywords \"A B\""},
      {{"a b"}, {false, false, true, 0}, kCriterionAllKeywords, "Files With All Keywords \"A B\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const TFileReportSpec spec = CommentReportSpec(c.lines, c.choice);
    EXPECT_EQ(spec.Item(fiComment).CriterionCode, c.code);
    EXPECT_EQ(spec.ReportTitle, c.title);
    EXPECT_EQ(spec.MatchesRequired, c.choice.MatchesRequired);
    EXPECT_EQ(Columns(spec), kDefaultColumns);
  }
}

TEST(ReportCommands, SortedListingsSetTheirKeysAndTitles) {
  struct Case {
    TCommand command;
    std::vector<int> sort;
    const char* title;
  };
  // Apart from the first, each sort list is the chosen key followed by the default keys without
  // it, so ties always fall back to the same order.
  const Case cases[] = {
      {TCommand::SortByFileName, kDefaultSort, "All Files Sorted By FileName"},
      {TCommand::SortByExtension, {fiExtension, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID},
       "All Files Sorted By File Extension"},
      {TCommand::SortByVolumeLabel, {fiVolumeLabel, fiFileName, fiFolderName, fiArchiveID},
       "All Files Sorted By Volume Label"},
      {TCommand::SortByFolderName, {fiFolderName, fiFileName, fiVolumeLabel, fiArchiveID},
       "All Files Sorted By Folder Name"},
      {TCommand::SortByArchiveID, {fiArchiveID, fiFileName, fiVolumeLabel, fiFolderName},
       "All Files Sorted By Archive ID"},
      {TCommand::SortByFileSize, {fiFileSize, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID},
       "All Files Sorted By File Size"},
      {TCommand::SortByDateTime, {fiDateModified, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID},
       "All Files Sorted By Date/Time Modified"},
      {TCommand::SortByCategoryCode, {fiCategoryCode, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID},
       "All Files Sorted Category Code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const TFileReportSpec spec = SortedListingSpec(c.command);
    EXPECT_EQ(spec.FileNameMask, "*");
    EXPECT_EQ(spec.Item(fiFileName).CriterionCode, kCriterionMatch);
    EXPECT_EQ(SortOrder(spec), c.sort);
    EXPECT_EQ(spec.ReportTitle, c.title);
    // The one listing with its own columns: item 9, the category code, gets column 9, and the next
    // two items move up by one.
    if (c.command == TCommand::SortByCategoryCode)
      EXPECT_EQ(Columns(spec), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
    else
      EXPECT_EQ(Columns(spec), kDefaultColumns);
  }
}

TEST(ReportCommands, OtherFileReports) {
  // Seven letters, one more than the value keeps: the value is cut to "GAMESX" while the title
  // shows the whole code.
  const TFileReportSpec category = CategoryReportSpec("GAMESXX", "Games");
  EXPECT_EQ(category.CategoryCodeValue, "GAMESX");
  EXPECT_EQ(category.Item(fiCategoryCode).CriterionCode, kCriterionMatch);
  EXPECT_EQ(category.ReportTitle, "Files For Category \"GAMESXX\" (Games)");

  // An empty code must pass through the cut without an exception; substr allows a start equal to
  // the length.
  const TFileReportSpec blankCategory = CategoryReportSpec("", "");
  EXPECT_EQ(blankCategory.CategoryCodeValue, "");

  const TFileReportSpec text = NameOrCommentReportSpec("READ");
  EXPECT_EQ(text.Item(fiFileName).CriterionCode, kCriterionNameOrComment);
  EXPECT_EQ(text.ReportTitle, "Files With \"READ\" In The FileName/Comment");

  // The two calls use opposite settings for versions and size, so swapped arguments would be
  // noticed.
  const TFileReportSpec dup = DupUniqueReportSpec(true, true, false);
  EXPECT_TRUE(dup.OnlyDuplicate);
  EXPECT_FALSE(dup.OnlyUnique);
  EXPECT_TRUE(dup.UseVersions);
  EXPECT_FALSE(dup.UseFileSize);
  EXPECT_EQ(dup.ReportTitle, "Duplicate Files");
  const TFileReportSpec unique = DupUniqueReportSpec(false, false, true);
  EXPECT_TRUE(unique.OnlyUnique);
  EXPECT_TRUE(unique.UseFileSize);
  EXPECT_EQ(unique.ReportTitle, "Unique Files");
}

TEST(ReportCommands, SizeDateOperatorTakesTheStrongestChoice) {
  using TChoices = TGetFileSizeDateWindow::TChoices;
  EXPECT_EQ(SizeDateOperator(TChoices{}), 0);
  EXPECT_EQ(SizeDateOperator(TChoices{.NE = true}), 1);
  EXPECT_EQ(SizeDateOperator(TChoices{.LT = true}), 2);
  EXPECT_EQ(SizeDateOperator(TChoices{.LE = true}), 3);
  EXPECT_EQ(SizeDateOperator(TChoices{.GT = true}), 4);
  // Two choices at once: GE has the higher code and must win over NE.
  EXPECT_EQ(SizeDateOperator(TChoices{.NE = true, .GE = true}), 5);
}

TEST(ReportCommands, CommentEditorFilterModes) {
  // The count 3 is carried over even though a text match has no keywords to count.
  const TFileCommentFilter text = CommentEditorFilter("DISK", {true, false, false, 3});
  EXPECT_EQ(text.FilterMode, 8);
  EXPECT_EQ(text.FilterOperator, 0);
  EXPECT_EQ(text.FilterSpecs, std::vector<std::string>{"DISK"});
  EXPECT_EQ(text.FilterMatchesRequired, 3);
  const TFileCommentFilter some = CommentEditorFilter("A B", {false, true, false, 1});
  EXPECT_EQ(some.FilterMode, 9);
  EXPECT_EQ(some.FilterOperator, 1);
  // Differs from the some-keywords case only in the operator, as both keyword searches share mode
  // 9.
  const TFileCommentFilter all = CommentEditorFilter("A B", {false, false, true, 0});
  EXPECT_EQ(all.FilterMode, 9);
  EXPECT_EQ(all.FilterOperator, 0);
  // The builder does not touch the date flag, so this checks the default of a new filter.
  EXPECT_FALSE(all.HasFilterDate);
}

}  // namespace
}  // namespace app
