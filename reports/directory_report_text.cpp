/*
 * Lays out the directory window's listing as fixed-width text and writes it to a file the user
 * picks. DirectoryReportToDisk collects the options, then gives WriteTextReport a source that
 * takes its lines from TDirectoryTextColumns. Headings and rows walk the same columns with the
 * same widths and alignment, which keeps them in line, so a change to one needs the same change in
 * the other. Checked columns and widths are read from the form at each call, so the form must
 * outlive these objects and stay unchanged during a run.
 */
#include "reports/directory_report_text.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include <algorithm>

#include "app/program_state.h"
#include "app/short_strings.h"
#include "data/field.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/show_directory_form.h"
#include "ui/db_field_text.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using app::PadCenter;
using app::PadLeft;
using app::PadRight;

constexpr int kCommentColumn = 7;
constexpr const char* kHeadings[] = {"FileName",      "Folder Name",   "Archive ID", "File Size",
                                     "Date Modified", "Time Modified", "Attribute",  "Comment"};

// Outer blanks are removed so that PadCenter centres the figure itself.
std::string Trimmed(const QLabel* label) { return label->text().trimmed().toStdString(); }

}  // namespace

TDirectoryTextColumns::TDirectoryTextColumns(const TShowDirectoryForm& form, const TTextReportOptions& options)
    : form_(form), options_(options) {
  // The narrower of the two wins: a window width of 60 with a cap of 40 gives 40. Headings and
  // rows both use this result.
  commentWidth_ = std::min<int>(form.ColumnChars[kCommentColumn], options.CommentCap);
}

// Unchecked columns leave no gap, and a single space separates the shown ones. Two columns of
// widths 12 and 10 give a line of 12 + 1 + 10 = 23 characters when the headings fit.
std::string TDirectoryTextColumns::HeadingLine() const {
  std::string line;
  bool first = true;
  for (int i = 0; i < TShowDirectoryForm::kColumnCount; ++i) {
    if (!form_.ColumnItems[static_cast<size_t>(i)]->isChecked()) continue;
    if (!first) line += ' ';
    first = false;
    const size_t w = form_.ColumnChars[static_cast<size_t>(i)];
    switch (i) {
      case 3: line += PadLeft(kHeadings[i], w); break;
      case 4:
      case 5:
      case 6: line += PadCenter(kHeadings[i], w); break;
      case kCommentColumn: line += PadRight(kHeadings[i], static_cast<size_t>(commentWidth_)); break;
      default: line += PadRight(kHeadings[i], w); break;
    }
  }
  return line;
}

// The paddings follow the literal headings. The capacity field starts after 2 + 11 + 3 = 16
// characters and is 19 wide, so the 13 letters of "Disk Capacity" stand centred in it from
// position 19.
std::vector<std::string> TDirectoryTextColumns::PageTopLines() const {
  const TShowDirectoryForm& f = form_;
  return {"  VolumeLabel      Disk Capacity         Space Used           Free Space",
          "",
          "  " + PadRight(f.VolumeLabel->text().toStdString(), 11) + "   " + PadCenter(Trimmed(f.DiskSize), 19) +
              "  " + PadCenter(Trimmed(f.SpaceUsed), 19) + "  " + PadCenter(Trimmed(f.FreeSpace), 19),
          "",
          "  Files On Disk  Files In Arcs",
          "",
          "  " + PadCenter(Trimmed(f.FilesOnDisk), 13) + "  " + PadCenter(Trimmed(f.FilesInArcs), 13),
          "",
          HeadingLine(),
          ""};
}

