#pragma once

// The banded print engine. A report form is a stack of bands (page header,
// group header and footer, detail, sub-detail linked to a master detail,
// summary, page footer) holding items (labels, data texts with display
// masks, word-wrapped memos that stretch their band, shapes, page-number
// and date items). Prepare() lays the whole report out on Letter pages and
// records where every item landed; preview, printing and PDF all draw that
// recording. Positions are in report pixels, 96 to the inch, from the
// paper's top-left corner.

#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ui/form.h"

class QPainter;
class QPagedPaintDevice;

namespace ui {

constexpr double kReportDpi = 96.0;

enum class TBandKind { PageHeader, GroupHeader, Detail, SubDetail, GroupFooter, Summary, PageFooter };
enum class TItemKind { Label, DataText, Memo, Shape, SysData };
enum class TShapeKind { Rectangle, HorizontalLine, VerticalLine };
// "Page n of m" is PageNumberOfCount; the item's Text is put before it.
enum class TSysDataKind { PageNumber, PageNumberOfCount, Date, Time, DateTime, Title };

// Rows for a detail or sub-detail band. A sub-detail's source follows its
// master's current row (First() starts the rows of the current master).
class TReportDataSource {
 public:
  virtual ~TReportDataSource() = default;
  virtual void First() = 0;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  virtual QVariant Value(const QString& field) const = 0;
};

struct TReportItem {
  QString Name;
  TItemKind Kind = TItemKind::Label;
  bool Enabled = true;
  QRectF Rect;  // within the band; a height of 0 is one line of the font
  QFont Font;
  Qt::Alignment Alignment = Qt::AlignLeft;
  QString Text;         // a label's text; the prefix of a system item
  QString Field;        // data texts and memos
  QString DisplayMask;  // numbers and dates, see display_format.h
  bool AutoStretch = false;  // memos: grow down to show every line
  TShapeKind Shape = TShapeKind::Rectangle;
  qreal PenWidth = 1;
  TSysDataKind SysData = TSysDataKind::PageNumber;
  // Computes the text instead of Text/Field when set.
  std::function<QString()> OnPrint;
};

class TReportBand {
 public:
  TReportBand(TBandKind kind, QString name, qreal height)
      : Kind(kind), Name(std::move(name)), Height(height) {}

  TBandKind Kind;
  QString Name;
  qreal Height;
  bool Enabled = true;
  TReportDataSource* DataSource = nullptr;  // detail and sub-detail
  TReportBand* Master = nullptr;            // sub-detail: its detail band
  // Sub-detail: printed before and after the rows of each master row, also
  // when it has none (column headings, a spacer).
  TReportBand* HeaderBand = nullptr;
  TReportBand* FooterBand = nullptr;
  // Group header: a new value starts a new group; footer closes it.
  std::function<QString()> GroupExpression;
  TReportBand* GroupFooter = nullptr;
  bool ForceNewPage = false;
  // The band's background; none when invalid.
  QColor Color;
  // Backgrounds that take turns from one printing of the band to the
  // next (rows alternating silver and white); over Color.
  std::vector<QColor> AlternateColors;
  // Called before the band is laid out; clearing print skips it.
  std::function<void(TReportBand&, bool& print)> BeforePrint;

  TReportItem& AddItem(TReportItem item);
  TReportItem& AddLabel(const QString& name, qreal x, qreal y, const QString& text, const QFont& font);
  TReportItem& AddDataText(const QString& name, qreal x, qreal y, qreal width, const QString& field,
                           const QString& mask, const QFont& font);
  TReportItem& AddMemo(const QString& name, qreal x, qreal y, qreal width, const QString& field,
                       const QFont& font);
  TReportItem& AddShape(const QString& name, TShapeKind shape, const QRectF& rect);
  TReportItem& AddSysData(const QString& name, qreal x, qreal y, TSysDataKind kind,
                          const QString& prefix, const QFont& font);
  TReportItem* Item(const QString& name);

