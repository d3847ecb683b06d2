/*
 * Prints a catalog's volumes, each followed by its files, as a banded report. VolSummaryPrint
 * drives the run: it asks for the options, constructs the form, which binds the tables and builds
 * the empty bands, then measures the summary columns and the file columns, and finally opens the
 * tables and sends the output. Each measuring pass must come before the layout that uses its
 * widths, and the bands must exist before either layout adds items to them. Measuring and printing
 * get their text from the same two functions, so a column is sized for the strings that later
 * appear in it.
 */
#include "reports/vol_summary_file_contents_print_form.h"

#include <QAction>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "data/field.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/listing_fields.h"
#include "reports/vol_summary_file_contents_screen_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using ui::TReportForm;

constexpr const char* kSizeMask = "###,###,###,###,##0";
constexpr const char* kCountMask = "#,###,###,##0";
constexpr qreal kColumnGap = 4;
// The full comment's own width before it is widened to the band's edge.
constexpr qreal kCommentOwnWidth = 240;
// These are positions in the item tables below, so they must move with the entries: 13 is the
// Comment row of kSummaryItems, 2 its Drv row and 10 the Comment row of kFileItems.
constexpr int kSummaryComment = 13;
constexpr int kSummaryDrive = 2;
constexpr int kFileComment = 10;

// Header and Value become the names of the placed items, by which a band or a finished layout
// looks them up. Caption is the printed heading and also sets the column's smallest width.
struct TPrintItem {
  const char* Header;
  const char* Caption;
  const char* Value;
  Qt::Alignment Alignment;
};

// The row index is shared with the cases of SummaryText, with SummaryWidths and with the window's
// SummaryColumnItems, so a reordering has to be made in all four. Comment has to stay last because
// its value is widened to the band's edge and would cover a column placed after it.
const TPrintItem kSummaryItems[] = {
    {"CatalogVolumeHeader", "Catalog Volume ID", "CatalogVolume", Qt::AlignLeft},
    {"ActualVolumeHeader", "Actual Volume ID", "ActualVolume", Qt::AlignLeft},
    {"CatalogedFromHeader", "Drv", "CatalogedFrom", Qt::AlignHCenter},
    {"SerialNumberHeader", "Serial Number", "SerialNumber", Qt::AlignHCenter},
    {"DateFirstCatalogedHeader", "First Cataloged", "DateFirstCataloged", Qt::AlignHCenter},
    {"DateLastCatalogedHeader", "Last Cataloged", "DateLastCataloged", Qt::AlignHCenter},
    {"DiskSizeHeader", "Disk Size", "DiskSize", Qt::AlignRight},
    {"ClusterSizeHeader", "Cluster Size", "ClusterSize", Qt::AlignRight},
    {"SpaceUsedHeader", "Space Used", "SpaceUsed", Qt::AlignRight},
    {"FreeSpaceHeader", "Free Space", "FreeSpace", Qt::AlignRight},
    {"SlackSpaceHeader", "Slack%", "SlackSpace", Qt::AlignRight},
    {"FilesOnDiskHeader", "Files On Disk", "FilesOnDisk", Qt::AlignRight},
    {"FilesInArcsHeader", "Files In Arcs", "FilesInArcs", Qt::AlignRight},
    {"CommentHeader", "Comment", "Comment1", Qt::AlignLeft},
};

