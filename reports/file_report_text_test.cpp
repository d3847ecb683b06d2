/*
 * Runs the file report's To Disk button against a fixture catalog and compares the text file it
 * leaves behind. Make builds a report form, AnswerDialog scripts the file name dialog that the
 * button opens, and Write joins the two and reads the result. The tests cover column layout, page
 * breaks, comments and totals, then the runs that fail or are cancelled. Several of them also
 * check that the form keeps its comment width and current row, because the writer borrows both
 * while it works.
 */
#include "reports/file_report_text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/progress_form.h"
#include "app/report_commands.h"
#include "reports/file_report_screen_form.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/report_fixture_testing.h"
#include "reports/report_output_testing.h"
#include "ui/display_format.h"
#include "ui/live_window_testing.h"
#include "ui/script_testing.h"
#include "ui/settings.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using testing::LfLines;
using testing::ReadFile;

// The defaults ask for no page breaks and a single comment line. Trunc sets the comment's width in
// single-line mode and Wrap in multi-line mode.
struct TDialogChoice {
  int Pagination = 0;
  bool MultiLine = false;
  int Trunc = 40;
  int Wrap = 40;
};

class FileReportTextTest : public testing::TFixtureCatalogTest {
 protected:
  void SetUp() override {
    testing::TFixtureCatalogTest::SetUp();
    // The expected texts hold formatted dates, times and grouped numbers, so these must not depend
    // on settings changed elsewhere. The stored sections are erased for the same reason: a
    // remembered choice would alter the dialog or the columns.
    ui::FormatSettings() = ui::TFormatSettings{};
    for (const char* section : {"TSummaryReportScreenForm", "TFileReportScreenForm", "TGetSummaryToDiskFileNameForm"})
      ui::TSettingsStore::EraseSection(QLatin1String(section));
  }

  std::string Path() const { return (std::filesystem::path(Data.Folder) / "files.txt").string(); }

  static app::TFileReportSpec Spec(const std::string& volume, std::initializer_list<int> items) {
    return FileSpec("Files On " + volume, volume, items);
  }

  // count files F000.DAT ... on the volume BIG.
  void AddFiles(int count) {
    // Numbers are padded to three digits so that name order is also number order up to F999, which
    // the paging test relies on. Each file's size is its number.
    query::TIsamTable cat;
    cat.SetDatabaseName(Data.Folder);
    cat.SetTableName(app::CatalogTableName(testing::kFixtureCatalog));
    cat.Open();
    for (int n = 0; n < count; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.DAT", n);
      cat.Append();
      cat.FieldByName("FileName").SetAsString(name);
      cat.FieldByName("VolumeLabel").SetAsString("BIG");
      cat.FieldByName("FolderName").SetAsString("\\");
      cat.FieldByName("FileSize").SetAsString(std::to_string(n));
      cat.Post();
    }
    cat.Close();
  }

