/*
 * Runs the summary printout from the report window to a PDF file and checks the outcome. Each test
 * fills ReportSpec, creates the report, registers answers for the dialogs and only then calls
 * SummaryReportPrint, since the dialogs are answered from within that call. Hooks passed to the
 * call give access to the progress window or to the finished layout, while PdfText gives the text
 * that reached the file.
 */
#include "reports/report_output_testing.h"
#include "reports/summary_report_printer_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <filesystem>

#include "app/progress_form.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/printed_report.h"
#include "reports/summary_fixture_testing.h"
#include "reports/summary_report_screen_form.h"
#include "ui/common_dialogs.h"
#include "ui/report_form.h"

namespace reports {
namespace {

using testing::PdfText;

using namespace app;

// Adds to the fixture's five volumes what printing needs: more rows, a short way to write a
// specification, and scripted answers for the two dialogs.
class SummaryPrintTest : public summary_testing::TSummaryFixtureTest {
 protected:
  // The save dialog's answer and the checks both take the path from here, so they look at the same
  // file.
  QString Pdf() const { return QString::fromStdString((std::filesystem::path(Data.Folder) / "summary.pdf").string()); }

  // Numbering from 100 keeps the labels at three digits, so up to 900 volumes sort as text in
  // number order; 70 of them run from EXTRA_100 to EXTRA_169. Dates, serial number and comment
  // stay unset. Size 1000 with 500 used and 500 free gives a slack of 0.
  void AddVolumes(int count) {
    query::TIsamTable t;
    Open(t, Data.Folder, SummaryTableName(kCatalog));
    for (int n = 0; n < count; ++n) {
      t.Append();
      const std::string label = "EXTRA_" + std::to_string(100 + n);
      t.FieldByName("CatalogVolumeLabel").SetAsString(label);
      t.FieldByName("ActualVolumeLabel").SetAsString(label);
      t.FieldByName("DiskSize").SetAsString("1000");
      t.FieldByName("DiskUsed").SetAsString("500");
      t.FieldByName("DiskFree").SetAsString("500");
      t.FieldByName("FilesOnDisk").SetAsInteger(1);
      t.FieldByName("CatalogedFrom").SetAsString("D");
      t.Post();
    }
    t.Close();
  }

  // Positions follow the order of the list, starting at 1, and unlisted items keep their default.
  // The sort by volume label fixes the row order, which the test of the stretched comment relies
  // on. With an empty list only the title and the sort are set.
  static TSummaryReportSpec Spec(std::initializer_list<int> items) {
    TSummaryReportSpec spec;
    spec.ReportTitle = "Disk Summary Printout";
    uint8_t p = 1;
    for (int item : items) spec.Item(item).ColumnPosition = p++;
    spec.Item(siCatalogVolumeLabel).SortPriority = 1;
    spec.Item(siCatalogVolumeLabel).SortDirection = kSortAscending;
    return spec;
  }

