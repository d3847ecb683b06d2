/*
 * Turns the summary window's query and totals into a print job. MakeSummaryPrintJob picks the
 * columns in the order of their positions and gives each a function from ItemText that reads the
 * query's current row when called. BuildTotals is attached as a callback that fills the totals
 * band from the form. SummaryReportPrint hands the job's construction to AskPrintJob, so it can
 * wait for the chosen options, and then prints the result. The job points into the form, which
 * must therefore outlive it.
 */
#include "reports/summary_report_printer_form.h"

#include <QCheckBox>

#include "data/field.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/printed_report.h"
#include "reports/summary_criteria.h"
#include "reports/summary_report_screen_form.h"
#include "ui/db_grid.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using ui::TReportForm;

// The size mask has room for fifteen digits and the count mask for ten, enough for the full range
// of a 32-bit count.
constexpr const char* kSizeMask = "###,###,###,###,##0";
constexpr const char* kCountMask = "#,###,###,##0";

// The heading has an alignment of its own because number columns centre the heading but set their
// values to the right.
struct TPrintedItem {
  const char* Name;
  const char* Heading;
  Qt::Alignment HeadingAlignment;
  Qt::Alignment Alignment;
};

// Looked up by item number minus 1, so the rows must stay in the order of the item numbers and
// agree with the cases of ItemText. A row out of place would put one item's heading over another's
// values. Name also becomes the column's name in the layout.
const TPrintedItem kPrinted[app::kSummaryItemCount] = {
    {"CatalogVolumeLabel", "Catalog Volume ID", Qt::AlignLeft, Qt::AlignLeft},
    {"ActualVolumeLabel", "Actual Volume ID", Qt::AlignLeft, Qt::AlignLeft},
    {"SerialNumberStr", "Serial Number", Qt::AlignHCenter, Qt::AlignHCenter},
    {"DateFirstCataloged", "First Cataloged", Qt::AlignHCenter, Qt::AlignHCenter},
    {"DateLastCataloged", "Last Cataloged", Qt::AlignHCenter, Qt::AlignHCenter},
    {"DiskSize", "Disk Size", Qt::AlignHCenter, Qt::AlignRight},
    {"DiskClusterSize", "Cluster Size", Qt::AlignHCenter, Qt::AlignRight},
    {"DiskUsed", "Space Used", Qt::AlignHCenter, Qt::AlignRight},
    {"DiskFree", "Free Space", Qt::AlignHCenter, Qt::AlignRight},
    {"SlackSpace", "Slack%", Qt::AlignHCenter, Qt::AlignRight},
    {"FilesOnDisk", "Files On Disk", Qt::AlignHCenter, Qt::AlignRight},
    {"FilesInArchives", "Files In Arcs", Qt::AlignHCenter, Qt::AlignRight},
    {"CatalogedFrom", "Drv", Qt::AlignHCenter, Qt::AlignHCenter},
    {"Comment", "Comment", Qt::AlignLeft, Qt::AlignLeft},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A date of 0 counts as not set, like a null field, and prints as blank rather than as the
// calendar's day zero.
QString DateText(const data::TField& field) {
  if (field.IsNull() || field.AsDateTime() == 0) return {};
  return Q(ui::FormatDateTime(ui::FormatSettings().ShortDateFormat, field.AsDateTime()));
}

// The display text of an item on the query's current row.
std::function<QString()> ItemText(data::TDataSet& q, int item, bool multiLine) {
  // Holds the data set by reference, and the functions returned below copy this helper with that
  // reference inside. They look the field up at each call, so they follow the query from row to
  // row and must not outlive it.
  auto field = [&q](const char* name) -> const data::TField& { return q.FieldByName(name); };
  switch (item) {
    case 1: return [=] { return Q(field("CatalogVolumeLabel").AsString()); };
    case 2: return [=] { return Q(field("ActualVolumeLabel").AsString()); };
    case 3: return [=] { return Q(field("SerialNumberStr").AsString()); };
    case 4: return [=] { return DateText(field("DateFirstCataloged")); };
    case 5: return [=] { return DateText(field("DateLastCataloged")); };
    case 6: return [&q] { return Q(ui::FormatInteger(kSizeMask, FieldInt64(q, "DiskSize"))); };
    case 7: return [&q] { return Q(ui::FormatInteger(kSizeMask, FieldInt64(q, "DiskClusterSize"))); };
    case 8: return [&q] { return Q(ui::FormatInteger(kSizeMask, FieldInt64(q, "DiskUsed"))); };
    case 9: return [&q] { return Q(ui::FormatInteger(kSizeMask, FieldInt64(q, "DiskFree"))); };
    case 10: return [=] { return Q(ui::FormatFloat("##0.00%", field("SlackSpace").AsFloat())); };
    case 11: return [&q] { return Q(ui::FormatInteger(kCountMask, FieldInt64(q, "FilesOnDisk"))); };
    case 12: return [&q] { return Q(ui::FormatInteger(kCountMask, FieldInt64(q, "FilesInArchives"))); };
    case 13: return [=] { return Q(field("CatalogedFrom").AsString()); };
    default:
      // Line feeds have to go before carriage returns are turned into line feeds. "a\r\nb" becomes
      // "a\rb" and then "a\nb"; in the reverse order the removal would take out every break.
      if (multiLine) return [=] { return Q(field("Comment").AsString()).remove(QLatin1Char('\n')).replace(QLatin1Char('\r'), QLatin1Char('\n')); };
      return [=] { return Q(field("CommentStr").AsString()); };
  }
}

// Stacks a centred heading, a row of labels and a row of values beneath it. Positions are worked
// out from the font heights, so a change of font moves the rows below it and the band height along
// with it.
void BuildTotals(ui::TReportBand& band, const TSummaryReportScreenForm& form, qreal bandWidth) {
  const QFont headingFont = TReportForm::ReportFont(kReportFontFamily, 14, true);
  const QFont labelFont = TReportForm::ReportFont(kReportFontFamily, 10, false, true);
  const QFont valueFont = TReportForm::ReportFont(kReportFontFamily, 10, true);
  const qreal top = 8;
  ui::TReportItem& heading = band.AddLabel(QStringLiteral("TotalsHeading"), 0, top, QStringLiteral("Report Totals"),
                                           headingFont);
  // The label is given the whole band as its width; centring works within this rectangle.
  heading.Rect.setWidth(bandWidth);
  heading.Alignment = Qt::AlignHCenter;
  const qreal labelTop = top + TReportForm::TextHeight(headingFont) + 6;
  const qreal valueTop = labelTop + TReportForm::TextHeight(labelFont) + 2;
  const std::pair<const char*, std::string> cells[] = {
      {"Total Disks", ui::FormatInteger(kCountMask, form.TotalDisks)},
      {"Total Files", ui::FormatInteger(kCountMask, form.TotalFiles)},
      {"Total Space", ui::FormatInteger(kSizeMask, form.TotalSize)},
      {"Total Used", ui::FormatInteger(kSizeMask, form.TotalUsed)},
      {"Total Free", ui::FormatInteger(kSizeMask, form.TotalFree)},
      {"Slack %", ui::FormatFloat("##0.00", form.TotalSlack)},
  };
  // Each cell as wide as its text; a row that does not fit the band
  // breaks into two rows of three.
  std::vector<qreal> widths;
  qreal total = 0;
  for (const auto& [label, value] : cells) {
    // The wider of label and value decides the cell width, and the extra 16 keeps neighbouring
    // cells apart.
    widths.push_back(std::max(TReportForm::TextWidth(labelFont, QString::fromLatin1(label)),
                              TReportForm::TextWidth(valueFont, Q(value))) + 16);
    total += widths.back();
  }
  // Both 6 and 3 divide the six cells evenly, so the inner loops never index past the end. Another
  // number of cells needs new values here and in the loop limits. Cells totalling 560 in a band of
  // 500 break into two rows of three.
  const size_t perRow = total <= bandWidth ? 6 : 3;
  const qreal rowHeight = valueTop - labelTop + TReportForm::TextHeight(valueFont) + 6;
  qreal bottom = 0;
  for (size_t first = 0; first < 6; first += perRow) {
    qreal rowWidth = 0;
    for (size_t n = first; n < first + perRow; ++n) rowWidth += widths[n];
    // Centres the row; one wider than the band starts at the left edge instead of at a negative
    // position.
    qreal x = std::max<qreal>(0, (bandWidth - rowWidth) / 2);
    // The division is between integers and gives the row number: with three per row, first = 3
    // gives 1 and moves the second row down by one rowHeight.
    const qreal shift = (first / perRow) * rowHeight;
    for (size_t n = first; n < first + perRow; ++n) {
      const auto& [label, value] = cells[n];
      // Item names are built from the label without blanks and percent signs: "Total Disks" gives
      // "TotalDisksLabel" and "TotalDisksValue", "Slack %" gives "SlackLabel".
      const QString name = QString::fromLatin1(label).remove(QLatin1Char(' ')).remove(QLatin1Char('%'));
      ui::TReportItem& l =
          band.AddLabel(name + QStringLiteral("Label"), x, labelTop + shift, QString::fromLatin1(label), labelFont);
      l.Rect.setWidth(widths[n]);
      l.Alignment = Qt::AlignHCenter;
      ui::TReportItem& v = band.AddLabel(name + QStringLiteral("Value"), x, valueTop + shift, Q(value), valueFont);
      v.Rect.setWidth(widths[n]);
      v.Alignment = Qt::AlignHCenter;
      x += widths[n];
    }
    bottom = valueTop + shift;
  }
  // Uses the value line of the last row, so the band grows when the cells take two rows.
  band.Height = bottom + TReportForm::TextHeight(valueFont) + 4;
}

}  // namespace

