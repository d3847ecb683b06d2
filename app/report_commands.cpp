/*
 * Turns the user's choices into filled report specs and comment-editor filters, without opening a
 * window or reading a catalog. The file report builders start from SetDefaultColumnsAndSort and
 * then add their own criterion, mask or flags and a title; the sorted listings may replace the
 * sort keys as well. The results are plain values that share no state, so the builders can be
 * called in any order.
 */
#include "app/report_commands.h"

#include "platform/locale.h"

namespace app {
namespace {

// Quotes inside the text are not escaped; the result is used for titles only.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Clears the old keys first, so an item missing from the list cannot keep a stale priority. The
// list order then gives priorities 1, 2, 3 and so on, all ascending. An item should be listed
// once: a repeat would overwrite its earlier priority and leave a gap.
void SetSort(TFileReportSpec& spec, std::initializer_list<int> items) {
  for (TReportItemSpec& i : spec.Items) {
    i.SortPriority = 0;
    i.SortDirection = 0;
  }
  uint8_t priority = 1;
  for (int item : items) {
    spec.Item(item).SortPriority = priority++;
    spec.Item(item).SortDirection = kSortAscending;
  }
}

std::string Trimmed(const QString& line) { return line.trimmed().toStdString(); }

}  // namespace

void SetDefaultColumnsAndSort(TFileReportSpec& spec) {
  // The loop numbers a run of items by their own values; the lines after it set the exceptions.
  // Category code gets 0, no column, so the description moves up to 9 and the comment to 10.
  for (int item = fiFileName; item <= fiAttribute; ++item)
    spec.Item(item).ColumnPosition = static_cast<uint8_t>(item);
  spec.Item(fiCategoryCode).ColumnPosition = 0;
  spec.Item(fiCategoryDescription).ColumnPosition = 9;
  spec.Item(fiComment).ColumnPosition = 10;
  spec.Item(fiExtension).ColumnPosition = 0;
  SetSort(spec, {fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID});
}

TSummaryReportSpec DiskSummarySpec(TSummaryItem sortItem, uint8_t direction, const std::string& title) {
  TSummaryReportSpec spec;
  spec.ReportTitle = title;
  spec.VolumeLabelMask = "*";
  spec.Item(siCatalogVolumeLabel).CriterionCode = kCriterionMatch;
  // Pairs of item and column, in display order rather than item order. Items not listed keep the
  // column a new spec gives them.
  const int columns[][2] = {{siCatalogVolumeLabel, 1}, {siCatalogedFrom, 2}, {siDiskSize, 3},
                            {siDiskUsed, 4},           {siDiskFree, 5},      {siSlackSpace, 6},
                            {siFilesOnDisk, 7},        {siDateLastCataloged, 8}, {siComment, 9}};
  for (const auto& c : columns) spec.Item(c[0]).ColumnPosition = static_cast<uint8_t>(c[1]);
  spec.Item(sortItem).SortPriority = 1;
  spec.Item(sortItem).SortDirection = direction;
  return spec;
}

// Expects one of the four items below. Any other gets the criterion but neither a mask nor a
// title.
TFileReportSpec WildcardFileReportSpec(TFileItem item, const std::string& text) {
  TFileReportSpec spec;
  SetDefaultColumnsAndSort(spec);
  spec.Item(item).CriterionCode = kCriterionMatch;
  switch (item) {
    case fiFileName:
      spec.FileNameMask = text;
      spec.ReportTitle = "Files Matching Wildcard FileName " + Quoted(text);
      break;
    case fiVolumeLabel:
      spec.VolumeLabelMask = text;
      spec.ReportTitle = "Files With Volume Label " + Quoted(text);
      break;
    case fiFolderName:
      spec.FolderNameMask = text;
      spec.ReportTitle = "Files With Folder Name " + Quoted(text);
      break;
    case fiArchiveID:
      spec.ArchiveIDMask = text;
      spec.ReportTitle = "Files With Archive ID " + Quoted(text);
      break;
    default:
      break;
  }
  return spec;
}

TFileReportSpec CategoryReportSpec(const std::string& code, const std::string& description) {
  TFileReportSpec spec;
  SetDefaultColumnsAndSort(spec);
  // The value matched is cut to six bytes while the title keeps the whole code: "GAMESXX" is
  // matched as "GAMESX". An empty code is valid and stays empty.
  spec.CategoryCodeValue = code.substr(0, 6);
  spec.Item(fiCategoryCode).CriterionCode = kCriterionMatch;
  spec.ReportTitle = "Files For Category " + Quoted(code) + " (" + description + ")";
  return spec;
}

TFileReportSpec NameOrCommentReportSpec(const std::string& text) {
  TFileReportSpec spec;
  SetDefaultColumnsAndSort(spec);
  spec.FileNameMask = text;
  // The single mask serves both searches; this code, set on the file name item, extends the match
  // to the comment.
  spec.Item(fiFileName).CriterionCode = kCriterionNameOrComment;
  spec.ReportTitle = "Files With " + Quoted(text) + " In The FileName/Comment";
  return spec;
}

TFileReportSpec DupUniqueReportSpec(bool duplicates, bool useVersions, bool useFileSize) {
  TFileReportSpec spec;
  SetDefaultColumnsAndSort(spec);
  spec.OnlyDuplicate = duplicates;
  // Exactly one of the two flags is set, so a report never asks for both kinds or for neither.
  spec.OnlyUnique = !duplicates;
  spec.UseVersions = useVersions;
  spec.UseFileSize = useFileSize;
  spec.ReportTitle = duplicates ? "Duplicate Files" : "Unique Files";
  return spec;
}

std::string CommentPromptText(const QStringList& lines) {
  std::string text;
  for (const QString& line : lines) {
    std::string t = Trimmed(line);
    // Skipped before the separator is added, so blank lines leave no double blanks. Blanks inside
    // a line are kept: "  old  games " gives "OLD  GAMES".
    if (t.empty()) continue;
    // Changes the case within the string's own buffer, so the byte length stays the same.
    platform::MapWesternCase(t.data(), t.size(), true);
    if (!text.empty()) text += ' ';
    text += t;
  }
  return text;
}

TFileReportSpec CommentReportSpec(const QStringList& lines, const TCommentChoice& choice) {
  TFileReportSpec spec;
  SetDefaultColumnsAndSort(spec);
  const std::string text = CommentPromptText(lines);
  // The order of the tests sets the precedence: empty text wins over every choice, then
  // KeywordSome, then MatchText. All keywords is what remains, so KeywordAll itself is not read.
  uint8_t code = kCriterionAllKeywords;
  if (text.empty())
    code = kCriterionBlank;
  else if (choice.KeywordSome)
    code = kCriterionSomeKeywords;
  else if (choice.MatchText)
    code = kCriterionMatch;
  spec.CommentText = text;
  spec.Item(fiComment).CriterionCode = code;
  // Copied whatever the code is, though only the some-keywords title uses it.
  spec.MatchesRequired = choice.MatchesRequired;
  switch (code) {
    case kCriterionMatch: spec.ReportTitle = "Files With Comments Containing " + Quoted(text); break;
    case kCriterionBlank: spec.ReportTitle = "Files With Blank Comments"; break;
    case kCriterionSomeKeywords:
      spec.ReportTitle = "Files With " + std::to_string(choice.MatchesRequired) + " Keywords " + Quoted(text);
      break;
    default: spec.ReportTitle = "Files With All Keywords " + Quoted(text); break;
  }
  return spec;
}

TFileReportSpec SortedListingSpec(TCommand command) {
  TFileReportSpec spec;
  SetDefaultColumnsAndSort(spec);
  // The "*" mask makes the file name criterion accept every file, so the listings differ only in
  // sort, title and, for category code, columns.
  spec.FileNameMask = "*";
  spec.Item(fiFileName).CriterionCode = kCriterionMatch;
  switch (command) {
    case TCommand::SortByFileName:
      spec.ReportTitle = "All Files Sorted By FileName";
      break;
    case TCommand::SortByExtension:
      // The chosen key goes first and the default keys follow in their usual order to settle ties.
      // Sorting by file name needs no call, as the default already starts with it.
      SetSort(spec, {fiExtension, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID});
      spec.ReportTitle = "All Files Sorted By File Extension";
      break;
    case TCommand::SortByVolumeLabel:
      SetSort(spec, {fiVolumeLabel, fiFileName, fiFolderName, fiArchiveID});
      spec.ReportTitle = "All Files Sorted By Volume Label";
      break;
    case TCommand::SortByFolderName:
      SetSort(spec, {fiFolderName, fiFileName, fiVolumeLabel, fiArchiveID});
      spec.ReportTitle = "All Files Sorted By Folder Name";
      break;
    case TCommand::SortByArchiveID:
      SetSort(spec, {fiArchiveID, fiFileName, fiVolumeLabel, fiFolderName});
      spec.ReportTitle = "All Files Sorted By Archive ID";
      break;
    case TCommand::SortByFileSize:
      SetSort(spec, {fiFileSize, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID});
      spec.ReportTitle = "All Files Sorted By File Size";
      break;
    case TCommand::SortByDateTime:
      SetSort(spec, {fiDateModified, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID});
      spec.ReportTitle = "All Files Sorted By Date/Time Modified";
      break;
    case TCommand::SortByCategoryCode:
      // This listing shows the category code it sorts by. Numbering straight through puts the code
      // in column 9 and moves the description from 9 to 10 and the comment from 10 to 11; the
      // extension keeps 0.
      for (int item = fiFileName; item <= fiComment; ++item)
        spec.Item(item).ColumnPosition = static_cast<uint8_t>(item);
      SetSort(spec, {fiCategoryCode, fiFileName, fiVolumeLabel, fiFolderName, fiArchiveID});
      spec.ReportTitle = "All Files Sorted Category Code";
      break;
    default:
      break;
  }
  return spec;
}

// Tests from the highest code down, so with several choices set the highest wins: NE with GE gives
// 5. No choice gives 0.
uint8_t SizeDateOperator(const TGetFileSizeDateWindow::TChoices& c) {
  if (c.GE) return 5;
  if (c.GT) return 4;
  if (c.LE) return 3;
  if (c.LT) return 2;
  if (c.NE) return 1;
  return 0;
}

TFileCommentFilter CommentEditorFilter(const std::string& text, const TCommentChoice& choice) {
  TFileCommentFilter filter;
  // MatchText alone picks the mode and KeywordSome alone the operator, so all keywords is mode 9
  // with operator 0.
  filter.FilterMode = choice.MatchText ? 8 : 9;
  filter.FilterOperator = choice.KeywordSome ? 1 : 0;
  // The text goes in as one entry; it is not split into keywords here.
  filter.FilterSpecs = {text};
  filter.FilterMatchesRequired = choice.MatchesRequired;
  return filter;
}

TFileCommentFilter SimpleEditorFilter(uint8_t mode, const std::string& spec, int64_t size, uint8_t op) {
  TFileCommentFilter filter;
  filter.FilterMode = mode;
  filter.FilterSpecs = {spec};
  filter.FilterSize = size;
  filter.FilterOperator = op;
  return filter;
}

}  // namespace app
