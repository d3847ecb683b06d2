/*
 * Writes the volumes of the current catalog and their files to a fixed-width text file.
 * VolSummaryToDisk asks for the options, copies the window's state into a layout and hands both to
 * a run object, which doesn't touch the window again. The run opens its own tables, with the file
 * table linked to the volume table, and walks them in nested loops; the columns object turns a row
 * into lines and the run decides where pages break. The page number and the count of used lines
 * are shared by the writing methods, so they must match what was written. Once the file is open, a
 * failed write and a cancel both end in one stop path.
 */
#include "reports/vol_summary_text.h"

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/short_strings.h"
#include "data/data_source.h"
#include "data/field.h"
#include "query/isam_table.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/listing_fields.h"
#include "reports/vol_summary_file_contents_screen_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/db_field_text.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace reports {
namespace {

using app::PadCenter;
using app::PadLeft;
using app::PadRight;

constexpr const char* kTitle = "Volume Summary / File Contents";
constexpr const char* kWriteFailed = "Error Writing To Output File";
constexpr const char* kCloseFailed = "Error Closing Specified File After Output Completed";
constexpr const char* kTotalsHeading =
    "Total Disks  Total Files  Slack %  Total Disk Space       Total Used          Total Free";
constexpr const char* kSizeMask = "###,###,###,###,##0";
constexpr const char* kCountMask = "###,###,##0";
// The comment is the last column on both sides, which is why the default branches of the switches
// below handle it.
constexpr int kSummaryComment = 13;
constexpr int kFileComment = 10;

// A null number becomes 0, so its cell prints a zero instead of staying blank.
int64_t Number(const data::TDataSet& row, const char* field) {
  const data::TField& f = row.FieldByName(field);
  return f.IsNull() ? 0 : f.AsLargeInt();
}

std::string Text(const data::TDataSet& row, const char* field) { return row.FieldByName(field).AsString(); }

// Takes the field's display text where Text takes its plain string; the date and time columns go
// through here.
std::string Shown(const data::TDataSet& row, const char* field) {
  return ui::FieldDisplayText(row.FieldByName(field));
}

// The value line and the comment's further lines, indented to the comment
// cell (an empty paragraph's line stays empty).
std::vector<std::string> WithContinuation(const std::string& line, size_t indent, const TCommentCell& comment) {
  // With an indent of 18, a further comment line starts after 18 blanks, right under the first.
  // When the comment column is hidden the comment is empty and the result is the value line alone.
  std::vector<std::string> lines{line};
  for (const std::string& more : comment.Continuation)
    lines.push_back(more.empty() ? std::string() : std::string(indent, ' ') + more);
  return lines;
}

}  // namespace

TVolSummaryTextLayout TVolSummaryTextLayout::Of(const TVolSummaryFileContentsScreenForm& form) {
  TVolSummaryTextLayout layout;
  // The index is the column number in the form's arrays and also in the switches that build
  // headers and cells, so all of them must keep the same column order.
  for (size_t i = 0; i < kSummaryColumns; ++i) {
    layout.SummaryShown[i] = form.SummaryColumnItems[i]->isChecked();
    layout.SummaryChars[i] = form.SummaryColumnChars[i];
  }
  for (size_t i = 0; i < kFileColumns; ++i) {
    layout.FileShown[i] = form.FileColumnItems[i]->isChecked();
    layout.FileChars[i] = form.FileColumnChars[i];
  }
  layout.ShowTotals = form.ShowTotals1->isChecked();
  layout.TotalDisks = form.TotalDisks;
  layout.TotalFiles = form.TotalFiles;
  layout.TotalSize = form.TotalSize;
  layout.TotalUsed = form.TotalUsed;
  layout.TotalFree = form.TotalFree;
  layout.TotalSlack = form.TotalSlack;
  return layout;
}

