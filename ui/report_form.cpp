#include "ui/report_form.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "ui/display_format.h"
#include "ui/text_width_bound.h"

namespace ui {
namespace {

constexpr qreal kUnlimited = 1e6;

QString& currentPrinter() {
  static QString name;
  return name;
}

double NowAsDateTime() {
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
  return static_cast<double>(days) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

QString FormatValue(const QVariant& value, const QString& mask) {
  if (!value.isValid() || value.isNull()) return {};
  const std::string m = mask.toStdString();
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      if (mask.isEmpty()) return value.toString();
      return QString::fromStdString(FormatInteger(m, value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::fromStdString(FormatFloat(m, value.toDouble()));
    case QMetaType::QDate: {
      const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(value.toDate()));
      return QString::fromStdString(FormatDateTime(mask.isEmpty() ? "ddddd" : m, days));
    }
    case QMetaType::QDateTime: {
      const QDateTime dt = value.toDateTime();
      const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(dt.date())) +
                          dt.time().msecsSinceStartOfDay() / 86400000.0;
      return QString::fromStdString(FormatDateTime(m, days));
    }
    default:
      return value.toString();
  }
}

// One font's metrics at a time: a report measures run after run of texts
// in the same font, and making the metrics costs more than most texts.
const QFontMetricsF& MetricsOf(const QFont& font) {
  thread_local std::optional<QFont> held;
  thread_local std::optional<QFontMetricsF> metrics;
  if (!held || *held != font || held->resolveMask() != font.resolveMask()) {
    held = font;
    metrics.emplace(font);
  }
  return *metrics;
}

// A one-line text as the line layout of the rectangle form shapes it: its
// glyphs placed from the top-left of its line, its width with and without
// trailing spaces.
struct TShapedLine {
  QList<QGlyphRun> Runs;
  qreal Advance = 0;
  qreal NaturalWidth = 0;
};

// A font as the painter draws it on its device: the ascent and line height
// its text lines get, and per printable ASCII character the advance and room
// for kerning and rounding, whose sum bounds a plain text's drawn width.
struct TDrawnFont {
  QFont Font;
  int Dpi = 0;
  qreal Ascent = 0;
  qreal LineHeight = 0;
  std::array<qreal, 127> Advance{};
  qreal Slack = 0;
  // One-line texts shaped once (see ShapedLineOf), and texts seen once.
  QHash<QString, TShapedLine> Shaped;
  QSet<QString> SeenOnce;
  // Each printable ASCII character's glyph and advance, and each pair's
  // step from its first glyph to its second, as the line layout shapes
  // them (see PlacedByPairs). NaN: not shaped yet; infinity: not usable.
  static constexpr int kFirst = 32;
  static constexpr int kCount = 127 - kFirst;
  bool PairsUsable = true;
  int PairsChecked = 0;  // placings compared with the text's own shaping
  QRawFont PairFont;
  qreal Baseline = std::numeric_limits<qreal>::quiet_NaN();
  std::array<quint32, kCount> Glyph{};
  std::array<qreal, kCount> GlyphAdvance;
  // What a line ending in the character is wider than its advance (the
  // overhang of a slanted glyph).
  std::array<qreal, kCount> Overhang{};
  std::array<qreal, kCount * kCount> Step;
  TDrawnFont() {
    GlyphAdvance.fill(std::numeric_limits<qreal>::quiet_NaN());
    Step.fill(std::numeric_limits<qreal>::quiet_NaN());
  }
};

TDrawnFont& DrawnFontOf(const QPainter& painter) {
  thread_local std::vector<TDrawnFont> held;
  const QFont& font = painter.font();
  const int dpi = painter.device()->logicalDpiY();
  for (TDrawnFont& drawn : held)
    if (drawn.Dpi == dpi && drawn.Font == font && drawn.Font.resolveMask() == font.resolveMask()) return drawn;
  if (held.size() >= 8) held.erase(held.begin());
  TDrawnFont& drawn = held.emplace_back();
  drawn.Font = font;
  drawn.Dpi = dpi;
  const QFontMetricsF metrics(font, painter.device());
  drawn.Ascent = metrics.ascent();
  drawn.LineHeight = metrics.height();
  for (int c = 32; c < 127; ++c) drawn.Advance[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
  drawn.Slack = metrics.averageCharWidth() / 4;
  return drawn;
}

// Printable ASCII only: tabs and line ends become spaces in the rectangle
// form, and other characters may fall to another font.
bool IsPlainText(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 32 || c.unicode() >= 127) return false;
  return true;
}

// The shaped lines a font keeps: enough for the texts a report repeats
// (volumes, folders, dates) across many pages.
constexpr qsizetype kShapedLines = 32768;

TShapedLine ShapeLine(const QPainter& painter, const QString& text) {
  // Laid out as the rectangle form lays out one line: unlimited width, at
  // the top-left of its layout.
  QTextLayout layout(text, painter.font(), painter.device());
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(0x01000000);
  line.setPosition(QPointF(0, 0));
  layout.endLayout();
  TShapedLine shaped;
  shaped.Runs = layout.glyphRuns();
  shaped.Advance = line.horizontalAdvance();
  shaped.NaturalWidth = line.naturalTextWidth();
  return shaped;
}

const TShapedLine& ShapedLineOf(TDrawnFont& drawn, const QPainter& painter, const QString& text) {
  if (const auto found = drawn.Shaped.constFind(text); found != drawn.Shaped.constEnd()) return *found;
  if (drawn.Shaped.size() >= kShapedLines) drawn.Shaped.clear();
  return *drawn.Shaped.insert(text, ShapeLine(painter, text));
}

// A line shaped into one run of the given glyphs in the font's pair font;
// false when it shaped otherwise (another font, more or fewer glyphs).
bool OneRunOf(TDrawnFont& drawn, const TShapedLine& line, qsizetype glyphs) {
  if (line.Runs.size() != 1 || line.Runs[0].glyphIndexes().size() != glyphs) return false;
  const QGlyphRun& run = line.Runs[0];
  for (const QPointF& position : run.positions())
    if (position.y() != drawn.Baseline) return false;
  return run.rawFont() == drawn.PairFont;
}

qreal GlyphAdvanceOf(TDrawnFont& drawn, const QPainter& painter, int c) {
  qreal& held = drawn.GlyphAdvance[static_cast<size_t>(c - TDrawnFont::kFirst)];
  if (!std::isnan(held)) return held;
  held = std::numeric_limits<qreal>::infinity();
  const TShapedLine line = ShapeLine(painter, QString(QChar(c)));
  if (line.Runs.size() != 1 || line.Runs[0].glyphIndexes().size() != 1) return held;
  const QGlyphRun& run = line.Runs[0];
  if (std::isnan(drawn.Baseline)) {
    drawn.PairFont = run.rawFont();
    drawn.Baseline = run.positions()[0].y();
  }
  if (run.positions()[0].x() != 0 || !OneRunOf(drawn, line, 1)) return held;
  drawn.Glyph[static_cast<size_t>(c - TDrawnFont::kFirst)] = run.glyphIndexes()[0];
  drawn.Overhang[static_cast<size_t>(c - TDrawnFont::kFirst)] = line.NaturalWidth - line.Advance;
  held = line.Advance;
  return held;
}

qreal StepOf(TDrawnFont& drawn, const QPainter& painter, int first, int second) {
  qreal& held = drawn.Step[static_cast<size_t>((first - TDrawnFont::kFirst) * TDrawnFont::kCount + second -
                                               TDrawnFont::kFirst)];
  if (!std::isnan(held)) return held;
  held = std::numeric_limits<qreal>::infinity();
  if (std::isinf(GlyphAdvanceOf(drawn, painter, first)) || std::isinf(GlyphAdvanceOf(drawn, painter, second)))
    return held;
  QString pair;
  pair += QChar(first);
  pair += QChar(second);
  const TShapedLine line = ShapeLine(painter, pair);
  if (!OneRunOf(drawn, line, 2)) return held;
  const QGlyphRun& run = line.Runs[0];
  if (run.glyphIndexes()[0] != drawn.Glyph[static_cast<size_t>(first - TDrawnFont::kFirst)] ||
      run.glyphIndexes()[1] != drawn.Glyph[static_cast<size_t>(second - TDrawnFont::kFirst)] ||
      run.positions()[0].x() != 0)
    return held;
  const qreal step = run.positions()[1].x();
  // The pair's advance is the step and the second glyph's own.
  if (line.Advance != step + drawn.GlyphAdvance[static_cast<size_t>(second - TDrawnFont::kFirst)]) return held;
  held = step;
  return held;
}

// A plain text's glyphs placed from its characters' glyphs and its pairs'
// steps, without shaping it: a font that shapes by pairs (kerning, no
// contextual forms) places each glyph at the sum of the steps before it,
// the very numbers its shaping gives, as every step is a whole number of
// 64ths. The first placings of a font are compared with the text's own
// shaping; one that differs ends placing by pairs in that font. False
// when the text must be shaped (a character or pair not usable, or
// trailing spaces, whose width the line leaves out).
struct TPairPlaced {
  QList<quint32> Glyphs;
  QList<QPointF> Positions;
  qreal Advance = 0;
  qreal NaturalWidth = 0;
};
constexpr int kPairPlacingsChecked = 256;

bool SameLine(const TDrawnFont& drawn, const TPairPlaced& placed, const TShapedLine& shaped) {
  return shaped.Runs.size() == 1 && shaped.Runs[0].rawFont() == drawn.PairFont &&
         shaped.Runs[0].glyphIndexes() == placed.Glyphs && shaped.Runs[0].positions() == placed.Positions &&
         shaped.Advance == placed.Advance && shaped.NaturalWidth == placed.NaturalWidth;
}

bool PlacedByPairs(TDrawnFont& drawn, const QPainter& painter, const QString& text, TPairPlaced& placed) {
  if (!drawn.PairsUsable || text.isEmpty() || text.back() == QLatin1Char(' ')) return false;
  placed.Glyphs.resize(text.size());
  placed.Positions.resize(text.size());
  qreal x = 0;
  int previous = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int c = text[i].unicode();
    if (previous >= 0) {
      const qreal step = StepOf(drawn, painter, previous, c);
      if (std::isinf(step)) return false;
      x += step;
    } else if (std::isinf(GlyphAdvanceOf(drawn, painter, c))) {
      return false;
    }
    placed.Glyphs[i] = drawn.Glyph[static_cast<size_t>(c - TDrawnFont::kFirst)];
    placed.Positions[i] = QPointF(x, drawn.Baseline);
    previous = c;
  }
  placed.Advance = x + drawn.GlyphAdvance[static_cast<size_t>(previous - TDrawnFont::kFirst)];
  placed.NaturalWidth = placed.Advance + drawn.Overhang[static_cast<size_t>(previous - TDrawnFont::kFirst)];
  if (drawn.PairsChecked < kPairPlacingsChecked) {
    ++drawn.PairsChecked;
    if (!SameLine(drawn, placed, ShapedLineOf(drawn, painter, text))) {
      drawn.PairsUsable = false;
      return false;
    }
  }
  return true;
}

// Glyphs of consecutive one-line texts on one line in one font, drawn
// together: each drawing of text costs the device a text object of its
// own, and the glyphs land where each text's own drawing would put them.
// A batch keeps to one line because a PDF places each glyph from the one
// before, in numbers of nine digits: moves back across the page would not
// stay exact.
class TGlyphBatch {
 public:
  void Add(QPainter& painter, const QPointF& origin, const QGlyphRun& run) {
    Add(painter, origin, run.rawFont(), run.glyphIndexes(), run.positions());
  }
  void Add(QPainter& painter, const QPointF& origin, const QRawFont& font, const QList<quint32>& glyphs,
           const QList<QPointF>& positions) {
    if (!glyphs_.isEmpty() && (font != font_ || origin.y() != top_)) Flush(painter);
    if (glyphs_.isEmpty()) {
      font_ = font;
      top_ = origin.y();
    }
    glyphs_.append(glyphs);
    for (const QPointF& position : positions) positions_.append(origin + position);
  }
  void Flush(QPainter& painter) {
    if (glyphs_.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter.drawGlyphRun(QPointF(0, 0), run);
    glyphs_.clear();
    positions_.clear();
  }

 private:
  QRawFont font_;
  qreal top_ = 0;
  QList<quint32> glyphs_;
  QList<QPointF> positions_;
};

// Draws a one-line text item without the line layout the rectangle form
// makes for every text, where the rectangle form would neither clip it nor
// move it: at its line's place, cut to 1/64 pixel as the line layout cuts
// it, after the offset its alignment gives it. A text seen for the first
// time that surely fits left is drawn straight at its baseline; texts that
// come again, and texts whose exact width counts (aligned right or
// centred, or near their cell's width), are shaped once and drawn from
// their glyphs, into the batch. False when the item needs the rectangle form: it wraps,
// sits lower than the top, is taller than its cell, is not plain ASCII or
// does not fit.
bool DrawPlainLine(QPainter& painter, TDrawnFont& drawn, TGlyphBatch& batch, const TPlacedItem& item) {
  const Qt::Alignment horizontal = item.Alignment & (Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
  const bool left = horizontal == 0 || horizontal == Qt::AlignLeft;
  if (item.Wrap || !(left || horizontal == Qt::AlignRight || horizontal == Qt::AlignHCenter)) return false;
  if ((item.Alignment & (Qt::AlignBottom | Qt::AlignVCenter | Qt::AlignBaseline)) != 0) return false;
  if (drawn.LineHeight > item.Rect.height() || !IsPlainText(item.Text)) return false;
  const qreal top = std::trunc(item.Rect.top() * 64) / 64;
  // Where a text of this advance starts in its cell, cut as the line layout cuts it.
  const auto origin = [&](qreal advance) {
    qreal x = item.Rect.left();
    if (horizontal == Qt::AlignRight)
      x += item.Rect.width() - advance;
    else if (horizontal == Qt::AlignHCenter)
      x += (item.Rect.width() - advance) / 2;
    return QPointF(std::trunc(x * 64) / 64, top);
  };
  if (!drawn.Shaped.contains(item.Text)) {
    // A text not shaped before is placed by its pairs where it can be.
    thread_local TPairPlaced placed;
    if (PlacedByPairs(drawn, painter, item.Text, placed)) {
      if (placed.NaturalWidth > item.Rect.width()) return false;
      batch.Add(painter, origin(placed.Advance), drawn.PairFont, placed.Glyphs, placed.Positions);
      return true;
    }
  }
  if (left && !drawn.Shaped.contains(item.Text)) {
    qreal bound = 1;
    for (const QChar c : item.Text) bound += drawn.Advance[c.unicode()] + drawn.Slack;
    if (bound <= item.Rect.width() && !drawn.SeenOnce.contains(item.Text)) {
      if (drawn.SeenOnce.size() >= kShapedLines) drawn.SeenOnce.clear();
      drawn.SeenOnce.insert(item.Text);
      batch.Flush(painter);
      painter.drawText(QPointF(item.Rect.left(), top + drawn.Ascent), item.Text);
      return true;
    }
  }
  const TShapedLine& line = ShapedLineOf(drawn, painter, item.Text);
  if (line.NaturalWidth > item.Rect.width()) return false;
  const QPointF start = origin(line.Advance);
  for (const QGlyphRun& run : line.Runs) batch.Add(painter, start, run);
  return true;
}

// The run of a page's items: the layout places them page after page.
std::pair<std::vector<TPlacedItem>::const_iterator, std::vector<TPlacedItem>::const_iterator> PageItems(
    const std::vector<TPlacedItem>& items, int page) {
  struct TByPage {
    bool operator()(const TPlacedItem& item, int p) const { return item.Page < p; }
    bool operator()(int p, const TPlacedItem& item) const { return p < item.Page; }
  };
  return std::equal_range(items.begin(), items.end(), page, TByPage{});
}

}  // namespace

TReportItem& TReportBand::AddItem(TReportItem item) {
  Items.push_back(std::move(item));
  return Items.back();
}

TReportItem& TReportBand::AddLabel(const QString& name, qreal x, qreal y, const QString& text,
                                   const QFont& font) {
  TReportItem item;
  item.Name = name;
  item.Kind = TItemKind::Label;
  item.Text = text;
  item.Font = font;
  item.Rect = QRectF(x, y, TReportForm::TextWidth(font, text), 0);
  return AddItem(std::move(item));
}

TReportItem& TReportBand::AddDataText(const QString& name, qreal x, qreal y, qreal width,
                                      const QString& field, const QString& mask, const QFont& font) {
  TReportItem item;
  item.Name = name;
  item.Kind = TItemKind::DataText;
  item.Field = field;
  item.DisplayMask = mask;
  item.Font = font;
  item.Rect = QRectF(x, y, width, 0);
  return AddItem(std::move(item));
}

TReportItem& TReportBand::AddMemo(const QString& name, qreal x, qreal y, qreal width,
                                  const QString& field, const QFont& font) {
  TReportItem item;
  item.Name = name;
  item.Kind = TItemKind::Memo;
  item.Field = field;
  item.Font = font;
  item.AutoStretch = true;
  item.Rect = QRectF(x, y, width, 0);
  return AddItem(std::move(item));
}

TReportItem& TReportBand::AddShape(const QString& name, TShapeKind shape, const QRectF& rect) {
  TReportItem item;
  item.Name = name;
  item.Kind = TItemKind::Shape;
  item.Shape = shape;
  item.Rect = rect;
  return AddItem(std::move(item));
}

TReportItem& TReportBand::AddSysData(const QString& name, qreal x, qreal y, TSysDataKind kind,
                                     const QString& prefix, const QFont& font) {
  TReportItem item;
  item.Name = name;
  item.Kind = TItemKind::SysData;
  item.SysData = kind;
  item.Text = prefix;
  item.Font = font;
  item.Rect = QRectF(x, y, 0, 0);  // sized to its text
  return AddItem(std::move(item));
}

TReportItem* TReportBand::Item(const QString& name) {
  for (TReportItem& item : Items)
    if (item.Name == name) return &item;
  return nullptr;
}

std::vector<TPlacedItem> TReportLayout::OnPage(int page) const {
  const auto [begin, end] = PageItems(Items, page);
  return std::vector<TPlacedItem>(begin, end);
}

const TPlacedItem* TReportLayout::Find(int page, const QString& name, int occurrence) const {
  for (const TPlacedItem& item : Items)
    if (item.Page == page && item.Name == name && occurrence-- == 0) return &item;
  return nullptr;
}

TReportForm::TReportForm() = default;

TReportBand& TReportForm::AddBand(TBandKind kind, const QString& name, qreal height) {
  bands_.emplace_back(kind, name, height);
  return bands_.back();
}

TReportBand* TReportForm::Band(const QString& name) {
  for (TReportBand& band : bands_)
    if (band.Name == name) return &band;
  return nullptr;
}

QSizeF TReportForm::PageSize() const {
  const QSizeF letter(8.5 * kReportDpi, 11 * kReportDpi);
  return Orientation == QPageLayout::Landscape ? letter.transposed() : letter;
}

QRectF TReportForm::ContentRect() const {
  const qreal margin = MarginInches * kReportDpi;
  return QRectF(QPointF(0, 0), PageSize()).adjusted(margin, margin, -margin, -margin);
}

qreal TReportForm::ColumnWidth() const {
  const int columns = std::max(Columns, 1);
  return (BandWidth() - ColumnSpace * (columns - 1)) / columns;
}

qreal TReportForm::TextWidth(const QFont& font, const QString& text) {
  return MetricsOf(font).horizontalAdvance(text);
}

qreal TReportForm::TextHeight(const QFont& font) { return MetricsOf(font).height(); }

bool TReportForm::SurelyFits(const QFont& font, const QString& text, qreal width) {
  return TextWidthBound(font, QStringView(text)) <= width;
}

QFont TReportForm::ReportFont(const QString& family, qreal points, bool bold, bool italic) {
  QFont font(family);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * kReportDpi / 72.0))));
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QString TReportForm::ItemText(const TReportItem& item, const TReportBand& band) const {
  if (item.OnPrint) return item.OnPrint();
  switch (item.Kind) {
    case TItemKind::Label:
      return item.Text;
    case TItemKind::DataText:
    case TItemKind::Memo: {
      const TReportDataSource* source = band.DataSource;
      if (source == nullptr && band.Master != nullptr) source = band.Master->DataSource;
      if (source == nullptr || item.Field.isEmpty()) return item.Text;
      return FormatValue(source->Value(item.Field), item.DisplayMask);
    }
    case TItemKind::Shape:
      return {};
    case TItemKind::SysData: {
      const std::string mask = item.DisplayMask.toStdString();
      switch (item.SysData) {
        case TSysDataKind::PageNumber:
        case TSysDataKind::PageNumberOfCount:
          return item.Text + QString::number(page_);  // the count is filled in at the end
        case TSysDataKind::Date:
          return item.Text + QString::fromStdString(FormatDateTime(mask.empty() ? "ddddd" : mask,
                                                                   std::floor(PrintedAt)));
        case TSysDataKind::Time:
          return item.Text +
                 QString::fromStdString(FormatDateTime(mask.empty() ? "t" : mask, PrintedAt));
        case TSysDataKind::DateTime:
          return item.Text +
                 QString::fromStdString(FormatDateTime(mask.empty() ? "c" : mask, PrintedAt));
        case TSysDataKind::Title:
          return item.Text + Title;
      }
    }
  }
  return {};
}

