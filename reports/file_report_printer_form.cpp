/*
 * Turns a finished file report window into a print job: one printed column for each chosen item,
 * in the order of its position, plus a totals band. MakeFileReportPrintJob collects the title,
 * font, rows and columns, giving each column a function that reads its text from the query's
 * current row. FileReportPrint asks for the options first, builds the job from them and prints it.
 * The job points into the window, so the window must outlive the printing.
 */
#include "reports/file_report_printer_form.h"

#include <QCheckBox>

#include <array>
#include <memory>

#include "data/field.h"
#include "reports/date_texts.h"
#include "reports/file_report_screen_form.h"
#include "reports/get_printed_report_spec_form.h"
#include "ui/db_grid.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using ui::TReportForm;

// Item numbers count from 1, so this item's entry in kPrinted has index 10.
constexpr int kCommentItem = 11;

struct TPrintedItem {
  const char* Field;
  const char* Heading;
  Qt::Alignment Alignment;
};

// Items 1 to 11; on paper item 2 is headed "Volume Label".
constexpr std::array<TPrintedItem, kFileColumnCount> kPrinted = {{
    {"FileName", "FileName", Qt::AlignLeft},
    {"VolumeLabel", "Volume Label", Qt::AlignLeft},
    {"FolderName", "Folder Name", Qt::AlignLeft},
    {"ArchiveID", "Archive ID", Qt::AlignLeft},
    {"FileSize", "File Size", Qt::AlignRight},
    {"DateModified", "Date Modified", Qt::AlignHCenter},
    {"TimeModified", "Time Modified", Qt::AlignHCenter},
    {"AttributeStr", "Attribute", Qt::AlignHCenter},
    {"CategoryCode", "Category Code", Qt::AlignLeft},
    {"CategoryDescription", "Category", Qt::AlignLeft},
    {"CommentStr", "Comment", Qt::AlignLeft},
}};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The display text of an item on the query's current row, as it prints
// and as it is measured.
std::function<QString()> ItemText(TFileReportScreenForm& form, int item, bool multiLine) {
  if (item == kCommentItem && multiLine) {
    (void)form.Query.FieldByName("Comment");  // a query without it fails here, not on the first row
    // Each carriage return (with or without its line feed) breaks a line.
    return [&form] {
      return Q(form.CurrentComment()).remove(QLatin1Char('\n')).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
  }
  // The field is found once and its pointer kept. Each call then reads whatever row the query
  // stands on, so the function is valid as long as the query keeps its fields.
  const data::TField* field = &form.Query.FieldByName(kPrinted[static_cast<size_t>(item - 1)].Field);
  switch (item) {
    case 5: return [field] { return Q(ui::FormatByteCount(FileSizeOf(*field))); };
    case 6:
    case 7: {
      // Measured and printed once each: each value is formatted once.
      auto texts = std::make_shared<TDateTexts>();
      // The cache is held by a shared pointer, so copies of this function use the same texts
      // instead of each formatting the dates anew.
      return [field, texts] { return Q(texts->Of(*field)); };
    }
    default: return [field] { return Q(field->AsString()); };
  }
}

// Stacks three lines from the top: the heading across the whole band, the captions 6 below it and
// the values 2 below those. The band's height is set last, from the lowest line.
void BuildTotals(ui::TReportBand& band, const TFileReportScreenForm& form, qreal bandWidth) {
  const QFont headingFont = TReportForm::ReportFont(kReportFontFamily, 14, true);
  const QFont font = TReportForm::ReportFont(kReportFontFamily, 10);
  const qreal top = 8;
  ui::TReportItem& heading =
      band.AddLabel(QStringLiteral("TotalsHeading"), 0, top, QStringLiteral("Report Totals"), headingFont);
  heading.Rect.setWidth(bandWidth);
  heading.Alignment = Qt::AlignHCenter;
  const qreal labelTop = top + TReportForm::TextHeight(headingFont) + 6;
  const qreal valueTop = labelTop + TReportForm::TextHeight(font) + 2;
  struct TCell {
    const char* Name;
    const char* Caption;
    std::string Value;
  };
  const TCell cells[] = {
      {"TotalFilesOnDisk", "Files On Disk", ui::FormatFileCount(form.TotalFilesOnDisk)},
      {"TotalBytesOnDisk", "Bytes On Disk:", ui::FormatByteCount(form.TotalBytesOnDisk)},
      {"TotalFilesInArchives", "Files In Archives", ui::FormatFileCount(form.TotalFilesInArchives)},
      {"TotalBytesInArchives", "Bytes In Archives", ui::FormatByteCount(form.TotalBytesInArchives)},
  };
  // Four cells of one width side by side, centred under the heading.
  qreal cellWidth = 0;
  for (const TCell& cell : cells)
    cellWidth = std::max({cellWidth, TReportForm::TextWidth(font, QString::fromLatin1(cell.Caption)),
                          TReportForm::TextWidth(font, Q(cell.Value))});
  // The cap at a quarter of the band keeps x from going negative. With a band of 700 and a widest
  // text of 100, cells are 124 wide and start at 102; with a widest text of 200 they are 175 wide
  // and start at 0.
  cellWidth = std::min(cellWidth + 24, bandWidth / 4);
  qreal x = (bandWidth - 4 * cellWidth) / 2;
  for (const TCell& cell : cells) {
    const QString name = QString::fromLatin1(cell.Name);
    ui::TReportItem& caption =
        band.AddLabel(name + QStringLiteral("Label"), x, labelTop, QString::fromLatin1(cell.Caption), font);
    caption.Rect.setWidth(cellWidth);
    caption.Alignment = Qt::AlignHCenter;
    ui::TReportItem& value = band.AddLabel(name, x, valueTop, Q(cell.Value), font);
    value.Rect.setWidth(cellWidth);
    value.Alignment = Qt::AlignHCenter;
    x += cellWidth;
  }
  band.Height = valueTop + TReportForm::TextHeight(font) + 4;
}

}  // namespace

