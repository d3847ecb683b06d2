/*
 * Builds small reports in memory, lays them out with Prepare() and checks where the recorded items
 * landed. Row sources feed the bands, Prepare() walks their rows, and the tests look items up in
 * the resulting layout by page, name and occurrence. The same recording is then followed into its
 * outputs: PDF text read back through pdftotext, the scripted preview, and images compared pixel
 * for pixel with plain rectangle text drawing. Bands, data sources and callbacks must be in place
 * before Prepare(), and the layout reference it returns belongs to the form, so the form has to
 * outlive it.
 */
#include "ui/report_form.h"

#include <functional>
#include <utility>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "ui/script_testing.h"

namespace ui {
namespace {

// Tests fill this by position (volume, file name, size, comment), so changing the order of the
// fields changes the meaning of those lists.
struct TRow {
  QString Volume;
  QString FileName;
  qint64 Size;
  QString Comment;
};

// An in-memory source with a single cursor. Value() and Current() index the vector without a
// bounds check, so they may be called only while Eof() is false; an empty vector is at its end
// from the start.
class TRowSource : public TReportDataSource {
 public:
  explicit TRowSource(std::vector<TRow> rows) : rows_(std::move(rows)) {}
  void First() override { at_ = 0; }
  bool Eof() const override { return at_ >= rows_.size(); }
  void Next() override { ++at_; }
  QVariant Value(const QString& field) const override {
    const TRow& r = rows_[at_];
    if (field == QLatin1String("VolumeLabel")) return r.Volume;
    if (field == QLatin1String("FileName")) return r.FileName;
    // Passed on as a number, not as text, so that a numeric display mask can format it: 5007
    // becomes "5,007".
    if (field == QLatin1String("FileSize")) return QVariant::fromValue<qlonglong>(r.Size);
    if (field == QLatin1String("Comment")) return r.Comment;
    return {};
  }
  // Gives group callbacks and linked sub-detail sources the row the report stands on, without
  // going through field names.
  const TRow& Current() const { return rows_[at_]; }

 private:
  std::vector<TRow> rows_;
  size_t at_ = 0;
};

// Has to be wider than the comment column, as the layout test wants at least two lines from it.
// The PDF test also looks for the piece "wrap over several", so rewording this breaks that search.
const QString kLongComment = QStringLiteral(
    "This comment is long enough to wrap over several lines of the comment column, "
    "so its band stretches downwards and pushes the next row down the page");

// Rows 0 to 79 belong to the first volume and rows 80 to 149 to the second. They must stay sorted
// by volume, because a group starts whenever the value changes, not once per distinct value. Sizes
// are 1000 * i + 7, so row 5 has 5007 and row 149 has 149007. Row 5 alone carries the long
// comment.
std::vector<TRow> SampleRows() {
  std::vector<TRow> rows;
  for (int i = 0; i < 150; ++i) {
    TRow r;
    r.Volume = i < 80 ? QStringLiteral("BACKUP01") : QStringLiteral("BACKUP02");
    // Padding to three digits keeps each name as long as "FILE000.DAT", the text the name column
    // is measured with.
    r.FileName = QStringLiteral("FILE%1.DAT").arg(i, 3, 10, QLatin1Char('0'));
    r.Size = 1000LL * i + 7;
    r.Comment = i == 5 ? kLongComment : QStringLiteral("short");
    rows.push_back(r);
  }
  return rows;
}

// The file report's printed form, cut down: title and "Page n of m" in the
// header with column headings and a rule, a group per volume, one detail
// line per file with a wrapped comment, and the totals at the end.
struct TSampleReport {
  // The detail band keeps a pointer to Rows and the callbacks capture this, so a sample must stay
  // where it was built: a copied or moved one would still read the rows of the old object.
  TRowSource Rows{SampleRows()};
  TReportForm Report;
  qreal NameX = 0, SizeX = 0, CommentX = 0;
  qreal NameWidth = 0, SizeWidth = 0;

  TSampleReport() {
    Report.Title = QStringLiteral("Tallory File Report");
    const QFont heading = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 12, true);
    // Line height and column widths come from this font's metrics, and with them the page breaks.
    // The tests that expect exactly three pages depend on it.
    const QFont body = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 9);
    const qreal line = TReportForm::TextHeight(body);
    NameWidth = TReportForm::TextWidth(body, QStringLiteral("FILE000.DAT"));
    // Measured on the size of the last row, 149007, which is the largest in the sample.
    SizeWidth = TReportForm::TextWidth(body, QStringLiteral("149,007"));
    NameX = 1;
    SizeX = NameX + NameWidth + 4;
    CommentX = SizeX + SizeWidth + 4;
    // What is left of the band after the name and size columns, so the comment column ends at the
    // right margin.
    const qreal commentWidth = Report.BandWidth() - CommentX;

