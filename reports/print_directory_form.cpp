/*
 * Turns the directory window's listing into a print job and runs it. MakeDirectoryPrintJob copies
 * the window's choices, label texts and shown columns into a TPrintJob, with callbacks that
 * reshape the common layout. RunDirectoryPrintJob then opens the window's second table on the same
 * data and lets PrintReport walk it, so the table behind the grid does not move. The column texts
 * read that second table at print time, so the form must outlive the job.
 */
#include "reports/print_directory_form.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include <exception>

#include "data/field.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/listing_fields.h"
#include "reports/show_directory_form.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using ui::TReportForm;

constexpr qreal kHeaderHeight = 102;
constexpr qreal kTotalsHeight = 84;
// Index of the comment in kItems; a column at this index is flagged as the comment, which lets it
// stretch and fill the rest of the line.
constexpr int kCommentColumn = 7;

struct TPrintedItem {
  const char* Name;
  const char* Heading;
  Qt::Alignment Alignment;
};

// The position is the column number. The window's ColumnItems and the cases of ItemText follow the
// same order, so a change of order must be made in all three.
const TPrintedItem kItems[] = {
    {"FileName", "FileName", Qt::AlignLeft},
    {"FolderName", "Folder Name", Qt::AlignLeft},
    {"ArchiveID", "Archive ID", Qt::AlignLeft},
    {"FileSize", "File Size", Qt::AlignRight},
    {"DateModified", "Date Modified", Qt::AlignHCenter},
    {"TimeModified", "Time Modified", Qt::AlignHCenter},
    {"Attribute", "Attribute", Qt::AlignHCenter},
    {"FComment1", "Comment", Qt::AlignLeft},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The current row's text of a column as it prints.
std::function<QString()> ItemText(data::TDataSet& t, int column, bool fullComment) {
  // Fields are looked up by name on each call. The text functions can therefore be made while the
  // table is still closed, as long as the dataset itself lives on.
  auto field = [&t](const char* name) -> const data::TField& { return t.FieldByName(name); };
  switch (column) {
    case 0: return [=] { return Q(field("FileName").AsString()); };
    case 1: return [=] { return Q(field("FolderName").AsString()); };
    case 2: return [=] { return Q(field("ArchiveID").AsString()); };
    case 3:
      return [=] {
        const data::TField& size = field("FileSize");
        // A null size prints as 0, not as a blank.
        return Q(ui::FormatInteger("###,###,###,###,##0", size.IsNull() ? 0 : size.AsLargeInt()));
      };
    case 4: return [=] { return Q(ui::FieldDisplayText(field("DateModified"))); };
    case 5: return [=] { return Q(ui::FieldDisplayText(field("TimeModified"))); };
    case 6: return [=] { return Q(field("AttributeStr").AsString()); };
    default:
      if (fullComment)
        return [=] {
          // Line feeds go first, then carriage returns become line feeds, so "a\r\nb" prints as
          // "a\nb". In the opposite order the second step would remove the breaks just made.
          return Q(field("Comment").AsString()).remove(QLatin1Char('\n')).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        };
      return [=] { return Q(field("CommentStr").AsString()); };
  }
}

// A row of captions over a row of bold values, in equal cells across the
// band; the first value may stand at its cell's left.
void AddCaptionRow(ui::TReportBand& band, qreal top, qreal width, const std::vector<std::pair<QString, QString>>& cells,
                   const std::vector<QString>& names, const std::vector<QString>& values, bool firstLeft) {
  const QFont captionFont = TReportForm::ReportFont(kReportFontFamily, 10);
  const QFont valueFont = TReportForm::ReportFont(kReportFontFamily, 10, true);
  const qreal cell = width / static_cast<qreal>(cells.size());
  const qreal valueTop = top + TReportForm::TextHeight(captionFont) + 1;
  for (size_t i = 0; i < cells.size(); ++i) {
    const qreal x = cell * static_cast<qreal>(i);
    ui::TReportItem& caption = band.AddLabel(cells[i].first, x, top, cells[i].second, captionFont);
    caption.Rect.setWidth(cell);
    caption.Alignment = Qt::AlignHCenter;
    ui::TReportItem& value = band.AddLabel(names[i], x, valueTop, values[i], valueFont);
    value.Rect.setWidth(cell);
    value.Alignment = i == 0 && firstLeft ? Qt::AlignLeft : Qt::AlignHCenter;
  }
}

}  // namespace