TVolSummaryTextColumns::TVolSummaryTextColumns(const TVolSummaryTextLayout& layout,
                                               const TTextReportOptions& options)
    : layout_(layout), options_(options) {
  // The widths come before the headers because both headers pad their comment heading to them. The
  // smaller value wins: a cap of 40 over a column 18 wide gives 18, a cap of 10 gives 10.
  summaryComment_ = std::min(options.CommentCap, layout.SummaryChars[kSummaryComment]);
  fileComment_ = std::min(options.CommentCap, layout.FileChars[kFileComment]);
  summaryHeader_ = SummaryHeader();
  fileHeader_ = FileHeader();
}

size_t TVolSummaryTextColumns::SeparatorWidth() const {
  // The rule is as long as the wider header but at least 80. Headers of 31 and 49 characters still
  // give 80.
  return std::max<size_t>({app::CharacterCount(summaryHeader_), app::CharacterCount(fileHeader_), 80});
}

std::string TVolSummaryTextColumns::SummaryHeader() const {
  std::string line;
  bool first = true;
  for (int i = 0; i < TVolSummaryTextLayout::kSummaryColumns; ++i) {
    // Hidden columns are skipped before the blank is added, so there is one blank between shown
    // columns and none in front, whichever column comes first.
    if (!layout_.SummaryShown[static_cast<size_t>(i)]) continue;
    if (!first) line += ' ';
    first = false;
    const size_t w = static_cast<size_t>(layout_.SummaryChars[static_cast<size_t>(i)]);
    // Four headings ignore the measured width: Drv, Slack %, Files On Disk and Files In Archives.
    // Their cells in VolumeLines are built to the same 3, 7, 13 and 17 characters, so a change to
    // one side needs the same change on the other.
    switch (i) {
      case 0: line += PadRight("Catalog Volume ID", w); break;
      case 1: line += PadRight("Actual Volume ID", w); break;
      case 2: line += "Drv"; break;
      case 3: line += PadRight("Serial Number", w); break;
      case 4: line += PadCenter("First Cataloged", w); break;
      case 5: line += PadCenter("Last Cataloged", w); break;
      case 6: line += PadLeft("Disk Size", w); break;
      case 7: line += PadLeft("Cluster Size", w); break;
      case 8: line += PadLeft("Space Used", w); break;
      case 9: line += PadLeft("Free Space", w); break;
      case 10: line += "Slack %"; break;
      case 11: line += "Files On Disk"; break;
      case 12: line += "Files In Archives"; break;
      default: line += PadRight("Comment", static_cast<size_t>(summaryComment_)); break;
    }
  }
  return line;
}

std::string TVolSummaryTextColumns::FileHeader() const {
  static const char* const kHeadings[] = {"FileName",      "Volume ID",     "Folder Name", "Archive ID",
                                          "File Size",     "Date Modified", "Time Modified", "Attribute",
                                          "Category Code", "Category",      "Comment"};
  std::string line;
  bool first = true;
  for (int i = 0; i < TVolSummaryTextLayout::kFileColumns; ++i) {
    if (!layout_.FileShown[static_cast<size_t>(i)]) continue;
    if (!first) line += ' ';
    first = false;
    const size_t w = static_cast<size_t>(layout_.FileChars[static_cast<size_t>(i)]);
    // The alignment of each heading must match its cell in FileLines: the size to the right,
    // dates, times and attributes centred, the rest to the left. The comment uses the capped width
    // instead of the measured one.
    switch (i) {
      case 4: line += PadLeft(kHeadings[i], w); break;
      case 5:
      case 6:
      case 7: line += PadCenter(kHeadings[i], w); break;
      case 10: line += PadRight(kHeadings[i], static_cast<size_t>(fileComment_)); break;
      default: line += PadRight(kHeadings[i], w); break;
    }
  }
  return line;
}