    // The headings start at 30 and are one line high, the rule lies 2 below them and is 1 thick,
    // which leaves 3 free before the first body band.
    TReportBand& header = Report.AddBand(TBandKind::PageHeader, QStringLiteral("PageHeader"),
                                         30 + line + 6);
    header.AddLabel(QStringLiteral("Title"), 0, 0, Report.Title, heading);
    TReportItem& page = header.AddSysData(QStringLiteral("PageNumLabel"), 500, 0,
                                          TSysDataKind::PageNumberOfCount, QStringLiteral("Page "), heading);
    (void)page;
    header.AddLabel(QStringLiteral("NameHeading"), NameX, 30, QStringLiteral("File Name"), body);
    header.AddLabel(QStringLiteral("SizeHeading"), SizeX, 30, QStringLiteral("Size"), body);
    header.AddLabel(QStringLiteral("CommentHeading"), CommentX, 30, QStringLiteral("Comment"), body);
    header.AddShape(QStringLiteral("HeaderUnderline"), TShapeKind::HorizontalLine,
                    QRectF(0, 30 + line + 2, Report.BandWidth(), 1));

    // Added ahead of the group header, which needs its address. The form holds its bands in a
    // deque, so this reference stays good while further bands are appended.
    TReportBand& groupFooter =
        Report.AddBand(TBandKind::GroupFooter, QStringLiteral("VolumeFooter"), line + 4);
    TReportItem& count = groupFooter.AddLabel(QStringLiteral("VolumeEnd"), NameX, 0, QString(), body);
    // A fixed text that does not touch the rows. The last group closes after the source has moved
    // past its final row, where Current() would index beyond the vector.
    count.OnPrint = [this] { return QStringLiteral("End Of Volume"); };
    TReportBand& group = Report.AddBand(TBandKind::GroupHeader, QStringLiteral("VolumeHeader"), line + 4);
    // Evaluated against the current row. The value changes from BACKUP01 to BACKUP02 at row 80,
    // which closes the first group and opens the second.
    group.GroupExpression = [this] { return Rows.Current().Volume; };
    group.GroupFooter = &groupFooter;
    TReportItem& volume = group.AddLabel(QStringLiteral("VolumeName"), NameX, 2, QString(), heading);
    // OnPrint takes the place of the label's Text, so the volume name is read when the header
    // prints and not when the report is built.
    volume.OnPrint = [this] { return QStringLiteral("Volume: ") + Rows.Current().Volume; };

    TReportBand& detail = Report.AddBand(TBandKind::Detail, QStringLiteral("Detail"), line);
    detail.DataSource = &Rows;
    detail.AddDataText(QStringLiteral("FileName"), NameX, 0, NameWidth, QStringLiteral("FileName"), {}, body);
    TReportItem& size = detail.AddDataText(QStringLiteral("FileSize"), SizeX, 0, SizeWidth,
                                           QStringLiteral("FileSize"),
                                           QStringLiteral("###,###,###,###,##0"), body);
    // Lines the digits up at the right edge of the column; the recorded item must carry this
    // alignment too, which the layout test checks.
    size.Alignment = Qt::AlignRight;
    detail.AddMemo(QStringLiteral("Comment"), CommentX, 0, commentWidth, QStringLiteral("Comment"), body);

    TReportBand& summary = Report.AddBand(TBandKind::Summary, QStringLiteral("Summary"), 40);
    summary.AddLabel(QStringLiteral("TotalsHeading"), 0, 4, QStringLiteral("Report Totals"),
                     TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 14, true));
    summary.AddLabel(QStringLiteral("TotalBytes"), 0, 24,
                     QStringLiteral("Total Bytes: 5,995,770"), body);

    TReportBand& footer = Report.AddBand(TBandKind::PageFooter, QStringLiteral("PageFooter"), line + 4);
    TReportItem& footerLabel = footer.AddLabel(QStringLiteral("Footer"), 0, 4,
                                               QStringLiteral("Printed By Tallory"),
                                               TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 8, false, true));
    // AddLabel takes no width, and centring needs a cell to centre in, so the label is widened to
    // the whole band.
    footerLabel.Rect.setWidth(Report.BandWidth());
    footerLabel.Alignment = Qt::AlignHCenter;
  }
};