// The same index agreement holds here between the rows, FileText, FileWidths and FileColumnItems,
// and the comment again has to be last.
const TPrintItem kFileItems[] = {
    {"FileNameHeader", "FileName", "FileName", Qt::AlignLeft},
    {"VolumeLabelHeader", "Volume Label", "VolumeLabel", Qt::AlignLeft},
    {"FolderNameHeader", "Folder Name", "FolderName", Qt::AlignLeft},
    {"ArchiveIDHeader", "Archive ID", "ArchiveID", Qt::AlignLeft},
    {"FileSizeHeader", "File Size", "FileSize", Qt::AlignRight},
    {"DateModifiedHeader", "Date Modified", "DateModified", Qt::AlignHCenter},
    {"TimeModifiedHeader", "Time Modified", "TimeModified", Qt::AlignHCenter},
    {"AttributeHeader", "Attribute", "Attribute", Qt::AlignHCenter},
    {"CategoryCodeHeader", "Category Code", "CategoryCode", Qt::AlignLeft},
    {"CategoryHeader", "Category", "Category", Qt::AlignLeft},
    {"FCommentHeader", "Comment", "FComment1", Qt::AlignLeft},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A null field counts as 0, so an unfilled size or count still goes through the number mask
// instead of being read as a value.
int64_t Number(const data::TDataSet& row, const char* field) {
  const data::TField& f = row.FieldByName(field);
  return f.IsNull() ? 0 : f.AsLargeInt();
}

QString Shown(const data::TDataSet& row, const char* field) { return Q(ui::FieldDisplayText(row.FieldByName(field))); }

// The whole comment as the memo prints it, one paragraph per line.
QString FullComment(const data::TDataSet& row) {
  // Line feeds go first, then carriage returns become the line breaks: "A\r\nB" turns into "A\rB"
  // and then "A\nB". In the opposite order the break would become two line feeds and both would be
  // removed, joining the lines.
  return Q(row.FieldByName("Comment").AsString()).remove(QLatin1Char('\n')).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Column is an index into kSummaryItems, and the comment falls into the default case. The flag
// matters for that column alone: it picks between the full text and the short CommentStr. The row
// is whichever one the data set stands on at the time of the call.
QString SummaryText(const data::TDataSet& v, int column, bool fullComment) {
  switch (column) {
    case 0: return Q(v.FieldByName("CatalogVolumeLabel").AsString());
    case 1: return Q(v.FieldByName("ActualVolumeLabel").AsString());
    case 2: return Q(v.FieldByName("CatalogedFrom").AsString());
    case 3: return Q(v.FieldByName("SerialNumberStr").AsString());
    case 4: return Shown(v, "DateFirstCataloged");
    case 5: return Shown(v, "DateLastCataloged");
    case 6: return Q(ui::FormatInteger(kSizeMask, Number(v, "DiskSize")));
    case 7: return Q(ui::FormatInteger(kSizeMask, Number(v, "DiskClusterSize")));
    case 8: return Q(ui::FormatInteger(kSizeMask, Number(v, "DiskUsed")));
    case 9: return Q(ui::FormatInteger(kSizeMask, Number(v, "DiskFree")));
    case 10: return Q(ui::FormatFloat("##0.00%", v.FieldByName("SlackSpace").AsFloat()));
    case 11: return Q(ui::FormatInteger(kCountMask, Number(v, "FilesOnDisk")));
    case 12: return Q(ui::FormatInteger(kCountMask, Number(v, "FilesInArchives")));
    default: return fullComment ? FullComment(v) : Q(v.FieldByName("CommentStr").AsString());
  }
}

// Works like SummaryText for kFileItems. Measure calls it on FileTable2 and the printed items call
// it on FileTable3, so both tables need the same display fields.
QString FileText(const data::TDataSet& f, int column, bool fullComment) {
  switch (column) {
    case 0: return Q(f.FieldByName("FileName").AsString());
    case 1: return Q(f.FieldByName("VolumeLabel").AsString());
    case 2: return Q(f.FieldByName("FolderName").AsString());
    case 3: return Q(f.FieldByName("ArchiveID").AsString());
    case 4: return Q(ui::FormatInteger(kSizeMask, Number(f, "FileSize")));
    case 5: return Shown(f, "DateModified");
    case 6: return Shown(f, "TimeModified");
    case 7: return Q(f.FieldByName("AttributeStr").AsString());
    case 8: return Q(f.FieldByName("CategoryCode").AsString());
    case 9: return Q(f.FieldByName("CategoryDescription").AsString());
    default: return fullComment ? FullComment(f) : Q(f.FieldByName("CommentStr").AsString());
  }
}

// A grid font in points measures and draws in the form's 96-dpi pixels.
QFont ReportPixels(QFont font) {
  // Qt reports a pixel size of -1 for a font set in points, and such a font is converted here: 9
  // points give 9 * 96 / 72 = 12 pixels. Fonts already set in pixels pass unchanged, and 9 points
  // stand in when neither size is usable.
  if (font.pixelSize() <= 0) {
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * ui::kReportDpi / 72.0))));
  }
  return font;
}