std::vector<std::string> TVolSummaryTextColumns::VolumeLines(const data::TDataSet& v) const {
  std::string line;
  bool first = true;
  TCommentCell comment;
  size_t indent = 0;
  for (int i = 0; i < TVolSummaryTextLayout::kSummaryColumns; ++i) {
    if (!layout_.SummaryShown[static_cast<size_t>(i)]) continue;
    if (!first) line += ' ';
    first = false;
    const size_t w = static_cast<size_t>(layout_.SummaryChars[static_cast<size_t>(i)]);
    switch (i) {
      // Three blanks and a label of 14 fill the 17 characters of the heading Catalog Volume ID;
      // the next case reaches the 16 of Actual Volume ID with two blanks.
      case 0: line += "   " + PadRight(Text(v, "CatalogVolumeLabel"), 14); break;
      case 1: line += "  " + PadRight(Text(v, "ActualVolumeLabel"), 14); break;
      case 2: line += " " + Text(v, "CatalogedFrom") + ":"; break;
      case 3: line += "  " + Text(v, "SerialNumberStr") + "  "; break;
      case 4: line += PadCenter(Shown(v, "DateFirstCataloged"), w); break;
      case 5: line += PadCenter(Shown(v, "DateLastCataloged"), w); break;
      case 6: line += PadLeft(ui::FormatInteger(kSizeMask, Number(v, "DiskSize")), w); break;
      case 7: line += PadLeft(ui::FormatInteger("###,###,###,##0", Number(v, "DiskClusterSize")), w); break;
      case 8: line += PadLeft(ui::FormatInteger(kSizeMask, Number(v, "DiskUsed")), w); break;
      case 9: line += PadLeft(ui::FormatInteger(kSizeMask, Number(v, "DiskFree")), w); break;
      // The percent sign counts towards the seven characters, so -14.29% fills the cell exactly.
      case 10: line += PadLeft(ui::FormatFloat("##0.00%", v.FieldByName("SlackSpace").AsFloat()), 7); break;
      // Twelve digits' room and a closing blank make the 13 characters of Files On Disk; the
      // archive count below makes 17 from 14 and three blanks.
      case 11: line += PadLeft(ui::FormatInteger(kCountMask, Number(v, "FilesOnDisk")), 12) + " "; break;
      case 12: line += PadLeft(ui::FormatInteger(kCountMask, Number(v, "FilesInArchives")), 14) + "   "; break;
      default:
        // Taken before the cell is added, so it is the position where the comment starts. With
        // only the first column shown before it, that is 17 plus the separating blank, 18.
        indent = app::CharacterCount(line);
        comment = MakeCommentCell(Text(v, "Comment"), static_cast<size_t>(summaryComment_), options_.MultiLine);
        line += comment.Cell;
        break;
    }
  }
  return WithContinuation(line, indent, comment);
}

// Works like VolumeLines, on a row of the file table. The number of lines returned is what
// pagination later counts, so a wrapped comment makes a file take more room on the page.
std::vector<std::string> TVolSummaryTextColumns::FileLines(const data::TDataSet& f) const {
  std::string line;
  bool first = true;
  TCommentCell comment;
  size_t indent = 0;
  for (int i = 0; i < TVolSummaryTextLayout::kFileColumns; ++i) {
    if (!layout_.FileShown[static_cast<size_t>(i)]) continue;
    if (!first) line += ' ';
    first = false;
    const size_t w = static_cast<size_t>(layout_.FileChars[static_cast<size_t>(i)]);
    switch (i) {
      case 0: line += PadRight(Text(f, "FileName"), w); break;
      case 1: line += PadRight(Text(f, "VolumeLabel"), w); break;
      case 2: line += PadRight(Text(f, "FolderName"), w); break;
      case 3: line += PadRight(Text(f, "ArchiveID"), w); break;
      case 4: line += PadLeft(ui::FormatInteger(kSizeMask, Number(f, "FileSize")), w); break;
      case 5: line += PadCenter(Shown(f, "DateModified"), w); break;
      case 6: line += PadCenter(Shown(f, "TimeModified"), w); break;
      case 7: line += PadCenter(Text(f, "AttributeStr"), w); break;
      case 8: line += PadRight(Text(f, "CategoryCode"), w); break;
      case 9: line += PadRight(Text(f, "CategoryDescription"), w); break;
      default:
        indent = app::CharacterCount(line);
        comment = MakeCommentCell(Text(f, "Comment"), static_cast<size_t>(fileComment_), options_.MultiLine);
        // A file's first comment line is not padded in multi-line mode.
        line += options_.MultiLine ? comment.Line : comment.Cell;
        break;
    }
  }
  return WithContinuation(line, indent, comment);
}

