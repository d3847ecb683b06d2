/*
 * Checks the text report frame from its string helpers up to whole files on disk. The first tests
 * call the wrapping, comment cell and header functions directly. The fixture then runs
 * WriteTextReport with a fake source into a temporary directory and compares the file, the result
 * and the number of Finish calls. Failures are provoked by a writer set in the shared factory, by
 * a Cancel press from the progress step and by a missing directory. The last group drives the
 * POSIX writer alone against links, FIFOs and swapped files.
 */
#include "reports/report_output_testing.h"
#include "reports/text_report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/progress_form.h"
#include "ui/script_testing.h"

namespace reports {
namespace {

using testing::LfLines;
using testing::ReadFile;

// Binary mode keeps the bytes as given, with no newline translation.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TextReportFrame, WrapsAtTheLastWholeWord) {
  struct Case {
    const char* name;
    const char* text;
    size_t width;
    const char* line;
    const char* rest;
  };
  // The accented case has 8 characters in 12 bytes. Its first word ends after character 3, which
  // is byte 5, so the rest starts at byte 6, past the blank.
  const Case cases[] = {
      {"fits", "RED BLUE", 10, "RED BLUE", ""},
      {"word ends at the width", "RED BLUE GREEN", 8, "RED BLUE", "GREEN"},
      {"word crosses the width", "RED BLUE GREEN", 10, "RED BLUE", "GREEN"},
      {"blanks at the break dropped", "RED   BLUE", 5, "RED", "BLUE"},
      {"long first word cut", "ABCDEFGHIJKLMNO PQ", 10, "ABCDEFGHIJ", "KLMNO PQ"},
      {"characters, not bytes", "\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0", 6, "\xC3\xA9t\xC3\xA9", "d\xC3\xA9j\xC3\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWrapped w = WrapText(c.text, c.width);
    EXPECT_EQ(w.Line, c.line);
    EXPECT_EQ(w.Rest, c.rest);
  }
}

TEST(TextReportFrame, CommentCells) {
  const TCommentCell multi = MakeCommentCell("RED BLUE GREEN\r\n\r\nWHITE", 10, true);
  EXPECT_EQ(multi.Cell, "RED BLUE  ");
  EXPECT_EQ(multi.Continuation, (std::vector<std::string>{"GREEN", "", "WHITE"}));

  // Fifteen characters without a blank: ten fill the cell and the other five become the
  // continuation.
  const TCommentCell longWord = MakeCommentCell("ABCDEFGHIJKLMNO", 10, true);
  EXPECT_EQ(longWord.Cell, "ABCDEFGHIJ");
  EXPECT_EQ(longWord.Continuation, (std::vector<std::string>{"KLMNO"}));

  // A carriage return first gives an empty first paragraph; inner
  // paragraphs are trimmed, the last is taken as it is.
  const TCommentCell leading = MakeCommentCell("\r\n  ONE  \r\nTWO", 10, true);
  EXPECT_EQ(leading.Cell, std::string(10, ' '));
  EXPECT_EQ(leading.Continuation, (std::vector<std::string>{"ONE", "TWO"}));

  // Single-line mode stops at the first line break and drops the rest of the comment. The 13
  // characters left are padded to 20.
  const TCommentCell single = MakeCommentCell("Weekly backup\r\nof the office", 20, false);
  EXPECT_EQ(single.Cell, "Weekly backup       ");
  EXPECT_TRUE(single.Continuation.empty());
  EXPECT_EQ(MakeCommentCell("a very long first line", 6, false).Cell, "a very");
}

TEST(TextReportFrame, PageHeaderAndSeparator) {
  // The title's 5 characters leave 64 of the 69 columns, split 32 and 32. "Page " and a six-wide
  // number bring the line to 80.
  EXPECT_EQ(PageHeaderLine("Title", 1), std::string(32, ' ') + "Title" + std::string(32, ' ') + "Page      1");
  EXPECT_EQ(PageHeaderLine("Title", 1).size(), 80u);
  const std::string longTitle(75, 'T');
  // Overlong parts are cut to keep the line at 80: the title to 69 characters, the page number to
  // its first six digits.
  EXPECT_EQ(PageHeaderLine(longTitle, 1234567), std::string(69, 'T') + "Page 123456");
  EXPECT_EQ(SeparatorLine(60, 80), std::string(80, '-'));
  EXPECT_EQ(SeparatorLine(60, 82), std::string(82, '-'));
  EXPECT_EQ(SeparatorLine(95, 80), std::string(95, '-'));
}

// Rows "row 1" .. "row n", a comment continuation on every third.
class TFakeSource : public TTextReportSource {
 public:
  explicit TFakeSource(int rows, bool totals = false) : rows_(rows), totals_(totals) {}
  int RowCount() override { return rows_; }
  // Rows count from 1, so with rows_ at 0 the source is at its end right after First.
  void First() override { at_ = 1; }
  bool Eof() override { return at_ > rows_; }
  void Next() override { ++at_; }
  std::vector<std::string> RowLines() override {
    std::vector<std::string> lines{"row " + std::to_string(at_)};
    if (at_ % 3 == 0) lines.push_back("    more");
    return lines;
  }
  std::vector<std::string> PageTopLines() override { return {HeadingLine(), ""}; }
  std::string HeadingLine() override { return "Heading"; }
  std::vector<std::string> TotalsLines() override {
    if (!totals_) return {};
    return {"", "Totals", "", "42"};
  }
  // Counted rather than flagged, so the tests can tell one call from two on each way out they
  // check.
  void Finish() override { ++finished; }
  int finished = 0;