  std::deque<TReportItem> Items;  // a deque keeps references stable
};

// Where one item landed.
struct TPlacedItem {
  int Page = 0;  // from 1
  QString Band;
  QString Name;
  TItemKind Kind = TItemKind::Label;
  QRectF Rect;  // on the page, report pixels
  QString Text;
  QFont Font;
  Qt::Alignment Alignment = Qt::AlignLeft;
  bool Wrap = false;
  QColor Fill;  // a band's background (Kind Shape, no outline)
  TShapeKind Shape = TShapeKind::Rectangle;
  qreal PenWidth = 1;
};

struct TReportLayout {
  int PageCount = 0;
  QSizeF PageSize;
  std::vector<TPlacedItem> Items;
  std::vector<TPlacedItem> OnPage(int page) const;
  // The n-th (from 0) placing of an item on a page, or null.
  const TPlacedItem* Find(int page, const QString& name, int occurrence = 0) const;
};

class TReportForm {
 public:
  TReportForm();
  virtual ~TReportForm() = default;

  QString Title;
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  qreal MarginInches = 0.39;
  bool PageHeaderOnFirstPage = true;
  bool PageFooterOnLastPage = true;
  // Detail bands run down the first column, then the next; the page
  // header, footer and summary span the page.
  int Columns = 1;
  qreal ColumnSpace = 0;
  // Printed texts of Date/Time items: the moment of Prepare() unless set.
  double PrintedAt = -1;  // days since 30 December 1899

  TReportBand& AddBand(TBandKind kind, const QString& name, qreal height);
  TReportBand* Band(const QString& name);

  // Events: before the layout starts, and as each page starts.
  std::function<void()> BeforePrint;
  std::function<void(int page)> OnStartPage;

  QSizeF PageSize() const;     // report pixels, after orientation
  QRectF ContentRect() const;  // inside the margins
  qreal BandWidth() const { return ContentRect().width(); }
  // The width of one column of detail bands.
  qreal ColumnWidth() const;
  int PageNumber() const { return page_; }

  // Lays the report out and keeps the result.
  const TReportLayout& Prepare();
  const TReportLayout& Layout() const { return layout_; }

  // Writes the pages to a PDF file; false when it cannot be written.
  bool ExportPdf(const QString& fileName);
  // Prints on the named printer (empty: the current printer).
  bool Print(const QString& printerName = {});
  // The maximised print-preview window; scripts answer it as
  // "TReportPreview".
  void Preview();

  // Draws one prepared page; the painter works in report pixels.
  void RenderPage(QPainter& painter, int page) const;
  bool RenderTo(QPagedPaintDevice& device);  // false when the device cannot open

  // A text's width in a font, as a measuring label would report it.
  static qreal TextWidth(const QFont& font, const QString& text);
  static qreal TextHeight(const QFont& font);
  // True when the text is surely no wider than `width` (judged without
  // shaping it); false says nothing.
  static bool SurelyFits(const QFont& font, const QString& text, qreal width);
  // A font sized in points, converted to report pixels.
  static QFont ReportFont(const QString& family, qreal points, bool bold = false,
                          bool italic = false);

 private:
  struct TRun;
  qreal BandHeight(TReportBand& band) const;
  QString ItemText(const TReportItem& item, const TReportBand& band) const;

  std::deque<TReportBand> bands_;
  TReportLayout layout_;
  int page_ = 0;
};

// The preview as a common dialog, so tests can answer it.
class TReportPreviewDialog : public TCommonDialog {
 public:
  explicit TReportPreviewDialog(TReportForm& report) : report_(report) {}
  QString ClassName() const override { return QStringLiteral("TReportPreview"); }
  TReportForm& Report() { return report_; }

 protected:
  bool ExecuteOnScreen() override;

 private:
  TReportForm& report_;
};

// The program's current printer: chosen in a print options dialog and kept
// for the rest of the run.
QStringList PrinterNames();
QString CurrentPrinterName();
void SetCurrentPrinterName(const QString& name);

}  // namespace ui