  // Must be called before the button is clicked, as the dialog is modal and the click does not
  // return until it has been answered. The choice is captured by value, so a temporary may be
  // passed.
  void AnswerDialog(ui::ScriptModal& windows, const TDialogChoice& choice) {
    windows.Answer<TGetSummaryToDiskFileNameForm>(
        "TGetSummaryToDiskFileNameForm", [this, choice](TGetSummaryToDiskFileNameForm& d) {
          EXPECT_EQ(d.windowTitle(), "File Report To Disk");
          EXPECT_TRUE(d.StartEachDiskOnNewPage->isHidden());
          EXPECT_EQ(d.height(), 293);
          // The suggested name is only checked for its ending, since the default folder differs
          // between machines; it is then replaced by a path in the fixture's folder.
          EXPECT_TRUE(d.FileName->text().endsWith("/TalloryFileReport.txt")) << d.FileName->text().toStdString();
          d.FileName->setText(QString::fromStdString(Path()));
          d.Pagination->SetValue(choice.Pagination);
          (choice.MultiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
          // Both widths are entered whichever mode is chosen, so a test can set one and leave the
          // other at 40.
          d.TruncChars->SetValue(choice.Trunc);
          d.WrapChars->SetValue(choice.Wrap);
          d.OkBtn->click();
          return ui::mrNone;
        });
  }

  std::unique_ptr<TFileReportScreenForm> Make(const app::TFileReportSpec& spec, bool totals) {
    auto form = std::make_unique<TFileReportScreenForm>();
    // The unique_ptr owns the form, so closing the window must not delete it as well.
    form->SetFreeOnClose(false);
    // CreateReport works from the spec, so the spec has to be in place first.
    form->ReportSpec = spec;
    EXPECT_TRUE(form->CreateReport());
    form->ShowTotals->setChecked(totals);
    return form;
  }

  std::string Write(TFileReportScreenForm& form, const TDialogChoice& choice) {
    // Without the old file no overwrite question comes up, and a run that writes nothing cannot
    // pass on the text of an earlier one.
    std::filesystem::remove(Path());
    ui::ScriptModal windows;
    AnswerDialog(windows, choice);
    form.ToDiskBtn->click();
    return ReadFile(Path());
  }

  // The temporary form lives until the full expression ends, which covers the whole write.
  std::string Write(const app::TFileReportSpec& spec, const TDialogChoice& choice, bool totals = true) {
    return Write(*Make(spec, totals), choice);
  }
};

TEST_F(FileReportTextTest, StandardColumnsByteForByte) {
  const app::TFileReportSpec spec = app::WildcardFileReportSpec(app::fiFileName, "SETUP*");
  // Without comments every column keeps at least its start width: the
  // file name its widest name, "Volume ID" twelve, the comment seven.
  const std::string heading =
      "FileName    Volume ID    Folder Name Archive ID File Size Date Modified Time Modified Attribute Category Comment";
  // The centred attribute shows the rounding: in 9 characters "R" has 4 blanks on each side, while
  // "RA" in the next row has 3 before and 4 after.
  const std::string first =
      "SETUP-2.EXE DISK2        \\INSTALL\\                210,000   7/1/2001     12:00:00 PM      R                     ";
  const std::string second =
      "SETUP_1.EXE DISK1        \\INSTALL\\                200,000   6/1/2001     12:00:00 PM     RA                     ";
  // The blank line after the rows belongs to the totals block, so it disappears with the block
  // when totals are off. The sizes 210,000 and 200,000 add up to 410,000.
  EXPECT_EQ(Write(spec, {}),
            LfLines({PageHeaderLine(spec.ReportTitle, 1), "", heading, "", first, second, "",
                  "   Files On Disk       Bytes On Disk     Files In Archives   Bytes In Archives", "",
                  "         2                410,000                0                   0         "}));
  // Without "Show Totals" the file ends with the last row.
  EXPECT_EQ(Write(spec, {}, false), LfLines({PageHeaderLine(spec.ReportTitle, 1), "", heading, "", first, second}));
}

TEST_F(FileReportTextTest, CategoriesAndSharedDatesByteForByte) {
  // DISK2 holds two files of one category, and two of one date and time.
  const app::TFileReportSpec spec = Spec("DISK2", {app::fiFileName, app::fiDateModified, app::fiTimeModified,
                                                   app::fiCategoryCode, app::fiCategoryDescription});
  // One form serves both writes, so the second would show any text wrongly kept from the first.
  auto form = Make(spec, false);
  const std::string first = Write(*form, {});
  EXPECT_EQ(first, LfLines({PageHeaderLine(spec.ReportTitle, 1), "",
                            "FileName     Date Modified Time Modified Category Code Category ", "",
                            "12.TXT         1/2/2000     12:00:00 AM                         ",
                            "A.TXT          1/7/2000     12:00:00 AM                         ",
                            "A.zip          1/1/2000     12:00:00 AM                         ",
                            "NOTES.DOC      3/3/2003     3:00:00 PM   DOCS          Documents",
                            "readme.txt     5/1/2003     2:00:00 PM   DOCS          Documents",
                            "REPORT-3.DOC   1/4/2003     8:00:00 AM                          ",
                            "REPORT2.DOC    1/3/2003     8:00:00 AM                          ",
                            "SETUP-2.EXE    7/1/2001     12:00:00 PM                         ",
                            "song2.mp3      3/2/2002     6:00:00 PM   MUSIC         Music    ",
                            "TUNE.MP3       4/1/2002     10:00:00 AM                         ",
                            "TUNES.ZIP      4/1/2002     10:00:00 AM                         "}));
  // A description changed since is written by the next file, and the row
  // the window shows again looks its category up afresh.
  query::TIsamTable categories;
  // The description is changed directly in the Categories table, behind the open report's back.
  categories.SetDatabaseName(app::ProgramState().SystemFolder);
  categories.SetTableName("Categories");
  categories.Open();
  ASSERT_TRUE(categories.Locate("Code", {std::string("DOCS")}, 0));
  categories.Edit();
  categories.FieldByName("Description").SetAsString("Papers");
  categories.Post();
  categories.Close();
  // Puts the query on a row with the changed category. The loop has no end test: it counts on the
  // DOCS rows that the first file has just shown.
  for (form->Query.First(); form->Query.FieldByName("CategoryCode").AsString() != "DOCS";) form->Query.Next();
  const std::string second = Write(*form, {});
  EXPECT_EQ(second.find("Documents"), std::string::npos) << second;
  EXPECT_NE(second.find("DOCS          Papers"), std::string::npos) << second;
  // The write has moved through all the rows and come back, and the row shown again must carry the
  // new description too.
  EXPECT_EQ(form->Query.FieldByName("CategoryDescription").AsString(), "Papers");
}

TEST_F(FileReportTextTest, WrappedCommentsAndPagesOfThreeRows) {
  // At 10 characters "RED BLUE" fits but adding "GREEN" would make 14, so "GREEN" wraps. The empty
  // line in the middle must survive as an empty line of the file.
  SetComment("TRACK.MP3", "RED BLUE GREEN\r\n\r\nWHITE");
  const app::TFileReportSpec spec = Spec("ARCHIVE3", {app::fiFileName, app::fiFileSize, app::fiComment});
  const std::string title = spec.ReportTitle;
  const std::string heading = "FileName            File Size Comment   ";
  const std::string dashes(80, '-');
  // The comment starts after a 15-character name, a space, a 13-character size and another space,
  // which makes 30.
  const std::string indent(30, ' ');
  // Pages count rows, not lines: the second page holds three rows although the last one brings
  // three continuation lines with it.
  EXPECT_EQ(Write(spec, {.Pagination = 3, .MultiLine = true, .Wrap = 10}, false),
            LfLines({PageHeaderLine(title, 1), "", heading, "",
                  "ARCHIVE.TARGZIP           900           ",
                  "FILE.1.ZIP              1,024           ",
                  "MOVIE.AVI       7,000,000,000           ",
                  dashes, PageHeaderLine(title, 2), "", heading, "",
                  "README.TXT                120           ",
                  "REPORT_04.DOC           4,000           ",
                  "TRACK.MP3           2,900,000 RED BLUE  ",
                  indent + "GREEN", "", indent + "WHITE",
                  dashes, PageHeaderLine(title, 3), "", heading, "",
                  "UNIQUE.BIN                 77           "}));
}

// With no rows there is no page header or heading even though pagination is on; the text starts
// with the blank line of the totals block.
TEST_F(FileReportTextTest, EmptyReportWritesOnlyItsTotals) {
  const app::TFileReportSpec spec = Spec("NO SUCH DISK", {app::fiFileName, app::fiComment});
  EXPECT_EQ(Write(spec, {.Pagination = 2}),
            LfLines({"", "   Files On Disk       Bytes On Disk     Files In Archives   Bytes In Archives", "",
                  "         0                   0                   0                   0         "}));
  EXPECT_EQ(Write(spec, {}, false), "");
  // Write removed the earlier file, so this one comes from the run without totals: an empty report
  // still makes a file.
  EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST_F(FileReportTextTest, TruncationNarrowsTheCommentOnlyInTheFile) {
  // The first 20 characters are exactly "This comment runs on", so the cut falls at the end of a
  // word and the expected line needs no padding.
  const std::string comment = "This comment runs on for exactly fifty characters.";
  ASSERT_EQ(comment.size(), 50u);
  SetComment("UNIQUE.BIN", comment + "\r\nsecond line");
  auto form = Make(Spec("ARCHIVE3", {app::fiComment}), false);
  // Index 10 is the comment, item 11. The width is checked before and after, since the writer
  // lowers it to 20 in the form itself while the file is written.
  ASSERT_EQ(form->ColumnChars[10], 50);
  const std::string text = Write(*form, {.Trunc = 20});
  EXPECT_NE(text.find("\nComment             \n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nThis comment runs on\n")) << text;
  EXPECT_EQ(form->ColumnChars[10], 50);
}

TEST_F(FileReportTextTest, PaginationCountsRows) {
  AddFiles(120);
  const std::string text = Write(Spec("BIG", {app::fiFileName}), {.Pagination = 50}, false);
  std::vector<std::string> lines;
  // Splitting by hand also proves that each line, the last included, ends with a line feed.
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find("\n", from);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  std::vector<std::string> firstRows;
  int separators = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == std::string(80, '-')) ++separators;
    // Looks for the header of the next expected page, numbered one above the pages found so far.
    // The heading follows two lines below it and the first row four lines below.
    if (lines[i].starts_with(PageHeaderLine("Files On BIG", firstRows.size() + 1)) && i + 4 < lines.size()) {
      EXPECT_EQ(lines[i + 2], "FileName");
      firstRows.push_back(lines[i + 4]);
    }
  }
  EXPECT_EQ(firstRows, (std::vector<std::string>{"F000.DAT", "F050.DAT", "F100.DAT"}));
  EXPECT_EQ(separators, 2);
  // 120 rows, three page tops of 4 lines and two separators make 134 lines.
  EXPECT_EQ(lines.size(), 120u + 3 * 4 + 2);
}