qreal TReportForm::BandHeight(TReportBand& band) const {
  qreal height = band.Height;
  for (const TReportItem& item : band.Items) {
    if (!item.Enabled || item.Kind != TItemKind::Memo || !item.AutoStretch) continue;
    const QString text = ItemText(item, band);
    const qreal textHeight =
        MetricsOf(item.Font)
            .boundingRect(QRectF(0, 0, item.Rect.width(), kUnlimited), Qt::TextWordWrap, text)
            .height();
    height = std::max(height, item.Rect.y() + std::max(textHeight, item.Rect.height()));
  }
  return height;
}

// The state of one layout pass.
struct TReportForm::TRun {
  TReportForm& Form;
  QRectF Content;
  qreal Y = 0;
  qreal FooterHeight = 0;
  std::vector<size_t> PageOfCountItems;
  int Column = 0;      // of the detail bands on this page
  qreal ColumnTop = 0;  // where the columns start on this page
  qreal ColumnBottom = 0;  // the end of the longest column
  std::map<const TReportBand*, size_t> Printings;

  static bool InColumns(const TReportBand& band) {
    return band.Kind == TBandKind::Detail || band.Kind == TBandKind::SubDetail ||
           band.Kind == TBandKind::GroupHeader || band.Kind == TBandKind::GroupFooter;
  }
  qreal ColumnLeft() const {
    return Column * (Form.ColumnWidth() + Form.ColumnSpace);
  }