// Extracts the text of one page, counted from 1, by giving pdftotext the same first and last page
// and letting it write to standard output. The tool has to be installed where the tests run.
QString PdfPageText(const QString& pdf, int page) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                 QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  // Also reached when the program cannot be started. The marker text then shows up in the message
  // of the failing search instead of an unexplained empty page.
  if (!process.waitForFinished(20000)) return QStringLiteral("<pdftotext did not finish>");
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(ReportForm, ThreePageBandedReportToPdf) {
  TSampleReport sample;
  const TReportLayout& layout = sample.Report.Prepare();
  ASSERT_EQ(layout.PageCount, 3);

  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_TRUE(sample.Report.ExportPdf(pdf));

  // The absent phrases matter as much as the present ones: they show that rows were really split
  // between pages and that the totals wait for the last one.
  struct Expect { int page; std::vector<const char*> present; std::vector<const char*> absent; };
  // Each phrase must sit on one line of the extracted text, so the long comment is looked up by a
  // short piece and not as a whole. "5,007" and "149,007" are the sizes of rows 5 and 149 after
  // the display mask.
  const Expect expects[] = {
      {1,
       {"Tallory File Report", "Page 1 of 3", "File Name", "Volume: BACKUP01", "FILE000.DAT", "5,007",
        "wrap over several", "Printed By Tallory"},
       {"Report Totals", "BACKUP02"}},
      {2, {"Tallory File Report", "Page 2 of 3", "File Name", "Printed By Tallory"}, {"Report Totals", "FILE000.DAT"}},
      {3,
       {"Page 3 of 3", "File Name", "FILE149.DAT", "149,007", "End Of Volume", "Report Totals",
        "Total Bytes: 5,995,770", "Printed By Tallory"},
       {"FILE000.DAT"}},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.page);
    // Runs pdftotext once for each page, so a phrase found here cannot have come from a
    // neighbouring page.
    const QString text = PdfPageText(pdf, e.page);
    for (const char* s : e.present)
      EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    for (const char* s : e.absent)
      EXPECT_FALSE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
  }
  // The second volume's group starts somewhere after the first one ends.
  EXPECT_TRUE((PdfPageText(pdf, 2) + PdfPageText(pdf, 3)).contains(QStringLiteral("Volume: BACKUP02")));
}

// Compares recorded positions with the numbers the sample was built from. Item positions are given
// within the band but recorded on the page, so the left margin is added to each expected x.
TEST(ReportForm, RecordedLayoutShowsColumnsAndStretchedBands) {
  TSampleReport sample;
  const TReportLayout& layout = sample.Report.Prepare();
  const qreal left = sample.Report.ContentRect().left();
  // The default margin of 0.39 inch is 37.44 report pixels, so an item at x = 1 in its band is
  // recorded at 38.44.
  EXPECT_NEAR(left, 0.39 * 96, 1e-9);

  // Headings and data share their columns: x = 1, then x + w + 4.
  for (int page = 1; page <= layout.PageCount; ++page) {
    SCOPED_TRACE(page);
    const TPlacedItem* nameHeading = layout.Find(page, QStringLiteral("NameHeading"));
    const TPlacedItem* sizeHeading = layout.Find(page, QStringLiteral("SizeHeading"));
    ASSERT_NE(nameHeading, nullptr);
    ASSERT_NE(sizeHeading, nullptr);
    EXPECT_DOUBLE_EQ(nameHeading->Rect.left(), left + 1);
    EXPECT_DOUBLE_EQ(sizeHeading->Rect.left(), left + 1 + sample.NameWidth + 4);
    // Repeated for each page, as the page header with its title and headings prints again on every
    // one.
    EXPECT_LT(layout.Find(page, QStringLiteral("Title"))->Rect.top(), nameHeading->Rect.top());
  }
  const TPlacedItem* firstName = layout.Find(1, QStringLiteral("FileName"));
  const TPlacedItem* firstSize = layout.Find(1, QStringLiteral("FileSize"));
  ASSERT_NE(firstName, nullptr);
  EXPECT_EQ(firstName->Text, QStringLiteral("FILE000.DAT"));
  EXPECT_DOUBLE_EQ(firstName->Rect.left(), left + sample.NameX);
  EXPECT_DOUBLE_EQ(firstSize->Rect.left(), left + sample.SizeX);
  EXPECT_EQ(firstSize->Alignment, Qt::AlignRight);

  // Row 5 carries the long comment: its band stretches and row 6 follows
  // below the comment's last line.
  const qreal line = TReportForm::TextHeight(firstName->Font);
  // Occurrences count from 0 on each page. Page 1 starts with row 0 and each row records one
  // comment and one file name, so occurrence 5 is row 5 and occurrence 6 is row 6.
  const TPlacedItem* longComment = layout.Find(1, QStringLiteral("Comment"), 5);
  const TPlacedItem* row6 = layout.Find(1, QStringLiteral("FileName"), 6);
  ASSERT_NE(longComment, nullptr);
  ASSERT_NE(row6, nullptr);
  EXPECT_EQ(longComment->Text, kLongComment);
  EXPECT_GE(longComment->Rect.height(), 2 * line);
  // Exact because the memo starts at the top of its band, the band adds nothing below it, and rows
  // 5 and 6 share a volume, so no group band comes between them.
  EXPECT_DOUBLE_EQ(row6->Rect.top(), longComment->Rect.bottom());
  EXPECT_EQ(row6->Text, QStringLiteral("FILE006.DAT"));

  // Nothing of the body runs into the page footer.
  for (const TPlacedItem& item : layout.Items) {
    if (item.Band == QLatin1String("PageFooter")) continue;
    const TPlacedItem* footer = layout.Find(item.Page, QStringLiteral("Footer"));
    // Required for every recorded page, the last one included, since the sample leaves
    // PageFooterOnLastPage at its default of true.
    ASSERT_NE(footer, nullptr);
    // The footer label sits 4 below the top of its band, so subtracting 4 gives the top of the
    // footer band, the limit for everything above it. The small tolerance absorbs floating-point
    // error from adding up band heights.
    EXPECT_LE(item.Rect.bottom(), footer->Rect.top() - 4 + 1e-6) << item.Name.toStdString();
  }
}