// The rectangle is made far taller than a comment needs, so only the width limits the text and the
// returned height is that of the wrapped lines.
qreal WrappedHeight(const QFont& font, qreal width, const QString& text) {
  return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

}  // namespace

// Keeps a reference to the window, which therefore has to outlive this object, but its own copy of
// the options. Of the tables only CategoryTable is opened here; the others are just bound to their
// files and opened later by Measure and OpenTables.
TVolSummaryFileContentsPrintForm::TVolSummaryFileContentsPrintForm(TVolSummaryFileContentsScreenForm& window,
                                                                   const TPrintOptions& options)
    : window_(window), options_(options) {
  summaryFont_ = ReportPixels(window.SummaryGrid->font());
  fileFont_ = ReportPixels(window.FileGrid->font());
  const app::TProgramState& s = app::ProgramState();
  CategoryTable.SetDatabaseName(s.SystemFolder);
  CategoryTable.SetTableName("Categories");
  SummaryTable2.SetDatabaseName(s.CatalogFolder);
  SummaryTable2.SetTableName(s.CurrentCatalogName + "_SUM");
  AddSummaryDisplayFields(SummaryTable2);
  DataSource3.SetDataSet(&SummaryTable2);
  // Both objects read the same catalog table for different jobs. FileTable2 stays unlinked so that
  // Measure can walk through the files of the whole catalog, while FileTable3 is tied to the
  // current volume below.
  for (query::TIsamTable* table : {&FileTable2, &FileTable3}) {
    table->SetDatabaseName(s.CatalogFolder);
    table->SetTableName(s.CurrentCatalogName + "_CAT");
    AddFileDisplayFields(*table, &CategoryTable);
  }
  // The index and the master link limit FileTable3 to files whose volume label equals the
  // CatalogVolumeLabel of the row SummaryTable2 stands on. That is how the file band prints one
  // volume's files at a time.
  FileTable3.SetIndexName("ByVolumeLabel");
  FileTable3.SetMasterSource(&DataSource3);
  FileTable3.SetMasterFields("CatalogVolumeLabel");
  try {
    CategoryTable.Open();
  } catch (const std::exception&) {
    // Descriptions stay empty.
  }
  // The report sources have to exist before BuildBands, which stores their raw pointers in the
  // bands. This object keeps the ownership.
  volumes_ = std::make_unique<TDataSetReportSource>(SummaryTable2);
  files_ = std::make_unique<TDataSetReportSource>(FileTable3);
  BuildBands();
}

