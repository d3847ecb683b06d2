#pragma once

// The directory of a disk as a text file: the disk's figures at the top of
// every page, the listing's shown columns and its totals, on the shared
// text frame.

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

class TShowDirectoryForm;

// The listing's columns in one text file: the shown ones in their fixed
// order, the window's widths and the comment width.
class TDirectoryTextColumns {
 public:
  TDirectoryTextColumns(const TShowDirectoryForm& form, const TTextReportOptions& options);
  std::string HeadingLine() const;
  // The disk's figures and the heading line, as each page starts.
  std::vector<std::string> PageTopLines() const;
  // The value line, then the comment's continuation lines.
  std::vector<std::string> RowLines(const data::TDataSet& row) const;
  std::vector<std::string> TotalsLines() const;
  int CommentWidth() const { return commentWidth_; }

 private:
  const TShowDirectoryForm& form_;
  TTextReportOptions options_;
  int commentWidth_ = 0;
};

// "&To Disk" of the directory window: the dialog, then the file.
TTextReportResult DirectoryReportToDisk(TShowDirectoryForm& form,
                                        const std::function<void(app::TProgressForm&)>& onProgressStep = {});

}  // namespace reports