// A detail source without rows must suppress the detail and its group bands but still produce a
// complete page.
TEST(ReportForm, EmptyReportPrintsHeaderAndTotalsOnOnePage) {
  TSampleReport sample;
  TRowSource none({});
  // Only the detail band is switched over. The group callbacks still read the sample's own 150
  // rows, so a group header printed by mistake would show up as a VolumeName item below.
  sample.Report.Band(QStringLiteral("Detail"))->DataSource = &none;
  const TReportLayout& layout = sample.Report.Prepare();
  EXPECT_EQ(layout.PageCount, 1);
  EXPECT_NE(layout.Find(1, QStringLiteral("Title")), nullptr);
  EXPECT_NE(layout.Find(1, QStringLiteral("TotalsHeading")), nullptr);
  EXPECT_EQ(layout.Find(1, QStringLiteral("FileName")), nullptr);
  EXPECT_EQ(layout.Find(1, QStringLiteral("VolumeName")), nullptr);
  // Even here the page count is filled in with its final value.
  EXPECT_EQ(layout.Find(1, QStringLiteral("PageNumLabel"))->Text, QStringLiteral("Page 1 of 1"));
}

// Uses fixed band heights in place of font metrics, so the expected row of every column break can
// be computed.
TEST(ReportForm, TwoColumnsRunDownTheFirstThenTheSecondWithAlternatingRows) {
  TReportForm report;
  report.Columns = 2;
  report.ColumnSpace = 10;
  const QFont font = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 10);
  TReportBand& header = report.AddBand(TBandKind::PageHeader, QStringLiteral("PageHeader"), 40);
  header.AddLabel(QStringLiteral("Title"), 0, 0, QStringLiteral("List"), font);
  TRowSource rows(SampleRows());
  TReportBand& detail = report.AddBand(TBandKind::Detail, QStringLiteral("Detail"), 20);
  detail.DataSource = &rows;
  detail.AlternateColors = {QColor(Qt::lightGray), QColor(Qt::white)};
  detail.AddDataText(QStringLiteral("FileName"), 2, 0, 100, QStringLiteral("FileName"), {}, font);
  TReportBand& summary = report.AddBand(TBandKind::Summary, QStringLiteral("Summary"), 20);
  summary.Color = QColor(Qt::yellow);
  summary.AddLabel(QStringLiteral("End"), 0, 0, QStringLiteral("End"), font);
  const TReportLayout& layout = report.Prepare();

  const QRectF content = report.ContentRect();
  // With the default margins the content is 741.12 wide; less the gap of 10 and halved, that makes
  // 365.56 for each column.
  const qreal column = (content.width() - 10) / 2;
  EXPECT_DOUBLE_EQ(report.ColumnWidth(), column);
  // Truncated, because a row that does not fit whole moves to the next column. The content is
  // 981.12 high, so (981.12 - 40) / 20 = 47.056 gives 47 rows.
  const int perColumn = static_cast<int>((content.height() - 40) / 20);
  const TPlacedItem* first = layout.Find(1, QStringLiteral("FileName"), 0);
  const TPlacedItem* lastOfFirst = layout.Find(1, QStringLiteral("FileName"), perColumn - 1);
  const TPlacedItem* topOfSecond = layout.Find(1, QStringLiteral("FileName"), perColumn);
  ASSERT_TRUE(first && lastOfFirst && topOfSecond);
  EXPECT_DOUBLE_EQ(first->Rect.left(), content.left() + 2);
  EXPECT_DOUBLE_EQ(lastOfFirst->Rect.left(), content.left() + 2);
  // One column width and one gap further right; the last 2 is the item's own offset within the
  // band.
  EXPECT_DOUBLE_EQ(topOfSecond->Rect.left(), content.left() + column + 10 + 2);
  EXPECT_DOUBLE_EQ(topOfSecond->Rect.top(), first->Rect.top());
  // Rows continue without a gap or a repeat: after rows 0 to 46 in the first column, the second
  // starts with FILE047.DAT.
  EXPECT_EQ(topOfSecond->Text, QStringLiteral("FILE%1.DAT").arg(perColumn, 3, 10, QLatin1Char('0')));
  // Two columns fill a page before the next one starts.
  EXPECT_GE(layout.PageCount, 2);
  const TPlacedItem* secondPage = layout.Find(2, QStringLiteral("FileName"), 0);
  ASSERT_NE(secondPage, nullptr);
  // Page 1 holds two columns of 47 rows, so page 2 begins with row 94, FILE094.DAT.
  EXPECT_EQ(secondPage->Text, QStringLiteral("FILE%1.DAT").arg(2 * perColumn, 3, 10, QLatin1Char('0')));

  // Row backgrounds take turns, silver first, each as wide as its column.
  for (int n = 0; n < 4; ++n) {
    // A band's background is recorded as an item of its own, under the band's name with
    // "Background" added.
    const TPlacedItem* background = layout.Find(1, QStringLiteral("DetailBackground"), n);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Fill, n % 2 == 0 ? QColor(Qt::lightGray) : QColor(Qt::white));
    EXPECT_DOUBLE_EQ(background->Rect.width(), column);
  }
  // The summary spans the page below the longer column, on its colour.
  const TPlacedItem* end = layout.Find(layout.PageCount, QStringLiteral("End"));
  const TPlacedItem* endBackground = layout.Find(layout.PageCount, QStringLiteral("SummaryBackground"));
  ASSERT_TRUE(end && endBackground);
  EXPECT_DOUBLE_EQ(end->Rect.left(), content.left());
  EXPECT_DOUBLE_EQ(endBackground->Rect.width(), content.width());
  EXPECT_EQ(endBackground->Fill, QColor(Qt::yellow));
  qreal lowest = 0;
  // The maximum is taken over both columns, since the second may end higher than the first. It
  // stays 0 when the last page holds no rows.
  for (const TPlacedItem& item : layout.OnPage(layout.PageCount))
    if (item.Name == QLatin1String("FileName")) lowest = std::max(lowest, item.Rect.bottom());
  EXPECT_GE(end->Rect.top(), lowest);
}

