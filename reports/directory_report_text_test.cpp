/*
 * Drives the directory listing's To Disk button through a scripted options dialog and checks the
 * text file it writes. A test first sets the columns and the totals box on the window, then calls
 * Write, which fills the dialog from a TChoice, presses its buttons and hands back the file's
 * content. Expected pages are put together from line blocks, while the full listing is compared
 * with a stored file. The last test makes the writer fail and then cancels, and expects no file
 * either time.
 */
#include "reports/directory_report_text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/progress_form.h"
#include "app/short_strings.h"
#include "reports/directory_fixture_testing.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/report_output_testing.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using testing::LfLines;
using testing::ReadFile;

using app::PadCenter;
using app::PadLeft;
using app::PadRight;

const std::string kTitle = "Directory Of Drive D: (Starting At: \\)";

// Tests name just the choices they change by designated initializers, so changing a default here
// reaches each test that leaves it out.
struct TChoice {
  int Records = 0;
  bool MultiLine = false;
  int Trunc = 40;
  int Wrap = 40;
};

// The disk's figures as every page shows them, before the heading line.
std::vector<std::string> VolumeBlock() {
  return {"  VolumeLabel      Disk Capacity         Space Used           Free Space",
          "",
          "  " + PadRight("PHOTOS", 11) + "   " + PadCenter("1,000,000", 19) + "  " + PadCenter("700,000", 19) + "  " +
              PadCenter("250,000", 19),
          "",
          "  Files On Disk  Files In Arcs",
          "",
          "  " + PadCenter("12", 13) + "  " + PadCenter("5", 13),
          ""};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class DirectoryTextTest : public directory_testing::TDirectoryFixtureTest {
 protected:
  std::string Path() const { return (std::filesystem::path(Data.Folder) / "dir.txt").string(); }

  // The earlier file is removed first, so a file found afterwards can only come from this run. The
  // tests that expect no file rely on this.
  std::string Write(TShowDirectoryForm& f, const TChoice& c) {
    std::filesystem::remove(Path());
    ui::ScriptModal windows;
    windows.Answer<TGetSummaryToDiskFileNameForm>(
        "TGetSummaryToDiskFileNameForm", [this, c](TGetSummaryToDiskFileNameForm& d) {
          EXPECT_EQ(d.windowTitle(), "Directory Of A Disk Report To Disk File");
          EXPECT_TRUE(d.FileName->text().endsWith("TalloryDiskDirReport.txt"));
          EXPECT_TRUE(d.StartEachDiskOnNewPage->isHidden());
          d.FileName->setText(QString::fromStdString(Path()));
          d.Pagination->SetValue(c.Records);
          (c.MultiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
          d.TruncChars->SetValue(c.Trunc);
          d.WrapChars->SetValue(c.Wrap);
          d.OkBtn->click();
          return ui::mrNone;
        });
    EXPECT_TRUE(f.ToDiskBtn->isEnabled());
    f.ToDiskBtn->click();
    return ReadFile(Path());
  }

  static void Columns(TShowDirectoryForm& f, std::initializer_list<int> shown) {
    // Clearing the whole set first makes the listing hold exactly the given columns, whatever was
    // ticked before. Indexes count from 0: 0 is the file name, 3 the size, 7 the comment.
    for (QAction* item : f.ColumnItems) item->setChecked(false);
    for (int i : shown) f.ColumnItems[static_cast<size_t>(i)]->setChecked(true);
  }
};

TEST_F(DirectoryTextTest, EveryColumnWithTotalsByteForByte) {
  TShowDirectoryForm& f = Listing();
  f.ShowTotals->setChecked(true);
  // Widths as the read measured them; the comment's is its longest first
  // line, below the truncation width.
  ASSERT_EQ(f.ColumnChars, (std::array<uint16_t, 8>{10, 11, 10, 9, 13, 13, 9, 16}));
  EXPECT_EQ(Write(f, {}), ReadFile(std::string(TALLORY_SOURCE_DIR) + "/reports/testdata/directory_every_column.txt"));
}

TEST_F(DirectoryTextTest, EveryPageRepeatsTheDisksFigures) {
  TShowDirectoryForm& f = Listing();
  f.ShowTotals->setChecked(false);
  Columns(f, {0, 3});
  // The heading line is short: the separator still takes 80.
  const std::string heading = "FileName   File Size";
  // Three rows at two records a page give pages of two and one, and the separator stands only
  // between pages. The name column takes 10 characters, a blank follows, and the size is
  // right-aligned in 9, so each row is 20 wide.
  EXPECT_EQ(Write(f, {.Records = 2}),
            LfLines(Join({{PageHeaderLine(kTitle, 1), ""},
                       VolumeBlock(),
                       {heading, "", "DOCS.ZIP         300", "NOTE.TXT          50", std::string(80, '-'),
                        PageHeaderLine(kTitle, 2), ""},
                       VolumeBlock(),
                       {heading, "", "README.TXT     1,200"}})));
}

TEST_F(DirectoryTextTest, CommentsAreCutAtTheCapOrWrapped) {
  TShowDirectoryForm& f = Listing();
  f.ShowTotals->setChecked(false);
  Columns(f, {0, 7});
  const std::string text = Write(f, {.Trunc = 12});
  // At a cap of 12 the heading is padded from 7 to 12 characters, and the longer comment is cut to
  // exactly 12, "From the arc".
  EXPECT_NE(text.find("FileName   Comment     \n"), std::string::npos);
  EXPECT_NE(text.find("NOTE.TXT   From the arc\n"), std::string::npos);
  // Multi-line at 10: continuation lines stand under the comment column.
  const std::string wrapped = Write(f, {.MultiLine = true, .Wrap = 10});
  EXPECT_NE(wrapped.find(LfLines({"NOTE.TXT   From the  ", std::string(11, ' ') + "archive",
                               "README.TXT First line", std::string(11, ' ') + "Second", std::string(11, ' ') + "line"})),
            std::string::npos)
      << wrapped;
}

TEST_F(DirectoryTextTest, FailedWriteOrCancelLeavesNoFile) {
  TShowDirectoryForm& f = Listing();
  // The && keeps the refused line from reaching the real writer. Lines before it have already been
  // written by then, so the test covers a file that is partly filled.
  struct TFailing : TPosixTextFileWriter {
    bool WriteLine(std::string_view line) override {
      return line.find("NOTE.TXT") == std::string_view::npos && TPosixTextFileWriter::WriteLine(line);
    }
  };
  TextFileWriterFactory() = [] { return std::make_unique<TFailing>(); };
  f.ReportTable.Last();
  {
    ui::ScriptMessages messages;
    messages.Answer("Error Writing To Output File");
    Write(f, {});
  }
  // The factory outlives the test, and the cancel case below needs the ordinary writer again.
  TextFileWriterFactory() = nullptr;
  EXPECT_FALSE(std::filesystem::exists(Path()));
  // The grid stays on its row.
  EXPECT_EQ(f.ReportTable.FieldByName("FileName").AsString(), "README.TXT");
  f.OnProgressStep = [](app::TProgressForm& p) { p.CancelBtnClick(); };
  Write(f, {});
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

}  // namespace
}  // namespace reports
