/*
 * Drives the summary window's disk export from button click to finished file and compares the text
 * written. The fixture's Write builds a report, scripts the dialog's answers, clicks the button
 * and returns the file's content. Scripts have to be in place before the click or ShowModal call
 * that opens the window they answer. The remaining tests cover what happens to the file and the
 * query after a failure or a cancel, and what the dialog refuses or remembers.
 */
#include "reports/report_output_testing.h"
#include "reports/summary_report_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/progress_form.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/summary_fixture_testing.h"
#include "reports/summary_report_screen_form.h"
#include "ui/settings.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

using testing::LfLines;
using testing::ReadFile;

using namespace app;

// Dialog answers for one run. The defaults mean one unbroken page and single-line comments cut at
// 40 characters; Wrap takes effect only with MultiLine.
struct TDialogChoice {
  int Pagination = 0;
  bool MultiLine = false;
  int Trunc = 40;
  int Wrap = 40;
};

class SummaryTextTest : public summary_testing::TSummaryFixtureTest {
 protected:
  std::string Path() const { return (std::filesystem::path(Data.Folder) / "summary.txt").string(); }

  // Built-in report A's columns and order.
  static TSummaryReportSpec BuiltInSpec() {
    TSummaryReportSpec spec;
    spec.ReportTitle = "Disk Summary Report - All Disks Sorted By Cataloged Volume ID";
    spec.VolumeLabelMask = "*";
    spec.Item(siCatalogVolumeLabel).CriterionCode = 1;
    const int items[] = {siCatalogVolumeLabel, siCatalogedFrom, siDiskSize, siDiskUsed, siDiskFree,
                         siSlackSpace,         siFilesOnDisk,   siDateLastCataloged, siComment};
    // Positions run from 1 to 9 in array order, so reordering the array reorders the report's
    // columns.
    for (int p = 0; p < 9; ++p) spec.Item(items[p]).ColumnPosition = static_cast<uint8_t>(p + 1);
    spec.Item(siCatalogVolumeLabel).SortPriority = 1;
    spec.Item(siCatalogVolumeLabel).SortDirection = kSortAscending;
    return spec;
  }

