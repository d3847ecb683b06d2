#pragma once

// The volume summary with file contents as a text file: per volume its
// column header, its line and the file column header, then its files; the
// totals at the end. Pages count written lines, and a run that stops keeps
// the lines it wrote.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/text_report_file.h"

namespace app {
class TProgressForm;
}
namespace data {
class TDataSet;
}

namespace reports {

class TVolSummaryFileContentsScreenForm;

// What an output takes from the window as it starts; the window may be
// browsed, changed or closed while the output runs.
struct TVolSummaryTextLayout {
  static constexpr int kSummaryColumns = 14;
  static constexpr int kFileColumns = 11;
  std::array<bool, kSummaryColumns> SummaryShown{};
  std::array<bool, kFileColumns> FileShown{};
  std::array<int, kSummaryColumns> SummaryChars{};
  std::array<int, kFileColumns> FileChars{};
  bool ShowTotals = false;
  int32_t TotalDisks = 0;
  int32_t TotalFiles = 0;
  int64_t TotalSize = 0;
  int64_t TotalUsed = 0;
  int64_t TotalFree = 0;
  double TotalSlack = 0;

  static TVolSummaryTextLayout Of(const TVolSummaryFileContentsScreenForm& form);
};

// The cells of one output: header lines, a volume's and a file's lines
// (value line first, then the comment's further lines) and the totals.
class TVolSummaryTextColumns {
 public:
  TVolSummaryTextColumns(const TVolSummaryTextLayout& layout, const TTextReportOptions& options);
  const std::string& SummaryHeaderLine() const { return summaryHeader_; }
  const std::string& FileHeaderLine() const { return fileHeader_; }
  size_t SeparatorWidth() const;
  std::vector<std::string> VolumeLines(const data::TDataSet& volume) const;
  std::vector<std::string> FileLines(const data::TDataSet& file) const;
  // The totals heading line and the values line.
  std::vector<std::string> TotalsLines() const;
  int SummaryCommentWidth() const { return summaryComment_; }
  int FileCommentWidth() const { return fileComment_; }

 private:
  std::string SummaryHeader() const;
  std::string FileHeader() const;

  TVolSummaryTextLayout layout_;
  TTextReportOptions options_;
  int summaryComment_ = 0;
  int fileComment_ = 0;
  std::string summaryHeader_;
  std::string fileHeader_;
};

// "&To Disk" of the volume summary window: the dialog, then the file.
// onProgressStep runs after each volume and file written (tests press
// Cancel).
TTextReportResult VolSummaryToDisk(TVolSummaryFileContentsScreenForm& form,
                                   const std::function<void(app::TProgressForm&)>& onProgressStep = {});

}  // namespace reports