TPrintJob MakeDirectoryPrintJob(TShowDirectoryForm& form, const TPrintOptions& options) {
  TPrintJob job;
  job.Options = options;
  job.Title = form.windowTitle();
  job.Font = form.FileGrid->font();
  job.Rows = &form.ReportTable2;
  job.Window = &form;
  job.ShowTotals = form.ShowTotals->isChecked();
  for (int i = 0; i < TShowDirectoryForm::kColumnCount; ++i) {
    // A hidden column is left out of the job altogether, so the columns after it move up to the
    // left.
    if (!form.ColumnItems[static_cast<size_t>(i)]->isChecked()) continue;
    const TPrintedItem& look = kItems[i];
    TPrintedColumn column;
    column.Name = QString::fromLatin1(look.Name);
    column.Heading = QString::fromLatin1(look.Heading);
    column.HeadingAlignment = look.Alignment;
    column.Alignment = look.Alignment;
    column.Text = ItemText(form.ReportTable2, i, options.MultiLine);
    column.Comment = i == kCommentColumn;
    // With MultiLine the comment wraps in a memo item and is not measured; otherwise it is
    // measured and printed as one line.
    column.Stretch = column.Comment && options.MultiLine;
    if (column.Stretch) column.Name = QStringLiteral("FComment2");
    job.Columns.push_back(std::move(column));
  }

  // The texts are copied now and captured by value, so the callbacks no longer depend on the
  // labels.
  std::vector<QString> summary;
  for (const QLabel* label : {form.VolumeLabel, form.DiskSize, form.SpaceUsed, form.FreeSpace, form.FilesOnDisk,
                              form.FilesInArcs})
    summary.push_back(label->text());
  std::vector<QString> totals;
  for (const QLabel* label : form.TotalValues1) totals.push_back(label->text());

  // The disk's figures under the title; the headings in the fourth row,
  // with no rule under them.
  job.OnBuilt = [summary](ui::TReportForm& report) {
    // Runs after BuildReportForm, when the headings and the underline already exist, and before
    // the layout is prepared, so the new height counts.
    ui::TReportBand& header = *report.Band(QStringLiteral("PageHeader"));
    header.Height = kHeaderHeight;
    // Captions end in "Caption" and are added later, so this moves the column headings alone. With
    // text 15 high the top is 102 - 15 - 6 = 81, which leaves 6 free above the rows.
    for (ui::TReportItem& item : header.Items)
      if (item.Name.endsWith(QStringLiteral("Heading")))
        item.Rect.moveTop(kHeaderHeight - TReportForm::TextHeight(item.Font) - 6);
    header.Item(QStringLiteral("HeaderUnderline"))->Enabled = false;
    AddCaptionRow(header, 24, report.BandWidth(),
                  {{"VolumeLabelCaption", "Volume Label"},
                   {"DiskSizeCaption", "Disk Size"},
                   {"SpaceUsedCaption", "Space Used"},
                   {"FreeSpaceCaption", "Free Space"},
                   {"FilesOnDiskCaption", "Files On Disk"},
                   {"FilesInArcsCaption", "Files In Archives"}},
                  {"VLabel", "DSize", "DUsed", "DFree", "FilesOnDiskS", "FilesInArcsS"}, summary, true);
  };
  job.BuildTotals = [totals, orientation = options.Orientation](ui::TReportBand& band) {
    // The callback receives just the band, so a scratch form with the same orientation supplies
    // the band width.
    ui::TReportForm probe;
    probe.Orientation = orientation;
    const qreal width = probe.BandWidth();
    band.Height = kTotalsHeight;
    // The frame is inset by 1 on each side of the band.
    ui::TReportItem& frame =
        band.AddShape(QStringLiteral("SummaryFrame"), ui::TShapeKind::Rectangle, QRectF(1, 1, width - 2, kTotalsHeight - 2));
    frame.PenWidth = 2;
    const QFont headingFont = TReportForm::ReportFont(kReportFontFamily, 14, true);
    ui::TReportItem& heading =
        band.AddLabel(QStringLiteral("TotalsHeading"), 0, 6, QStringLiteral("Report Totals"), headingFont);
    heading.Rect.setWidth(width);
    heading.Alignment = Qt::AlignHCenter;
    AddCaptionRow(band, 6 + TReportForm::TextHeight(headingFont) + 8, width,
                  {{"FilesOnDiskCaption", "Files On Disk"},
                   {"BytesOnDiskCaption", "Bytes On Disk:"},
                   {"FilesInArcsCaption", "Files In Archives"},
                   {"BytesInArcsCaption", "Bytes In Archives"}},
                  {"FilesOnDisk", "BytesOnDisk", "FilesInArcs", "BytesInArcs"}, totals, false);
  };
  return job;
}

bool RunDirectoryPrintJob(TShowDirectoryForm& form, TPrintJob& job) {
  query::TIsamTable& rows = form.ReportTable2;
  bool sent = false;
  try {
    // The table must be closed before its name changes and before display fields are added.
    rows.Close();
    rows.SetDatabaseName(form.ReportTable.DatabaseName());
    rows.SetTableName(form.ReportTable.TableName());
    // The added fields are persistent and survive closing, so a second print from the same window
    // must not add them again. No category table is passed, as the printout has no category
    // column.
    if (rows.FieldCount() == 0) AddFileDisplayFields(rows, nullptr);
    rows.Open();
    sent = PrintReport(job);
  } catch (const std::exception&) {
    sent = false;
  }
  // The second table is closed on success, cancel and error alike. A failure to close leaves the
  // result of the print as it was.
  try {
    rows.Close();
  } catch (const std::exception&) {
    // Nothing more to do about it.
  }
  return sent;
}

bool DirectoryReportPrint(TShowDirectoryForm& form, const TPrintHooks& hooks) {
  std::optional<TPrintJob> job =
      AskPrintJob(hooks, [&form](const TPrintOptions& options) { return MakeDirectoryPrintJob(form, options); });
  // When the options dialog is cancelled there is no job, and the table is not touched.
  return job && RunDirectoryPrintJob(form, *job);
}

}  // namespace reports