  // Answers the dialog with the choice and OK.
  void AnswerDialog(ui::ScriptModal& windows, const TDialogChoice& choice) {
    // The choice is captured by value because the handler runs later, at the button click; a
    // caller passing {} hands over a temporary that is gone by then.
    windows.Answer<TGetSummaryToDiskFileNameForm>(
        "TGetSummaryToDiskFileNameForm", [this, choice](TGetSummaryToDiskFileNameForm& d) {
          EXPECT_EQ(d.windowTitle(), "Summary Report To Disk");
          // The summary has one row per disk, and its export hides this box through
          // HideNewPageBox.
          EXPECT_TRUE(d.StartEachDiskOnNewPage->isHidden());
          d.FileName->setText(QString::fromStdString(Path()));
          d.Pagination->SetValue(choice.Pagination);
          (choice.MultiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
          d.TruncChars->SetValue(choice.Trunc);
          d.WrapChars->SetValue(choice.Wrap);
          // Clicking OK runs the dialog's own checks, including the overwrite question, instead of
          // forcing a result. The handler then returns mrNone because the click has already
          // settled the outcome.
          d.OkBtn->click();
          return ui::mrNone;
        });
  }

  // Expects no file at Path() yet: no message box is scripted here, and an existing file would
  // raise the overwrite question.
  std::string Write(const TSummaryReportSpec& spec, const TDialogChoice& choice, bool totals = true) {
    TSummaryReportScreenForm form;
    form.ReportSpec = spec;
    // The spec has to be set first, since CreateReport builds the rows from it.
    EXPECT_TRUE(form.CreateReport());
    form.ShowTotalsBox->setChecked(totals);
    ui::ScriptModal windows;
    AnswerDialog(windows, choice);
    form.ToDiskBtn->click();
    return ReadFile(Path());
  }
};

// Checks the whole default layout, trailing blanks included. The screen's comment column is 22
// wide, so the dialog's cap of 40 has no effect here. The totals add up the full values and not
// the printed cells: 1,500,000,000 + 1,200 + 12 + 3 + 2,000,000,000 files give 3,500,001,215,
// although two of those cells are cut.
TEST_F(SummaryTextTest, BuiltInSummaryByteForByte) {
  const std::string title = "Disk Summary Report - All Disks Sorted By Cataloged Volume ID";
  const std::string heading =
      "Catalog Volume ID Drv         Disk Size        Space Used    Free Space Slack % Files On Disk Last Cataloged "
      "Comment               ";
  // Files on disk past 999,999,999 lose their last digit to the 12-wide
  // cell; a slack of used over size is 0.
  EXPECT_EQ(Write(BuiltInSpec(), {}),
            LfLines({PageHeaderLine(title, 1),
                  "",
                  heading,
                  "",
                  "   ARCHIVE_X       C: 9,000,000,000,000 9,500,000,000,000           100   0.00% 1,500,000,00     "
                  "6/1/2003                          ",
                  "   BACKUP_01       D:       700,000,000       650,000,000             0   7.14%        1,200     "
                  "6/1/2003    Weekly backup         ",
                  "   GAMES           A:         1,440,000         1,200,000       240,000   0.00%           12    "
                  "3/15/2003    old games disk        ",
                  "   music           D:             1,000                 0         1,000   0.00%            3     "
                  "2/2/2003    music photos backup   ",
                  "   PHOTOS_2003     E:     5,000,000,000     3,000,000,000 2,500,000,000 -20.00% 2,000,000,00    "
                  "8/20/2003    Holiday photos, family",
                  "",
                  "Total Disks  Total Files  Slack %  Total Disk Space       Total Used          Total Free",
                  "",
                  "     5      3,500,001,215  0.00%   9,005,701,441,000   9,503,651,200,000    2,500,241,100   "}));
}

TEST_F(SummaryTextTest, MultiLineCommentsWrapAndPagesCountRows) {
  TSummaryReportSpec spec = BuiltInSpec();
  // Clears the nine built-in positions so that only the four columns set below are shown.
  for (auto& item : spec.Items) item.ColumnPosition = 0;
  spec.ReportTitle = "Wrapped";
  spec.Item(siCatalogVolumeLabel).ColumnPosition = 1;
  spec.Item(siSerialNumber).ColumnPosition = 2;
  spec.Item(siFilesInArchives).ColumnPosition = 3;
  spec.Item(siComment).ColumnPosition = 4;
  const std::string heading = "Catalog Volume ID Serial Number Files In Archives Comment   ";
  // The comment starts after 17 + 1 + 13 + 1 + 17 + 1 = 50 characters. The GAMES row has no
  // serial, so its cell is 4 wide instead of 13 and the indent drops to 41.
  const std::string indent(50, ' ');
  const std::string dashes(82, '-');
  // Two rows fill a page however many lines they wrap to: page 1 holds ARCHIVE_X and BACKUP_01 in
  // five lines. The wrap width of 10 applies and the 40 for truncation is ignored; "office PCs" is
  // exactly 10 long and stays whole. The first comment line is padded to the column width, the
  // continuation lines are not.
  EXPECT_EQ(Write(spec, {.Pagination = 2, .MultiLine = true, .Trunc = 40, .Wrap = 10}, false),
            LfLines({PageHeaderLine("Wrapped", 1), "", heading, "",
                  "   ARCHIVE_X        0000-0001                0              ",
                  "   BACKUP_01        1A2B-3C4D               40    Weekly    ",
                  indent + "backup", indent + "of the", indent + "office PCs",
                  dashes, PageHeaderLine("Wrapped", 2), "", heading, "",
                  "   GAMES" + std::string(28, ' ') + "0    old games ",  // no serial: four blanks
                  std::string(41, ' ') + "disk",
                  "   music            7FFF-FFFF                0    music     ",
                  indent + "photos", indent + "backup",
                  dashes, PageHeaderLine("Wrapped", 3), "", heading, "",
                  "   PHOTOS_2003      CAFE-F00D                7    Holiday   ",
                  indent + "photos,", indent + "family"}));
}

TEST_F(SummaryTextTest, NarrowHeadingStillGets82Dashes) {
  TSummaryReportSpec spec = BuiltInSpec();
  for (auto& item : spec.Items) item.ColumnPosition = 0;
  spec.ReportTitle = "Free";
  spec.Item(siCatalogVolumeLabel).ColumnPosition = 1;
  spec.Item(siDiskFree).ColumnPosition = 2;
  // Four rows per page push the fifth disk onto page 2, which is what produces a separator to look
  // at.
  const std::string text = Write(spec, {.Pagination = 4}, false);
  // This heading is 31 characters long, well under the 82 dashes expected between pages.
  const std::string heading = "Catalog Volume ID    Free Space";
  // Compares only the text before the first disk, so the check does not depend on the row values.
  EXPECT_EQ(text.substr(0, text.find("   ARCHIVE_X")), LfLines({PageHeaderLine("Free", 1), "", heading, ""}));
  EXPECT_NE(text.find(LfLines({std::string(82, '-'), PageHeaderLine("Free", 2)})), std::string::npos);
}

// Three exports share one form. The order matters: the cancelled dialog leaves the old file for
// the failing write to replace, and the failing write removes it, so the last export meets no
// overwrite question.
TEST_F(SummaryTextTest, FailedWriteErasesTheFileAndCancelledDialogKeepsIt) {
  TSummaryReportScreenForm form;
  form.ReportSpec = BuiltInSpec();
  ASSERT_TRUE(form.CreateReport());
  {
    std::ofstream(Path(), std::ios::binary) << "old";
    ui::ScriptModal windows;
    windows.Answer("TGetSummaryToDiskFileNameForm", ui::mrCancel);
    form.ToDiskBtn->click();
    EXPECT_EQ(ReadFile(Path()), "old");
  }
  form.Query.First();
  // Stands on the second row, so an export that left the query on the first or last row would show
  // up in the comparison below.
  form.Query.Next();
  const std::string row = form.Query.FieldByName("CatalogVolumeLabel").AsString();
  {
    // A writer that fails on its sixth line.
    struct TFailing : TPosixTextFileWriter {
      int Lines = 0;
      // Only the sixth call fails, and it writes nothing. Page header, blank, heading, blank and
      // the first disk take five lines, so the failure hits the second disk, with the file partly
      // written and the query in use.
      bool WriteLine(std::string_view line) override { return ++Lines != 6 && TPosixTextFileWriter::WriteLine(line); }
    };
    TextFileWriterFactory() = [] { return std::make_unique<TFailing>(); };
    ui::ScriptModal windows;
    ui::ScriptMessages messages;
    // The messages are scripted in the order they appear: the question about the old file, then
    // the write error.
    messages.Answer("This File Already Exists - Overwrite It?", ui::mrYes);
    messages.Answer("Error Writing To Output File");
    AnswerDialog(windows, {});
    form.ToDiskBtn->click();
    // Restores the normal writer; otherwise the export below, and later tests in the same process,
    // would still use the failing one.
    TextFileWriterFactory() = nullptr;
    // Both the partial output and the old content it replaced are gone.
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_EQ(form.Query.FieldByName("CatalogVolumeLabel").AsString(), row);
    // The export must switch the query's controls back on even when writing fails, or the window's
    // grid would stop following the query.
    EXPECT_FALSE(form.Query.ControlsDisabled());
  }
  {
    ui::ScriptModal windows;
    AnswerDialog(windows, {});
    // The hook runs after each row written, so Cancel is pressed once the first disk is already in
    // the file. The partial file must be erased just as after an error.
    form.OnProgressStep = [](app::TProgressForm& progress) { progress.CancelBtnClick(); };
    form.ToDiskBtn->click();
    EXPECT_FALSE(std::filesystem::exists(Path()));
  }
}

// Works on the dialog directly, without a summary window. The first showing is refused twice and
// then cancelled; two further dialogs show which fields were kept.
TEST_F(SummaryTextTest, DialogRefusesABlankNameAndAsksBeforeOverwriting) {
  std::ofstream(Path(), std::ios::binary) << "old";
  TGetSummaryToDiskFileNameForm dialog;
  EXPECT_TRUE(dialog.FileName->text().endsWith("TallorySummary.txt"));
  ui::ScriptModal windows;
  ui::ScriptMessages messages;
  messages.Answer("Filename Cannot Be Blank");
  messages.Answer("This File Already Exists - Overwrite It?", ui::mrNo);
  windows.Answer<TGetSummaryToDiskFileNameForm>("TGetSummaryToDiskFileNameForm",
                                                [this](TGetSummaryToDiskFileNameForm& d) {
                                                  // Blanks alone count as no name, so OK shows the
                                                  // message and the result stays mrNone.
                                                  d.FileName->setText("   ");
                                                  d.OkBtn->click();
                                                  EXPECT_EQ(d.ModalResult(), ui::mrNone);
                                                  d.FileName->setText(QString::fromStdString(Path()));
                                                  d.OkBtn->click();
                                                  EXPECT_EQ(d.ModalResult(), ui::mrNone);
                                                  // Answering No keeps the typed name in the field, so
                                                  // the user can edit it and try again.
                                                  EXPECT_EQ(d.FileName->text().toStdString(), Path());
                                                  // Changed just before cancelling, to show that
                                                  // remembering the fields does not depend on OK.
                                                  d.Pagination->SetValue(7);
                                                  d.TruncChars->SetValue(20);
                                                  d.MultiLine->setChecked(true);
                                                  return ui::mrCancel;
                                                });
  EXPECT_EQ(dialog.ShowModal(), ui::mrCancel);
  EXPECT_EQ(ReadFile(Path()), "old");
  // Saves explicitly because this dialog is still alive when the next one is constructed to read
  // the fields back.
  dialog.SaveState();
  // The fields are remembered on every close; line pagination is not.
  TGetSummaryToDiskFileNameForm again;
  windows.Answer<TGetSummaryToDiskFileNameForm>("TGetSummaryToDiskFileNameForm",
                                                [](TGetSummaryToDiskFileNameForm& d) {
                                                  EXPECT_EQ(d.Pagination->Value(), 7);
                                                  EXPECT_EQ(d.TruncChars->Value(), 20);
                                                  EXPECT_TRUE(d.MultiLine->isChecked());
                                                  return ui::mrCancel;
                                                });
  again.ShowModal();
  TGetSummaryToDiskFileNameForm lines;
  // The caption must be changed before the dialog is shown. With it, Pagination opens at 0
  // although 7 was saved, since a count of disks makes no sense as a count of lines.
  lines.Label3->setText("Lines (Set To Zero To Disable Pagination)");
  windows.Answer<TGetSummaryToDiskFileNameForm>("TGetSummaryToDiskFileNameForm",
                                                [](TGetSummaryToDiskFileNameForm& d) {
                                                  EXPECT_EQ(d.Pagination->Value(), 0);
                                                  return ui::mrCancel;
                                                });
  lines.ShowModal();
}

}  // namespace
}  // namespace reports