// Sizes 1, 2 and 3 give the masters A, B and C two, no and two entries, so a master without
// entries stands between two that have them.
TEST(ReportForm, SubDetailPrintsUnderEachMasterRow) {
  // Keeps no rows of its own: the count and the values are worked out from the master's current
  // row on each call. That works only if the form calls First() again for every master row and
  // does not advance the master before its entries are done.
  struct TLinked : TReportDataSource {
    const TRowSource* Master;
    int At = 0;
    explicit TLinked(const TRowSource* master) : Master(master) {}
    int Count() const { return Master->Current().Size % 2 == 0 ? 0 : 2; }  // odd sizes: two files
    void First() override { At = 0; }
    bool Eof() const override { return At >= Count(); }
    void Next() override { ++At; }
    QVariant Value(const QString&) const override {
      // The field name is ignored, so the "x" given to the sub-detail's data text could be any
      // name.
      return Master->Current().FileName + QStringLiteral("/entry") + QString::number(At);
    }
  };
  TRowSource volumes({{QStringLiteral("V"), QStringLiteral("A"), 1, {}},
                      {QStringLiteral("V"), QStringLiteral("B"), 2, {}},
                      {QStringLiteral("V"), QStringLiteral("C"), 3, {}}});
  TLinked files(&volumes);
  TReportForm report;
  const QFont font = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 9);
  TReportBand& master = report.AddBand(TBandKind::Detail, QStringLiteral("Master"), 16);
  master.DataSource = &volumes;
  master.AddDataText(QStringLiteral("Name"), 0, 0, 100, QStringLiteral("FileName"), {}, font);
  TReportBand& sub = report.AddBand(TBandKind::SubDetail, QStringLiteral("Files"), 16);
  sub.Master = &master;
  sub.DataSource = &files;
  sub.AddDataText(QStringLiteral("Entry"), 20, 0, 200, QStringLiteral("x"), {}, font);
  const TReportLayout& layout = report.Prepare();
  std::vector<QString> order;
  // Items are recorded in printing order, and this report has no page header, footer or
  // backgrounds, so the list of texts is the exact order of the rows.
  for (const TPlacedItem& item : layout.Items) order.push_back(item.Text);
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("A/entry0"),
                                         QStringLiteral("A/entry1"), QStringLiteral("B"),
                                         QStringLiteral("C"), QStringLiteral("C/entry0"),
                                         QStringLiteral("C/entry1")}));
}

