#pragma once

// The layout every printed report shares: a banded form on Letter paper
// with the title, "Page" and its number, column headings and a rule at the
// top of each page; one detail line per row with columns as wide as their
// widest text; an optional totals band; a footer line on every page.

#include <QFont>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "reports/get_printed_report_spec_form.h"
#include "ui/report_form.h"

class QWidget;

namespace app {
class TProgressForm;
}
namespace data {
class TDataSet;
}

namespace reports {

inline constexpr const char* kReportFontFamily = "DejaVu Sans";
inline constexpr const char* kPrintedFooter = "Tallory - Disk Catalog Report";

struct TPrintedColumn {
  QString Name;  // names the heading label <Name>Heading and the data item
  QString Heading;
  Qt::Alignment HeadingAlignment = Qt::AlignLeft;
  Qt::Alignment Alignment = Qt::AlignLeft;
  // The current row's text as it prints.
  std::function<QString()> Text;
  bool Measured = true;  // false: keeps its heading's width
  bool Comment = false;
  // Multi-line comments print every line in their own width.
  bool Stretch = false;
  qreal OwnWidth = 240;
};

struct TPrintJob {
  QString Title;
  TPrintOptions Options;
  QFont Font;  // the report grid's font
  data::TDataSet* Rows = nullptr;
  std::vector<TPrintedColumn> Columns;  // in position order
  // Fills the summary band; printed only with ShowTotals.
  std::function<void(ui::TReportBand& summary)> BuildTotals;
  bool ShowTotals = false;
  QWidget* Window = nullptr;  // disabled while the widths are measured
  std::function<void(app::TProgressForm&)> OnProgressStep;
  // Reports with a layout of their own rework the built form.
  std::function<void(ui::TReportForm&)> OnBuilt;
  // Tests look at the form before it goes out.
  std::function<void(ui::TReportForm&)> OnPrepared;
};

// What tests hook into a report window's printing.
struct TPrintHooks {
  std::function<void(app::TProgressForm&)> OnProgressStep;
  std::function<void(ui::TReportForm&)> OnPrepared;
};

// The print options dialog; nothing when the user cancels. Only the
// reports that list several volumes offer "a new page per volume".
std::optional<TPrintOptions> AskPrintOptions(bool newPageBox);

// Asks for the options of a one-volume report and makes its job with the
// caller's hooks; nothing when the user cancels.
std::optional<TPrintJob> AskPrintJob(const TPrintHooks& hooks,
                                     const std::function<TPrintJob(const TPrintOptions&)>& makeJob);

// Measures the widths (cancellable), builds the form and previews,
// prints or writes it. False when cancelled or nothing went out.
bool PrintReport(TPrintJob& job);

// The form of a job with known widths, ready for output.
void BuildReportForm(ui::TReportForm& report, const TPrintJob& job, const std::vector<qreal>& widths,
                     ui::TReportDataSource& rows);

// Rows of a dataset for the detail band, from its first row.
class TDataSetReportSource : public ui::TReportDataSource {
 public:
  explicit TDataSetReportSource(data::TDataSet& rows) : rows_(rows) {}
  void First() override;
  bool Eof() const override;
  void Next() override;
  QVariant Value(const QString& field) const override;

 private:
  data::TDataSet& rows_;
};

// Sends a prepared form where the options say: preview, the PDF entry
// (asking for a file name) or a printer.
bool OutputReport(ui::TReportForm& report, const TPrintOptions& options);

// Prints at once on the named printer; without a printer, or with the PDF
// entry, it asks for a PDF file name instead.
bool PrintAtOnce(ui::TReportForm& report, const QString& printerName);

// The fixed lists (categories, activity log): title and page number in
// 10 point bold, headings in bold italic over each column of rows, rows in
// 10 point on backgrounds alternating silver and white, and a footer line
// in 8 point italic after the last row. Letter, 10 mm margins.
struct TFixedListColumn {
  QString Name;
  QString Heading;
  qreal Left = 0;
  qreal Width = 0;
  Qt::Alignment Alignment = Qt::AlignLeft;
};
inline constexpr const char* kFixedListFooter = "End Of Listing - Tallory";
void BuildFixedList(ui::TReportForm& report, const QString& title, const std::vector<TFixedListColumn>& columns,
                    int pageColumns, ui::TReportDataSource& rows);

// A prepared page as a picture on white paper, scale times 96 dpi.
QImage RenderPageImage(const ui::TReportForm& report, int page, qreal scale = 1);

}  // namespace reports