// Closes the linked tables and cuts the master link before the members go, and closes
// CategoryTable last because the file tables were set up with it. The exception is swallowed
// because one leaving a destructor would end the program.
TVolSummaryFileContentsPrintForm::~TVolSummaryFileContentsPrintForm() {
  CloseTables();
  FileTable3.SetMasterSource(nullptr);
  try {
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
}

// The master is opened first, so FileTable3 already has a volume to follow when it opens.
// FileTable2 is left out because it serves the measuring only.
void TVolSummaryFileContentsPrintForm::OpenTables() {
  SummaryTable2.Open();
  FileTable3.Open();
}

// Runs twice in a normal printout, once from VolSummaryPrint and once from the destructor, so it
// must cope with tables that are already closed.
void TVolSummaryFileContentsPrintForm::CloseTables() {
  try {
    FileTable3.Close();
    FileTable2.Close();
    SummaryTable2.Close();
  } catch (const std::exception&) {
    // Closing after the output; nothing left to tell.
  }
}

// Creates the bands with their fixed items; the column headings and values are added later by
// LayOutSummary and LayOutFiles. The three band pointers kept for them, and the links between
// bands, rely on a band staying at its address while further bands are added.
void TVolSummaryFileContentsPrintForm::BuildBands() {
  Report.Title = window_.windowTitle();
  Report.Orientation = options_.Orientation;
  // Ten millimetres expressed in inches, about 0.39. Orientation and margin are set before the
  // band width is read, since the positions below are worked out from that width.
  Report.MarginInches = 10 / 25.4;
  const qreal bandWidth = Report.BandWidth();

  // Page header: the page number at the right edge, "Page" 3 pixels before
  // it, the title centred in the room left of that.
  const QFont titleFont = TReportForm::ReportFont(kReportFontFamily, 12, true);
  ui::TReportBand& header = Report.AddBand(ui::TBandKind::PageHeader, QStringLiteral("PageHeaderBand"), 29);
  // Room is reserved for five digits, so the word before the number stays put as the page count
  // grows. With a band of 700 pixels, a number 45 wide and "Page" 35 wide, the number starts at
  // 655, "Page" at 617 and the title gets 614.
  const qreal numberWidth = TReportForm::TextWidth(titleFont, QStringLiteral("99999"));
  const qreal pageWidth = TReportForm::TextWidth(titleFont, QStringLiteral("Page"));
  const qreal numberLeft = bandWidth - numberWidth;
  const qreal pageLeft = numberLeft - 3 - pageWidth;
  ui::TReportItem& title = header.AddLabel(QStringLiteral("Title"), 0, 0, Report.Title, titleFont);
  title.Rect.setWidth(pageLeft - 3);
  title.Alignment = Qt::AlignHCenter;
  header.AddLabel(QStringLiteral("PageItem"), pageLeft, 0, QStringLiteral("Page"), titleFont);
  ui::TReportItem& number =
      header.AddSysData(QStringLiteral("PageNumLabel"), numberLeft, 0, ui::TSysDataKind::PageNumber, {}, titleFont);
  number.Rect.setWidth(numberWidth);
  number.Alignment = Qt::AlignRight;

  const qreal valueRow = TReportForm::TextHeight(summaryFont_);
  // The band holds a heading row, a gap of 8, a value row and 4 pixels to spare. For 15-pixel rows
  // that is 42 pixels: values run from 23 to 38 and the bottom line lies at 41.
  ui::TReportBand& detail = Report.AddBand(ui::TBandKind::Detail, QStringLiteral("DetailBand"), 2 * valueRow + 12);
  detail.DataSource = volumes_.get();
  detail.ForceNewPage = options_.NewPagePerDisk;
  detail.AddShape(QStringLiteral("DetailTopLine"), ui::TShapeKind::HorizontalLine, QRectF(0, 0, bandWidth, 1));
  detail.AddShape(QStringLiteral("DetailBottomLine"), ui::TShapeKind::HorizontalLine,
                  QRectF(0, detail.Height - 1, bandWidth, 1));
  // Copied into the callback by value, because the callback runs during page layout, long after
  // this method has returned.
  const qreal designed = detail.Height;
  // The bottom line follows the band as a full comment stretches it.
  detail.BeforePrint = [designed](ui::TReportBand& band, bool&) {
    // Each volume starts again from the designed height, so the line moves back up after a volume
    // with a long comment.
    qreal height = designed;
    // Comment2 exists only when full comments were chosen and the column is shown. Its text is
    // fetched here for the current volume to learn the stretched height: with the memo at 23 and
    // 60 pixels of wrapped text the height is 83 and the line goes to 82, while a single 15-pixel
    // line leaves it at 41.
    if (const ui::TReportItem* memo = band.Item(QStringLiteral("Comment2")); memo != nullptr && memo->Enabled)
      height = std::max(height, memo->Rect.y() + WrappedHeight(memo->Font, memo->Rect.width(), memo->OnPrint()));
    band.Item(QStringLiteral("DetailBottomLine"))->Rect.moveTop(height - 1);
  };
  detail_ = &detail;

  const qreal fileRow = TReportForm::TextHeight(fileFont_);
  ui::TReportBand& group = Report.AddBand(ui::TBandKind::GroupHeader, QStringLiteral("GroupHeaderBand"), fileRow + 13);
  groupHeader_ = &group;
  ui::TReportBand& sub = Report.AddBand(ui::TBandKind::SubDetail, QStringLiteral("SubDetailBand"), fileRow);
  // Master makes the file band run once through its files for each volume. The header and footer
  // bands set below wrap that run with the file headings and the blank spacer.
  sub.Master = &detail;
  sub.DataSource = files_.get();
  subDetail_ = &sub;
  ui::TReportBand& spacer = Report.AddBand(ui::TBandKind::GroupFooter, QStringLiteral("GroupFooterBand1"), 12);
  sub.HeaderBand = &group;
  sub.FooterBand = &spacer;

  ui::TReportBand& summary = Report.AddBand(ui::TBandKind::Summary, QStringLiteral("SummaryBand"), 85);
  // The totals follow the window's own setting. The band is filled even when disabled, so
  // switching it off needs no other change.
  summary.Enabled = window_.ShowTotals1->isChecked();
  BuildTotals(summary);

  const QFont footerFont = TReportForm::ReportFont(kReportFontFamily, 8, false, true);
  ui::TReportBand& footer = Report.AddBand(ui::TBandKind::PageFooter, QStringLiteral("PageFooterBand"), 29);
  ui::TReportItem& line =
      footer.AddLabel(QStringLiteral("FooterLabel"), 0, 8, QString::fromLatin1(kPrintedFooter), footerFont);
  line.Rect.setWidth(bandWidth);
  line.Alignment = Qt::AlignHCenter;
}

// The figures are taken from the window as it stands and turned into fixed labels now, during
// construction; nothing is summed up while the pages are laid out.
void TVolSummaryFileContentsPrintForm::BuildTotals(ui::TReportBand& band) {
  const qreal bandWidth = Report.BandWidth();
  const QFont headingFont = TReportForm::ReportFont(kReportFontFamily, 14, true);
  const QFont captionFont = TReportForm::ReportFont(kReportFontFamily, 10);
  const QFont valueFont = TReportForm::ReportFont(kReportFontFamily, 10, true);
  ui::TReportItem& above = band.AddShape(QStringLiteral("SummaryTopLine"), ui::TShapeKind::HorizontalLine,
                                         QRectF(0, 0, bandWidth, 2));
  above.PenWidth = 2;
  ui::TReportItem& below = band.AddShape(QStringLiteral("SummaryBottomLine"), ui::TShapeKind::HorizontalLine,
                                         QRectF(0, band.Height - 2, bandWidth, 2));
  below.PenWidth = 2;
  ui::TReportItem& heading =
      band.AddLabel(QStringLiteral("TotalsHeading"), 0, 6, QStringLiteral("Report Totals"), headingFont);
  heading.Rect.setWidth(bandWidth);
  heading.Alignment = Qt::AlignHCenter;
  const TVolSummaryFileContentsScreenForm& w = window_;
  const std::pair<const char*, std::string> cells[] = {
      {"Total Disks", ui::FormatInteger(kCountMask, w.TotalDisks)},
      {"Total Files", ui::FormatInteger(kCountMask, w.TotalFiles)},
      {"Total Space", ui::FormatInteger(kSizeMask, w.TotalSize)},
      {"Total Used", ui::FormatInteger(kSizeMask, w.TotalUsed)},
      {"Total Free", ui::FormatInteger(kSizeMask, w.TotalFree)},
      {"Slack %", ui::FormatFloat("##0.00", w.TotalSlack)},
  };
  // Runs parallel to the cells above: entry i names both the value and, with "Label" appended, its
  // caption. Adding a total means changing both lists, the divisor of the cell width and the loop
  // limit.
  const char* names[] = {"TotDisks", "TotFiles", "TotSpace", "TotUsed", "TotFree", "Slack"};
  const qreal cell = bandWidth / 6;
  // Heights add up from the fonts: a 22-pixel heading puts the captions at 6 + 22 + 6 = 34, and
  // 16-pixel captions put the values at 52. The rows have to end above the bottom line of the
  // 85-pixel band.
  const qreal captionTop = 6 + TReportForm::TextHeight(headingFont) + 6;
  const qreal valueTop = captionTop + TReportForm::TextHeight(captionFont) + 2;
  for (size_t i = 0; i < 6; ++i) {
    const QString name = QString::fromLatin1(names[i]);
    ui::TReportItem& caption = band.AddLabel(name + QStringLiteral("Label"), cell * static_cast<qreal>(i), captionTop,
                                             QString::fromLatin1(cells[i].first), captionFont);
    caption.Rect.setWidth(cell);
    caption.Alignment = Qt::AlignHCenter;
    ui::TReportItem& value =
        band.AddLabel(name, cell * static_cast<qreal>(i), valueTop, Q(cells[i].second), valueFont);
    value.Rect.setWidth(cell);
    value.Alignment = Qt::AlignHCenter;
  }
}

// Finds the widths for one set of columns by reading the table from start to end, and returns
// false only when the user cancelled. Columns hidden in the window are measured too; the layout
// methods leave them out. The table is opened and closed here, so OpenTables has to open it again
// for printing.
bool TVolSummaryFileContentsPrintForm::Measure(bool summary, bool fullComment) {
  const QFont& font = summary ? summaryFont_ : fileFont_;
  const int count = summary ? kSummaryColumns : kFileColumns;
  const int comment = summary ? kSummaryComment : kFileComment;
  qreal* widths = summary ? SummaryWidths.data() : FileWidths.data();
  // Widths start at the captions, so headings still fit when the catalog is empty or its values
  // are shorter.
  for (int i = 0; i < count; ++i) {
    const char* caption = summary ? kSummaryItems[i].Caption : kFileItems[i].Caption;
    widths[i] = TReportForm::TextWidth(font, QString::fromLatin1(caption));
  }
  if (fullComment) widths[comment] = kCommentOwnWidth;

  app::TProgressForm progress;
  progress.ShowForm(summary ? QStringLiteral("Calculating Column Widths For Summary Items In This Printed Report")
                            : QStringLiteral("Calculating Column Widths For File Items In This Printed Report"),
                    true);
  // Messages are processed inside the loop, so the window is disabled to keep the user from
  // changing columns or starting another printout meanwhile.
  window_.setEnabled(false);
  query::TIsamTable& table = summary ? SummaryTable2 : FileTable2;
  bool cancelled = false;
  try {
    table.Open();
    const int rows = table.RecordCount();
    int done = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      // Checked before a row is measured, so a click handled during one row takes effect at the
      // start of the next.
      if (progress.CancelRequested()) {
        cancelled = true;
        break;
      }
      for (int i = 0; i < count; ++i) {
        // The drive column keeps the width of its "Drv" caption, and a full comment keeps its
        // fixed width because it wraps instead of needing one long line.
        if ((summary && i == kSummaryDrive) || (i == comment && fullComment)) continue;
        const QString text = summary ? SummaryText(table, i, false) : FileText(table, i, false);
        widths[i] = std::max(widths[i], TReportForm::TextWidth(font, text));
      }
      ++done;
      // The percentage is cut down to a whole number: one row of three shows 33, and 100 appears
      // only with the last row. The guard avoids dividing by a record count of zero.
      if (rows > 0) progress.ProgressBar->StoreProgress(static_cast<int>(std::trunc(100.0 * done / rows)));
      // Lets the bar repaint and a click on Cancel arrive while the loop is busy.
      ui::ProcessMessages();
      if (OnProgressStep) OnProgressStep(progress);
    }
  } catch (const std::exception&) {
    // The widths found so far still apply.
  }
  // Has its own try block so that a failing close still reaches the lines that enable the window
  // and hide the progress form.
  try {
    table.Close();
  } catch (const std::exception&) {
  }
  window_.setEnabled(true);
  progress.HideForm();
  return !cancelled;
}

