/*
 * Turns the disk summary window's query into a text report with one line of columns per disk, plus
 * optional wrapped comment lines and totals. SummaryReportToDisk runs the options dialog, fills a
 * job and hands it to WriteTextReport together with a TSummaryTextSource, which supplies rows,
 * headings and totals on request. That source leaves the layout to TSummaryTextColumns, which
 * settles column order and comment width once, in its constructor. HeadingLine and RowLines switch
 * on the same item numbers, so a cell's width has to be changed in both.
 */
#include "reports/summary_report_text.h"

#include <QCheckBox>

#include <algorithm>

#include "app/short_strings.h"
#include "data/field.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/summary_report_screen_form.h"
#include "ui/db_grid.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using app::PadCenter;
using app::PadLeft;
using app::PadRight;

// Spaced by hand to sit over the cells of TotalsLines, which are 11, 13, 7, 19, 19 and 18 wide
// with one blank between them. A new width there means respacing this text.
constexpr const char* kTotalsHeading =
    "Total Disks  Total Files  Slack %  Total Disk Space       Total Used          Total Free";
constexpr size_t kSummarySeparator = 82;

// A null or zero date gives an empty string, which the callers pad to a blank cell so that later
// columns keep their place.
std::string DateText(const data::TField& field) {
  if (field.IsNull()) return {};
  const double date = field.AsDateTime();
  if (date == 0) return {};
  return ui::FormatDateTime(ui::FormatSettings().ShortDateFormat, date);
}

}  // namespace

TSummaryTextColumns::TSummaryTextColumns(const TSummaryReportScreenForm& form, const TTextReportOptions& options)
    : form_(form), options_(options) {
  // Position 0 lies outside the loop, so it hides an item. Items sharing a position are added in
  // item number order.
  for (int p = 1; p <= 255; ++p)
    for (int i = 1; i <= app::kSummaryItemCount; ++i)
      if (form.ReportSpec.Item(i).ColumnPosition == p) items_.push_back(i);
  // The narrower limit wins: a 22-character screen column gives 22 under a cap of 40 and 10 under
  // a cap of 10.
  commentWidth_ = std::min(form.SummaryColumnChars[app::siComment - 1], options.CommentCap);
}

std::string TSummaryTextColumns::HeadingLine() const {
  std::string line;
  for (int item : items_) {
    if (item != items_.front()) line += ' ';
    const int width = form_.SummaryColumnChars[item - 1];
    switch (item) {
      // The unpadded headings rely on RowLines for cells of equal length: these 17 characters
      // match 3 blanks plus a 14-wide label.
      case 1: line += "Catalog Volume ID"; break;
      case 2: line += "Actual Volume ID"; break;
      case 3: line += "Serial Number"; break;
      case 4: line += PadCenter("First Cataloged", width); break;
      case 5: line += PadCenter("Last Cataloged", width); break;
      case 6: line += PadLeft("Disk Size", width); break;
      case 7: line += PadLeft("Cluster Size", width); break;
      case 8: line += PadLeft("Space Used", width); break;
      case 9: line += PadLeft("Free Space", width); break;
      case 10: line += "Slack %"; break;
      case 11: line += "Files On Disk"; break;
      case 12: line += "Files In Archives"; break;
      case 13: line += "Drv"; break;
      case 14: line += PadRight("Comment", commentWidth_); break;
    }
  }
  return line;
}