  TReportBand* Find(TBandKind kind) {
    for (TReportBand& band : Form.bands_)
      if (band.Kind == kind && band.Enabled) return &band;
    return nullptr;
  }

  void Place(TReportBand& band, qreal top, qreal height, qreal left = 0, qreal width = -1) {
    if (width < 0) width = Form.BandWidth();
    QColor fill = band.Color;
    if (!band.AlternateColors.empty())
      fill = band.AlternateColors[Printings[&band]++ % band.AlternateColors.size()];
    if (fill.isValid()) {
      TPlacedItem background;
      background.Page = Form.page_;
      background.Band = band.Name;
      background.Name = band.Name + QStringLiteral("Background");
      background.Kind = TItemKind::Shape;
      background.Fill = fill;
      background.Rect = QRectF(Content.left() + left, top, width, height);
      Form.layout_.Items.push_back(std::move(background));
    }
    for (const TReportItem& item : band.Items) {
      if (!item.Enabled) continue;
      TPlacedItem placed;
      placed.Page = Form.page_;
      placed.Band = band.Name;
      placed.Name = item.Name;
      placed.Kind = item.Kind;
      placed.Text = Form.ItemText(item, band);
      placed.Font = item.Font;
      placed.Alignment = item.Alignment;
      placed.Shape = item.Shape;
      placed.PenWidth = item.PenWidth;
      placed.Wrap = item.Kind == TItemKind::Memo;
      QRectF rect = item.Rect.translated(Content.left() + left, top);
      if (item.Kind != TItemKind::Shape) {
        if (rect.width() <= 0) rect.setWidth(TextWidth(item.Font, placed.Text));
        if (rect.height() <= 0) rect.setHeight(TextHeight(item.Font));
      }
      if (item.Kind == TItemKind::Memo && item.AutoStretch)
        rect.setBottom(std::max(rect.bottom(), top + height));
      placed.Rect = rect;
      if (item.Kind == TItemKind::SysData && item.SysData == TSysDataKind::PageNumberOfCount)
        PageOfCountItems.push_back(Form.layout_.Items.size());
      Form.layout_.Items.push_back(std::move(placed));
    }
  }