  // Must be called before printing starts. The answer chooses the PDF entry in place of a real
  // printer and turns the preview off. It ends by clicking OK in the dialog itself, so it returns
  // mrNone and not a result of its own.
  void AnswerOptions(ui::ScriptModal& windows, bool multiLine = false) {
    windows.Answer<TGetPrintedReportSpecForm>("TGetPrintedReportSpecForm", [multiLine](TGetPrintedReportSpecForm& d) {
      EXPECT_EQ(d.windowTitle(), "Printed Report Specifications");
      EXPECT_TRUE(d.StartEachDiskOnNewPage->isHidden());
      d.OvcPrinterComboBox1->setCurrentText(QString::fromLatin1(kPdfPrinterEntry));
      (multiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
      d.PreviewOnScreenFirst->setChecked(false);
      d.OkBtn->click();
      return ui::mrNone;
    });
  }
  // Supplies the file name for the PDF entry chosen in AnswerOptions; returning true accepts the
  // dialog.
  void AnswerSave(ui::ScriptModal& windows) {
    windows.AnswerDialog<ui::TSaveDialog>("TSaveDialog", [this](ui::TSaveDialog& d) {
      d.FileName = Pdf();
      return true;
    });
  }
};

TEST_F(SummaryPrintTest, PrintsEveryPageToPdf) {
  // With the fixture's five this makes 75 rows, meant to run past one page; the check for at least
  // two pages guards that.
  AddVolumes(70);
  TSummaryReportScreenForm form;
  form.ReportSpec = Spec({siCatalogVolumeLabel, siDiskSize, siSlackSpace, siFilesInArchives, siCatalogedFrom, siComment});
  ASSERT_TRUE(form.CreateReport());
  form.ShowTotalsBox->setChecked(true);
  ui::ScriptModal windows;
  AnswerOptions(windows);
  AnswerSave(windows);
  int pages = 0;
  // The second hook receives the report form, from which the page count is kept to compare with
  // the text of the file.
  ASSERT_TRUE(SummaryReportPrint(form, {{}, [&](ui::TReportForm& r) { pages = r.Layout().PageCount; }}));
  ASSERT_GE(pages, 2);
  const QString text = PdfText(Pdf());
  EXPECT_TRUE(text.contains("Disk Summary Printout"));
  for (const char* heading : {"Catalog Volume ID", "Disk Size", "Slack%", "Files In Arcs", "Drv", "Comment"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(heading))) << heading;
  // The word boundary keeps "Page 1" from being satisfied by "Page 10". Together with the check
  // for pages + 1 below, this shows that exactly the pages of the layout were printed.
  for (int p = 1; p <= pages; ++p)
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\b").arg(p)))) << p;
  EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\b").arg(pages + 1))));
  EXPECT_EQ(text.count(QString::fromLatin1(kPrintedFooter)), pages);
  EXPECT_TRUE(text.contains("Report Totals"));
  EXPECT_TRUE(text.contains("Total Disks"));
  // The fixture's sizes add up to 9005701441000, and 70 extra volumes of 1000 bring 70000 more.
  // The sum also shows that the total is kept in more than 32 bits.
  EXPECT_TRUE(text.contains("9,005,701,511,000"));  // total space
  // These two labels are neighbours whether the totals take one row of six or two rows of three.
  EXPECT_TRUE(text.contains(QRegularExpression("Total Used\\s+Total Free")));
  EXPECT_TRUE(text.contains("Weekly backup"));
  // In the fixture these words occur only in the second line of the BACKUP_01 comment, so their
  // absence shows that just the first line was printed.
  EXPECT_FALSE(text.contains("of the"));  // single-line comments
}

TEST_F(SummaryPrintTest, LayoutPlacesColumnsAndTotalsOnlyWithShowTotals) {
  TSummaryReportScreenForm form;
  form.ReportSpec = Spec({});
  // Positions 2 and 5 leave gaps on purpose: the checks below expect the first column one unit
  // inside the content area and the second 4 units after it, with no room kept for the unused
  // positions.
  form.ReportSpec.Item(siActualVolumeLabel).ColumnPosition = 2;
  form.ReportSpec.Item(siDiskFree).ColumnPosition = 5;
  ASSERT_TRUE(form.CreateReport());
  form.ShowTotalsBox->setChecked(false);
  ui::ScriptModal windows;
  AnswerOptions(windows);
  AnswerSave(windows);
  ASSERT_TRUE(SummaryReportPrint(form, {{}, [](ui::TReportForm& r) {
                                          const ui::TReportLayout& l = r.Layout();
                                          const ui::TPlacedItem* actual = l.Find(1, "ActualVolumeLabel");
                                          const ui::TPlacedItem* free = l.Find(1, "DiskFree");
                                          // An ASSERT inside the lambda leaves only the lambda,
                                          // but that is enough to keep the null pointers from
                                          // being used below.
                                          ASSERT_TRUE(actual && free);
                                          const qreal left = r.ContentRect().left();
                                          EXPECT_DOUBLE_EQ(actual->Rect.left(), left + 1);
                                          EXPECT_DOUBLE_EQ(free->Rect.left(), actual->Rect.right() + 4);
                                          EXPECT_EQ(l.Find(1, "TotalsHeading"), nullptr);
                                          EXPECT_EQ(l.PageCount, 1);
                                        }}));
}

TEST_F(SummaryPrintTest, LastCommentReachesTheEdgeAndMultiLineStretches) {
  TSummaryReportScreenForm form;
  form.ReportSpec = Spec({siCatalogVolumeLabel, siComment});
  ASSERT_TRUE(form.CreateReport());
  form.ShowTotalsBox->setChecked(true);
  ui::ScriptModal windows;
  AnswerOptions(windows, true);
  AnswerSave(windows);
  ASSERT_TRUE(SummaryReportPrint(form, {{}, [](ui::TReportForm& r) {
                                          // The last argument counts from 0. Sorted by label,
                                          // ARCHIVE_X comes first and BACKUP_01 second, so index 1
                                          // is the comment with a line break.
                                          const ui::TPlacedItem* comment = r.Layout().Find(1, "Comment", 1);
                                          ASSERT_NE(comment, nullptr);  // BACKUP_01, two lines
                                          EXPECT_NEAR(comment->Rect.right(), r.ContentRect().right(), 0.5);
                                          // One and a half text heights lie between one line and
                                          // two, so the check holds only if the row has grown for
                                          // the second line.
                                          EXPECT_GT(comment->Rect.height(),
                                                    1.5 * ui::TReportForm::TextHeight(comment->Font));
                                          EXPECT_TRUE(r.Layout().Find(1, "TotalsHeading") != nullptr);
                                        }}));
  const QString text = PdfText(Pdf());
  // The second line of the comment ("office" may print with a ligature).
  EXPECT_TRUE(text.contains(QRegularExpression("of the o(ffi|\\x{FB03})ce PCs"))) << text.toStdString();
}

TEST_F(SummaryPrintTest, CancelWhileMeasuringPrintsNothing) {
  TSummaryReportScreenForm form;
  form.ReportSpec = Spec({siCatalogVolumeLabel});
  ASSERT_TRUE(form.CreateReport());
  // Moves off the first row, so that the comparison after the cancelled run can tell a restored
  // position from one merely reset to the start.
  form.Query.First();
  form.Query.Next();
  const std::string row = form.Query.FieldByName("CatalogVolumeLabel").AsString();
  ui::ScriptModal windows;
  AnswerOptions(windows);
  // The first hook receives the progress window and cancels from there, after the options were
  // accepted. The call must then return false, leave the window enabled and write no file.
  EXPECT_FALSE(SummaryReportPrint(form, {[](app::TProgressForm& p) { p.CancelBtnClick(); }, {}}));
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(form.Query.FieldByName("CatalogVolumeLabel").AsString(), row);
  EXPECT_FALSE(std::filesystem::exists(Pdf().toStdString()));
}

TEST_F(SummaryPrintTest, CancelInTheDialogPrintsNothing) {
  TSummaryReportScreenForm form;
  form.ReportSpec = Spec({siCatalogVolumeLabel});
  ASSERT_TRUE(form.CreateReport());
  ui::ScriptModal windows;
  // Cancelling the options dialog ends the call before a job exists, so no answer for the save
  // dialog is registered.
  windows.Answer("TGetPrintedReportSpecForm", ui::mrCancel);
  EXPECT_FALSE(SummaryReportPrint(form));
}

}  // namespace
}  // namespace reports