// Call it once per object, as the layout adds its items to the band without removing earlier ones.
// After a cancel the band stays without columns.
bool TVolSummaryFileContentsPrintForm::CalcPrintedSummaryWidths(bool fullComment) {
  if (!Measure(true, fullComment)) return false;
  LayOutSummary(fullComment);
  return true;
}

bool TVolSummaryFileContentsPrintForm::CalcPrintedFileWidths(bool fullComment) {
  if (!Measure(false, fullComment)) return false;
  LayOutFiles(fullComment);
  return true;
}

// Walks through the checked columns from left to right, putting heading and value at the same x.
// Widths of 80 and 60 place the columns at 2, 86 and 150. A hidden column takes no room, because x
// advances only for those placed.
void TVolSummaryFileContentsPrintForm::LayOutSummary(bool fullComment) {
  const qreal bandWidth = Report.BandWidth();
  const qreal valueTop = TReportForm::TextHeight(summaryFont_) + 8;
  data::TDataSet* volume = &SummaryTable2;
  qreal x = 2;
  for (int i = 0; i < kSummaryColumns; ++i) {
    if (!window_.SummaryColumnItems[static_cast<size_t>(i)]->isChecked()) continue;
    const TPrintItem& look = kSummaryItems[i];
    const qreal w = SummaryWidths[static_cast<size_t>(i)];
    ui::TReportItem& heading =
        detail_->AddLabel(QString::fromLatin1(look.Header), x, 0, QString::fromLatin1(look.Caption), summaryFont_);
    heading.Rect.setWidth(w);
    heading.Alignment = look.Alignment;
    ui::TReportItem item;
    item.Font = summaryFont_;
    item.Alignment = look.Alignment;
    // Evaluated while the pages are laid out, when SummaryTable2 stands on the volume being
    // printed. The index and flag are captured by value because the loop variable is gone by then.
    item.OnPrint = [volume, i, fullComment] { return SummaryText(*volume, i, fullComment); };
    item.Kind = ui::TItemKind::DataText;
    item.Name = QString::fromLatin1(look.Value);
    qreal width = w;
    if (i == kSummaryComment) {
      if (fullComment) {
        // The callback set in BuildBands finds the memo by this exact name to place the line under
        // the volume.
        item.Name = QStringLiteral("Comment2");
        item.Kind = ui::TItemKind::Memo;
        item.AutoStretch = true;
      }
      // The value reaches to one pixel before the band's edge, but never gets narrower than its
      // column. In a 700-pixel band a 240-wide comment at 400 becomes 299 wide; at 600 it stays
      // 240 and runs past the edge, so many columns leave too little room.
      width = std::max(width, bandWidth - x - 1);
    }
    item.Rect = QRectF(x, valueTop, width, 0);
    detail_->AddItem(std::move(item));
    x += w + kColumnGap;
  }
}

