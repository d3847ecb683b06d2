/*
 * Runs the whole print command against a small catalog, with scripted answers standing in for the
 * user in the dialogs, and prints to a PDF file. Placement is checked on the prepared layout,
 * inside a hook that runs before the output is sent; the text of the finished PDF is checked after
 * the command returns. The cases cover page breaks and totals, column widths, stretched comments
 * and cancelling.
 */
#include "reports/report_output_testing.h"
#include "reports/vol_summary_file_contents_print_form.h"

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
#include "reports/get_printed_report_spec_form.h"
#include "reports/vol_summary_file_contents_screen_form.h"
#include "reports/volume_fixture_testing.h"
#include "ui/common_dialogs.h"
#include "ui/report_form.h"

namespace reports {
namespace {

using testing::PdfText;

using TForm = TVolSummaryFileContentsScreenForm;

// The defaults give single-line comments, portrait paper and no forced page breaks, so a test
// names only what it changes.
struct TChoice {
  bool MultiLine = false;
  bool NewPage = false;
  bool Landscape = false;
};

// Supplies the steps the tests share: answering the options dialog, answering the save dialog and
// running the print command with a look at its layout.
class VolSummaryPrintTest : public volume_testing::TVolumeFixtureTest {
 protected:
  // The dialog remembers its choices; later tests start from the defaults.
  void TearDown() override {
    ui::TSettingsStore::EraseSection(QStringLiteral("Printed Report"));
    volume_testing::TVolumeFixtureTest::TearDown();
  }

  // The save dialog's answer and the later checks both use this path, so the tests read the very
  // file that was printed.
  QString Pdf() const { return QString::fromStdString((std::filesystem::path(Data.Folder) / "vsfc.pdf").string()); }

