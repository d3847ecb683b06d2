/*
 * Checks the category list on two levels: the prepared layout, read item by item, and the text of
 * a PDF printed through the category window. The fixture class supplies the PDF path, extra rows
 * for the Categories table and scripted answers for the two dialogs. Table changes are posted and
 * the table closed before the window opens it, and dialogs are scripted before the button is
 * clicked.
 */
#include "reports/print_category_list_form.h"

#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <filesystem>

#include "reports/category_form.h"
#include "reports/printed_report.h"
#include "reports/report_output_testing.h"
#include "reports/summary_fixture_testing.h"
#include "ui/common_dialogs.h"

namespace reports {
namespace {

using testing::PdfText;

class CategoryPrintTest : public summary_testing::TSummaryFixtureTest {
 protected:
  QString Pdf() const { return QString::fromStdString((std::filesystem::path(Data.Folder) / "cats.pdf").string()); }
  // Counting from 1000 keeps the codes at four digits, so text order equals the order of adding;
  // 120 rows give C1000 to C1119.
  void AddCategories(int count) {
    query::TIsamTable t;
    Open(t, Program.Folder, "Categories");
    for (int n = 0; n < count; ++n) {
      t.Append();
      t.FieldByName("Code").SetAsString("C" + std::to_string(1000 + n));
      t.FieldByName("Description").SetAsString("Category number " + std::to_string(1000 + n));
      t.Post();
    }
    t.Close();
  }
  void ScriptPrinter(ui::ScriptModal& windows) {
    windows.AnswerDialog<ui::TPrinterSetupDialog>("TPrinterSetupDialog", [](ui::TPrinterSetupDialog& d) {
      d.PrinterName = QString::fromLatin1(kPdfPrinterEntry);
      return true;
    });
    // Choosing the PDF entry makes OutputReport ask for a file name, hence this second answer.
    windows.AnswerDialog<ui::TSaveDialog>("TSaveDialog", [this](ui::TSaveDialog& d) {
      d.FileName = Pdf();
      return true;
    });
  }
};

TEST_F(CategoryPrintTest, TwoColumnsDownThenAcrossWithAlternatingRows) {
  AddCategories(120);
  TCategoryForm window;
  window.OpenCategories();
  TPrintCategoryListForm form(window.CategoryTable);
  const ui::TReportLayout& layout = form.Report.Prepare();
  // The rows must overflow the first page, or the second column might not be filled and the footer
  // check on the last page would prove nothing.
  ASSERT_GE(layout.PageCount, 2);
  const ui::TPlacedItem* first = layout.Find(1, "Code", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Text, "C1000");  // code order
  // The first row of the second column follows the last of the first.
  int perColumn = 0;
  // Counts the codes that share the first one's left edge. If 45 rows fit, the item at index 45
  // opens the second column and must read C1045.
  while (layout.Find(1, "Code", perColumn) && layout.Find(1, "Code", perColumn)->Rect.left() == first->Rect.left())
    ++perColumn;
  const ui::TPlacedItem* second = layout.Find(1, "Code", perColumn);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->Rect.left(), form.Report.ContentRect().center().x());
  EXPECT_DOUBLE_EQ(second->Rect.top(), first->Rect.top());
  EXPECT_EQ(second->Text, QStringLiteral("C%1").arg(1000 + perColumn));
  EXPECT_EQ(layout.Find(1, "DetailBackground", 0)->Fill, QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(layout.Find(1, "DetailBackground", 1)->Fill, QColor(Qt::white));
  // Headings above both columns; the footer line once, after the last row.
  EXPECT_NE(layout.Find(1, "CodeHeading", 1), nullptr);
  int footers = 0;
  // The comparison counts as 0 or 1, so the sum is the number of footer items in the whole layout.
  for (const ui::TPlacedItem& item : layout.Items) footers += item.Name == QLatin1String("FooterLabel");
  EXPECT_EQ(footers, 1);
  EXPECT_NE(layout.Find(layout.PageCount, "FooterLabel"), nullptr);
}

TEST_F(CategoryPrintTest, PrintListButtonPrintsInTheWindowsOrder) {
  TCategoryForm window;
  window.OpenCategories();
  // Sorting by description before the click shows that the list follows the window's order and not
  // the code order.
  window.ByDescr->setChecked(true);
  ui::ScriptModal windows;
  ScriptPrinter(windows);
  window.PrintListBtn->click();
  const QString text = PdfText(Pdf());
  EXPECT_TRUE(text.contains("Tallory Category Listing"));
  EXPECT_TRUE(text.contains(QRegularExpression("Page\\s+1\\b")));
  EXPECT_TRUE(text.contains("Code"));
  EXPECT_TRUE(text.contains("Description"));
  EXPECT_TRUE(text.contains(QString::fromLatin1(kFixedListFooter)));
  // Documents, Games And Toys, Music Files.
  const qsizetype docs = text.indexOf("Documents");
  const qsizetype games = text.indexOf("Games And Toys");
  const qsizetype music = text.indexOf("Music Files");
  // indexOf gives -1 for a missing text, so docs needs its own lower bound; the chain of
  // comparisons then covers the other two.
  EXPECT_TRUE(docs >= 0 && docs < games && games < music) << text.toStdString();
}

TEST_F(CategoryPrintTest, EmptyTablePrintsTheHeaderOnly) {
  query::TIsamTable t;
  Open(t, Program.Folder, "Categories");
  while (!t.IsEmpty()) {
    t.First();
    t.Delete();
  }
  t.Close();
  TCategoryForm window;
  window.OpenCategories();
  TPrintCategoryListForm form(window.CategoryTable);
  const ui::TReportLayout& layout = form.Report.Prepare();
  EXPECT_EQ(layout.PageCount, 1);
  EXPECT_NE(layout.Find(1, "Title"), nullptr);
  // The heading is named CodeHeading, so a missing Code item means that no detail row was placed.
  EXPECT_EQ(layout.Find(1, "Code"), nullptr);
}

}  // namespace
}  // namespace reports
