/*
 * Streams a report's rows from a TTextReportSource to a text file inside a common page layout.
 * WriteTextReport drives the run: it opens a writer, walks the source from First to Eof, starts
 * pages where they are due, adds the totals and closes the file. Lines gather in the writer's
 * buffer, so a write error can surface at a later line or at Close. A cancel or a failed write
 * leaves through one exit that erases the file. The wrapping helpers stand apart from that loop
 * and turn a comment into a cell and continuation lines.
 */
#include "reports/text_report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/progress_form.h"
#include "app/short_strings.h"
#include "platform/ascii.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/event_pacer.h"
#include "ui/message_box.h"

namespace reports {
namespace {

constexpr size_t kFlushBytes = 64 * 1024;
constexpr const char* kOpenFailed = "Error Opening Specified File For Output";
constexpr const char* kWriteFailed = "Error Writing To Output File";
constexpr const char* kCloseFailed = "Error Closing Specified File After Output Completed";

// The cast matters: where char is signed, the bytes of an accented UTF-8 letter are negative and
// would pass as blanks. Tabs and carriage returns count as blank too.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Byte offsets where each character starts, and the text's size at the end.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    // Up to three continuation bytes (10xxxxxx) join the first, so the two bytes C3 A9 give one
    // entry. Each pass takes at least one byte, so malformed text still ends the loop.
    size_t next = i + 1;
    while (next < text.size() && next < i + 4 && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    i = next;
  }
  starts.push_back(text.size());
  return starts;
}

// WrapText of a text whose characters are its bytes, without their table.
TWrapped WrapAscii(std::string_view text, size_t width) {
  if (text.size() <= width) return {std::string(text), {}};
  size_t end = 0;
  // The text is longer than width here, so text[width] exists and a word ending exactly at the
  // width counts. "RED BLUE GREEN" at 10 has word ends at 3 and 8; the last one wins, and the rest
  // starts at 9 with "GREEN".
  for (size_t k = 1; k <= width; ++k)
    if (!IsBlank(text[k - 1]) && IsBlank(text[k])) end = k;
  if (end == 0) return {std::string(text.substr(0, width)), Trim(text.substr(width))};
  size_t next = end;
  while (next < text.size() && IsBlank(text[next])) ++next;
  return {std::string(text.substr(0, end)), std::string(text.substr(next))};
}

}  // namespace

QString OpenFailedMessage(const std::string& path, const std::string& reason) {
  QString text = QString::fromUtf8(kOpenFailed) + QStringLiteral("\r\n\r\n") + QString::fromStdString(path);
  if (!reason.empty()) text += QStringLiteral("\r\n\r\n") + QString::fromStdString(reason);
  return text;
}

TPosixTextFileWriter::~TPosixTextFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool TPosixTextFileWriter::Open(const std::string& path) {
  path_ = path;
  buffer_.clear();
  written_ = false;
  // Non-blocking so that a FIFO in the way cannot hang the open.
  openFailure_.clear();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    openFailure_ = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The type is checked on the open descriptor, so it holds for the very file to be written.
  // Truncation waits for that check, which is why O_TRUNC is not among the flags above.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    openFailure_ = S_ISREG(st.st_mode) ? std::strerror(errno) : "Not a regular file";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  written_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

bool TPosixTextFileWriter::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

// True can mean that the line is only buffered; its write error then comes from a later call or
// from Close. The size is tested after the append, so the buffer may grow past kFlushBytes.
bool TPosixTextFileWriter::WriteLine(std::string_view line) {
  if (fd_ < 0) return false;
  buffer_.append(line);
  buffer_.push_back('\n');
  return buffer_.size() < kFlushBytes || Flush();
}

// The descriptor is given up even when the flush or the close fails, so a second Close returns
// false. written_ stays set, which lets Erase remove the file after a Close.
bool TPosixTextFileWriter::Close() {
  if (fd_ < 0) return false;
  const bool flushed = Flush();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return flushed && closed;
}

void TPosixTextFileWriter::Erase() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  if (!written_) return;
  written_ = false;
  // lstat does not follow a link, so a symbolic link now at the path fails the regular file test
  // and stays.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
    ::unlink(path_.c_str());
}

// One factory serves the whole process, and assigning through the reference replaces it. While it
// is empty, MakeTextFileWriter falls back to the POSIX writer.
TTextFileWriterFactory& TextFileWriterFactory() {
  static TTextFileWriterFactory factory;
  return factory;
}

std::unique_ptr<TTextFileWriter> MakeTextFileWriter() {
  if (TextFileWriterFactory()) return TextFileWriterFactory()();
  return std::make_unique<TPosixTextFileWriter>();
}

std::string PageHeaderLine(const std::string& title, int64_t page) {
  std::string number = std::to_string(page);
  return app::PadCenter(title, kTitleWidth) + "Page " + app::PadLeft(number, 6);
}

std::string SeparatorLine(size_t headingChars, size_t minimum) {
  return app::RepeatChar(std::max(headingChars, minimum), '-');
}