// The size serves directly as the number of entries: A has two and B none. B must still get its
// heading and footer, which gives "B", "H", "F" with nothing between the last two.
TEST(ReportForm, SubDetailHeaderAndFooterFrameEveryMasterRowsFiles) {
  struct TLinked : TReportDataSource {
    const TRowSource* Master;
    int At = 0;
    explicit TLinked(const TRowSource* master) : Master(master) {}
    int Count() const { return static_cast<int>(Master->Current().Size); }
    void First() override { At = 0; }
    bool Eof() const override { return At >= Count(); }
    void Next() override { ++At; }
    QVariant Value(const QString&) const override { return Master->Current().FileName + QString::number(At); }
  };
  TRowSource volumes({{QStringLiteral("V"), QStringLiteral("A"), 2, {}}, {QStringLiteral("V"), QStringLiteral("B"), 0, {}}});
  TLinked files(&volumes);
  TReportForm report;
  const QFont font = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 9);
  TReportBand& master = report.AddBand(TBandKind::Detail, QStringLiteral("Master"), 16);
  master.DataSource = &volumes;
  master.AddDataText(QStringLiteral("Name"), 0, 0, 100, QStringLiteral("FileName"), {}, font);
  // A header band is no group of the master rows: it would print once.
  TReportBand& header = report.AddBand(TBandKind::GroupHeader, QStringLiteral("Headings"), 16);
  header.AddLabel(QStringLiteral("Heading"), 0, 0, QStringLiteral("H"), font);
  TReportBand& sub = report.AddBand(TBandKind::SubDetail, QStringLiteral("Files"), 16);
  sub.Master = &master;
  sub.DataSource = &files;
  sub.AddDataText(QStringLiteral("Entry"), 20, 0, 200, QStringLiteral("x"), {}, font);
  TReportBand& footer = report.AddBand(TBandKind::GroupFooter, QStringLiteral("Spacer"), 12);
  footer.AddLabel(QStringLiteral("End"), 0, 0, QStringLiteral("F"), font);
  // This link is what makes the two group bands frame the sub-detail; it can be set after all the
  // bands are added, as long as it is done before Prepare().
  sub.HeaderBand = &header;
  sub.FooterBand = &footer;
  const TReportLayout& layout = report.Prepare();
  std::vector<QString> order;
  for (const TPlacedItem& item : layout.Items) order.push_back(item.Text);
  EXPECT_EQ(order, (std::vector<QString>{"A", "H", "A0", "A1", "F", "B", "H", "F"}));
  // The first footer on the page, the one that closes A; the second Name is then B, the band right
  // below it.
  const TPlacedItem* spacer = layout.Find(1, QStringLiteral("End"));
  const TPlacedItem* next = layout.Find(1, QStringLiteral("Name"), 1);
  ASSERT_TRUE(spacer && next);
  // The step comes from the footer band's own height of 12, whatever the line height of the label
  // in it.
  EXPECT_DOUBLE_EQ(next->Rect.top(), spacer->Rect.top() + 12);
}

// Letter is 8.5 by 11 inches, at 96 to the inch 816 by 1056. Landscape swaps the two, and the band
// width becomes 1056 - 74.88 = 981.12.
TEST(ReportForm, LandscapeTurnsTheLetterPage) {
  TReportForm report;
  EXPECT_EQ(report.PageSize(), QSizeF(816, 1056));
  report.Orientation = QPageLayout::Landscape;
  EXPECT_EQ(report.PageSize(), QSizeF(1056, 816));
  EXPECT_NEAR(report.BandWidth(), 1056 - 2 * 0.39 * 96, 1e-9);
}

// Prepare() is not called here, so finding three pages in the dialog shows that Preview() lays the
// report out before the dialog is answered.
TEST(ReportForm, PreviewIsAnsweredByScript) {
  TSampleReport sample;
  ScriptModal windows;
  int pages = 0;
  // The answer must be registered before Preview() runs; the handler then gets the dialog itself
  // and can read the report's layout through it.
  windows.AnswerDialog<TReportPreviewDialog>(QStringLiteral("TReportPreview"), [&](TReportPreviewDialog& d) {
    pages = d.Report().Layout().PageCount;
    return true;
  });
  sample.Report.Preview();
  EXPECT_EQ(pages, 3);
}

