/*
 * Checks the printed activity log in three ways: as text taken from a PDF printed through the log
 * window, as a prepared layout, and as the message shown for an empty log. Dialog and message
 * answers are scripted before the button is clicked, because the click runs the whole print.
 */
#include "reports/print_catalog_activity_log_form.h"

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <filesystem>

#include "reports/printed_report.h"
#include "reports/report_output_testing.h"
#include "reports/summary_fixture_testing.h"
#include "reports/view_catalog_activity_log_form.h"
#include "ui/common_dialogs.h"

namespace reports {
namespace {

using testing::PdfText;

class LogPrintTest : public summary_testing::TSummaryFixtureTest {};

TEST_F(LogPrintTest, PrintsTheLogWithTitleHeadingsAndFooter) {
  const QString pdf = QString::fromStdString((std::filesystem::path(Data.Folder) / "log.pdf").string());
  TViewCatalogActivityLogForm window;
  window.OpenLog();
  ui::ScriptModal windows;
  windows.AnswerDialog<ui::TPrinterSetupDialog>("TPrinterSetupDialog", [](ui::TPrinterSetupDialog& d) {
    // This entry sends OutputReport to its PDF branch, which is why a save dialog must be answered
    // as well.
    d.PrinterName = QString::fromLatin1(kPdfPrinterEntry);
    return true;
  });
  windows.AnswerDialog<ui::TSaveDialog>("TSaveDialog", [&pdf](ui::TSaveDialog& d) {
    d.FileName = pdf;
    return true;
  });
  window.PrintBtn->click();
  const QString text = PdfText(pdf);
  EXPECT_TRUE(text.contains("Catalog Activity Report For Catalog: FIXTURE"));
  // The word and the number are separate report items, so the white space between them in the
  // extracted text may vary.
  EXPECT_TRUE(text.contains(QRegularExpression("Page\\s+1\\b")));
  for (const char* heading : {"Operation Date", "Operation Time", "Operation Description"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(heading))) << heading;
  EXPECT_TRUE(text.contains("1/10/2003"));
  EXPECT_TRUE(text.contains("10:30:00 AM"));
  EXPECT_TRUE(text.contains("Cataloged Volume PHOTOS_2003"));
  EXPECT_TRUE(text.contains(QString::fromLatin1(kFixedListFooter)));
}

TEST_F(LogPrintTest, LayoutCentresDateAndTimeOnAlternatingRows) {
  TViewCatalogActivityLogForm window;
  window.OpenLog();
  TPrintCatalogActivityLogForm form(window.LogTable, "FIXTURE");
  const ui::TReportLayout& layout = form.Report.Prepare();
  EXPECT_EQ(layout.PageCount, 1);
  // The margin is 10 mm, which is 10 / 25.4 * 96, or about 37.8 pixels.
  EXPECT_NEAR(form.Report.ContentRect().left(), 10 / 25.4 * 96, 1e-9);
  EXPECT_EQ(layout.Find(1, "OpDate")->Alignment, Qt::AlignHCenter);
  // Row indexes start at 0, so 3 is the fourth entry; even rows are grey and odd rows white.
  EXPECT_EQ(layout.Find(1, "Operation", 3)->Text, "Cataloged Volume PHOTOS_2003");
  EXPECT_EQ(layout.Find(1, "DetailBackground", 2)->Fill, QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(layout.Find(1, "DetailBackground", 3)->Fill, QColor(Qt::white));
}

TEST_F(LogPrintTest, EmptyLogSaysSoAndOpensNoPrinterDialog) {
  query::TIsamTable t;
  Open(t, Data.Folder, app::LogTableName(kCatalog));
  while (!t.IsEmpty()) {
    t.First();
    t.Delete();
  }
  t.Close();
  TViewCatalogActivityLogForm window;
  window.OpenLog();
  ui::ScriptMessages messages;
  // Printing stops after this message, before the setup dialog is created, so no printer answer is
  // scripted.
  messages.Answer(QString::fromLatin1(kNoLogEntries));
  window.PrintBtn->click();
}

}  // namespace
}  // namespace reports