TWrapped WrapText(std::string_view text, size_t width) {
  if (platform::IsAscii(text)) return WrapAscii(text, width);
  const std::vector<size_t> starts = CharacterStarts(text);
  const size_t count = starts.size() - 1;
  if (count <= width) return {std::string(text), {}};
  // The last word ending at or before the width.
  size_t end = 0;
  for (size_t k = 1; k <= width; ++k) {
    const bool wordChar = !IsBlank(text[starts[k - 1]]);
    const bool breakAfter = IsBlank(text[starts[k]]);
    if (wordChar && breakAfter) end = k;
  }
  // No word ends within the width, so the cut falls after width characters. Going through starts
  // turns that into a byte offset that splits no character.
  if (end == 0) return {std::string(text.substr(0, starts[width])), Trim(text.substr(starts[width]))};
  size_t next = starts[end];
  while (next < text.size() && IsBlank(text[next])) ++next;
  return {std::string(text.substr(0, starts[end])), std::string(text.substr(next))};
}

TCommentCell MakeCommentCell(const std::string& comment, size_t width, bool multiLine) {
  TCommentCell result;
  if (comment.empty()) {
    // Most files have none: a blank cell and no more lines.
    result.Cell = app::PadRight({}, width);
    return result;
  }
  if (!multiLine) {
    std::string first = comment.substr(0, comment.find('\n'));
    first = first.substr(0, first.find('\r'));
    result.Cell = app::PadRight(first, width);
    result.Line = std::move(first);
    return result;
  }
  std::string whole;
  // Without line feeds the carriage return alone marks a paragraph's end, so CR LF and a lone CR
  // split alike. "A\r" yields an empty last paragraph and so an empty continuation line.
  for (char c : comment)
    if (c != '\n') whole += c;
  std::vector<std::string> paragraphs;
  size_t from = 0;
  for (size_t cr = whole.find('\r'); cr != std::string::npos; cr = whole.find('\r', from)) {
    paragraphs.push_back(Trim(std::string_view(whole).substr(from, cr - from)));
    from = cr + 1;
  }
  paragraphs.push_back(whole.substr(from));

  TWrapped first = WrapText(paragraphs.front(), width);
  result.Cell = app::PadRight(first.Line, width);
  result.Line = first.Line;
  paragraphs.erase(paragraphs.begin());
  const std::string rest = Trim(first.Rest);
  // What the cell could not hold goes back in front as a paragraph of its own. "RED BLUE
  // GREEN\r\n\r\nWHITE" at 10 puts "RED BLUE" in the cell and leaves "GREEN", "" and "WHITE" here.
  if (!rest.empty()) paragraphs.insert(paragraphs.begin(), rest);
  for (const std::string& paragraph : paragraphs) {
    if (paragraph.empty()) {
      result.Continuation.emplace_back();
      continue;
    }
    std::string left = paragraph;
    while (!left.empty()) {
      TWrapped line = WrapText(left, width);
      result.Continuation.push_back(std::move(line.Line));
      left = Trim(line.Rest);
    }
  }
  return result;
}

TTextReportResult WriteTextReport(const TTextReportJob& job, TTextReportSource& source) {
  std::unique_ptr<TTextFileWriter> writer = MakeTextFileWriter();
  if (!writer->Open(job.Options.FileName)) {
    source.Finish();
    ui::ShowError(OpenFailedMessage(job.Options.FileName, writer->OpenFailure()));
    return TTextReportResult::OpenFailed;
  }
  app::TProgressForm progress;
  progress.ShowForm(QStringLiteral("Sending Report To Disk"), true);
  // The file goes first and the message comes last, once the progress window is hidden. A cancel
  // shows no message.
  auto stop = [&](TTextReportResult result) {
    writer->Erase();
    progress.HideForm();
    source.Finish();
    if (result == TTextReportResult::WriteFailed) ui::ShowError(QString::fromUtf8(kWriteFailed));
    return result;
  };

  const int pagination = std::max(job.Options.Pagination, 0);
  const int count = std::max(source.RowCount(), 1);
  const size_t separator = app::CharacterCount(source.HeadingLine());
  int64_t page = 0;
  int64_t row = 0;
  ui::TEventPacer pacer;
  std::vector<std::string> lines;
  for (source.First(); !source.Eof(); source.Next()) {
    if (progress.CancelRequested()) return stop(TTextReportResult::Cancelled);
    lines.clear();
    // Rows are counted, not lines, so continuation lines make a page longer. Seven rows with a
    // pagination of 3 start pages at row 0, 3 and 6. A source without rows gets no header.
    if (row == 0 || (pagination > 0 && row % pagination == 0)) {
      ++page;
      if (page > 1) lines.push_back(SeparatorLine(separator, job.MinimumSeparator));
      lines.push_back(PageHeaderLine(job.Title, page));
      lines.emplace_back();
      for (std::string& top : source.PageTopLines()) lines.push_back(std::move(top));
    }
    for (std::string& line : source.RowLines()) lines.push_back(std::move(line));
    for (const std::string& line : lines)
      if (!writer->WriteLine(line)) return stop(TTextReportResult::WriteFailed);
    ++row;
    // Row 3 of 7 gives 300 / 7 = 42. The product is 64-bit, and count is at least 1, so the
    // division holds for an empty source.
    progress.ProgressBar->StoreProgress(static_cast<int>(row * 100 / count));
    pacer.Answer();
    if (job.OnProgressStep) job.OnProgressStep(progress);
  }
  for (const std::string& line : source.TotalsLines())
    if (!writer->WriteLine(line)) return stop(TTextReportResult::WriteFailed);
  progress.HideForm();
  source.Finish();
  // The last buffered lines are written here, so success is not known before Close returns. This
  // exit bypasses stop and leaves the file in place.
  if (!writer->Close()) {
    ui::ShowError(QString::fromUtf8(kCloseFailed));
    return TTextReportResult::CloseFailed;
  }
  return TTextReportResult::Written;
}

}  // namespace reports