// Headings go to the group header band and values to the file band, so both use the same x to line
// up. No callback is needed for stretched comments, as the file band has no line beneath its text.
void TVolSummaryFileContentsPrintForm::LayOutFiles(bool fullComment) {
  const qreal bandWidth = Report.BandWidth();
  data::TDataSet* file = &FileTable3;
  qreal x = 1;
  for (int i = 0; i < kFileColumns; ++i) {
    if (!window_.FileColumnItems[static_cast<size_t>(i)]->isChecked()) continue;
    const TPrintItem& look = kFileItems[i];
    const qreal w = FileWidths[static_cast<size_t>(i)];
    ui::TReportItem& heading =
        groupHeader_->AddLabel(QString::fromLatin1(look.Header), x, 4, QString::fromLatin1(look.Caption), fileFont_);
    heading.Rect.setWidth(w);
    heading.Alignment = look.Alignment;
    ui::TReportItem item;
    item.Font = fileFont_;
    item.Alignment = look.Alignment;
    // Reads FileTable3, the table linked to the current volume, and not FileTable2, which supplied
    // the widths.
    item.OnPrint = [file, i, fullComment] { return FileText(*file, i, fullComment); };
    item.Kind = ui::TItemKind::DataText;
    item.Name = QString::fromLatin1(look.Value);
    qreal width = w;
    if (i == kFileComment) {
      if (fullComment) {
        item.Name = QStringLiteral("FComment2");
        item.Kind = ui::TItemKind::Memo;
        item.AutoStretch = true;
      }
      width = std::max(width, bandWidth - x);
    }
    item.Rect = QRectF(x, 0, width, 0);
    subDetail_->AddItem(std::move(item));
    x += w + kColumnGap;
  }
}

// Both measuring passes finish before the print tables are opened, and a cancel in either one
// returns at once, leaving the cleanup to the destructor of the form.
bool VolSummaryPrint(TVolSummaryFileContentsScreenForm& window, const TPrintHooks& hooks) {
  const std::optional<TPrintOptions> asked = AskPrintOptions(true);
  if (!asked) return false;
  const TPrintOptions& options = *asked;
  TVolSummaryFileContentsPrintForm print(window, options);
  print.OnProgressStep = hooks.OnProgressStep;
  if (!print.CalcPrintedSummaryWidths(options.MultiLine)) return false;
  if (!print.CalcPrintedFileWidths(options.MultiLine)) return false;
  bool sent = false;
  try {
    print.OpenTables();
    // The layout is prepared ahead of the output only when a caller wants to look at it.
    if (hooks.OnPrepared) {
      print.Report.Prepare();
      hooks.OnPrepared(print.Report);
    }
    sent = OutputReport(print.Report, options);
  } catch (const std::exception&) {
    // A failure while opening, laying out or printing is reported to the caller just as false, the
    // same result as a cancel.
    sent = false;
  }
  print.CloseTables();
  return sent;
}

}  // namespace reports