  void StartPage() {
    ++Form.page_;
    Form.layout_.PageCount = Form.page_;
    Y = Content.top();
    Column = 0;
    ColumnBottom = 0;
    if (Form.OnStartPage) Form.OnStartPage(Form.page_);
    TReportBand* header = Find(TBandKind::PageHeader);
    if (header != nullptr && (Form.page_ > 1 || Form.PageHeaderOnFirstPage)) Print(*header, false);
    ColumnTop = Y;
  }

  void EndPage(bool last) {
    TReportBand* footer = Find(TBandKind::PageFooter);
    if (footer == nullptr || (last && !Form.PageFooterOnLastPage)) return;
    bool print = true;
    if (footer->BeforePrint) footer->BeforePrint(*footer, print);
    if (!print) return;
    const qreal height = Form.BandHeight(*footer);
    Place(*footer, Content.bottom() - height, height);
  }

  // Lays a band out at the current position, starting a new page first when
  // it does not fit above the page footer (unless it already stands at the
  // top of a page: a band taller than a page is placed anyway).
  void Print(TReportBand& band, bool mayBreak = true) {
    if (!band.Enabled) return;
    bool print = true;
    if (band.BeforePrint) band.BeforePrint(band, print);
    if (!print) return;
    const qreal height = Form.BandHeight(band);
    const bool columns = Form.Columns > 1 && InColumns(band);
    // A band across the page follows the longest column.
    if (!columns && Form.Columns > 1) Y = std::max(Y, ColumnBottom);
    if (mayBreak) {
      const bool atTop = Y <= TopOfBody();
      if (!atTop && (band.ForceNewPage || Y + height > Content.bottom() - FooterHeight)) {
        if (columns && !band.ForceNewPage && Column + 1 < Form.Columns && Y > ColumnTop) {
          ++Column;
          Y = ColumnTop;
        } else {
          EndPage(false);
          StartPage();
        }
      }
    }
    if (columns) {
      Place(band, Y, height, ColumnLeft(), Form.ColumnWidth());
      ColumnBottom = std::max(ColumnBottom, Y + height);
    } else {
      Place(band, Y, height);
    }
    Y += height;
  }

