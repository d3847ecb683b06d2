/*
 * Prints the fixture's directory listing to a PDF and checks it twice: the prepared layout inside
 * the OnPrepared hook, and the extracted text afterwards. The Print helper scripts the options and
 * save dialogs and then calls DirectoryReportPrint. The tests cover the header figures and totals,
 * the choice of columns, the wrapped comment, and a cancel during measuring. They also check that
 * the window's two tables end up as they should.
 */
#include "reports/print_directory_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <filesystem>

#include "app/progress_form.h"
#include "reports/directory_fixture_testing.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/report_output_testing.h"
#include "ui/common_dialogs.h"
#include "ui/report_form.h"

namespace reports {
namespace {

using testing::PdfText;

class DirectoryPrintTest : public directory_testing::TDirectoryFixtureTest {
 protected:
  QString Pdf() const { return QString::fromStdString((std::filesystem::path(Data.Folder) / "dir.pdf").string()); }

  // Returns what DirectoryReportPrint returns. The look callback sees the report after it is
  // prepared and before it is written out, so it can read positions that the PDF text does not
  // show.
  bool Print(TShowDirectoryForm& f, bool multiLine, const std::function<void(ui::TReportForm&)>& look) {
    ui::ScriptModal windows;
    windows.Answer<TGetPrintedReportSpecForm>("TGetPrintedReportSpecForm", [multiLine](TGetPrintedReportSpecForm& d) {
      // A single directory has no further disks, and AskPrintJob hides this box.
      EXPECT_TRUE(d.StartEachDiskOnNewPage->isHidden());
      d.OvcPrinterComboBox1->setCurrentText(QString::fromLatin1(kPdfPrinterEntry));
      (multiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
      d.Portrait->setChecked(true);
      // With preview on, OutputReport would return after the preview and write no PDF.
      d.PreviewOnScreenFirst->setChecked(false);
      d.OkBtn->click();
      // The click on OK settles the dialog's result, so the script itself gives none.
      return ui::mrNone;
    });
    windows.AnswerDialog<ui::TSaveDialog>("TSaveDialog", [this](ui::TSaveDialog& d) {
      d.FileName = Pdf();
      return true;
    });
    return DirectoryReportPrint(f, {{}, look});
  }
};

TEST_F(DirectoryPrintTest, TheDisksFiguresHeadEveryPageOfThePdf) {
  TShowDirectoryForm& f = Listing();
  f.ShowTotals->setChecked(true);
  // Leaves the grid's table on README.TXT, so that a later check can tell whether printing moved
  // it.
  f.ReportTable.Last();
  int pages = 0;
  // A failed ASSERT inside the callback leaves just the callback; the print goes on, and the
  // checks after it still run.
  ASSERT_TRUE(Print(f, false, [&](ui::TReportForm& r) {
    const ui::TReportLayout& l = r.Layout();
    pages = l.PageCount;
    const ui::TPlacedItem* label = l.Find(1, "VLabel");
    const ui::TPlacedItem* size = l.Find(1, "DSize");
    const ui::TPlacedItem* heading = l.Find(1, "FileNameHeading");
    const ui::TPlacedItem* first = l.Find(1, "FileName");
    ASSERT_TRUE(label && size && heading && first);
    // Header values go by names such as FilesInArcsS, apart from the FilesInArcs of the totals
    // band, so a lookup finds the right one.
    EXPECT_EQ(label->Text, "PHOTOS");
    EXPECT_EQ(size->Text, "1,000,000");
    EXPECT_EQ(l.Find(1, "FilesInArcsS")->Text, "5");
    // The headings in the fourth row of the 102-pixel header, no rule.
    EXPECT_GT(heading->Rect.top(), size->Rect.bottom());
    EXPECT_NEAR(first->Rect.top(), r.ContentRect().top() + 102, 0.01);
    EXPECT_EQ(l.Find(1, "HeaderUnderline"), nullptr);
    EXPECT_EQ(first->Text, "DOCS.ZIP");
    EXPECT_EQ(l.Find(1, "BytesOnDisk")->Text, "1,500");
    const ui::TPlacedItem* frame = l.Find(1, "SummaryFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->PenWidth, 2);
  }));
  EXPECT_EQ(pages, 1);
  // The grid stays where it stood.
  EXPECT_EQ(f.ReportTable.FieldByName("FileName").AsString(), "README.TXT");
  EXPECT_FALSE(f.ReportTable2.Active());
  const QString text = PdfText(Pdf());
  EXPECT_TRUE(text.contains("Directory Of Drive D: (Starting At: \\)"));
  EXPECT_TRUE(text.contains(QRegularExpression("Page\\s+1\\b")));
  EXPECT_FALSE(text.contains(QRegularExpression("Page\\s+2\\b")));
  for (const char* caption : {"Volume Label", "Disk Size", "Space Used", "Free Space", "Files On Disk",
                              "Files In Archives", "FileName", "Folder Name", "Archive ID", "File Size",
                              "Date Modi(fi|\\x{FB01})ed", "Time Modi(fi|\\x{FB01})ed", "Attribute", "Comment"})
    EXPECT_TRUE(text.contains(QRegularExpression(QString::fromLatin1(caption)))) << caption;
  EXPECT_TRUE(text.contains(QRegularExpression("PHOTOS\\s+1,000,000\\s+700,000\\s+250,000\\s+12\\s+5")));
  EXPECT_TRUE(text.contains("Report Totals"));
  EXPECT_TRUE(text.contains(QRegularExpression("Files On Disk\\s+Bytes On Disk:\\s+Files In Archives\\s+Bytes In Archives")));
  // The totals in cell order: 2 files and 1,500 bytes on disk, then 1 file and 50 bytes in
  // archives.
  EXPECT_TRUE(text.contains(QRegularExpression("\\b2\\s+1,500\\s+1\\s+50\\b")));
  // One footer per page, so a single match also confirms the single page.
  EXPECT_EQ(text.count(QString::fromLatin1(kPrintedFooter)), 1);
  EXPECT_TRUE(text.contains("First line"));
  EXPECT_FALSE(text.contains("Second line"));
}

TEST_F(DirectoryPrintTest, ShownColumnsSitSideBySideAndTotalsNeedShowTotals) {
  TShowDirectoryForm& f = Listing();
  f.ShowTotals->setChecked(false);
  for (QAction* item : f.ColumnItems) item->setChecked(false);
  // Columns 0 and 3 are not neighbours, which shows that the hidden ones between them leave no
  // gap.
  for (int i : {0, 3}) f.ColumnItems[static_cast<size_t>(i)]->setChecked(true);
  ASSERT_TRUE(Print(f, false, [&](ui::TReportForm& r) {
    const ui::TReportLayout& l = r.Layout();
    const ui::TPlacedItem* name = l.Find(1, "FileName");
    const ui::TPlacedItem* size = l.Find(1, "FileSize");
    ASSERT_TRUE(name && size);
    EXPECT_DOUBLE_EQ(name->Rect.left(), r.ContentRect().left() + 1);
    // The first column starts 1 in from the edge, and the next begins 4 after the right end of the
    // one before.
    EXPECT_DOUBLE_EQ(size->Rect.left(), name->Rect.right() + 4);
    EXPECT_TRUE(size->Alignment == Qt::AlignRight);
    EXPECT_EQ(l.Find(1, "FolderName"), nullptr);
    // The totals band is still built when totals are off, but it is disabled, so its items do not
    // reach the layout.
    EXPECT_EQ(l.Find(1, "TotalsHeading"), nullptr);
  }));
  EXPECT_FALSE(PdfText(Pdf()).contains("Report Totals"));
}

TEST_F(DirectoryPrintTest, FullCommentWrapsInTheLastColumn) {
  TShowDirectoryForm& f = Listing();
  for (QAction* item : f.ColumnItems) item->setChecked(false);
  for (int i : {0, 7}) f.ColumnItems[static_cast<size_t>(i)]->setChecked(true);
  ASSERT_TRUE(Print(f, true, [&](ui::TReportForm& r) {
    const ui::TReportLayout& l = r.Layout();
    // The full comment goes by the name FComment2; index 2 is the third row, README.TXT.
    const ui::TPlacedItem* readme = l.Find(1, "FComment2", 2);
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->Text, "First line\nSecond line");
    // The comment is the last column, so it is widened to the right edge of the band.
    EXPECT_NEAR(readme->Rect.right(), r.ContentRect().right(), 0.01);
    // More than one and a half lines high means that the memo item grew to hold both lines.
    EXPECT_GT(readme->Rect.height(), 1.5 * ui::TReportForm::TextHeight(readme->Font));
  }));
  EXPECT_TRUE(PdfText(Pdf()).contains("Second line"));
}

TEST_F(DirectoryPrintTest, CancelWhileMeasuringPrintsNothing) {
  TShowDirectoryForm& f = Listing();
  // The request is noticed at the top of the next row, so the listing needs more than one row for
  // this cancel to take effect.
  f.OnProgressStep = [](app::TProgressForm& p) { p.CancelBtnClick(); };
  ui::ScriptModal windows;
  windows.Answer<TGetPrintedReportSpecForm>("TGetPrintedReportSpecForm", [](TGetPrintedReportSpecForm& d) {
    d.OvcPrinterComboBox1->setCurrentText(QString::fromLatin1(kPdfPrinterEntry));
    d.PreviewOnScreenFirst->setChecked(false);
    d.OkBtn->click();
    return ui::mrNone;
  });
  f.PrintBtn->click();
  EXPECT_TRUE(f.isEnabled());
  EXPECT_FALSE(f.ReportTable2.Active());
  // The save dialog is not scripted because a cancelled measuring pass ends the print before
  // OutputReport.
  EXPECT_FALSE(std::filesystem::exists(Pdf().toStdString()));
}

}  // namespace
}  // namespace reports