// Each row's comment is its own, whichever row the query read last: the
// grid's window of rows is read ahead of the row written, and the file
// starts from a row in the middle.
TEST_F(FileReportTextTest, EveryRowWritesItsOwnComment) {
  AddFiles(60);
  // Every third file has a note, and the even ones among them a second line: 3 gives "NOTE 3", 30
  // gives "NOTE 30" and "MORE", and 31 gives nothing.
  auto noteOf = [](int n) { return n % 3 == 0 ? "NOTE " + std::to_string(n) + (n % 2 == 0 ? "\r\nMORE" : "") : ""; };
  for (int n = 0; n < 60; n += 3) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", n);
    SetComment(name, noteOf(n));
  }
  auto form = Make(Spec("BIG", {app::fiFileName, app::fiComment}), false);
  form->show();
  form->Query.First();
  form->Query.MoveBy(30);
  const std::string shownComment = form->Query.FieldByName("CommentStr").AsString();
  // Both modes run on the same form, so the second pass also shows that the first left the query
  // on its row.
  for (const bool multiLine : {false, true}) {
    SCOPED_TRACE(multiLine ? "multi-line" : "single line");
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> all;
      std::istringstream in(Write(*form, {.MultiLine = multiLine}));
      for (std::string line; std::getline(in, line);) all.push_back(line);
      return all;
    }();
    int rows = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Page header, heading and continuation lines do not start with "F0", so this picks out the
      // file rows.
      if (!lines[i].starts_with("F0")) continue;
      const int n = std::stoi(lines[i].substr(1, 3));
      // The name takes 8 characters and the space one, so the comment starts at 9. For a blank
      // comment find_last_not_of gives npos, which plus 1 is 0, and the whole text is erased.
      std::string comment = lines[i].substr(9);
      comment.erase(comment.find_last_not_of(' ') + 1);
      const std::string note = noteOf(n);
      EXPECT_EQ(comment, note.substr(0, note.find('\r'))) << lines[i];
      const bool more = multiLine && note.find("MORE") != std::string::npos;
      // Compares in both directions: the continuation must be there when the note has a second
      // line and the mode allows it, and must be absent otherwise.
      EXPECT_EQ(i + 1 < lines.size() && lines[i + 1] == std::string(9, ' ') + "MORE", more) << lines[i];
      ++rows;
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(form->Query.FieldByName("FileName").AsString(), "F030.DAT");
    EXPECT_EQ(form->Query.FieldByName("CommentStr").AsString(), shownComment);
    EXPECT_EQ(form->CurrentComment(), noteOf(30));
  }
}