std::vector<std::string> TVolSummaryTextColumns::TotalsLines() const {
  // The cells are 11, 13, 7, 19, 19 and 18 characters wide with one blank between them, which
  // centres the values under the fixed heading; the slack cell starts after 26 characters in both
  // lines. The figures are those copied from the window, not sums made while writing.
  const std::string values = PadCenter(ui::FormatInteger(kCountMask, layout_.TotalDisks), 11) + " " +
                             PadCenter(ui::FormatInteger("#,###,###,##0", layout_.TotalFiles), 13) + " " +
                             PadCenter(ui::FormatFloat("##0.00%", layout_.TotalSlack), 7) + " " +
                             PadCenter(ui::FormatInteger(kSizeMask, layout_.TotalSize), 19) + " " +
                             PadCenter(ui::FormatInteger(kSizeMask, layout_.TotalUsed), 19) + " " +
                             PadCenter(ui::FormatInteger(kSizeMask, layout_.TotalFree), 18);
  return {kTotalsHeading, "", values};
}

namespace {

// One output's run: its own tables over the catalog, its own page count.
class TVolSummaryTextRun {
 public:
  TVolSummaryTextRun(const TVolSummaryTextLayout& layout, const TTextReportOptions& options)
      : layout_(layout), options_(options), columns_(layout, options) {}

  TTextReportResult Run(const std::function<void(app::TProgressForm&)>& onProgressStep);

  bool WriteVolumeLines();
  bool WriteFileLines();
  bool WriteReportTotals();

 private:
  bool Write(const std::string& line) { return writer_->WriteLine(line); }
  // Stops at the first line that fails, so the lines before it stay in the file.
  bool Write(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (!Write(line)) return false;
    return true;
  }
  bool StartPage() {
    // The number goes up first, so page 1 gets no separator above it. The separator is not counted
    // as a line of either page; callers set used_ to the lines they write from the page header on.
    ++page_;
    if (page_ > 1 && !Write(SeparatorLine(columns_.SeparatorWidth(), 80))) return false;
    return Write(PageHeaderLine(kTitle, page_));
  }
  // Zero turns pagination off, and LinesLeft then has no meaning, so callers test this first.
  bool Paginated() const { return options_.Pagination > 0; }
  int LinesLeft() const { return options_.Pagination - used_; }
  void OpenTables();
  void CloseTables();