// The page as the rectangle form of drawText draws each text item: the
// form every text took before plain lines were drawn at their baseline.
QImage RectangleFormPage(const TReportLayout& layout, qreal scale, QSize size) {
  // Serves as the reference picture. Size and pixel format must match the image under test,
  // because comparing two QImages covers both as well as the pixels.
  QImage image(size, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  painter.setPen(Qt::black);
  // Draws every item of page 1 as text, whatever its kind, so it suits only layouts without shapes
  // and band backgrounds.
  for (const TPlacedItem& item : layout.OnPage(1)) {
    painter.setFont(item.Font);
    // TextSingleLine turns tabs and line breaks into spaces, which the tab case below relies on;
    // memos wrap at words instead.
    const int flags = static_cast<int>(item.Alignment) | Qt::AlignTop |
                      (item.Wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    painter.drawText(item.Rect, flags, item.Text);
  }
  return image;
}

TEST(ReportForm, EveryTextLooksAsTheRectangleFormDrawsIt) {
  TReportForm report;
  const QFont body = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 9);
  const QFont italic = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 8, false, true);
  const QFont bold = TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 12, true);
  // High enough for the lowest text, which starts at 241.9, so all the cases land on page 1.
  TReportBand& band = report.AddBand(TBandKind::PageHeader, QStringLiteral("PageHeader"), 270);
  struct TCase {
    QString Text;
    QFont Font;
    qreal X, Y, Width, Height;
    Qt::Alignment Alignment;
  };
  // Most positions have fractions, so rounding a place to a whole pixel would change the picture.
  // Width -1 asks for the text's own width, height 0 for one line of the font, and an empty
  // alignment sets no flag at all.
  const TCase cases[] = {
      {QStringLiteral("FILE000.DAT"), body, 1, 0.3, 300, 0, Qt::AlignLeft},             // fits
      {QStringLiteral("FILE000.DAT"), body, 1, 14.71, 20, 0, Qt::AlignLeft},            // wider than its cell
      {QStringLiteral("a tab\there"), body, 1, 29.5, 300, 0, Qt::AlignLeft},           // a tab is a space
      {QStringLiteral("Caf\u00E9 \u00FCber"), body, 1, 44.2, 300, 0, Qt::AlignLeft},  // not plain ASCII
      {QStringLiteral("149,007"), body, 1, 59.9, 120, 0, Qt::AlignRight},
      {QStringLiteral("05/17/2003"), body, 1, 74.05, 120, 0, Qt::AlignHCenter},
      {QStringLiteral("lower than a line"), body, 1, 89.4, 300, 5, Qt::AlignLeft},     // clipped below
      {QStringLiteral("trailing spaces   "), italic, 33.33, 104.6, 300, 0, {}},  // a place cut, not rounded
      {QStringLiteral("Volume: BACKUP01"), bold, 17.1, 121.13, 300, 0, Qt::AlignLeft},
      {QStringLiteral("Wy Wy Wy AV AV To"), bold, 17.1, 141.5, 400, 0, Qt::AlignLeft},  // kerning pairs
      {QStringLiteral("Wy Wy Wy AV AV To"), bold, 17.1, 161.5, 130, 0, Qt::AlignLeft},  // just too narrow
      // Cells as wide as their widest text, and texts that come again.
      {QStringLiteral("Wy Wy AV To.txt"), body, 2.3, 181.17, -1, 0, Qt::AlignLeft},
      {QStringLiteral("Wy Wy AV To.txt"), body, 2.3, 196.7, -1, 0, Qt::AlignLeft},
      {QStringLiteral("Wy Wy AV To.txt"), body, 150.61, 181.17, -1, 0, Qt::AlignRight},
      {QStringLiteral("12,345,678"), body, 150.61, 196.7, 101.37, 0, Qt::AlignRight},
      {QStringLiteral("12,345,678"), body, 150.61, 211.29, 101.37, 0, Qt::AlignRight},
      {QStringLiteral("12,345,678"), body, 2.3, 211.29, -1, 0, Qt::AlignRight},
      {QStringLiteral("05/17/2003"), italic, 260.1, 181.17, -1, 0, Qt::AlignHCenter},
      {QStringLiteral("05/17/2003"), italic, 260.1, 196.7, 77.77, 0, Qt::AlignHCenter},
      {QStringLiteral("05/17/2003"), italic, 260.1, 211.29, 77.77, 0, Qt::AlignHCenter},
      {QStringLiteral("Wy Wy AV To.txt"), body, 2.3, 226.4, -1, 0, Qt::AlignHCenter},
      {QStringLiteral("spaced right  "), body, 150.61, 226.4, 120, 0, Qt::AlignRight},
      {QStringLiteral("  spaced centre  "), body, 260.1, 226.4, 120, 0, Qt::AlignHCenter},
      {QStringLiteral("Wy Wy AV To.txt"), bold, 2.3, 241.9, 60, 0, Qt::AlignRight},  // clipped
      {QStringLiteral("Wy Wy AV To.txt"), bold, 150.61, 241.9, 60, 0, Qt::AlignHCenter},
  };
  int n = 0;
  for (const TCase& c : cases) {
    TReportItem& item = band.AddLabel(QStringLiteral("Text%1").arg(n++), c.X, c.Y, c.Text, c.Font);
    // A width of -1: the text's own, as printed columns are measured.
    item.Rect.setWidth(c.Width < 0 ? TReportForm::TextWidth(c.Font, c.Text) : c.Width);
    // Replaces the height left by AddLabel, so a case can ask for a cell lower than its line, as
    // the one with height 5 does.
    item.Rect.setHeight(c.Height);
    item.Alignment = c.Alignment;
  }
  const TReportLayout& layout = report.Prepare();
  // Confirms that the page holds the labels and nothing else, which the reference drawing needs.
  ASSERT_EQ(layout.OnPage(1).size(), std::size(cases));

  // Large enough that glyphs are filled as outlines, where a fraction of a
  // pixel in their place shows, and not a whole number.
  const qreal scale = 8.125;
  // The picture covers 420 by 300 report pixels from the paper's corner, margins included: the
  // widest centred cells end at 37.44 + 260.1 + 120 = 417.54.
  const QSize size(static_cast<int>(420 * scale), static_cast<int>(300 * scale));
  QImage drawn(size, QImage::Format_Grayscale8);
  drawn.fill(Qt::white);
  {
    // The inner block ends the painter before the image is compared.
    QPainter painter(&drawn);
    painter.scale(scale, scale);
    report.RenderPage(painter, 1);
  }
  const QImage expected = RectangleFormPage(layout, scale, size);
  // No tolerance: a single differing pixel fails, so even a slight shift of a glyph is caught.
  EXPECT_TRUE(drawn == expected);
  // The texts are there at all.
  QImage blank(size, QImage::Format_Grayscale8);
  blank.fill(Qt::white);
  EXPECT_NE(drawn, blank);
}

