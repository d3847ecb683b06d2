/*
 * Judges catalog rows against a report spec, decides which rows of a sorted walk are duplicates or
 * unique, and builds the queries that deliver those rows. TFileCriteria prepares masks, keywords
 * and the list of values it needs once, in its constructor; Accepts then runs ItemPasses item by
 * item, which calls MatchesItem for equality tests. The two scan steps remember just the state of
 * the previous row, so they must be fed in key order, with a new object for a new walk.
 */
#include "reports/file_report_selection.h"

#include <cmath>
#include <exception>

#include "app/program_state.h"
#include "app/short_strings.h"
#include "platform/locale.h"

namespace reports {
namespace {

// The cast keeps bytes from 0x80 up out of the blanks; as a signed char they would be negative,
// and a UTF-8 letter at the end of a text would be trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

int64_t WholeDays(double dateTime) { return static_cast<int64_t>(std::trunc(dateTime)); }

bool CompareOrdered(uint8_t code, int64_t value, int64_t wanted) {
  switch (code) {
    case kCriterionLess: return value < wanted;
    case kCriterionLessOrEqual: return value <= wanted;
    case kCriterionGreater: return value > wanted;
    case kCriterionGreaterOrEqual: return value >= wanted;
    default: return true;
  }
}

bool Occurs(std::string_view text, std::string_view part) {
  // find reports an empty part at position 0, so without the first test an empty phrase would
  // occur in every text.
  return !part.empty() && text.find(part) != std::string_view::npos;
}

// Item 1 drops what a name like "DATA.TXT <2>" carries after its first " <".
std::string_view NameForMask(std::string_view name) {
  if (!name.empty() && name.back() == '>') {
    const size_t at = name.find(" <");
    if (at != std::string_view::npos) return name.substr(0, at);
  }
  return name;
}

}  // namespace

int64_t SizeOfText(std::string_view text) {
  const std::string trimmed = TrimBlanks(text);
  if (trimmed.empty()) return 0;
  try {
    size_t used = 0;
    const long long value = std::stoll(trimmed, &used);
    // stoll stops at the first character it can't use: for "12.5" used is 2 of 4, so the text
    // counts as 0. Text without digits and numbers beyond 64 bits throw and end in the catch.
    return used == trimmed.size() ? static_cast<int64_t>(value) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string TrimBlanks(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string UpperText(std::string_view text) {
  std::string upper(text);
  platform::MapWesternCase(upper.data(), upper.size(), true);
  return upper;
}

std::string NormalisedComment(std::string_view comment) {
  const std::string trimmed = TrimBlanks(comment);
  std::string out;
  out.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c == '\n') continue;
    out += c == '\r' ? ' ' : c;
  }
  platform::MapWesternCase(out.data(), out.size(), true);
  return out;
}

std::string FileExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = fileName.substr(dot + 1);
  if (ext.find('\\') != std::string_view::npos) return {};
  // The 7 bytes of "ÄÄÄX" give start 1, the second byte of the first letter; the loop moves on to
  // 2 and "ÄÄX" remains.
  size_t start = ext.size() > 6 ? ext.size() - 6 : 0;
  // Never start inside a character.
  while (start < ext.size() && (static_cast<unsigned char>(ext[start]) & 0xC0) == 0x80) ++start;
  return std::string(ext.substr(start));
}

std::string VersionsKey(std::string_view fileName, std::string_view versionChars) {
  std::string_view base = fileName;
  const size_t sep = base.find_last_of(":\\");
  if (sep != std::string_view::npos) base = base.substr(sep + 1);
  std::string_view stem = base;
  std::string_view ext;
  const size_t dot = fileName.rfind('.');
  // The dot was looked for in the whole path, so one in a folder name is ruled out by the
  // backslash after it.
  if (dot != std::string_view::npos && fileName.find('\\', dot) == std::string_view::npos) {
    ext = fileName.substr(dot + 1);
    const size_t baseDot = base.rfind('.');
    if (baseDot != std::string_view::npos) stem = base.substr(0, baseDot);
  }
  while (stem.size() > 1 && versionChars.find(stem.back()) != std::string_view::npos) stem.remove_suffix(1);
  std::string key(stem);
  key += ext;
  return key;
}

// ---- criteria ----

TFileCriteria::TFileCriteria(const app::TFileReportSpec& spec) : spec_(spec) {
  // Same order as MatchesItem reads masks_. spec_ is a reference, so the spec must outlive this
  // object, and it must stay unchanged: masks and keywords are built here, but codes and values
  // are read row by row.
  const std::string* masks[] = {&spec.FileNameMask, &spec.VolumeLabelMask, &spec.FolderNameMask,
                                &spec.ArchiveIDMask};
  for (size_t i = 0; i < masks_.size(); ++i) {
    const uint8_t code = spec.Items[i].CriterionCode;
    // Just these two codes lead to MatchesItem, which dereferences the optional unchecked; a
    // further code that calls it needs its mask compiled here too.
    if (code == app::kCriterionMatch || code == kCriterionNot) masks_[i].emplace(*masks[i]);
  }
  const std::string text = TrimBlanks(spec.CommentText);
  size_t at = 0;
  while (at < text.size() && keywords_.size() < kMaxKeywords) {
    // min turns npos into the end of the text for the last word, and end > at drops the empty
    // pieces between doubled blanks. Words keep their case, so CommentText must already be
    // upper-cased to be found in the normalised comment.
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) keywords_.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (int item = 1; item <= app::kFileItemCount - 1; ++item) {
    const uint8_t code = spec.Item(item).CriterionCode;
    if (code == app::kCriterionNone) continue;
    // Marks the value even where the code looks just at the comment. Marking too much costs a
    // read; marking too little would let Accepts judge an unset value.
    if (item <= app::fiDateModified || item == app::fiCategoryCode) reads_[static_cast<size_t>(item)] = true;
    if (code == app::kCriterionNameOrComment) reads_[app::fiFileName] = true;
    if ((item == app::fiComment && (code == app::kCriterionMatch || code == kCriterionNot)) ||
        (code >= app::kCriterionBlank && code <= app::kCriterionNameOrComment))
      needsComment_ = true;
  }
}

bool TFileCriteria::MatchesItem(int item, const TFileRowValues& row, const std::string& comment) const {
  switch (item) {
    case app::fiFileName: return masks_[0]->Matches(NameForMask(row.FileName));
    case app::fiVolumeLabel: return masks_[1]->Matches(row.VolumeLabel);
    case app::fiFolderName: return masks_[2]->Matches(row.FolderName);
    case app::fiArchiveID: return masks_[3]->Matches(row.ArchiveID);
    case app::fiFileSize: return row.FileSize == spec_.FileSizeValue;
    case app::fiDateModified: return WholeDays(row.DateModified) == WholeDays(spec_.DateModifiedValue);
    case app::fiCategoryCode: return row.CategoryCode == spec_.CategoryCodeValue;
    case app::fiComment: return Occurs(comment, spec_.CommentText);
    default: return true;
  }
}

bool TFileCriteria::ItemPasses(int item, uint8_t code, const TFileRowValues& row, const std::string& comment) const {
  const bool valued = item <= app::fiDateModified || item == app::fiCategoryCode || item == app::fiComment;
  switch (code) {
    case app::kCriterionNone: return true;
    case app::kCriterionMatch: return !valued || MatchesItem(item, row, comment);
    // Items without a value test pass under Not as well; negating MatchesItem alone would turn its
    // default true into a refusal.
    case kCriterionNot: return !valued || !MatchesItem(item, row, comment);
    case kCriterionLess:
    case kCriterionLessOrEqual:
    case kCriterionGreater:
    case kCriterionGreaterOrEqual:
      if (item == app::fiFileSize) return CompareOrdered(code, row.FileSize, spec_.FileSizeValue);
      if (item == app::fiDateModified)
        return CompareOrdered(code, WholeDays(row.DateModified), WholeDays(spec_.DateModifiedValue));
      return true;
    // Blank and keyword codes look at the comment whichever item carries them, which is why the
    // constructor sets needsComment_ by code.
    case app::kCriterionBlank: return TrimBlanks(row.Comment).empty();
    case kCriterionNotBlank: return !TrimBlanks(row.Comment).empty();
    case app::kCriterionSomeKeywords: {
      if (keywords_.empty()) return true;
      int32_t found = 0;
      // A requirement of 0 or less passes before a keyword is tried. Otherwise a keyword counts
      // once, however often it occurs in the comment.
      if (found >= spec_.MatchesRequired) return true;
      for (const std::string& keyword : keywords_)
        if (Occurs(comment, keyword) && ++found >= spec_.MatchesRequired) return true;
      return false;
    }
    case app::kCriterionAllKeywords:
      for (const std::string& keyword : keywords_)
        if (!Occurs(comment, keyword)) return false;
      return true;
    case app::kCriterionNameOrComment:
      return Occurs(UpperText(row.FileName), spec_.FileNameMask) || Occurs(comment, spec_.FileNameMask);
    default: return true;
  }
}

bool TFileCriteria::Accepts(const TFileRowValues& row) const {
  const std::string comment = needsComment_ ? NormalisedComment(row.Comment) : std::string();
  // All items must pass, and the first refusal ends the test. The bound has to match the
  // constructor's loop, or a value could be tested unread.
  for (int item = 1; item <= app::kFileItemCount - 1; ++item)
    if (!ItemPasses(item, spec_.Item(item).CriterionCode, row, comment)) return false;
  return true;
}

// ---- scans ----

TDuplicateScanStep::TEmit TDuplicateScanStep::Step(bool sameKey) {
  TEmit listed;
  if (sameKey) {
    // Keys A, A, A: the second step lists rows one and two, the third just row three, because
    // previousInRun_ shows that row two is already listed.
    listed.Previous = !previousInRun_;
    listed.Current = true;
  }
  previousInRun_ = sameKey;
  return listed;
}

bool TUniqueScanStep::Step(bool sameKey) {
  // The previous row can be judged only now that its next neighbour is known; the last row has
  // none, so the caller must ask Finish after the walk.
  const bool emitPrevious = havePrevious_ && !previousEqualsBefore_ && !sameKey;
  havePrevious_ = true;
  previousEqualsBefore_ = sameKey;
  return emitPrevious;
}

// ---- SQL ----

std::string FileReportOrderBy(const app::TFileReportSpec& spec) {
  std::string orderBy;
  auto term = [&](std::string_view name, uint8_t direction) {
    orderBy += orderBy.empty() ? "Order By " : ", ";
    orderBy += name;
    orderBy += direction == app::kSortAscending ? " ASC" : " DESC";
  };
  for (int position = 1; position <= app::kFileItemCount; ++position) {
    for (int item = 1; item <= app::kFileItemCount; ++item) {
      const app::TReportItemSpec& s = spec.Item(item);
      // Going by position first puts the terms in priority order; equal priorities follow item
      // order, gaps are skipped, and 0 yields no term.
      if (s.SortPriority != position) continue;
      if (s.SortDirection != app::kSortAscending && s.SortDirection != app::kSortDescending) continue;
      if (item == app::fiDateModified) {
        term("DateModified", s.SortDirection);
        term("TimeModified", s.SortDirection);
      } else if (item == app::fiExtension) {
        term("FileExt", s.SortDirection);
      } else {
        term(app::FileItemFieldNames[static_cast<size_t>(item - 1)], s.SortDirection);
      }
    }
  }
  return orderBy;
}

std::vector<std::string> FileReportJoinSql(const std::string& resultTable, const std::string& catalogName,
                                           bool showArchived, const std::string& orderBy) {
  std::vector<std::string> lines;
  lines.push_back("Select * From \"" + resultTable + "\", \"" + app::QuoteSqlText(catalogName) +
                  "_CAT\" Where (FTag = Tag)");
  if (!showArchived) lines.push_back("And (FromArc = \"N\")");
  if (!orderBy.empty()) lines.push_back(orderBy + " NOCASE");
  return lines;
}

std::vector<std::string> DupUniqueScanSql(const std::string& catalogName, bool useFileSize) {
  std::vector<std::string> lines{"Select * From \"" + app::QuoteSqlText(catalogName) + "_CAT\""};
  // The scans compare neighbours alone, so the columns forming the key must lead the order;
  // otherwise equal rows stand apart and are missed.
  lines.push_back(useFileSize ? "Order By FileName,FileSize,FolderName,ArchiveID,Tag NOCASE"
                              : "Order By FileName,VolumeLabel,FolderName,ArchiveID NOCASE");
  return lines;
}

}  // namespace reports
