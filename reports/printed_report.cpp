/*
 * Lays out and outputs the printed listings. PrintReport takes a job through two passes over its
 * dataset: MeasureColumns finds the column widths, then the form made by BuildReportForm reads the
 * rows again while it is laid out. Lists whose column places are known beforehand skip the
 * measuring: BuildFixedList fills the report and PrintAtOnce sends it out. Both ways end in
 * OutputReport, which previews, writes a PDF or prints. The caller's dataset is the one being
 * walked, so TRowKeeper guards its position during both passes of PrintReport.
 */
#include "reports/printed_report.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "app/progress_form.h"
#include "data/data_set.h"
#include "data/field.h"
#include "ui/event_pacer.h"
#include "ui/text_width_bound.h"
#include "ui/application.h"
#include "ui/common_dialogs.h"
#include "ui/cool_gauge.h"

namespace reports {
namespace {

using ui::TReportForm;

constexpr qreal kColumnGap = 4;
constexpr qreal kHeadingTop = 30;

// Puts the dataset back on its row and lets bound controls repaint on
// every way out.
class TRowKeeper {
 public:
  explicit TRowKeeper(data::TDataSet& rows) : rows_(rows), mark_(rows.GetBookmark()) { rows_.DisableControls(); }
  // The row is restored while controls are still off, so they do not follow the jump back. An
  // empty bookmark means there is no row to return to.
  ~TRowKeeper() {
    if (!mark_.empty()) rows_.GotoBookmark(mark_);
    rows_.EnableControls();
  }

