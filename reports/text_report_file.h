#pragma once

// The one way the reports write text files, and the page frame they share:
// page header, separator, comment cells with truncation or wrapping,
// pagination, totals, progress, cancel and failed writes.
//
// The writer opens the path without following a final symbolic link and
// writes only to a regular file; erasing after a failure or a cancel
// removes the path only while it still names the file that was written
// (same device and inode), so a file swapped in meanwhile is never lost.

#include <sys/types.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_set.h"

namespace app {
class TProgressForm;
}

namespace reports {

class TTextFileWriter {
 public:
  virtual ~TTextFileWriter() = default;
  // Creates or replaces the file; false when it cannot.
  virtual bool Open(const std::string& path) = 0;
  // The line and a carriage return and line feed.
  virtual bool WriteLine(std::string_view line) = 0;
  virtual bool Close() = 0;
  // Closes (when open) and removes the file written, if the path still
  // names it.
  virtual void Erase() = 0;
  // Why the last Open failed, in the system's words; empty when unknown.
  virtual std::string OpenFailure() const { return {}; }
};

class TPosixTextFileWriter : public TTextFileWriter {
 public:
  ~TPosixTextFileWriter() override;
  bool Open(const std::string& path) override;
  bool WriteLine(std::string_view line) override;
  bool Close() override;
  void Erase() override;
  std::string OpenFailure() const override { return openFailure_; }

 private:
  bool Flush();
  std::string path_;
  std::string openFailure_;
  std::string buffer_;
  int fd_ = -1;
  bool written_ = false;  // a file of ours exists at path_
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// "Error Opening Specified File For Output" with the file's path and, when
// known, the reason, so the user can tell what to change.
QString OpenFailedMessage(const std::string& path, const std::string& reason);

// Makes the writers; tests swap in one that fails.
using TTextFileWriterFactory = std::function<std::unique_ptr<TTextFileWriter>()>;
TTextFileWriterFactory& TextFileWriterFactory();
std::unique_ptr<TTextFileWriter> MakeTextFileWriter();

// Frame elements.
constexpr int kTitleWidth = 69;
std::string PageHeaderLine(const std::string& title, int64_t page);
std::string SeparatorLine(size_t headingChars, size_t minimum);

// One line of at most width characters, and what is left (empty when the
// text fits): the line ends after the last whole word ending at or before
// the width; a first word longer than the width is cut.
struct TWrapped {
  std::string Line;
  std::string Rest;
};
TWrapped WrapText(std::string_view text, size_t width);

// A comment as the frame writes it: the cell (padded to width) and, in
// multi-line mode, the continuation lines, not yet indented ("" for an
// empty paragraph).
struct TCommentCell {
  std::string Cell;
  std::string Line;  // the cell's text before padding
  std::vector<std::string> Continuation;
};
TCommentCell MakeCommentCell(const std::string& comment, size_t width, bool multiLine);

// The options a writer takes from the to-disk dialog.
struct TTextReportOptions {
  std::string FileName;
  int Pagination = 0;  // rows (or lines) per page, 0 none
  bool MultiLine = false;
  int CommentCap = 40;  // wrap width multi-line, truncation width single
  bool NewPagePerDisk = false;
};

// One report's content for the frame.
class TTextReportSource {
 public:
  virtual ~TTextReportSource() = default;
  virtual int RowCount() = 0;
  virtual void First() = 0;
  virtual bool Eof() = 0;
  virtual void Next() = 0;
  // The row's value line, then its continuation lines (already indented).
  virtual std::vector<std::string> RowLines() = 0;
  // The lines under each page header (heading line, empty line).
  virtual std::vector<std::string> PageTopLines() = 0;
  virtual std::string HeadingLine() = 0;
  // The totals block; empty when totals are not shown.
  virtual std::vector<std::string> TotalsLines() = 0;
  // Runs on every way out, before the messages (restores the row, lets
  // the grid repaint).
  virtual void Finish() {}
};

// A dataset's rows as the frame's rows. The dataset's controls stay quiet
// while the file is written and it is put back on its row at the end.
// Lookup fields look each key up once for the file: the looked-up tables
// do not change while it is written.
class TDataSetTextSource : public TTextReportSource {
 public:
  explicit TDataSetTextSource(data::TDataSet& rows) : rows_(rows), mark_(rows.GetBookmark()) {
    rows.DisableControls();
    rows.HoldLookupResults();
  }
  ~TDataSetTextSource() override {
    if (!finished_) rows_.ReleaseLookupResults();
  }
  int RowCount() override { return rows_.RecordCount(); }
  void First() override { rows_.First(); }
  bool Eof() override { return rows_.Eof(); }
  void Next() override { rows_.Next(); }
  void Finish() override {
    if (finished_) return;
    finished_ = true;
    // The row shown again takes its lookups afresh.
    rows_.ReleaseLookupResults();
    if (!mark_.empty()) rows_.GotoBookmark(mark_);
    rows_.EnableControls();
  }

 private:
  data::TDataSet& rows_;
  data::TBookmark mark_;
  bool finished_ = false;
};

enum class TTextReportResult { Written, Cancelled, OpenFailed, WriteFailed, CloseFailed };

struct TTextReportJob {
  std::string Title;
  size_t MinimumSeparator = 80;
  TTextReportOptions Options;
  // Runs after each row with the progress window (tests press Cancel).
  std::function<void(app::TProgressForm&)> OnProgressStep;
};

// Writes the report and shows the frame's messages; erases the file after
// a cancel or a failed write.
TTextReportResult WriteTextReport(const TTextReportJob& job, TTextReportSource& source);

}  // namespace reports
