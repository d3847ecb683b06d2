/*
 * Runs the volume summary's report to disk on the fixture catalog and compares the resulting file
 * with text put together line by line. A test picks the shown columns, and Write then answers the
 * file name dialog from a script, clicks the window's button and returns what the file holds. The
 * expected lines come from helpers that repeat the column widths, so most tests narrow the report
 * to two columns a side. Other tests make the output fail, cancel it or close the window in the
 * middle, and check which lines are left.
 */
#include "reports/report_output_testing.h"
#include "reports/vol_summary_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/progress_form.h"
#include "app/short_strings.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/vol_summary_file_contents_screen_form.h"
#include "reports/volume_fixture_testing.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using testing::LfLines;
using testing::ReadFile;

using TForm = TVolSummaryFileContentsScreenForm;

const std::string kTitle = "Volume Summary / File Contents";
const std::string kTotalsHeading =
    "Total Disks  Total Files  Slack %  Total Disk Space       Total Used          Total Free";

// Built with the report's own function, so tests using it check where page headers fall rather
// than how they read.
std::string Page(int n) { return PageHeaderLine(kTitle, n); }

// The defaults mean no pagination and single-line comments; a test names just the settings it
// changes. Trunc limits single-line comments and Wrap multi-line ones.
struct TChoice {
  int Lines = 0;
  bool MultiLine = false;
  int Trunc = 40;
  int Wrap = 40;
  bool NewPage = false;
};

class VolSummaryTextTest : public volume_testing::TVolumeFixtureTest {
 protected:
  std::string Path() const { return (std::filesystem::path(Data.Folder) / "vsfc.txt").string(); }