  qreal TopOfBody() {
    TReportBand* header = Find(TBandKind::PageHeader);
    if (header == nullptr || (Form.page_ == 1 && !Form.PageHeaderOnFirstPage)) return Content.top();
    return Content.top() + Form.BandHeight(*header);
  }

  void Run() {
    TReportBand* footer = Find(TBandKind::PageFooter);
    FooterHeight = footer != nullptr ? footer->Height : 0;
    StartPage();
    TReportBand* detail = Find(TBandKind::Detail);
    std::vector<TReportBand*> groups;
    for (TReportBand& band : Form.bands_)
      if (band.Kind == TBandKind::GroupHeader && band.Enabled && !HeadsSubDetail(band)) groups.push_back(&band);
    std::vector<QString> current(groups.size());
    bool anyRow = false;
    if (detail != nullptr && detail->DataSource != nullptr) {
      TReportDataSource& source = *detail->DataSource;
      for (source.First(); !source.Eof(); source.Next()) {
        // The outermost group that changed closes every group inside it.
        size_t changed = groups.size();
        for (size_t g = 0; g < groups.size(); ++g) {
          const QString value = groups[g]->GroupExpression ? groups[g]->GroupExpression() : QString();
          if (!anyRow || value != current[g]) {
            changed = g;
            break;
          }
        }
        if (changed < groups.size()) {
          if (anyRow) CloseGroups(groups, changed);
          for (size_t g = changed; g < groups.size(); ++g) {
            current[g] = groups[g]->GroupExpression ? groups[g]->GroupExpression() : QString();
            Print(*groups[g]);
          }
        }
        anyRow = true;
        Print(*detail);
        for (TReportBand& sub : Form.bands_) {
          if (sub.Kind != TBandKind::SubDetail || sub.Master != detail || !sub.Enabled ||
              sub.DataSource == nullptr)
            continue;
          if (sub.HeaderBand != nullptr) Print(*sub.HeaderBand);
          for (sub.DataSource->First(); !sub.DataSource->Eof(); sub.DataSource->Next()) Print(sub);
          if (sub.FooterBand != nullptr) Print(*sub.FooterBand);
        }
      }
    }
    if (anyRow) CloseGroups(groups, 0);
    if (TReportBand* summary = Find(TBandKind::Summary)) Print(*summary);
    EndPage(true);
    for (size_t index : PageOfCountItems)
      Form.layout_.Items[index].Text +=
          QStringLiteral(" of %1").arg(Form.layout_.PageCount);
    // Items sized to their text grow with the count.
    for (size_t index : PageOfCountItems) {
      TPlacedItem& item = Form.layout_.Items[index];
      item.Rect.setWidth(std::max(item.Rect.width(), TextWidth(item.Font, item.Text)));
    }
  }