TPrintJob MakeSummaryPrintJob(TSummaryReportScreenForm& form, const TPrintOptions& options) {
  TPrintJob job;
  job.Options = options;
  job.Title = form.windowTitle();
  job.Font = form.SummaryGrid->font();
  job.Rows = &form.Query;
  job.Window = &form;
  job.ShowTotals = form.ShowTotalsBox->isChecked();
  // Going by position first puts the columns in their chosen order. Position 0 is never reached,
  // so such an item is not printed. Gaps do no harm: positions 2 and 5 give two adjacent columns.
  // Items that share a position all appear, in the order of their numbers.
  for (int p = 1; p <= 255; ++p)
    for (int i = 1; i <= app::kSummaryItemCount; ++i) {
      if (form.ReportSpec.Item(i).ColumnPosition != p) continue;
      const TPrintedItem& look = kPrinted[i - 1];
      TPrintedColumn column;
      column.Name = QString::fromLatin1(look.Name);
      column.Heading = QString::fromLatin1(look.Heading);
      column.HeadingAlignment = look.HeadingAlignment;
      column.Alignment = look.Alignment;
      column.Text = ItemText(form.Query, i, options.MultiLine);
      column.Measured = i != app::siCatalogedFrom;
      column.Comment = i == app::siComment;
      // Goes with the MultiLine argument of ItemText above: only then can the comment text hold
      // line breaks and need a taller row.
      column.Stretch = column.Comment && options.MultiLine;
      job.Columns.push_back(std::move(column));
    }
  // Serves only to learn the band width for the chosen orientation, which must be set before
  // BandWidth is asked. BuildTotals needs the width to centre its cells.
  ui::TReportForm probe;
  probe.Orientation = options.Orientation;
  const qreal bandWidth = probe.BandWidth();
  // The width is copied because this function has returned by the time the callback runs. The form
  // is captured by reference, so the totals are read at that moment.
  job.BuildTotals = [&form, bandWidth](ui::TReportBand& band) { BuildTotals(band, form, bandWidth); };
  return job;
}

bool SummaryReportPrint(TSummaryReportScreenForm& form, const TPrintHooks& hooks) {
  std::optional<TPrintJob> job =
      AskPrintJob(hooks, [&form](const TPrintOptions& options) { return MakeSummaryPrintJob(form, options); });
  // Without a job the result is false and nothing is printed; the test also keeps the empty
  // optional from being dereferenced.
  return job && PrintReport(*job);
}

}  // namespace reports