// The comment has to stay the last column: its continuation lines hang below the row, with nothing
// to their right.
std::vector<std::string> TDirectoryTextColumns::RowLines(const data::TDataSet& row) const {
  std::string line;
  bool first = true;
  TCommentCell comment;
  size_t indent = 0;
  for (int i = 0; i < TShowDirectoryForm::kColumnCount; ++i) {
    if (!form_.ColumnItems[static_cast<size_t>(i)]->isChecked()) continue;
    if (!first) line += ' ';
    first = false;
    const size_t w = form_.ColumnChars[static_cast<size_t>(i)];
    const auto text = [&row](const char* field) { return row.FieldByName(field).AsString(); };
    const auto shown = [&row](const char* field) { return ui::FieldDisplayText(row.FieldByName(field)); };
    switch (i) {
      case 0: line += PadRight(text("FileName"), w); break;
      case 1: line += PadRight(text("FolderName"), w); break;
      case 2: line += PadRight(text("ArchiveID"), w); break;
      case 3: {
        const data::TField& size = row.FieldByName("FileSize");
        // A null size is printed as 0, not as a blank.
        line += PadLeft(ui::FormatInteger("###,###,###,###,##0", size.IsNull() ? 0 : size.AsLargeInt()), w);
        break;
      }
      case 4: line += PadCenter(shown("DateModified"), w); break;
      case 5: line += PadCenter(shown("TimeModified"), w); break;
      case 6: line += PadCenter(text("AttributeStr"), w); break;
      default:
        // Measured in characters, not bytes, so names with multi-byte letters do not push the
        // continuation lines out of place. If 46 characters precede the comment, each further
        // non-empty line gets 46 spaces.
        indent = app::CharacterCount(line);
        comment = MakeCommentCell(text("Comment"), static_cast<size_t>(commentWidth_), options_.MultiLine);
        line += comment.Cell;
        break;
    }
  }
  // With the comment column hidden, the cell stays empty and the row is this one line.
  std::vector<std::string> lines{line};
  // Empty comment lines are kept as empty lines, without trailing spaces.
  for (const std::string& more : comment.Continuation)
    lines.push_back(more.empty() ? std::string() : std::string(indent, ' ') + more);
  return lines;
}

// Each value takes 19 characters and a space, so value i starts at position 20 * i. The spacing
// inside the literal heading centres its captions over those fields.
std::vector<std::string> TDirectoryTextColumns::TotalsLines() const {
  std::string values;
  for (size_t i = 0; i < form_.TotalValues1.size(); ++i) {
    if (i > 0) values += ' ';
    values += PadCenter(Trimmed(form_.TotalValues1[i]), 19);
  }
  return {"", "   Files On Disk       Bytes On Disk     Files In Archives   Bytes In Archives", "", values};
}

namespace {

// The window's listing as the frame's rows; the grid stays on its row.
class TDirectoryTextSource : public TDataSetTextSource {
 public:
  TDirectoryTextSource(TShowDirectoryForm& form, const TTextReportOptions& options)
      : TDataSetTextSource(form.ReportTable), form_(form), columns_(form, options) {}
  std::vector<std::string> RowLines() override { return columns_.RowLines(form_.ReportTable); }
  std::vector<std::string> PageTopLines() override { return columns_.PageTopLines(); }
  std::string HeadingLine() override { return columns_.HeadingLine(); }
  std::vector<std::string> TotalsLines() override {
    // No lines at all when totals are switched off, so their heading is left out too.
    if (!form_.ShowTotals->isChecked()) return {};
    return columns_.TotalsLines();
  }

 private:
  TShowDirectoryForm& form_;
  TDirectoryTextColumns columns_;
};

}  // namespace

// Cancelling the dialog returns before the text writer is called.
TTextReportResult DirectoryReportToDisk(TShowDirectoryForm& form,
                                        const std::function<void(app::TProgressForm&)>& onProgressStep) {
  // The job is declared outside the block so that the chosen options outlast the dialog, which is
  // destroyed before the writing starts.
  TTextReportJob job;
  {
    TGetSummaryToDiskFileNameForm dialog;
    dialog.setWindowTitle(QStringLiteral("Directory Of A Disk Report To Disk File"));
    dialog.SetFileName(QString::fromStdString(app::DefaultReportFolder()) +
                       QStringLiteral("TalloryDiskDirReport.txt"));
    dialog.HideNewPageBox();
    if (dialog.ShowModal() != ui::mrOk) return TTextReportResult::Cancelled;
    job.Options = dialog.Options();
  }
  job.Title = form.windowTitle().toStdString();
  job.OnProgressStep = onProgressStep;
  // Built after the options are set, because the comment width is worked out once, in the
  // constructor.
  TDirectoryTextSource source(form, job.Options);
  return WriteTextReport(job, source);
}

}  // namespace reports