  bool HeadsSubDetail(const TReportBand& band) const {
    for (const TReportBand& sub : Form.bands_)
      if (sub.Kind == TBandKind::SubDetail && sub.HeaderBand == &band) return true;
    return false;
  }

  void CloseGroups(const std::vector<TReportBand*>& groups, size_t outermost) {
    for (size_t g = groups.size(); g-- > outermost;)
      if (groups[g]->GroupFooter != nullptr) Print(*groups[g]->GroupFooter);
  }
};

const TReportLayout& TReportForm::Prepare() {
  layout_ = TReportLayout();
  layout_.PageSize = PageSize();
  page_ = 0;
  if (PrintedAt < 0) PrintedAt = NowAsDateTime();
  if (BeforePrint) BeforePrint();
  TRun run{.Form = *this, .Content = ContentRect(), .Y = 0, .FooterHeight = 0, .PageOfCountItems = {},
           .Column = 0, .ColumnTop = 0, .ColumnBottom = 0, .Printings = {}};
  run.Run();
  return layout_;
}

void TReportForm::RenderPage(QPainter& painter, int page) const {
  const auto [begin, end] = PageItems(layout_.Items, page);
  // The painter's pen and font change only where an item needs another:
  // every change is a state the device records.
  bool textPen = false;
  const QFont* font = nullptr;
  TDrawnFont* drawn = nullptr;
  TGlyphBatch batch;
  for (auto it = begin; it != end; ++it) {
    const TPlacedItem& item = *it;
    if (item.Kind == TItemKind::Shape && item.Fill.isValid()) {
      batch.Flush(painter);
      painter.fillRect(item.Rect, item.Fill);
      continue;
    }
    if (item.Kind == TItemKind::Shape) {
      batch.Flush(painter);
      textPen = false;
      painter.setPen(QPen(Qt::black, item.PenWidth));
      painter.setBrush(Qt::NoBrush);
      switch (item.Shape) {
        case TShapeKind::Rectangle: painter.drawRect(item.Rect); break;
        case TShapeKind::HorizontalLine:
          painter.drawLine(QLineF(item.Rect.left(), item.Rect.center().y(), item.Rect.right(),
                                  item.Rect.center().y()));
          break;
        case TShapeKind::VerticalLine:
          painter.drawLine(QLineF(item.Rect.center().x(), item.Rect.top(), item.Rect.center().x(),
                                  item.Rect.bottom()));
          break;
      }
      continue;
    }
    if (!textPen) {
      painter.setPen(Qt::black);
      textPen = true;
    }
    if (font == nullptr || *font != item.Font || font->resolveMask() != item.Font.resolveMask()) {
      painter.setFont(item.Font);
      font = &item.Font;
      drawn = &DrawnFontOf(painter);
    }
    if (item.Text.isEmpty()) continue;  // the rectangle form draws nothing either
    // Most cells are one short line: drawn without a line layout of their
    // own they look the same.
    if (DrawPlainLine(painter, *drawn, batch, item)) continue;
    batch.Flush(painter);
    int flags = static_cast<int>(item.Alignment) | Qt::AlignTop;
    flags |= item.Wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
    painter.drawText(item.Rect, flags, item.Text);
  }
  batch.Flush(painter);
}