std::vector<std::string> TSummaryTextColumns::RowLines(const data::TDataSet& row) const {
  std::string line;
  TCommentCell comment;
  size_t indent = 0;
  for (int item : items_) {
    if (item != items_.front()) line += ' ';
    const int width = form_.SummaryColumnChars[item - 1];
    auto size = [&](const char* field, const char* mask) {
      return PadLeft(ui::FormatInteger(mask, FieldInt64(row, field)), width);
    };
    switch (item) {
      case 1: line += "   " + PadRight(row.FieldByName("CatalogVolumeLabel").AsString(), 14); break;
      case 2: line += "  " + PadRight(row.FieldByName("ActualVolumeLabel").AsString(), 14); break;
      // A nine-character serial fills 13 places like its heading; an empty one leaves four blanks,
      // and the rest of that row starts nine places earlier.
      case 3: line += "  " + row.FieldByName("SerialNumberStr").AsString() + "  "; break;
      case 4: line += PadCenter(DateText(row.FieldByName("DateFirstCataloged")), width); break;
      case 5: line += PadCenter(DateText(row.FieldByName("DateLastCataloged")), width); break;
      case 6: line += size("DiskSize", "###,###,###,###,##0"); break;
      case 7: line += size("DiskClusterSize", "###,###,###,##0"); break;
      case 8: line += size("DiskUsed", "###,###,###,###,##0"); break;
      case 9: line += size("DiskFree", "###,###,###,###,##0"); break;
      case 10: line += PadLeft(ui::FormatFloat("##0.00%", row.FieldByName("SlackSpace").AsFloat()), 7); break;
      case 11:
        line += PadLeft(ui::FormatInteger("###,###,##0", FieldInt64(row, "FilesOnDisk")), 12) + " ";
        break;
      case 12:
        line += PadLeft(ui::FormatInteger("###,###,##0", FieldInt64(row, "FilesInArchives")), 14) + "   ";
        break;
      case 13: line += " " + row.FieldByName("CatalogedFrom").AsString() + ":"; break;
      case 14:
        // Measured on the row as built, not on the heading, so continuation lines start under this
        // row's own comment even after a shorter cell.
        indent = app::CharacterCount(line);
        comment = MakeCommentCell(row.FieldByName("Comment").AsString(), commentWidth_, options_.MultiLine);
        line += comment.Cell;
        break;
    }
  }
  std::vector<std::string> lines{line};
  // An empty continuation line stays empty instead of becoming a run of indent blanks.
  for (const std::string& more : comment.Continuation)
    lines.push_back(more.empty() ? std::string() : std::string(indent, ' ') + more);
  return lines;
}

std::vector<std::string> TSummaryTextColumns::TotalsLines() const {
  const std::string values =
      PadCenter(ui::FormatInteger("###,###,##0", form_.TotalDisks), 11) + " " +
      PadCenter(ui::FormatInteger("#,###,###,##0", form_.TotalFiles), 13) + " " +
      PadCenter(ui::FormatFloat("##0.00%", form_.TotalSlack), 7) + " " +
      PadCenter(ui::FormatInteger("###,###,###,###,##0", form_.TotalSize), 19) + " " +
      PadCenter(ui::FormatInteger("###,###,###,###,##0", form_.TotalUsed), 19) + " " +
      PadCenter(ui::FormatInteger("##,###,###,###,##0", form_.TotalFree), 18);
  return {"", kTotalsHeading, "", values};
}

namespace {

// The window's query as the frame's rows.
class TSummaryTextSource : public TDataSetTextSource {
 public:
  TSummaryTextSource(TSummaryReportScreenForm& form, const TTextReportOptions& options)
      : TDataSetTextSource(form.Query), form_(form), columns_(form, options) {}
  std::vector<std::string> RowLines() override { return columns_.RowLines(form_.Query); }
  std::vector<std::string> PageTopLines() override { return {columns_.HeadingLine(), ""}; }
  std::string HeadingLine() override { return columns_.HeadingLine(); }
  std::vector<std::string> TotalsLines() override {
    // Read when the totals are requested; an unchecked box yields no lines at all, not even the
    // leading blank.
    if (!form_.ShowTotalsBox->isChecked()) return {};
    return columns_.TotalsLines();
  }

 private:
  TSummaryReportScreenForm& form_;
  TSummaryTextColumns columns_;
};

}  // namespace

void SummaryReportToDisk(TSummaryReportScreenForm& form,
                         const std::function<void(app::TProgressForm&)>& onProgressStep) {
  TTextReportJob job;
  {
    TGetSummaryToDiskFileNameForm dialog;
    dialog.HideNewPageBox();
    // Leaving here, before WriteTextReport, keeps an existing file untouched.
    if (dialog.ShowModal() != ui::mrOk) return;
    job.Options = dialog.Options();
  }
  job.Title = form.windowTitle().toStdString();
  job.MinimumSeparator = kSummarySeparator;
  job.OnProgressStep = onProgressStep;
  // The job's options must be filled in by now, because the columns copy them and fix the comment
  // width during construction.
  TSummaryTextSource source(form, job.Options);
  WriteTextReport(job, source);
}

}  // namespace reports
