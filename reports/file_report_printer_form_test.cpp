/*
 * Prints file reports through the window's own Print button into a PDF file, with the dialogs
 * answered by script. Make builds a report over the fixture catalog, Print runs the button and
 * returns the prepared layout, and content_ keeps the page area of that run. Tests check column
 * places and widths on the layout and wording on the text taken from the PDF. Rows and comments
 * have to be added before Make, because the report picks its rows there.
 */
#include "reports/file_report_printer_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <filesystem>

#include "app/progress_form.h"
#include "app/report_commands.h"
#include "reports/file_report_screen_form.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/report_fixture_testing.h"
#include "reports/report_output_testing.h"
#include "ui/common_dialogs.h"
#include "ui/display_format.h"
#include "ui/report_form.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace reports {
namespace {

using testing::PdfText;

// The defaults are single-line comments on portrait paper, so a test names just what differs.
struct TPrintChoice {
  bool MultiLine = false;
  bool Landscape = false;
};

// Each test gets its own catalog folder from the base fixture, and the PDF goes into that folder
// too.
class FileReportPrintTest : public testing::TFixtureCatalogTest {
 protected:
  // The report window restores its check boxes and fonts from the settings, partly under the
  // summary window's section. Without erasing them, what an earlier test left there could change
  // the fonts and widths measured here.
  void SetUp() override {
    testing::TFixtureCatalogTest::SetUp();
    ui::FormatSettings() = ui::TFormatSettings{};
    for (const char* section : {"TSummaryReportScreenForm", "TFileReportScreenForm", "Printed Report"})
      ui::TSettingsStore::EraseSection(QLatin1String(section));
  }

  QString Pdf() const { return QString::fromStdString((std::filesystem::path(Data.Folder) / "files.pdf").string()); }

  // The volume text may hold a wildcard, as in "DISK*", and it also becomes part of the report
  // title.
  static app::TFileReportSpec Spec(const std::string& volumes, std::initializer_list<int> items) {
    return FileSpec("Printed Files On " + volumes, volumes, items);
  }

  // count files F000.DAT ... on the volume BIG, one in ten an archive entry.
  void AddFiles(int count) {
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
      // The entries are F009, F019 and so on: 150 files give 15 archive entries and 120 give 12.
      // The test totals below count on this.
      if (n % 10 == 9) cat.FieldByName("ArchiveID").SetAsString("PACK.ZIP");
      cat.FieldByName("FileSize").SetAsString(std::to_string(1000 + n));
      cat.Post();
    }
    cat.Close();
  }

  // The unique_ptr owns the window, so freeing itself on close must be off or it would be deleted
  // twice. Setting the totals box by code does not emit clicked, which is enough because printing
  // reads the box's state.
  std::unique_ptr<TFileReportScreenForm> Make(const app::TFileReportSpec& spec, bool totals) {
    auto form = std::make_unique<TFileReportScreenForm>();
    form->SetFreeOnClose(false);
    form->ReportSpec = spec;
    EXPECT_TRUE(form->CreateReport());
    form->ShowTotals->setChecked(totals);
    return form;
  }

  // Answers the options dialog by choosing the PDF entry. Preview is switched off so that the run
  // goes straight to the file.
  void AnswerOptions(ui::ScriptModal& windows, const TPrintChoice& choice = {}) {
    windows.Answer<TGetPrintedReportSpecForm>("TGetPrintedReportSpecForm", [choice](TGetPrintedReportSpecForm& d) {
      EXPECT_TRUE(d.StartEachDiskOnNewPage->isHidden());
      d.OvcPrinterComboBox1->setCurrentText(QString::fromLatin1(kPdfPrinterEntry));
      (choice.Landscape ? d.Landscape : d.Portrait)->setChecked(true);
      (choice.MultiLine ? d.MultiLine : d.SingleLine)->setChecked(true);
      d.PreviewOnScreenFirst->setChecked(false);
      d.OkBtn->click();
      return ui::mrNone;
    });
  }
  // The PDF entry asks for a file name, so a run meant to produce the file needs this answer
  // besides the options.
  void AnswerSave(ui::ScriptModal& windows) {
    windows.AnswerDialog<ui::TSaveDialog>("TSaveDialog", [this](ui::TSaveDialog& d) {
      d.FileName = Pdf();
      return true;
    });
  }

