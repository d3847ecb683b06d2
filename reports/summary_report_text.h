#pragma once

// The disk summary report as a text file: its columns, headings and totals
// on the shared text frame.

#include <functional>
#include <string>
#include <vector>

#include "reports/text_report_file.h"

namespace data {
class TDataSet;
}

namespace reports {

class TSummaryReportScreenForm;

// The summary's columns in one text file: the shown items in position
// order and the comment width.
class TSummaryTextColumns {
 public:
  TSummaryTextColumns(const TSummaryReportScreenForm& form, const TTextReportOptions& options);
  std::string HeadingLine() const;
  // The value line, then the comment's continuation lines.
  std::vector<std::string> RowLines(const data::TDataSet& row) const;
  std::vector<std::string> TotalsLines() const;
  int CommentWidth() const { return commentWidth_; }

 private:
  const TSummaryReportScreenForm& form_;
  TTextReportOptions options_;
  std::vector<int> items_;  // item numbers, in position order
  int commentWidth_ = 0;
};

// "&To Disk" of the summary window: the dialog, then the file.
// onProgressStep runs after each row written (tests press Cancel).
void SummaryReportToDisk(TSummaryReportScreenForm& form,
                         const std::function<void(app::TProgressForm&)>& onProgressStep = {});

}  // namespace reports
