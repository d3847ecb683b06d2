#pragma once

// The decisions of the file report engine that need no window: the
// criteria test of a catalog row, the keys of the duplicate and unique
// scans, the texts a row is measured and stored by, and the SQL of the
// report's join. The window (file_report_screen_form.h) reads the rows and
// feeds them through these.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_windows.h"
#include "platform/wildcard.h"

namespace reports {

constexpr size_t kMaxKeywords = 100;
// Criterion codes beyond the ones the shell names.
constexpr uint8_t kCriterionNot = 2;
constexpr uint8_t kCriterionLess = 3;
constexpr uint8_t kCriterionLessOrEqual = 4;
constexpr uint8_t kCriterionGreater = 5;
constexpr uint8_t kCriterionGreaterOrEqual = 6;
constexpr uint8_t kCriterionNotBlank = 11;

// The values of one <catalog>_CAT row that the criteria test reads. The
// comment is read only when the test asks for it (NeedsComment).
struct TFileRowValues {
  std::string_view FileName;
  std::string_view VolumeLabel;
  std::string_view FolderName;
  std::string_view ArchiveID;
  int64_t FileSize = 0;
  double DateModified = 0;
  std::string_view CategoryCode;
  std::string_view Comment;
};

// The criteria test of a report spec (the window's FileTableFilterRecord),
// with its masks compiled and its keywords split once.
class TFileCriteria {
 public:
  explicit TFileCriteria(const app::TFileReportSpec& spec);

  bool NeedsComment() const { return needsComment_; }
  // Whether the test reads the row's value of the item (file name to
  // archive ID, size, date and category code); values it does not read
  // may be left unset.
  bool Reads(int item) const { return reads_[static_cast<size_t>(item)]; }
  bool Accepts(const TFileRowValues& row) const;
  const std::vector<std::string>& Keywords() const { return keywords_; }

 private:
  bool ItemPasses(int item, uint8_t code, const TFileRowValues& row, const std::string& comment) const;
  bool MatchesItem(int item, const TFileRowValues& row, const std::string& comment) const;

  const app::TFileReportSpec& spec_;
  std::array<std::optional<platform::TTextMask>, 4> masks_;
  std::vector<std::string> keywords_;
  bool needsComment_ = false;
  std::array<bool, app::kFileItemCount + 1> reads_{};
};

// The comment as the comment tests see it: surrounding blanks trimmed, line
// feeds removed, carriage returns made blanks, upper-cased.
std::string NormalisedComment(std::string_view comment);
// The extension without its dot, cut to its last 6 bytes (never inside a
// character); empty when the name has no dot after its last backslash.
std::string FileExtension(std::string_view fileName);
// Texts trimmed of blanks and control characters at both ends.
std::string TrimBlanks(std::string_view text);
// A size column's text as a number: blank, or anything but a whole number,
// counts as 0.
int64_t SizeOfText(std::string_view text);
// The Western European upper-case form the case-blind compares use.
std::string UpperText(std::string_view text);

// The version characters of the two scans.
inline constexpr std::string_view kDuplicateVersionChars = "0123456789.-_";
inline constexpr std::string_view kUniqueVersionChars = "0123456789.";
// A name without its trailing version characters and the extension's dot:
// REPORT-2.DOC gives REPORTDOC with the duplicate set.
std::string VersionsKey(std::string_view fileName, std::string_view versionChars);

// One step of the duplicate scan over rows in key order: whether the
// previous row and this one are listed. Every row of a run of adjacent rows
// with the same key is listed once, in walk order.
class TDuplicateScanStep {
 public:
  struct TEmit {
    bool Previous = false;
    bool Current = false;
  };
  // sameKey: this row's key equals the previous row's (false for the first).
  TEmit Step(bool sameKey);

 private:
  bool previousInRun_ = false;
};

// The unique scan: a row is listed when its key differs from both of its
// neighbours'. Step tells whether the previous row is listed; Finish
// whether the last one is.
class TUniqueScanStep {
 public:
  bool Step(bool sameKey);
  bool Finish() const { return havePrevious_ && !previousEqualsBefore_; }

 private:
  bool havePrevious_ = false;
  bool previousEqualsBefore_ = false;
};

// The ORDER BY clause of the join, without its " NOCASE"; empty without a
// sort key.
std::string FileReportOrderBy(const app::TFileReportSpec& spec);
// The join's lines: the select, the archive line when archive entries are
// hidden, and the ORDER BY line with " NOCASE".
std::vector<std::string> FileReportJoinSql(const std::string& resultTable, const std::string& catalogName,
                                           bool showArchived, const std::string& orderBy);
// The query the duplicate and unique scans walk, rows in the order of the
// key they compare.
std::vector<std::string> DupUniqueScanSql(const std::string& catalogName, bool useFileSize);

}  // namespace reports