  void AnswerDialog(ui::ScriptModal& windows, const TChoice& c) {
    // The choice is captured by value because the handler runs later, when the dialog opens. It
    // checks the preset title, name and labels before overwriting anything, then clicks OK itself
    // and returns mrNone, so closing is left to the dialog's own OK handling.
    windows.Answer<TGetSummaryToDiskFileNameForm>(
        "TGetSummaryToDiskFileNameForm", [this, c](TGetSummaryToDiskFileNameForm& d) {
          EXPECT_EQ(d.windowTitle(), "Volume Summary / File Contents Report To Disk");
          EXPECT_TRUE(d.FileName->text().endsWith("TalloryVSFCReport.txt"));
          EXPECT_EQ(d.Label3->text(), "Lines (Set To Zero To Disable Pagination)");
          EXPECT_FALSE(d.StartEachDiskOnNewPage->isHidden());
          d.FileName->setText(QString::fromStdString(Path()));
          d.Pagination->SetValue(c.Lines);
          (c.MultiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
          d.TruncChars->SetValue(c.Trunc);
          d.WrapChars->SetValue(c.Wrap);
          d.StartEachDiskOnNewPage->setChecked(c.NewPage);
          d.OkBtn->click();
          return ui::mrNone;
        });
  }

  // Ticks exactly the columns given (indexes from 0) in each popup menu.
  static void Columns(TForm& w, std::initializer_list<int> summary, std::initializer_list<int> files) {
    // Everything is cleared first, so the result doesn't depend on which columns the window shows
    // by default.
    for (QAction* item : w.SummaryColumnItems) item->setChecked(false);
    for (QAction* item : w.FileColumnItems) item->setChecked(false);
    for (int i : summary) w.SummaryColumnItems[static_cast<size_t>(i)]->setChecked(true);
    for (int i : files) w.FileColumnItems[static_cast<size_t>(i)]->setChecked(true);
  }

  // Writes a fresh file (no overwrite question).
  std::string Write(TForm& w, const TChoice& c) {
    std::filesystem::remove(Path());
    ui::ScriptModal windows;
    AnswerDialog(windows, c);
    EXPECT_TRUE(w.ToDiskBtn->isEnabled());
    // The dialog and the whole output run inside this click, so the file is finished when it is
    // read below.
    w.ToDiskBtn->click();
    return ReadFile(Path());
  }

  // Changes the catalog through a table of its own and closes it again. Call it before the window
  // is created, so that the column widths are measured with the new comment in place.
  void SetFileComment(const char* name, const char* comment) {
    query::TIsamTable cat;
    cat.SetDatabaseName(Data.Folder);
    cat.SetTableName("Test_CAT");
    cat.Open();
    for (cat.First(); !cat.Eof(); cat.Next())
      if (cat.FieldByName("FileName").AsString() == name) {
        cat.Edit();
        cat.FieldByName("Comment").SetAsString(comment);
        cat.Post();
      }
    cat.Close();
  }
};

// Catalog volume label and files on disk; file name and size.
const std::string kNarrowSummary = "Catalog Volume ID Files On Disk";
// The name column is 38 wide and the size column 10, so the heading line has 8 and 32 characters,
// then the 9 of File Size: 49, the same as a line from File.
const std::string kNarrowFiles = "FileName" + std::string(32, ' ') + "File Size";

// Matches the report's cells: 17 characters for the label, a blank, and 13 for the count, whose
// last one is a blank.
std::string Volume(const std::string& label, const std::string& files) {
  return "   " + app::PadRight(label, 14) + " " + app::PadLeft(files, 12) + " ";
}

// The width of 38 is set by the fixture's longest file name and the 10 by the size 11,159,232.
std::string File(const std::string& name, const std::string& size) {
  return app::PadRight(name, 38) + " " + app::PadLeft(size, 10);
}

// The slack value already has seven characters, so it stands here without padding.
std::string Totals() {
  return app::PadCenter("3", 11) + " " + app::PadCenter("6", 13) + " -14.29% " + app::PadCenter("2,300", 19) + " " +
         app::PadCenter("1,600", 19) + " " + app::PadCenter("900", 18);
}

// Uses the default columns and options against a stored file, so a shift in the spacing of any
// shown cell makes it fail.
TEST_F(VolSummaryTextTest, EveryShownColumnByteForByte) {
  // A volume without files still writes its block and the file header.
  AddVolume({"EMPTY", "F", 0x00C0FFEEu, 100, 0, 100, 0, 0, ""});
  TForm w;
  w.show();
  EXPECT_EQ(Write(w, {}), ReadFile(std::string(TALLORY_SOURCE_DIR) + "/reports/testdata/vsfc_every_column.txt"));
}

TEST_F(VolSummaryTextTest, LinePaginationMovesVolumesFilesAndTotals) {
  TForm w;
  w.show();
  Columns(w, {0, 11}, {0, 4});
  // Ten lines a page: the third file no longer fits and repeats only the
  // file header; a volume needs its lines and eight more; the totals
  // need five.
  const std::string dashes(80, '-');
  // Page 1 holds two lines of page header, six of volume block and two files, which makes ten.
  // Page 2 has five lines used after REPORT1.DOC, and GAMES needs nine. Page 3 is full again with
  // its two files. Page 4 uses nine, and the one line left is too few for the totals.
  EXPECT_EQ(Write(w, {.Lines = 10}),
            LfLines({Page(1), "", kNarrowSummary, "", Volume("BACKUP_01", "3"), "", kNarrowFiles, "",
                  File("NOTE.TXT", "50"), File("README.TXT", "1,200"),
                  dashes, Page(2), "", kNarrowFiles, "", File("REPORT1.DOC", "1,234,567"),
                  dashes, Page(3), "", kNarrowSummary, "", Volume("GAMES", "2"), "", kNarrowFiles, "",
                  File("DOOM.WAD", "11,159,232"), File("SETUP.EXE", "40,000"),
                  dashes, Page(4), "", kNarrowSummary, "", Volume("PHOTOS", "1"), "", kNarrowFiles, "",
                  File(volume_testing::kLongName, "2,048"),
                  dashes, Page(5), "", "", kTotalsHeading, "", Totals()}));
}

TEST_F(VolSummaryTextTest, WithoutPaginationVolumesFollowEachOtherUnlessEachGetsAPage) {
  TForm w;
  w.show();
  Columns(w, {0, 11}, {0, 4});
  w.ShowTotals1->setChecked(false);
  const std::vector<std::string> backup = {kNarrowSummary, "", Volume("BACKUP_01", "3"), "", kNarrowFiles, "",
                                           File("NOTE.TXT", "50"), File("README.TXT", "1,200"),
                                           File("REPORT1.DOC", "1,234,567")};
  const std::vector<std::string> games = {kNarrowSummary, "", Volume("GAMES", "2"), "", kNarrowFiles, "",
                                          File("DOOM.WAD", "11,159,232"), File("SETUP.EXE", "40,000")};
  const std::vector<std::string> photos = {kNarrowSummary, "", Volume("PHOTOS", "1"), "", kNarrowFiles, "",
                                           File(volume_testing::kLongName, "2,048")};
  // The blocks above hold neither page headers nor gaps, so the same ones can be joined with two
  // blank lines or with a page break between them.
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::string dashes(80, '-');
  // No totals: the file ends after the last file line.
  EXPECT_EQ(Write(w, {}), LfLines(join({{Page(1), ""}, backup, {"", ""}, games, {"", ""}, photos})));
  // A page per volume works without a line limit: the separator, page header and blank line take
  // the place of the two blank lines.
  EXPECT_EQ(Write(w, {.NewPage = true}),
            LfLines(join({{Page(1), ""}, backup, {dashes, Page(2), ""}, games, {dashes, Page(3), ""}, photos})));
}

TEST_F(VolSummaryTextTest, MultiLineCommentsWrapUnderTheirColumns) {
  // The double line break makes an empty paragraph, whose line must come out empty and without the
  // indent.
  SetFileComment("README.TXT", "RED BLUE GREEN\r\n\r\nWHITE");
  TForm w;
  w.show();
  Columns(w, {0, 13}, {0, 10});
  w.ShowTotals1->setChecked(false);
  // Comment widths: the wrap width 10, below both columns' widths.
  const std::string summaryHeader = "Catalog Volume ID Comment   ";
  const std::string fileHeader = app::PadRight("FileName", 38) + " Comment   ";
  // A comment starts after its first column and one blank: 17 and 1 on the volume side, 38 and 1
  // on the file side.
  const std::string summaryIndent(18, ' ');
  const std::string fileIndent(39, ' ');
  const std::string text = Write(w, {.Lines = 0, .MultiLine = true, .Wrap = 10});
  // Compares up to the line of the second volume. At a width of 10, Kept in takes 7 characters and
  // would need 11 with the next word, so it breaks there. The volume's first comment line is
  // padded to 10, the files' are not.
  EXPECT_EQ(text.substr(0, text.find("   GAMES")),
            LfLines({Page(1), "", summaryHeader, "", "   BACKUP_01      Monthly   ", summaryIndent + "backup",
                  summaryIndent + "Kept in", summaryIndent + "the safe", "", fileHeader, "",
                  app::PadRight("NOTE.TXT", 38) + " ",  // an empty comment: nothing after the blank
                  app::PadRight("README.TXT", 38) + " RED BLUE", fileIndent + "GREEN", "", fileIndent + "WHITE",
                  app::PadRight("REPORT1.DOC", 38) + " ", "", "", summaryHeader, ""}));
  // Single-line: the first line only, cut at the truncation width.
  const std::string single = Write(w, {.Trunc = 9});
  // Nine characters of Monthly backup end within the second word; nine of RED BLUE GREEN end with
  // the blank after BLUE, which stays.
  EXPECT_NE(single.find("   BACKUP_01      Monthly b\n"), std::string::npos);
  EXPECT_NE(single.find(app::PadRight("README.TXT", 38) + " RED BLUE \n"), std::string::npos);
}

TEST_F(VolSummaryTextTest, FailedWriteAndCancelKeepWhatWasWritten) {
  TForm w;
  w.show();
  Columns(w, {0, 11}, {0, 4});
  struct TFailing : TPosixTextFileWriter {
    int Lines = 0;
    // The tenth line is refused before it reaches the real writer, so no part of it gets into the
    // file.
    bool WriteLine(std::string_view line) override { return ++Lines != 10 && TPosixTextFileWriter::WriteLine(line); }
  };
  TextFileWriterFactory() = [] { return std::make_unique<TFailing>(); };
  {
    ui::ScriptMessages messages;
    messages.Answer("Error Writing To Output File");
    Write(w, {});
    EXPECT_EQ(messages.Shown().size(), 1u);
  }
  // The factory is global, so it is reset before the next output and the tests that follow use it.
  TextFileWriterFactory() = nullptr;
  // The nine lines before the failing one stay.
  EXPECT_EQ(ReadFile(Path()), LfLines({Page(1), "", kNarrowSummary, "", Volume("BACKUP_01", "3"), "", kNarrowFiles, "",
                                    File("NOTE.TXT", "50")}));

  // Cancel after the second file: the lines so far stay, no message.
  int steps = 0;
  // The step runs after a file is written, so the second call comes after README.TXT. The request
  // is seen before REPORT1.DOC is written.
  w.OnProgressStep = [&steps](app::TProgressForm& p) {
    if (++steps == 2) p.CancelBtnClick();
  };
  ui::ScriptMessages quiet;
  EXPECT_EQ(Write(w, {}), LfLines({Page(1), "", kNarrowSummary, "", Volume("BACKUP_01", "3"), "", kNarrowFiles, "",
                                File("NOTE.TXT", "50"), File("README.TXT", "1,200")}));
  EXPECT_TRUE(quiet.Shown().empty());
}

TEST_F(VolSummaryTextTest, AFileThatCannotBeCreatedIsReported) {
  TForm w;
  w.show();
  const QString folder = QString::fromStdString(Data.Folder) + "/no/such/folder";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Opening Specified File For Output\r\n\r\n") + folder +
                  QStringLiteral("/x.txt\r\n\r\nFolder ") + QDir::cleanPath(folder) +
                  QStringLiteral(": No such file or directory"));
  ui::ScriptModal windows;
  bool stayedOpen = false;
  windows.Answer<TGetSummaryToDiskFileNameForm>("TGetSummaryToDiskFileNameForm",
                                                [&](TGetSummaryToDiskFileNameForm& d) {
                                                  d.FileName->setText(folder + "/x.txt");
                                                  d.OkBtn->click();
                                                  // A result of mrNone after the click shows that the
                                                  // dialog rejected the path itself and stayed open.
                                                  stayedOpen = d.ModalResult() == ui::mrNone;
                                                  return ui::mrCancel;
                                                });
  // The output never starts, because the dialog ends with Cancel; that is why the result is
  // Cancelled and not OpenFailed, with the dialog's message as the only one.
  EXPECT_EQ(VolSummaryToDisk(w), TTextReportResult::Cancelled);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(messages.Shown().size(), 1u);
}

TEST_F(VolSummaryTextTest, ClosingTheWindowDuringTheOutputDoesNotDisturbIt) {
  // The window is made with new because it deletes itself when closed.
  auto* w = new TForm;
  w->SetFreeOnClose(true);
  w->show();
  Columns(*w, {0, 11}, {0, 4});
  w->ShowTotals1->setChecked(false);
  // The window goes after the first file written.
  w->OnProgressStep = [w, gone = false](app::TProgressForm&) mutable {
    // Later steps still call this after the window is gone, so the flag must be tested before the
    // pointer is used.
    if (gone) return;
    gone = true;
    w->close();
    // Forces the deletion now, in the middle of the output, instead of at some later turn of the
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  ui::ScriptModal windows;
  AnswerDialog(windows, {});
  // The function stored in the window is passed by reference and destroyed with it, so this also
  // depends on the output calling its own copy.
  EXPECT_EQ(VolSummaryToDisk(*w, w->OnProgressStep), TTextReportResult::Written);
  const std::string text = ReadFile(Path());
  // The long name belongs to the last volume, so finding it shows that the output went on to the
  // end after the window had gone.
  EXPECT_NE(text.find(File(volume_testing::kLongName, "2,048") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace reports
