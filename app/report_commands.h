#pragma once

// What the report and comment-editor commands put into a report window or
// the file comment editor, apart from the windows: plain functions that the
// main window's handlers call and tests check directly.

#include <QStringList>

#include <cstdint>
#include <string>

#include "app/command_table.h"
#include "app/report_windows.h"
#include "app/tool_windows.h"

namespace app {

// Items 1..8 in columns 1..8, category description 9, comment 10; sort on
// FileName, VolumeLabel, FolderName, ArchiveID, ascending.
void SetDefaultColumnsAndSort(TFileReportSpec& spec);

// Both disk summary commands: spec S with one sort key.
TSummaryReportSpec DiskSummarySpec(TSummaryItem sortItem, uint8_t direction, const std::string& title);

// Reports D, E, F, G: the text matched against one item (code 1).
TFileReportSpec WildcardFileReportSpec(TFileItem item, const std::string& text);

// Report H: code and description as the category picker gives them.
TFileReportSpec CategoryReportSpec(const std::string& code, const std::string& description);

// Report J: the text searched in the file name or comment (code 14).
TFileReportSpec NameOrCommentReportSpec(const std::string& text);

// Reports K and L.
TFileReportSpec DupUniqueReportSpec(bool duplicates, bool useVersions, bool useFileSize);

// Each line trimmed and upper-cased, empty lines dropped, joined by blanks.
std::string CommentPromptText(const QStringList& lines);

// Report I from the comment prompt's answer.
struct TCommentChoice {
  bool MatchText = false;
  bool KeywordSome = false;
  bool KeywordAll = false;
  int32_t MatchesRequired = 0;
};
TFileReportSpec CommentReportSpec(const QStringList& lines, const TCommentChoice& choice);

// The sorted listings "&A. Sort By FileName" .. "&H. Sort By Category Code".
TFileReportSpec SortedListingSpec(TCommand command);

// The comparison of the size and date prompt.
uint8_t SizeDateOperator(const TGetFileSizeDateWindow::TChoices& choices);

// The file comment editor's selection for " &I. By File Comment"; empty
// text is refused by the caller before this.
TFileCommentFilter CommentEditorFilter(const std::string& text, const TCommentChoice& choice);

// Every other comment-editor command: one spec, no date.
TFileCommentFilter SimpleEditorFilter(uint8_t mode, const std::string& spec, int64_t size = 0,
                                      uint8_t op = 0);

}  // namespace app