TPrintJob MakeFileReportPrintJob(TFileReportScreenForm& form, const TPrintOptions& options) {
  TPrintJob job;
  job.Options = options;
  job.Title = Q(form.ReportSpec.ReportTitle);
  job.Font = form.FileReportGrid->font();
  job.Rows = &form.Query;
  job.Window = &form;
  job.ShowTotals = form.ShowTotals->isChecked();
  // Going by position outside and item inside puts the columns in printed order. An item whose
  // position is outside the range, such as 0, gets no column, and equal positions fall back to
  // item order.
  for (int p = 1; p <= app::kFileItemCount; ++p)
    for (int i = 1; i <= kFileColumnCount; ++i) {
      if (form.ReportSpec.Item(i).ColumnPosition != p) continue;
      const TPrintedItem& look = kPrinted[static_cast<size_t>(i - 1)];
      TPrintedColumn column;
      const bool comment = i == kCommentItem;
      column.Name = QString::fromLatin1(comment && options.MultiLine ? "Comment" : look.Field);
      column.Heading = QString::fromLatin1(look.Heading);
      column.HeadingAlignment = look.Alignment;
      column.Alignment = look.Alignment;
      column.Text = ItemText(form, i, options.MultiLine);
      column.Comment = comment;
      column.Stretch = comment && options.MultiLine;
      job.Columns.push_back(std::move(column));
    }
  // This form exists only to tell the band width for the chosen orientation. The width is captured
  // by value below because the form is gone when the function returns.
  ui::TReportForm probe;
  probe.Orientation = options.Orientation;
  const qreal bandWidth = probe.BandWidth();
  // The totals are read from the window when the band is built, not when the job is made.
  job.BuildTotals = [&form, bandWidth](ui::TReportBand& band) { BuildTotals(band, form, bandWidth); };
  return job;
}

bool FileReportPrint(TFileReportScreenForm& form, const TPrintHooks& hooks) {
  std::optional<TPrintJob> job =
      AskPrintJob(hooks, [&form](const TPrintOptions& options) { return MakeFileReportPrintJob(form, options); });
  // An empty job means the options were not confirmed. The result is then false and nothing is
  // printed.
  return job && PrintReport(*job);
}

}  // namespace reports