  // Prints through "&Print" to the PDF file; the layout as prepared.
  ui::TReportLayout Print(TFileReportScreenForm& form, const TPrintChoice& choice = {}) {
    ui::ScriptModal windows;
    AnswerOptions(windows, choice);
    AnswerSave(windows);
    ui::TReportLayout layout;
    QRectF content;
    // Layout and page area are copied while the report form is at hand, because the form belongs
    // to the printing run and the checks come after it.
    form.OnPrepared = [&](ui::TReportForm& r) {
      layout = r.Layout();
      content = r.ContentRect();
    };
    form.PrintBtn->click();
    // The hook refers to local variables of Print, so it must be gone before they are.
    form.OnPrepared = nullptr;
    content_ = content;
    return layout;
  }

  // The page area of the latest Print call; a further call replaces it.
  QRectF content_;
};

TEST_F(FileReportPrintTest, PrintsEveryPageToPdf) {
  AddFiles(150);
  auto form = Make(app::SortedListingSpec(app::TCommand::SortByFileName), true);
  const ui::TReportLayout layout = Print(*form, {.Landscape = true});
  const int pages = layout.PageCount;
  ASSERT_GE(pages, 3);
  const QString text = PdfText(Pdf());
  EXPECT_TRUE(text.contains(QString::fromStdString(form->ReportSpec.ReportTitle)));
  // Each heading must occur at least once a page. More is allowed, since the same words can also
  // stand in the title or in a row.
  for (const char* heading : {"FileName", "Volume Label", "Folder Name", "Archive ID", "File Size", "Date Modified",
                              "Time Modified", "Attribute", "Category", "Comment"})
    EXPECT_GE(text.count(QString::fromLatin1(heading)), pages) << heading;
  // "Volume ID" is the grid's caption for this column; paper uses "Volume Label".
  EXPECT_FALSE(text.contains("Volume ID"));
  for (int p = 1; p <= pages; ++p)
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\b").arg(p)))) << p;
  // The word boundary in the pattern keeps page 1 from being found inside "Page 10", so this
  // proves that the last page has the highest number.
  EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\b").arg(pages + 1))));
  EXPECT_EQ(text.count(QString::fromLatin1(kPrintedFooter)), pages);
  // The totals: the fixture's 30 rows, 4 of them in archives, and 150
  // more, 15 of them in an archive.
  EXPECT_EQ(text.count("Report Totals"), 1);
  EXPECT_TRUE(text.contains(QRegularExpression("Files On Disk\\s+Bytes On Disk:\\s+Files In Archives\\s+Bytes In Archives")));
  // Of the fixture's 30 rows 26 are plain files, and 135 of the 150 added ones are, which makes
  // 161. Archive entries are 4 and 15, together 19.
  EXPECT_EQ(form->TotalFilesOnDisk, 161);
  EXPECT_EQ(form->TotalFilesInArchives, 19);
  const QString values = QStringLiteral("%1\\s+%2\\s+%3\\s+%4")
                             .arg(QString::fromStdString(ui::FormatFileCount(form->TotalFilesOnDisk)),
                                  QString::fromStdString(ui::FormatByteCount(form->TotalBytesOnDisk)),
                                  QString::fromStdString(ui::FormatFileCount(form->TotalFilesInArchives)),
                                  QString::fromStdString(ui::FormatByteCount(form->TotalBytesInArchives)));
  EXPECT_TRUE(text.contains(QRegularExpression(values))) << values.toStdString();
  EXPECT_TRUE(text.contains("7,000,000,000"));  // the large file's size under its mask
  EXPECT_TRUE(text.contains("Read me first"));
  EXPECT_TRUE(text.contains("hello"));
  EXPECT_FALSE(text.contains("world"));  // single-line comments
}

