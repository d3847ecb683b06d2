#pragma once

// The file report as a text file: its columns, heading line and totals on
// the shared text frame.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/date_texts.h"
#include "reports/text_report_file.h"

namespace data {
class TField;
}

namespace reports {

class TFileReportScreenForm;
class TGetSummaryToDiskFileNameForm;

// The columns of one text file of a file report: the window's shown items
// in position order, each as wide as the report measured it, and the
// comment lowered to the dialog's cap.
class TFileReportTextColumns {
 public:
  TFileReportTextColumns(TFileReportScreenForm& form, const TTextReportOptions& options);
  std::string HeadingLine() const;
  // The value line of the query's current row, then the comment's
  // continuation lines.
  std::vector<std::string> RowLines() const;
  // The totals block (always; the caller asks "Show Totals").
  std::vector<std::string> TotalsLines() const;
  int CommentWidth() const { return commentWidth_; }

 private:
  std::string Cell(int item, std::string_view text) const;
  // Cell(item, text) added to the end of line.
  void AppendCell(std::string& line, int item, std::string_view text) const;

  const TFileReportScreenForm& form_;
  bool multiLine_ = false;
  std::vector<int> items_;  // item numbers, in position order
  std::array<size_t, 11> widths_{};
  int commentWidth_ = 0;
  std::array<const data::TField*, 11> fields_{};
  // Per item, whether its field is a plain string field, whose text is read
  // straight into the line.
  std::array<bool, 11> plainText_{};
  // The comment of the last row that had one, and its cell: a volume's
  // files often share a comment.
  mutable std::string lastComment_;
  mutable TCommentCell lastCommentCell_;
  // The texts of the dates and times met lately.
  mutable std::array<TDateTexts, 2> dateTexts_;
};

// The to-disk dialog as the file report shows it.
void PrepareFileReportToDiskDialog(TGetSummaryToDiskFileNameForm& dialog);

// "&To Disk" of the file report window: the dialog, then the file.
// onProgressStep runs after each row written (tests press Cancel).
void FileReportToDisk(TFileReportScreenForm& form,
                      const std::function<void(app::TProgressForm&)>& onProgressStep = {});

// The file with options already chosen, and its messages.
TTextReportResult WriteFileReportText(TFileReportScreenForm& form, const TTextReportOptions& options,
                                      const std::function<void(app::TProgressForm&)>& onProgressStep = {});

}  // namespace reports