TEST_F(FileReportTextTest, FailedWriteAndCancelEraseTheFile) {
  auto form = Make(Spec("ARCHIVE3", {app::fiFileName, app::fiComment}), true);
  const int commentChars = form->ColumnChars[10];
  // The second row is chosen because a writer that merely went back to the first row would
  // otherwise pass.
  form->Query.First();
  form->Query.Next();
  const std::string row = form->Query.FieldByName("FileName").AsString();
  // What each unsuccessful run must leave as it was: the comment width, the current row and the
  // query's link to its controls.
  auto unchanged = [&] {
    EXPECT_EQ(form->ColumnChars[10], commentChars);
    EXPECT_EQ(form->Query.FieldByName("FileName").AsString(), row);
    EXPECT_FALSE(form->Query.ControlsDisabled());
  };
  {
    // Cancelling the dialog must leave an existing file alone. The same file then makes the next
    // case ask whether to overwrite.
    std::ofstream(Path(), std::ios::binary) << "old";
    ui::ScriptModal windows;
    windows.Answer("TGetSummaryToDiskFileNameForm", ui::mrCancel);
    form->ToDiskBtn->click();
    EXPECT_EQ(ReadFile(Path()), "old");
  }
  {
    // A writer that fails on its sixth line, the third row.
    struct TFailing : TPosixTextFileWriter {
      int Lines = 0;
      // The sixth call returns false without writing, while the five before it reach the real
      // writer, so a partly written file exists when the error comes.
      bool WriteLine(std::string_view line) override { return ++Lines != 6 && TPosixTextFileWriter::WriteLine(line); }
    };
    TextFileWriterFactory() = [] { return std::make_unique<TFailing>(); };
    ui::ScriptModal windows;
    ui::ScriptMessages messages;
    messages.Answer("This File Already Exists - Overwrite It?", ui::mrYes);
    messages.Answer("Error Writing To Output File");
    AnswerDialog(windows, {.Trunc = 7});
    form->ToDiskBtn->click();
    // Puts the standard writer back; the cases below use the same factory.
    TextFileWriterFactory() = nullptr;
    EXPECT_FALSE(std::filesystem::exists(Path()));
    unchanged();
  }
  {
    ui::ScriptModal windows;
    AnswerDialog(windows, {.Trunc = 7});
    int rows = 0;
    form->OnProgressStep = [&rows](app::TProgressForm& progress) {
      // Cancel is pressed after the second row, and the count of 2 afterwards proves that no
      // further row was written.
      if (++rows == 2) progress.CancelBtnClick();
    };
    form->ToDiskBtn->click();
    // The callback holds a reference to the local rows, so it is cleared before that goes out of
    // scope.
    form->OnProgressStep = nullptr;
    EXPECT_EQ(rows, 2);
    EXPECT_FALSE(std::filesystem::exists(Path()));
    unchanged();
  }
  {
    // A file that cannot be made: a folder stands in the way. The dialog
    // says so with the path and the reason, and stays open for another name.
    std::filesystem::create_directory(Path());
    ui::ScriptModal windows;
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("Error Opening Specified File For Output\r\n\r\n") +
                    QString::fromStdString(Path()) + QStringLiteral("\r\n\r\nIs a directory"));
    AnswerDialog(windows, {.Trunc = 7});
    form->ToDiskBtn->click();
    // The failed attempt must not remove what stood at the path.
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
    unchanged();
  }
}