bool TReportForm::RenderTo(QPagedPaintDevice& device) {
  if (layout_.PageCount == 0) Prepare();
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const qreal scale = device.logicalDpiX() / kReportDpi;
  for (int page = 1; page <= layout_.PageCount; ++page) {
    if (page > 1) device.newPage();
    painter.save();
    painter.scale(scale, device.logicalDpiY() / kReportDpi);
    RenderPage(painter, page);
    painter.restore();
  }
  return painter.end();
}

namespace {

void SetUpPrinter(QPrinter& printer, const TReportForm& report) {
  printer.setPageSize(QPageSize(QPageSize::Letter));
  printer.setPageOrientation(report.Orientation);
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  printer.setDocName(report.Title);
}

}  // namespace

bool TReportForm::ExportPdf(const QString& fileName) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  SetUpPrinter(printer, *this);
  return RenderTo(printer);
}

bool TReportForm::Print(const QString& printerName) {
  QPrinter printer(QPrinter::HighResolution);
  const QString name = printerName.isEmpty() ? CurrentPrinterName() : printerName;
  if (!name.isEmpty()) printer.setPrinterName(name);
  if (!printer.isValid()) return false;
  SetUpPrinter(printer, *this);
  return RenderTo(printer) && printer.printerState() != QPrinter::Error;
}

void TReportForm::Preview() {
  if (layout_.PageCount == 0) Prepare();
  TReportPreviewDialog dialog(*this);
  dialog.Execute();
}

bool TReportPreviewDialog::ExecuteOnScreen() {
  QPrinter printer(QPrinter::HighResolution);
  const QString name = CurrentPrinterName();
  if (!name.isEmpty()) printer.setPrinterName(name);
  SetUpPrinter(printer, report_);
  QPrintPreviewDialog preview(&printer);
  preview.setWindowTitle(report_.Title);
  preview.setWindowState(Qt::WindowMaximized);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                   [this](QPrinter* target) { report_.RenderTo(*target); });
  preview.exec();
  return true;
}

QStringList PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

QString CurrentPrinterName() {
  if (currentPrinter().isEmpty()) return QPrinterInfo::defaultPrinterName();
  return currentPrinter();
}

void SetCurrentPrinterName(const QString& name) { currentPrinter() = name; }

}  // namespace ui