 private:
  int rows_;
  bool totals_;
  int at_ = 1;
};

class TextReportWriteTest : public ::testing::Test {
 protected:
  // The factory outlives the test, so a failing writer left in it would reach the tests that
  // follow.
  void TearDown() override { TextFileWriterFactory() = nullptr; }
  TTextReportJob Job(int pagination = 0) {
    TTextReportJob job;
    job.Title = "Report";
    job.Options.FileName = Path();
    job.Options.Pagination = pagination;
    return job;
  }
  std::string Path() const { return dir_.filePath("out.txt").toStdString(); }
  std::string Header(int page) const { return PageHeaderLine("Report", page); }
  QTemporaryDir dir_;
};

TEST_F(TextReportWriteTest, PaginatesByRowsWithSeparators) {
  // Seven rows by threes make pages of 3, 3 and 1. The "more" line under rows 3 and 6 does not
  // count towards the page.
  TFakeSource source(7);
  EXPECT_EQ(WriteTextReport(Job(3), source), TTextReportResult::Written);
  EXPECT_EQ(source.finished, 1);
  const std::string dashes(80, '-');
  EXPECT_EQ(ReadFile(Path()), LfLines({Header(1), "", "Heading", "", "row 1", "row 2", "row 3", "    more",  //
                                    dashes, Header(2), "", "Heading", "", "row 4", "row 5", "row 6", "    more",
                                    dashes, Header(3), "", "Heading", "", "row 7"}));
}

TEST_F(TextReportWriteTest, EmptyReportHoldsOnlyTheTotals) {
  TFakeSource withTotals(0, true);
  WriteTextReport(Job(), withTotals);
  EXPECT_EQ(ReadFile(Path()), LfLines({"", "Totals", "", "42"}));
  // The second report goes to the same path, so the empty result also shows that opening removed
  // the first report's totals.
  TFakeSource bare(0);
  WriteTextReport(Job(), bare);
  EXPECT_EQ(ReadFile(Path()), "");
}

TEST_F(TextReportWriteTest, NoPaginationGivesOneHeader) {
  TFakeSource source(4, true);
  WriteTextReport(Job(0), source);
  EXPECT_EQ(ReadFile(Path()), LfLines({Header(1), "", "Heading", "", "row 1", "row 2", "row 3", "    more", "row 4", "",
                                    "Totals", "", "42"}));
}

TEST_F(TextReportWriteTest, CancelErasesTheFile) {
  // Opening truncates this file before the cancel comes, so the old content is not brought back:
  // the path ends up with no file.
  WriteFile(Path(), "old");
  TFakeSource source(5);
  TTextReportJob job = Job();
  int steps = 0;
  job.OnProgressStep = [&](app::TProgressForm& progress) {
    // The press comes after row 2 is written and is noticed at the top of the loop, before row 3.
    if (++steps == 2) progress.CancelBtnClick();
  };
  EXPECT_EQ(WriteTextReport(job, source), TTextReportResult::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_EQ(source.finished, 1);
}

// Fails on the chosen line; otherwise writes for real.
class TFailingWriter : public TPosixTextFileWriter {
 public:
  explicit TFailingWriter(int failAt) : failAt_(failAt) {}
  bool WriteLine(std::string_view line) override {
    // Lines count from 1. The chosen line is refused before it reaches the real writer, so the
    // earlier ones are handled as usual.
    return ++lines_ != failAt_ && TPosixTextFileWriter::WriteLine(line);
  }

 private:
  int failAt_;
  int lines_ = 0;
};

TEST_F(TextReportWriteTest, FailedWriteErasesTheFileAndSaysSo) {
  TextFileWriterFactory() = [] { return std::make_unique<TFailingWriter>(3); };
  ui::ScriptMessages messages;
  messages.Answer("Error Writing To Output File");
  TFakeSource source(5);
  EXPECT_EQ(WriteTextReport(Job(), source), TTextReportResult::WriteFailed);
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_EQ(source.finished, 1);
}

TEST_F(TextReportWriteTest, OpenFailureSaysSo) {
  ui::ScriptMessages messages;
  TTextReportJob job = Job();
  // Creating a file does not create its directory, so the open fails with the system's "No such
  // file or directory".
  job.Options.FileName = dir_.filePath("missing/out.txt").toStdString();
  // The path and the system's reason, so the user knows what to change.
  messages.Answer(QStringLiteral("Error Opening Specified File For Output\r\n\r\n") +
                  QString::fromStdString(job.Options.FileName) + QStringLiteral("\r\n\r\nNo such file or directory"));
  TFakeSource source(2);
  EXPECT_EQ(WriteTextReport(job, source), TTextReportResult::OpenFailed);
  EXPECT_EQ(source.finished, 1);
}

TEST(PosixTextFileWriter, RefusesSymbolicLinksAndOtherThanRegularFiles) {
  QTemporaryDir dir;
  const std::string target = dir.filePath("target.txt").toStdString();
  const std::string link = dir.filePath("link.txt").toStdString();
  WriteFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  TPosixTextFileWriter writer;
  EXPECT_FALSE(writer.Open(link));
  EXPECT_EQ(ReadFile(target), "keep");
  const std::string fifo = dir.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads this FIFO, so a blocking open for writing would wait here; the non-blocking one
  // fails at once.
  EXPECT_FALSE(writer.Open(fifo));
  EXPECT_FALSE(writer.Open(dir.path().toStdString()));
}

TEST(PosixTextFileWriter, EraseSparesAFileSwappedIntoThePath) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("out.txt").toStdString();
  const std::string other = dir.filePath("other.txt").toStdString();
  TPosixTextFileWriter writer;
  ASSERT_TRUE(writer.Open(path));
  ASSERT_TRUE(writer.WriteLine("mine"));
  WriteFile(other, "theirs");
  // The rename gives the path another inode while the writer's descriptor still refers to its own
  // file. Erase compares the two and leaves the path alone.
  std::filesystem::rename(other, path);
  writer.Erase();
  EXPECT_EQ(ReadFile(path), "theirs");

  TPosixTextFileWriter second;
  // This writer opens the swapped-in file itself, so device and inode match and its Erase removes
  // it. The content is gone at Open, before a line is written.
  ASSERT_TRUE(second.Open(path));
  EXPECT_EQ(ReadFile(path), "");  // replaced
  second.Erase();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PosixTextFileWriter, WritesUtf8LinesWithLf) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("out.txt").toStdString();
  TPosixTextFileWriter writer;
  ASSERT_TRUE(writer.Open(path));
  ASSERT_TRUE(writer.WriteLine("d\xC3\xA9j\xC3\xA0"));
  ASSERT_TRUE(writer.WriteLine(""));
  // These few bytes stay below the flush limit, so they reach the file at Close. The empty line
  // adds a lone line feed.
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(ReadFile(path), "d\xC3\xA9j\xC3\xA0\n\n");
}

}  // namespace
}  // namespace reports