// Walks the columns from left to right and computes where each must start, so a wrong order, gap
// or width shows at the first column it touches. The heading has to share the left edge and width
// of its data.
TEST_F(FileReportPrintTest, ColumnsFollowTheirPositionsAndOnlyALastCommentIsWidened) {
  using app::fiArchiveID;
  using app::fiComment;
  using app::fiFileName;
  using app::fiFileSize;
  using app::fiVolumeLabel;
  struct Case {
    const char* name;
    std::initializer_list<int> items;
    std::vector<const char*> columns;  // the data items, left to right
    bool commentToEdge;
  };
  const Case cases[] = {
      {"comment last", {fiFileName, fiFileSize, fiComment}, {"FileName", "FileSize", "CommentStr"}, true},
      {"comment in the middle", {fiComment, fiFileName}, {"CommentStr", "FileName"}, false},
      {"no comment", {fiVolumeLabel, fiArchiveID}, {"VolumeLabel", "ArchiveID"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = Make(Spec("DISK*", c.items), false);
    const ui::TReportLayout layout = Print(*form);
    ASSERT_EQ(layout.PageCount, 1);
    // The first column starts 1 unit inside the page area, and each further one starts 4 units
    // after the right edge of the column before.
    qreal x = content_.left() + 1;
    const ui::TPlacedItem* last = nullptr;
    for (const char* name : c.columns) {
      const ui::TPlacedItem* item = layout.Find(1, QString::fromLatin1(name));
      ASSERT_NE(item, nullptr) << name;
      EXPECT_DOUBLE_EQ(item->Rect.left(), x) << name;
      const ui::TPlacedItem* heading = layout.Find(1, QString::fromLatin1(name) + QStringLiteral("Heading"));
      ASSERT_NE(heading, nullptr) << name;
      EXPECT_DOUBLE_EQ(heading->Rect.left(), x) << name;
      EXPECT_DOUBLE_EQ(heading->Rect.width(), item->Rect.width()) << name;
      x = item->Rect.right() + 4;
      last = item;
    }
    // Only a comment in the last place takes the rest of the line. In other places it is measured
    // like the other columns and leaves room at the right.
    if (c.commentToEdge)
      EXPECT_NEAR(last->Rect.right(), content_.right(), 0.5);
    else
      EXPECT_LT(last->Rect.right(), content_.right() - 50);
    // Without "Show Totals" there is no summary band.
    EXPECT_EQ(layout.Find(1, "TotalsHeading"), nullptr);
    EXPECT_EQ(layout.Find(1, "TotalFilesOnDisk"), nullptr);
  }
}

TEST_F(FileReportPrintTest, MeasuredColumnsFitTheirWidestText) {
  auto form = Make(Spec("ARCH*", {app::fiFileSize, app::fiVolumeLabel}), true);
  const ui::TReportLayout layout = Print(*form);
  const ui::TPlacedItem* size = layout.Find(1, "FileSizeHeading");
  const ui::TPlacedItem* volume = layout.Find(1, "VolumeLabelHeading");
  ASSERT_TRUE(size && volume);
  EXPECT_EQ(volume->Text, "Volume Label");
  // The widest size is the 7 GB file's, wider than its heading.
  EXPECT_GT(size->Rect.width(), 0);
  bool sawBig = false;
  for (const ui::TPlacedItem& item : layout.Items) {
    // The heading items and the other bands are left out; just the data rows carry the sizes.
    if (item.Name != "FileSize" || item.Band != "Detail") continue;
    EXPECT_EQ(item.Alignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    if (item.Text == "7,000,000,000") {
      sawBig = true;
      // The longest size sets the column's width, so its rectangle is exactly as wide as its own
      // text.
      EXPECT_NEAR(item.Rect.width(), ui::TReportForm::TextWidth(item.Font, item.Text), 0.01);
    }
  }
  EXPECT_TRUE(sawBig);
  // A volume of plain files only: nothing in archives.
  const ui::TPlacedItem* files = layout.Find(1, "TotalFilesInArchives");
  const ui::TPlacedItem* bytes = layout.Find(1, "TotalBytesInArchives");
  ASSERT_TRUE(files && bytes);
  EXPECT_EQ(files->Text, "0");
  EXPECT_EQ(bytes->Text, "0");
  ASSERT_NE(layout.Find(1, "TotalsHeading"), nullptr);
  EXPECT_EQ(layout.Find(1, "TotalsHeading")->Text, "Report Totals");
  EXPECT_EQ(layout.Find(1, "TotalBytesOnDiskLabel")->Text, "Bytes On Disk:");
  EXPECT_EQ(layout.Find(1, "TotalFilesOnDisk")->Text, "7");
  EXPECT_EQ(layout.Find(1, "TotalBytesOnDisk")->Text, "7,002,906,121");
}

// Rows of equally wide names and sizes, and a few wider ones among them:
// each column is exactly as wide as the widest of its texts as shaped, or
// its heading.
TEST_F(FileReportPrintTest, EveryMeasuredColumnIsItsWidestShapedText) {
  AddFiles(120);
  // The comment column comes last and is stretched to the edge, so it is not among the measured
  // columns checked below. These notes only make its texts uneven.
  SetComment("F007.DAT", "a wider note than the rest");
  SetComment("F008.DAT", "WWWW");
  auto form = Make(Spec("BIG", {app::fiFileName, app::fiFolderName, app::fiFileSize, app::fiArchiveID,
                                app::fiAttribute, app::fiComment}),
                   false);
  const ui::TReportLayout layout = Print(*form, {.Landscape = true});
  int columns = 0;
  for (const char* name : {"FileName", "FolderName", "FileSize", "ArchiveID", "AttributeStr"}) {
    SCOPED_TRACE(name);
    const ui::TPlacedItem* heading = layout.Find(1, QString::fromLatin1(name) + "Heading");
    ASSERT_NE(heading, nullptr);
    // Starting from the heading covers columns whose texts are all narrower than it.
    qreal widest = ui::TReportForm::TextWidth(heading->Font, heading->Text);
    int rows = 0;
    for (const ui::TPlacedItem& item : layout.Items) {
      if (item.Name != QLatin1String(name) || item.Band != "Detail") continue;
      widest = std::max(widest, ui::TReportForm::TextWidth(item.Font, item.Text));
      EXPECT_EQ(item.Rect.width(), heading->Rect.width());
      ++rows;
    }
    EXPECT_EQ(rows, 120);
    // The comparison is exact: measuring the same text in the same font must give the same number.
    EXPECT_EQ(heading->Rect.width(), widest);
    ++columns;
  }
  EXPECT_EQ(columns, 5);
}

TEST_F(FileReportPrintTest, MultiLineCommentsStretchTheirRow) {
  // Each carriage return and line feed pair is one break, so this comment takes three lines.
  SetComment("TRACK.MP3", "first line\r\nsecond line\r\nthird line");
  const auto spec = Spec("ARCH*", {app::fiFileName, app::fiComment});
  {
    auto form = Make(spec, false);
    const ui::TReportLayout layout = Print(*form, {.MultiLine = true});
    const ui::TPlacedItem* track = nullptr;
    for (const ui::TPlacedItem& item : layout.Items)
      if (item.Name == "Comment" && item.Text.startsWith("first line")) track = &item;
    ASSERT_NE(track, nullptr);
    const qreal line = ui::TReportForm::TextHeight(track->Font);
    // Between 2.5 and 3.5 line heights can only mean three lines, with room for small differences
    // in leading.
    EXPECT_GT(track->Rect.height(), 2.5 * line);
    EXPECT_LT(track->Rect.height(), 3.5 * line);
    EXPECT_NEAR(track->Rect.right(), content_.right(), 0.5);
    const QString text = PdfText(Pdf());
    EXPECT_TRUE(text.contains("third line"));
  }
  {
    auto form = Make(spec, false);
    Print(*form);
    const QString text = PdfText(Pdf());
    EXPECT_TRUE(text.contains("first line"));
    EXPECT_FALSE(text.contains("second line"));
  }
}

TEST_F(FileReportPrintTest, CancelPrintsNothingAndKeepsTheRow) {
  auto form = Make(Spec("DISK*", {app::fiFileName}), true);
  // The second row is made current, so printing that merely went back to the first row would be
  // noticed.
  form->Query.First();
  form->Query.Next();
  const std::string row = form->Query.FieldByName("FileName").AsString();
  {
    ui::ScriptModal windows;
    windows.Answer("TGetPrintedReportSpecForm", ui::mrCancel);
    form->PrintBtn->click();
  }
  {
    ui::ScriptModal windows;
    AnswerOptions(windows);
    // Just the options dialog is answered here. The first progress step presses Cancel, which has
    // to end the run before a file exists.
    form->OnProgressStep = [](app::TProgressForm& p) { p.CancelBtnClick(); };
    form->PrintBtn->click();
    form->OnProgressStep = nullptr;
  }
  EXPECT_FALSE(std::filesystem::exists(Pdf().toStdString()));
  // A cancelled run must hand the window back usable, with the query again reporting its changes
  // to the controls.
  EXPECT_TRUE(form->isEnabled());
  EXPECT_FALSE(form->Query.ControlsDisabled());
  EXPECT_EQ(form->Query.FieldByName("FileName").AsString(), row);
}

}  // namespace
}  // namespace reports