// Texts never shaped before are placed from their characters' glyphs and
// pairs once a font's first placings agreed with shaping: after hundreds
// of texts in each font, new ones (kerning pairs, sizes, dates, times, in
// every alignment) must still look as the rectangle form draws them.
TEST(ReportForm, TextsPlacedByTheirPairsLookAsTheRectangleFormDrawsThem) {
  const QFont fonts[] = {TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 9),
                         TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 8, false, true),
                         TReportForm::ReportFont(QStringLiteral("DejaVu Sans"), 12, true)};
  const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
  // Lays count texts out in rows of four and returns the page as the form draws it, followed by
  // the rectangle form of the same layout.
  auto page = [&](const std::function<QString(int)>& textOf, int count, qreal rowHeight, qreal scale, QSize size) {
    // Every call builds a new form, so whatever the first call establishes about a font has to be
    // kept outside the form for the second call to benefit.
    TReportForm report;
    TReportBand& band = report.AddBand(TBandKind::PageHeader, QStringLiteral("PageHeader"), 900);
    for (int n = 0; n < count; ++n) {
      const QFont& font = fonts[n % 3];
      TReportItem& item =
          band.AddLabel(QStringLiteral("Text%1").arg(n), 1.37 + (n % 4) * 104.3, (n / 4) * rowHeight + 0.29 * (n % 5),
                        textOf(n), font);
      // Some cells as wide as their text, some wider, a few too narrow.
      const qreal own = TReportForm::TextWidth(font, item.Text);
      // The first match wins: text 7 gets exactly its own width, text 11 is 2 too narrow, and text
      // 77, a multiple of both, still gets its own width.
      item.Rect.setWidth(n % 7 == 0 ? own : n % 11 == 0 ? own - 2 : 100.77);
      // The same index picks the font, so within a page each font goes with one alignment: 9
      // points left, italic right, bold centred.
      item.Alignment = alignments[n % 3];
    }
    const TReportLayout& layout = report.Prepare();
    QImage drawn(size, QImage::Format_Grayscale8);
    drawn.fill(Qt::white);
    {
      QPainter painter(&drawn);
      painter.scale(scale, scale);
      report.RenderPage(painter, 1);
    }
    return std::pair(drawn, RectangleFormPage(layout, scale, size));
  };
  // Enough texts in each font that its placings are no longer compared.
  page([](int n) { return QStringLiteral("warm %1 up").arg(n); }, 1200, 0.5, 1, QSize(420, 300));
  const QString kerned[] = {QStringLiteral("Wy AV To"), QStringLiteral("LTA Yo.Vo"), QStringLiteral("F.P,r.y")};
  // The images compared come from this second call. The first one drew 1200 texts, 400 in each
  // font, and its result is dropped.
  const auto [drawn, expected] = page(
      [&](int n) {
        // Five patterns take turns. For example, n = 5 gives "186,565", n = 1 "2/2/1911", n = 2
        // "3:02:07 PM" and n = 3 "Wy AV To3.txt". None of them matches a "warm" text, so all are
        // new to the drawing code.
        switch (n % 5) {
          case 0: return QStringLiteral("%1,%2").arg(n * 37 + 1).arg(n * 113 % 1000, 3, 10, QLatin1Char('0'));
          case 1: return QStringLiteral("%1/%2/19%3").arg(n % 12 + 1).arg(n % 28 + 1).arg(n % 90 + 10);
          case 2: return QStringLiteral("%1:%2:07 PM").arg(n % 12 + 1).arg(n % 60, 2, 10, QLatin1Char('0'));
          case 3: return kerned[n % 3] + QString::number(n) + QStringLiteral(".txt");
          default: return QStringLiteral("  \\WORK\\%1 (%2)").arg(n).arg(kerned[n % 3]);
        }
      },
      60, 19.5, 8.125, QSize(static_cast<int>(420 * 8.125), static_cast<int>(300 * 8.125)));
  EXPECT_TRUE(drawn == expected);
  QImage blank(drawn.size(), QImage::Format_Grayscale8);
  blank.fill(Qt::white);
  // Two blank pictures would be equal as well, so this makes sure that the comparison above had
  // text to compare.
  EXPECT_NE(drawn, blank);
}

// The target's folder does not exist, so the file cannot be created; the failure must come back as
// false from ExportPdf().
TEST(ReportForm, UnwritablePdfFails) {
  TSampleReport sample;
  EXPECT_FALSE(sample.Report.ExportPdf(QStringLiteral("/nonexistent-folder/report.pdf")));
}

}  // namespace
}  // namespace ui