  // Sets each choice explicitly instead of relying on remembered settings. Preview is switched off
  // so the printout goes straight to the PDF entry, and OK is pressed through its button so that
  // the dialog's own handler runs.
  void AnswerOptions(ui::ScriptModal& windows, const TChoice& c) {
    windows.Answer<TGetPrintedReportSpecForm>("TGetPrintedReportSpecForm", [c](TGetPrintedReportSpecForm& d) {
      // This report shows the dialog in full.
      EXPECT_FALSE(d.StartEachDiskOnNewPage->isHidden());
      d.OvcPrinterComboBox1->setCurrentText(QString::fromLatin1(kPdfPrinterEntry));
      (c.MultiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
      d.PreviewOnScreenFirst->setChecked(false);
      d.StartEachDiskOnNewPage->setChecked(c.NewPage);
      (c.Landscape ? d.Landscape : d.Portrait)->setChecked(true);
      d.OkBtn->click();
      return ui::mrNone;
    });
  }
  void AnswerSave(ui::ScriptModal& windows) {
    windows.AnswerDialog<ui::TSaveDialog>("TSaveDialog", [this](ui::TSaveDialog& d) {
      d.FileName = Pdf();
      return true;
    });
  }
  // Both answers are registered before the command starts, because its dialogs appear while it
  // runs. The progress hook stays empty, and the look callback becomes the hook for the prepared
  // layout, at which point the PDF has not been written yet.
  bool Print(TForm& w, const TChoice& c, const std::function<void(ui::TReportForm&)>& look) {
    ui::ScriptModal windows;
    AnswerOptions(windows, c);
    AnswerSave(windows);
    return VolSummaryPrint(w, {{}, look});
  }
};

TEST_F(VolSummaryPrintTest, EachVolumeOnItsOwnPageInThePdf) {
  // This volume has no files and sorts between BACKUP_01 and GAMES, which is why it is expected on
  // page 2.
  AddVolume({"EMPTY", "F", 0x00C0FFEEu, 100, 0, 100, 0, 0, ""});
  TForm w;
  w.show();
  int pages = 0;
  // Landscape leaves room for every default column.
  ASSERT_TRUE(Print(w, {.NewPage = true, .Landscape = true}, [&](ui::TReportForm& r) {
    const ui::TReportLayout& l = r.Layout();
    pages = l.PageCount;
    const char* volumes[] = {"BACKUP_01", "EMPTY", "GAMES", "PHOTOS"};
    for (int p = 1; p <= 4; ++p) {
      SCOPED_TRACE(p);
      // The volume must be on the page once: asking for a second occurrence, index 1, has to find
      // nothing.
      const ui::TPlacedItem* volume = l.Find(p, "CatalogVolume");
      ASSERT_NE(volume, nullptr);
      EXPECT_EQ(volume->Text, volumes[p - 1]);
      EXPECT_EQ(l.Find(p, "CatalogVolume", 1), nullptr);
      // The page header repeats on every page.
      EXPECT_NE(l.Find(p, "Title"), nullptr);
    }
    // A volume without files: its rows, the file headers and the spacer.
    std::vector<QString> bands;
    // Reduces the page's items to the sequence of their bands by dropping repeats in a row. The
    // spacer holds no items and so cannot show up in the list, and a file band would show up if
    // the empty volume printed any file.
    for (const ui::TPlacedItem& item : l.OnPage(2))
      if (bands.empty() || bands.back() != item.Band) bands.push_back(item.Band);
    EXPECT_EQ(bands, (std::vector<QString>{"PageHeaderBand", "DetailBand", "GroupHeaderBand", "PageFooterBand"}));
    EXPECT_NE(l.Find(4, "TotalsHeading"), nullptr);
  }));
  EXPECT_EQ(pages, 4);
  const QString text = PdfText(Pdf());
  EXPECT_EQ(text.count("Volume Summary / File Contents"), pages);
  // The patterns are regular expressions because extracted PDF text may hold the letters "fi" of
  // "Modified" as the single ligature character U+FB01.
  for (const char* heading : {"Catalog Volume ID", "Drv", "Last Cataloged", "Disk Size", "Space Used", "Free Space",
                              "Slack%", "Files On Disk", "Files In Arcs", "FileName", "Volume Label", "Folder Name",
                              "Archive ID", "File Size", "Date Modi(fi|\\x{FB01})ed", "Attribute", "Category"})
    EXPECT_TRUE(text.contains(QRegularExpression(QString::fromLatin1(heading)))) << heading;
  for (int p = 1; p <= pages; ++p)
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\b").arg(p)))) << p;
  // One page beyond the last must not appear. The word boundary keeps "Page 1" from matching the
  // start of a longer number.
  EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\b").arg(pages + 1))));
  EXPECT_EQ(text.count(QString::fromLatin1(kPrintedFooter)), pages);
  EXPECT_TRUE(text.contains("Report Totals"));
  EXPECT_TRUE(text.contains(QRegularExpression("Total Disks\\s+Total Files\\s+Total Space\\s+Total Used\\s+Total Free"
                                               "\\s+Slack %")));
  // The four disks include the empty volume, which adds nothing to the six files.
  EXPECT_TRUE(text.contains(QRegularExpression("\\b4\\s+6\\s+2,400\\s+1,600\\s+1,000\\s+-14\\.29")));
  EXPECT_TRUE(text.contains("11,159,232"));
  EXPECT_TRUE(text.contains("14.29%"));
  EXPECT_TRUE(text.contains("Monthly backup"));
  EXPECT_FALSE(text.contains("Kept in the safe"));  // single-line comments
}

TEST_F(VolSummaryPrintTest, ColumnsAreAsWideAsTheWholeCatalogsWidestValue) {
  TForm w;
  w.show();
  for (QAction* item : w.SummaryColumnItems) item->setChecked(false);
  for (QAction* item : w.FileColumnItems) item->setChecked(false);
  // Indexes follow the column tables of the print form: Catalog Volume ID, Disk Size and Comment
  // here, then FileName, File Size and Comment for the files.
  for (int i : {0, 6, 13}) w.SummaryColumnItems[static_cast<size_t>(i)]->setChecked(true);
  for (int i : {0, 4, 10}) w.FileColumnItems[static_cast<size_t>(i)]->setChecked(true);
  w.ShowTotals1->setChecked(false);
  ASSERT_TRUE(Print(w, {}, [&](ui::TReportForm& r) {
    const ui::TReportLayout& l = r.Layout();
    const qreal left = r.ContentRect().left();
    const qreal right = r.ContentRect().right();
    EXPECT_EQ(l.PageCount, 1);
    EXPECT_EQ(l.Find(1, "TotalsHeading"), nullptr);
    const ui::TPlacedItem* volume = l.Find(1, "CatalogVolume");
    const ui::TPlacedItem* size = l.Find(1, "DiskSize");
    const ui::TPlacedItem* comment = l.Find(1, "Comment1");
    const ui::TPlacedItem* header = l.Find(1, "CatalogVolumeHeader");
    ASSERT_TRUE(volume && size && comment && header);
    // The summary columns start 2 pixels inside the content area and the file columns 1 pixel
    // inside. Neighbours are 4 pixels apart, and the comment takes what is left up to the right
    // edge.
    EXPECT_DOUBLE_EQ(volume->Rect.left(), left + 2);
    EXPECT_DOUBLE_EQ(header->Rect.left(), volume->Rect.left());
    EXPECT_DOUBLE_EQ(size->Rect.left(), volume->Rect.right() + 4);
    EXPECT_DOUBLE_EQ(comment->Rect.left(), size->Rect.right() + 4);
    EXPECT_NEAR(comment->Rect.right(), right - 1, 0.01);
    // The value row stands a row and 8 pixels below the headers.
    EXPECT_NEAR(volume->Rect.top() - header->Rect.top(), ui::TReportForm::TextHeight(volume->Font) + 8, 0.01);
    // BACKUP_01's files print in columns sized for PHOTOS' long name.
    const ui::TPlacedItem* name = l.Find(1, "FileName");
    const ui::TPlacedItem* fileSize = l.Find(1, "FileSize");
    const ui::TPlacedItem* fileComment = l.Find(1, "FComment1");
    ASSERT_TRUE(name && fileSize && fileComment);
    EXPECT_EQ(name->Text, "NOTE.TXT");
    EXPECT_DOUBLE_EQ(name->Rect.left(), left + 1);
    // The row checked is the short NOTE.TXT, so a column this wide proves that the width came from
    // another volume's file.
    EXPECT_GE(name->Rect.width(), ui::TReportForm::TextWidth(name->Font, volume_testing::kLongName));
    EXPECT_DOUBLE_EQ(fileSize->Rect.left(), name->Rect.right() + 4);
    EXPECT_NEAR(fileComment->Rect.right(), right, 0.01);
    EXPECT_TRUE(fileSize->Alignment == Qt::AlignRight);
  }));
}

TEST_F(VolSummaryPrintTest, FullCommentsStretchTheirBands) {
  TForm w;
  w.show();
  // Few columns, so the full comments stay on the paper.
  for (QAction* item : w.SummaryColumnItems) item->setChecked(false);
  for (QAction* item : w.FileColumnItems) item->setChecked(false);
  for (int i : {0, 13}) w.SummaryColumnItems[static_cast<size_t>(i)]->setChecked(true);
  for (int i : {0, 10}) w.FileColumnItems[static_cast<size_t>(i)]->setChecked(true);
  ASSERT_TRUE(Print(w, {.MultiLine = true}, [&](ui::TReportForm& r) {
    const ui::TReportLayout& l = r.Layout();
    const ui::TPlacedItem* comment = l.Find(1, "Comment2");
    const ui::TPlacedItem* bottom = l.Find(1, "DetailBottomLine");
    const ui::TPlacedItem* files = l.Find(1, "FileNameHeader");
    ASSERT_TRUE(comment && bottom && files);
    EXPECT_EQ(comment->Text, "Monthly backup\nKept in the safe");
    // Two lines of text must be taller than one and a half rows, which a comment cut to a single
    // line could not reach.
    EXPECT_GT(comment->Rect.height(), 1.5 * ui::TReportForm::TextHeight(comment->Font));
    // The line under the volume follows the stretched band.
    EXPECT_GE(bottom->Rect.top(), comment->Rect.bottom() - 1.01);
    // The file headings have to move down with the stretched volume band instead of printing over
    // the comment.
    EXPECT_GE(files->Rect.top(), comment->Rect.bottom());
    const ui::TPlacedItem* fileComment = l.Find(1, "FComment2", 1);  // README.TXT
    ASSERT_NE(fileComment, nullptr);
    EXPECT_EQ(fileComment->Text, "Line one\nLine two");
    // Occurrences count from 0, so this is the file after README.TXT; its row must start below
    // that file's two-line comment.
    const ui::TPlacedItem* next = l.Find(1, "FileName", 2);
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next->Rect.top(), fileComment->Rect.bottom() - 0.01);
  }));
  const QString text = PdfText(Pdf());
  EXPECT_TRUE(text.contains("Kept in the safe"));
  EXPECT_TRUE(text.contains("Line two"));
}

TEST_F(VolSummaryPrintTest, CancelEndsThePrintoutQuietly) {
  TForm w;
  w.show();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // The first pass cancels the summary measuring, the second the files'.
    int steps = 0;
    // The hook runs once per measured row. The catalog has three volumes here, so step 1 falls in
    // the summary pass and step 4 is the first file row.
    const int stop = pass == 0 ? 1 : 4;
    // No answer for a save dialog is scripted, since the printout should end before it would ask
    // for a file name.
    ui::ScriptModal windows;
    AnswerOptions(windows, {});
    EXPECT_FALSE(VolSummaryPrint(w, {[&](app::TProgressForm& p) {
                                       if (++steps == stop) p.CancelBtnClick();
                                     },
                                     {}}));
    // The window is disabled during the measuring, so a cancel has to leave it usable again, and
    // no PDF may have been written.
    EXPECT_TRUE(w.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(Pdf().toStdString()));
  }
  ui::ScriptModal windows;
  // Cancelling the options dialog itself ends the command before anything is measured.
  windows.Answer("TGetPrintedReportSpecForm", ui::mrCancel);
  EXPECT_FALSE(VolSummaryPrint(w));
}

}  // namespace
}  // namespace reports