 private:
  data::TDataSet& rows_;
  data::TBookmark mark_;
};

// The widest display text of each column, from its heading's width; empty
// when cancelled.
std::optional<std::vector<qreal>> MeasureColumns(TPrintJob& job) {
  std::vector<qreal> widths;
  // One width per column, in the order of job.Columns. Starting from the heading keeps it from
  // being cut off above narrow values.
  for (const TPrintedColumn& c : job.Columns)
    widths.push_back(c.Stretch ? c.OwnWidth : TReportForm::TextWidth(job.Font, c.Heading));
  app::TProgressForm progress;
  progress.ShowForm(QStringLiteral("Calculating Column Widths For This Printed Report"), true);
  // The window stays disabled while rows are walked, since events are answered in between and the
  // user could otherwise act on it.
  if (job.Window != nullptr) job.Window->setEnabled(false);
  std::optional<std::vector<qreal>> result;
  {
    TRowKeeper keeper(*job.Rows);
    // At least 1, so the percentage below cannot divide by zero.
    const int count = std::max(job.Rows->RecordCount(), 1);
    int done = 0;
    bool cancelled = false;
    ui::TEventPacer pacer;
    // A plain text shapes as wide as its characters' pair advances add up
    // to, so a column of equally wide sizes, dates or times is shaped once,
    // not once per row. Should a shaped text ever be wider than its sum,
    // the sums are no longer trusted.
    bool pairsHold = true;
    for (job.Rows->First(); !job.Rows->Eof(); job.Rows->Next()) {
      // Checked before a row is measured, so a cancel made during the last row comes too late and
      // the widths still count.
      if (progress.CancelRequested()) {
        cancelled = true;
        break;
      }
      for (size_t i = 0; i < job.Columns.size(); ++i) {
        const TPrintedColumn& c = job.Columns[i];
        // Such columns keep the width they started with.
        if (!c.Measured || c.Stretch) continue;
        // Only a text that may be wider than the widest so far is measured.
        const QString text = c.Text();
        if (TReportForm::SurelyFits(job.Font, text, widths[i])) continue;
        // Take a widest value of 60. A text with a pair sum of 58 is skipped, while one with 63 is
        // shaped, and a result of 62 becomes the new widest. A result of 64 would exceed its sum,
        // so from then on the sum no longer lets a text be skipped.
        const qreal pairs = ui::TextWidthPairBound(job.Font, QStringView(text));
        if (pairsHold && pairs <= widths[i]) continue;
        const qreal width = TReportForm::TextWidth(job.Font, text);
        if (width > pairs) pairsHold = false;
        widths[i] = std::max(widths[i], width);
      }
      ++done;
      // Row 50 of 200 stores 25.
      progress.ProgressBar->StoreProgress(done * 100 / count);
      pacer.Answer();
      if (job.OnProgressStep) job.OnProgressStep(progress);
    }
    if (!cancelled) result = widths;
  }
  if (job.Window != nullptr) job.Window->setEnabled(true);
  progress.HideForm();
  return result;
}

}  // namespace

void TDataSetReportSource::First() { rows_.First(); }
bool TDataSetReportSource::Eof() const { return rows_.Eof(); }
void TDataSetReportSource::Next() { rows_.Next(); }
// Both conversions go through UTF-8, and the value is the field's plain text, without a display
// format.
QVariant TDataSetReportSource::Value(const QString& field) const {
  return QString::fromStdString(rows_.FieldByName(field.toStdString()).AsString());
}

// Needs one width for each of the job's columns. The detail band keeps a pointer to rows, so the
// source must outlive the report's use.
void BuildReportForm(ui::TReportForm& report, const TPrintJob& job, const std::vector<qreal>& widths,
                     ui::TReportDataSource& rows) {
  report.Title = job.Title;
  report.Orientation = job.Options.Orientation;
  const qreal bandWidth = report.BandWidth();
  const QFont titleFont = TReportForm::ReportFont(kReportFontFamily, 12, true);
  const qreal lineHeight = TReportForm::TextHeight(job.Font);

  ui::TReportBand& header = report.AddBand(ui::TBandKind::PageHeader, QStringLiteral("PageHeader"),
                                           kHeadingTop + lineHeight + 3);
  header.Height = lineHeight + 33;
  // Space for five digits is reserved at the right edge. With a band of 720, a number width of 45
  // and a "Page" width of 35, the number starts at 675, "Page" at 637, and the title is centred in
  // the 634 before it.
  const qreal numberWidth = TReportForm::TextWidth(titleFont, QStringLiteral("99999"));
  const qreal pageWidth = TReportForm::TextWidth(titleFont, QStringLiteral("Page"));
  const qreal numberLeft = bandWidth - numberWidth;
  const qreal pageLeft = numberLeft - 3 - pageWidth;
  ui::TReportItem& title = header.AddLabel(QStringLiteral("Title"), 0, 0, job.Title, titleFont);
  title.Rect.setWidth(pageLeft - 3);
  title.Alignment = Qt::AlignHCenter;
  header.AddLabel(QStringLiteral("PageItem"), pageLeft, 0, QStringLiteral("Page"), titleFont);
  ui::TReportItem& number =
      header.AddSysData(QStringLiteral("PageNumLabel"), numberLeft, 0, ui::TSysDataKind::PageNumber, {}, titleFont);
  number.Rect.setWidth(numberWidth);
  number.Alignment = Qt::AlignRight;

  ui::TReportBand& detail = report.AddBand(ui::TBandKind::Detail, QStringLiteral("Detail"), lineHeight);
  detail.DataSource = &rows;
  // Widths of 100 and 60 put the columns at 1 and 105, and a third one at 169.
  qreal x = 1;
  for (size_t i = 0; i < job.Columns.size(); ++i) {
    const TPrintedColumn& c = job.Columns[i];
    qreal w = widths[i];
    ui::TReportItem& heading = header.AddLabel(c.Name + QStringLiteral("Heading"), x, kHeadingTop, c.Heading, job.Font);
    heading.Alignment = c.HeadingAlignment;
    ui::TReportItem item;
    item.Name = c.Name;
    item.Kind = c.Stretch ? ui::TItemKind::Memo : ui::TItemKind::DataText;
    item.AutoStretch = c.Stretch;
    item.Font = job.Font;
    item.Alignment = c.Alignment;
    // The text comes from the job's own function, not from a field name, so the printed and the
    // measured text are the same.
    item.OnPrint = c.Text;
    // A comment in last place reaches the band's right edge.
    if (c.Comment && i + 1 == job.Columns.size()) w = std::max(w, bandWidth - x);
    item.Rect = QRectF(x, 0, w, 0);
    heading.Rect.setWidth(w);
    detail.AddItem(std::move(item));
    x += w + kColumnGap;
  }
  // With a line height of 15 the header is 48 high and the rule lies at 45, just below the
  // headings that start at 30.
  header.AddShape(QStringLiteral("HeaderUnderline"), ui::TShapeKind::HorizontalLine,
                  QRectF(0, header.Height - 3, bandWidth, 1));

  ui::TReportBand& summary = report.AddBand(ui::TBandKind::Summary, QStringLiteral("Summary"), 0);
  summary.Enabled = job.ShowTotals && job.BuildTotals;
  // Called even when totals are switched off, because the band is merely disabled then. The band
  // starts with height 0, so the callback has to set the height itself.
  if (job.BuildTotals) job.BuildTotals(summary);

  const QFont footerFont = TReportForm::ReportFont(kReportFontFamily, 8, false, true);
  ui::TReportBand& footer = report.AddBand(ui::TBandKind::PageFooter, QStringLiteral("PageFooter"),
                                           TReportForm::TextHeight(footerFont) + 4);
  ui::TReportItem& line =
      footer.AddLabel(QStringLiteral("FooterLabel"), 0, 4, QString::fromLatin1(kPrintedFooter), footerFont);
  line.Rect.setWidth(bandWidth);
  line.Alignment = Qt::AlignHCenter;
}

// Without a printer name the report goes to a PDF file, and the user is asked where to save it.
bool PrintAtOnce(ui::TReportForm& report, const QString& printerName) {
  TPrintOptions options;
  options.Printer = printerName.isEmpty() ? QString::fromLatin1(kPdfPrinterEntry) : printerName;
  return OutputReport(report, options);
}

void BuildFixedList(ui::TReportForm& report, const QString& title, const std::vector<TFixedListColumn>& columns,
                    int pageColumns, ui::TReportDataSource& rows) {
  report.Title = title;
  // Margin, column count and gap are set before the band and column widths are read, because those
  // widths depend on them. 10 / 25.4 inches is 10 mm.
  report.MarginInches = 10 / 25.4;
  report.Columns = pageColumns;
  report.ColumnSpace = pageColumns > 1 ? 16 : 0;
  const qreal bandWidth = report.BandWidth();
  const qreal columnWidth = report.ColumnWidth();
  const QFont titleFont = TReportForm::ReportFont(kReportFontFamily, 10, true);
  const QFont headingFont = TReportForm::ReportFont(kReportFontFamily, 10, true, true);
  const QFont rowFont = TReportForm::ReportFont(kReportFontFamily, 10);
  const QFont footerFont = TReportForm::ReportFont(kReportFontFamily, 8, false, true);
  const qreal line = TReportForm::TextHeight(rowFont);

  const qreal headingTop = TReportForm::TextHeight(titleFont) + 6;
  ui::TReportBand& header = report.AddBand(ui::TBandKind::PageHeader, QStringLiteral("PageHeader"),
                                           headingTop + TReportForm::TextHeight(headingFont) + 4);
  const qreal numberWidth = TReportForm::TextWidth(titleFont, QStringLiteral("99999"));
  const qreal pageWidth = TReportForm::TextWidth(titleFont, QStringLiteral("Page"));
  ui::TReportItem& titleItem = header.AddLabel(QStringLiteral("Title"), 0, 0, title, titleFont);
  titleItem.Rect.setWidth(bandWidth);
  titleItem.Alignment = Qt::AlignHCenter;
  header.AddLabel(QStringLiteral("PageItem"), bandWidth - numberWidth - 3 - pageWidth, 0, QStringLiteral("Page"),
                  titleFont);
  ui::TReportItem& number = header.AddSysData(QStringLiteral("PageNumLabel"), bandWidth - numberWidth, 0,
                                              ui::TSysDataKind::PageNumber, {}, titleFont);
  number.Rect.setWidth(numberWidth);
  number.Alignment = Qt::AlignRight;

  // The row is 2 higher than its text, and the items start at 1, which leaves a pixel of colour
  // above and below.
  ui::TReportBand& detail = report.AddBand(ui::TBandKind::Detail, QStringLiteral("Detail"), line + 2);
  detail.DataSource = &rows;
  detail.AlternateColors = {QColor(0xC0, 0xC0, 0xC0), QColor(Qt::white)};
  // Headings belong to the page header, so they are repeated by hand for each page column. With
  // columns 362 wide and a gap of 16 the second set starts at 378, and a heading with Left 80
  // lands at 458. The detail items are added once, relative to their column.
  for (int c = 0; c < pageColumns; ++c) {
    const qreal offset = c * (columnWidth + report.ColumnSpace);
    for (const TFixedListColumn& column : columns) {
      ui::TReportItem& heading =
          header.AddLabel(column.Name + QStringLiteral("Heading"), offset + column.Left, headingTop, column.Heading,
                          headingFont);
      heading.Rect.setWidth(column.Width);
      heading.Alignment = column.Alignment;
    }
  }
  for (const TFixedListColumn& column : columns) {
    ui::TReportItem& item =
        detail.AddDataText(column.Name, column.Left, 1, column.Width, column.Name, {}, rowFont);
    item.Alignment = column.Alignment;
  }

  // The closing line sits in the summary band and not in a page footer, so it appears once, after
  // the last row.
  ui::TReportBand& summary = report.AddBand(ui::TBandKind::Summary, QStringLiteral("Summary"),
                                            TReportForm::TextHeight(footerFont) + 8);
  ui::TReportItem& footer =
      summary.AddLabel(QStringLiteral("FooterLabel"), 0, 6, QString::fromLatin1(kFixedListFooter), footerFont);
  footer.Rect.setWidth(bandWidth);
  footer.Alignment = Qt::AlignHCenter;
}

// True means the report was previewed, or that the export or print call reported success; a
// cancelled save dialog gives false. The layout is prepared here, so callers need not do it.
bool OutputReport(ui::TReportForm& report, const TPrintOptions& options) {
  report.Prepare();
  if (options.Preview) {
    report.Preview();
    return true;
  }
  if (options.Printer == QString::fromLatin1(kPdfPrinterEntry)) {
    ui::TSaveDialog save;
    save.Title = QStringLiteral("Save Printed Report As");
    save.DefaultExt = QStringLiteral("pdf");
    save.FileName = QStringLiteral("TalloryReport.pdf");
    save.Filter = QStringLiteral("PDF Files (*.pdf);;All Files (*)");
    if (!save.Execute()) return false;
    return report.ExportPdf(save.FileName);
  }
  return report.Print(options.Printer);
}

// The report must already be prepared, because the page size comes from its layout. A page of 816
// by 1056 at scale 2 gives an image of 1632 by 2112.
QImage RenderPageImage(const ui::TReportForm& report, int page, qreal scale) {
  const QSizeF size = report.Layout().PageSize * scale;
  QImage image(size.toSize(), QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the paper colour is filled in first.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(scale, scale);
  report.RenderPage(painter, page);
  return image;
}

std::optional<TPrintOptions> AskPrintOptions(bool newPageBox) {
  TGetPrintedReportSpecForm dialog;
  if (!newPageBox) dialog.HideNewPageBox();
  // Every result other than OK counts as a cancel.
  if (dialog.ShowModal() != ui::mrOk) return std::nullopt;
  return dialog.Options();
}

std::optional<TPrintJob> AskPrintJob(const TPrintHooks& hooks,
                                     const std::function<TPrintJob(const TPrintOptions&)>& makeJob) {
  const std::optional<TPrintOptions> options = AskPrintOptions(false);
  if (!options) return std::nullopt;
  // The job is made after the dialog is accepted, from the chosen options; the hooks are added
  // last and replace whatever makeJob set for these two.
  TPrintJob job = makeJob(*options);
  job.OnProgressStep = hooks.OnProgressStep;
  job.OnPrepared = hooks.OnPrepared;
  return job;
}

// Changes job.Font, so measuring and drawing share the same pixel size. False means cancelled
// while measuring, or not sent.
bool PrintReport(TPrintJob& job) {
  // A font in points measures and draws in the form's 96-dpi pixels.
  if (job.Font.pixelSize() <= 0) {
    // Qt reports a pixel size of -1 for a font set in points. 10 points become 10 * 96 / 72 =
    // 13.3, rounded to 13; without a point size, 9 points give 12.
    const qreal points = job.Font.pointSizeF() > 0 ? job.Font.pointSizeF() : 9;
    job.Font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * ui::kReportDpi / 72.0))));
  }
  const std::optional<std::vector<qreal>> widths = MeasureColumns(job);
  if (!widths) return false;
  // Declared before the source and the report, so it is destroyed after them and puts the row back
  // once nothing reads the dataset.
  TRowKeeper keeper(*job.Rows);
  TDataSetReportSource rows(*job.Rows);
  ui::TReportForm report;
  BuildReportForm(report, job, *widths, rows);
  // Changes to the bands belong here, before the layout is prepared; OnPrepared is for looking at
  // the finished layout.
  if (job.OnBuilt) job.OnBuilt(report);
  if (job.OnPrepared) {
    report.Prepare();
    job.OnPrepared(report);
  }
  return OutputReport(report, job.Options);
}

}  // namespace reports