  TVolSummaryTextLayout layout_;
  TTextReportOptions options_;
  TVolSummaryTextColumns columns_;
  std::unique_ptr<TTextFileWriter> writer_;
  // Declared so that each link goes before what it points at.
  query::TIsamTable CategoryTable;
  query::TIsamTable SummaryTable2;
  data::TDataSource DataSource3;
  // FileTable2 has no master and supplies the number of files in the whole catalog; FileTable3 is
  // linked to the current volume and is the one that gets written.
  query::TIsamTable FileTable2;
  query::TIsamTable FileTable3;
  // Zero means that no page header has been written yet, which makes the first block start page 1
  // even without pagination.
  int64_t page_ = 0;
  int used_ = 0;
};

void TVolSummaryTextRun::OpenTables() {
  const app::TProgramState& s = app::ProgramState();
  CategoryTable.SetDatabaseName(s.SystemFolder);
  CategoryTable.SetTableName("Categories");
  // Tried before the file tables are set up, because they get the category table only if it
  // opened. A missing category table costs the descriptions, not the report.
  try {
    CategoryTable.Open();
  } catch (const std::exception&) {
    // Descriptions stay empty.
  }
  SummaryTable2.SetDatabaseName(s.CatalogFolder);
  SummaryTable2.SetTableName(s.CurrentCatalogName + "_SUM");
  AddSummaryDisplayFields(SummaryTable2);
  SummaryTable2.Open();
  DataSource3.SetDataSet(&SummaryTable2);
  for (query::TIsamTable* table : {&FileTable2, &FileTable3}) {
    table->SetDatabaseName(s.CatalogFolder);
    table->SetTableName(s.CurrentCatalogName + "_CAT");
    AddFileDisplayFields(*table, CategoryTable.Active() ? &CategoryTable : nullptr);
  }
  // Index, master source and linking field are set before the table opens. From then on its rows
  // are those whose label matches the current row of SummaryTable2.
  FileTable3.SetIndexName("ByVolumeLabel");
  FileTable3.SetMasterSource(&DataSource3);
  FileTable3.SetMasterFields("CatalogVolumeLabel");
  FileTable3.Open();
}

// Closes the linked table and cuts its link before the volume table goes. It also runs after
// OpenTables failed halfway, and swallows errors so that the caller can still close the file and
// hide the progress window.
void TVolSummaryTextRun::CloseTables() {
  try {
    FileTable3.Close();
    FileTable3.SetMasterSource(nullptr);
    FileTable2.Close();
    SummaryTable2.Close();
    CategoryTable.Close();
  } catch (const std::exception&) {
    // The output is over either way.
  }
}

bool TVolSummaryTextRun::WriteVolumeLines() {
  const std::vector<std::string> volume = columns_.VolumeLines(SummaryTable2);
  const int lines = static_cast<int>(volume.size());
  // A volume needs its own lines and eight more: two blanks before it, five lines of headers and
  // blanks, and one for a first file, so that a block's headers don't end a page alone. With ten
  // lines a page and five used, a one-line volume needs nine and moves on.
  if (options_.NewPagePerDisk || page_ == 0 || (Paginated() && LinesLeft() < lines + 8)) {
    if (!StartPage() || !Write("")) return false;
    // The page header and the blank line after it.
    used_ = 2;
  } else {
    if (!Write("") || !Write("")) return false;
    used_ += 2;
  }
  if (!Write(columns_.SummaryHeaderLine()) || !Write("") || !Write(volume)) return false;
  if (!Write("") || !Write(columns_.FileHeaderLine()) || !Write("")) return false;
  // The five are the two column headers and the three blank lines written here.
  used_ += lines + 5;
  return true;
}

bool TVolSummaryTextRun::WriteFileLines() {
  const std::vector<std::string> file = columns_.FileLines(FileTable3);
  const int lines = static_cast<int>(file.size());
  // A file and its wrapped comment stay together: three lines don't start where two are left. The
  // new page repeats the file header but not the volume's. A file longer than a page is still
  // written whole; the lines left then go below zero and the next file starts another page.
  if (page_ == 0 || (Paginated() && lines > LinesLeft())) {
    if (!StartPage() || !Write("") || !Write(columns_.FileHeaderLine()) || !Write("")) return false;
    used_ = 4;
  }
  if (!Write(file)) return false;
  used_ += lines;
  return true;
}

bool TVolSummaryTextRun::WriteReportTotals() {
  if (!layout_.ShowTotals) return true;
  // The totals take five lines, two blanks and three of their own, so four left are too few. A
  // catalog without volumes gets its page header here.
  if (page_ == 0 || (Paginated() && LinesLeft() <= 4))
    if (!StartPage()) return false;
  return Write("") && Write("") && Write(columns_.TotalsLines());
}

TTextReportResult TVolSummaryTextRun::Run(const std::function<void(app::TProgressForm&)>& onProgressStep) {
  writer_ = MakeTextFileWriter();
  if (!writer_->Open(options_.FileName)) {
    // Nothing but the writer exists yet, so this failure returns directly instead of going through
    // the stop path below.
    ui::ShowError(OpenFailedMessage(options_.FileName, writer_->OpenFailure()));
    return TTextReportResult::OpenFailed;
  }
  app::TProgressForm progress;
  progress.ShowForm(QStringLiteral("Sending Report To Disk"), true);
  // A stop keeps what was written.
  auto stop = [&](bool cancelled) {
    CloseTables();
    writer_->Close();
    progress.HideForm();
    if (cancelled) return TTextReportResult::Cancelled;
    ui::ShowError(QString::fromUtf8(kWriteFailed));
    return TTextReportResult::WriteFailed;
  };
  int catalogFiles = 0;
  // The count over the whole catalog serves the progress bar alone. An exception while opening or
  // counting is reported as a write failure.
  try {
    OpenTables();
    FileTable2.Open();
    catalogFiles = FileTable2.RecordCount();
    FileTable2.Close();
  } catch (const std::exception&) {
    return stop(false);
  }
  int written = 0;
  // Handling messages here is what lets a click on Cancel arrive; the loops look at the request
  // before they write the next volume or file.
  auto step = [&] {
    ui::ProcessMessages();
    if (onProgressStep) onProgressStep(progress);
  };
  try {
    for (SummaryTable2.First(); !SummaryTable2.Eof(); SummaryTable2.Next()) {
      if (progress.CancelRequested()) return stop(true);
      if (!WriteVolumeLines()) return stop(false);
      // Moving the volume table changes the rows of this one, so it starts from its first row for
      // each volume. A volume without files has its block written and skips the loop.
      for (FileTable3.First(); !FileTable3.Eof(); FileTable3.Next()) {
        if (progress.CancelRequested()) return stop(true);
        if (!WriteFileLines()) return stop(false);
        ++written;
        // The check keeps a count of zero from being divided by. Truncation holds the bar back:
        // five files of six give 83, and 100 comes with the last.
        if (catalogFiles > 0)
          progress.ProgressBar->StoreProgress(static_cast<int>(std::trunc(100.0 * written / catalogFiles)));
        step();
      }
      step();
    }
    if (!WriteReportTotals()) return stop(false);
  } catch (const std::exception&) {
    return stop(false);
  }
  CloseTables();
  progress.HideForm();
  // Here the result of Close matters: all lines were accepted, but a failure now means the report
  // can't be reported as written.
  if (!writer_->Close()) {
    ui::ShowError(QString::fromUtf8(kCloseFailed));
    return TTextReportResult::CloseFailed;
  }
  return TTextReportResult::Written;
}

}  // namespace

TTextReportResult VolSummaryToDisk(TVolSummaryFileContentsScreenForm& form,
                                   const std::function<void(app::TProgressForm&)>& onProgressStep) {
  TTextReportOptions options;
  {
    TGetSummaryToDiskFileNameForm dialog;
    dialog.setWindowTitle(QStringLiteral("Volume Summary / File Contents Report To Disk"));
    dialog.SetFileName(QString::fromStdString(app::DefaultReportFolder()) + QStringLiteral("TalloryVSFCReport.txt"));
    dialog.Label3->setText(QStringLiteral("Lines (Set To Zero To Disable Pagination)"));
    // Any answer but OK ends the report before a file is opened or a table read.
    if (dialog.ShowModal() != ui::mrOk) return TTextReportResult::Cancelled;
    options = dialog.Options();
  }
  // Taken now: the window may change or go while the output runs.
  TVolSummaryTextRun run(TVolSummaryTextLayout::Of(form), options);
  // The reference may lead to a function stored in the window, which would vanish with it, so the
  // run calls a copy.
  const std::function<void(app::TProgressForm&)> step = onProgressStep;
  return run.Run(step);
}

}  // namespace reports