TEST_F(FileReportTextTest, TheWindowStaysOpenWhileItsOwnOutputRuns) {
  // An undisturbed run of the same report gives the text that the disturbed run below has to
  // match.
  const std::string whole = Write(Spec("ARCHIVE3", {app::fiFileName, app::fiComment}), {.Trunc = 7});
  ASSERT_FALSE(whole.empty());
  auto form = Make(Spec("ARCHIVE3", {app::fiFileName, app::fiComment}), true);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The file of the first run would bring up the overwrite question, and its text could be
  // mistaken for the new output.
  std::filesystem::remove(Path());
  ui::ScriptModal windows;
  AnswerDialog(windows, {.Trunc = 7});
  int rows = 0;
  // The progress window leaves the report window taking input: its Close
  // button and the window system's close request arrive while it writes.
  form->OnProgressStep = [&](app::TProgressForm&) {
    // The close requests are sent once, in the middle of the writing, and not again for later
    // rows.
    if (++rows != 2) return;
    ui::ClickOn(*form->CloseBtn);
    form->windowHandle()->close();
    EXPECT_TRUE(form->isVisible());
  };
  ui::ClickOn(*form->ToDiskBtn);
  form->OnProgressStep = nullptr;
  // Without this check the test would pass even if the close requests had never been sent.
  EXPECT_GE(rows, 2);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(ReadFile(Path()), whole);
  // Once the output is over, Close closes.
  ui::ClickOn(*form->CloseBtn);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace reports
