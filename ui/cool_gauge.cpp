/*
 * Keeps a progress value within its limits and paints it as a horizontal bar. The writers store a
 * value and ask for a repaint; those that affect the fill picture also set rebuildFill_, so
 * paintEvent redraws fill_ once before using it again. paintEvent then composes background, the
 * first FillWidth() columns of fill_, text and border in an off-screen image and copies that to
 * the widget. Fill width and percentage are worked out from progress_ and maxValue_ on demand.
 */
#include "ui/cool_gauge.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

#include <cfenv>
#include <cmath>
#include <limits>

namespace ui {

// NaN and infinities give 0. Values beyond the int range are pinned to its limits before the cast,
// which would be undefined for them. 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::nearbyint(value);  // the default mode rounds halves to even
  if (rounded > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (rounded < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}

// Works in one pass from the left, so a pair is consumed before its second character can start
// another: "%d%%" with 50 gives "50%", and "%%d" gives "%d". A lone % at the end is copied.
QString FormatPercentText(const QString& format, int value) {
  QString out;
  for (qsizetype i = 0; i < format.size(); ++i) {
    if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
      if (format[i + 1] == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
      if (format[i + 1] == QLatin1Char('d')) {
        out += QString::number(value);
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

TCoolGauge::TCoolGauge(QWidget* parent) : QWidget(parent), fill_(1, 1, QImage::Format_RGB32) {
  // Promises Qt that the widget paints all its pixels, so paintEvent must go on covering the whole
  // area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 20);
}

QSize TCoolGauge::sizeHint() const { return QSize(100, 20); }

QSize TCoolGauge::minimumSizeHint() const {
  return QSize(40, std::max(20, fontMetrics().height() + 4));
}

void TCoolGauge::Invalidate() {
  ++repaintRequests_;
  update();
}

void TCoolGauge::SetMinValue(int v) {
  if (v == minValue_) return;
  if (v < maxValue_) minValue_ = v;
  if (progress_ < v) progress_ = v;
  Invalidate();
}

// A refused maximum still moves progress_ and asks for a repaint: with limits 0 and 100 and
// progress 60, v = 0 leaves the maximum at 100 but brings progress to 0.
void TCoolGauge::StoreMaxValue(int v) {
  if (v == maxValue_) return;
  if (v > minValue_) maxValue_ = v;
  if (progress_ > v) progress_ = v;
  Invalidate();
}

void TCoolGauge::StoreProgress(int v) {
  if (v == progress_) return;
  if (v < minValue_ || v > maxValue_) return;
  const int oldPainted = FillWidth();
  progress_ = v;
  // Compared unrounded on purpose: only an exact hit on the painted width
  // skips the repaint.
  const double exact = maxValue_ == 0 ? 0.0 : static_cast<double>(width()) / maxValue_ * v;
  if (exact != static_cast<double>(oldPainted)) Invalidate();
}

void TCoolGauge::SetBackColor(const QColor& v) {
  if (v == backColor_) return;
  backColor_ = v;
  Invalidate();
}

void TCoolGauge::StoreForeColor1(const QColor& v) {
  if (v == foreColor1_) return;
  foreColor1_ = v;
  rebuildFill_ = true;
  Invalidate();
}

void TCoolGauge::StoreForeColor2(const QColor& v) {
  if (v == foreColor2_) return;
  foreColor2_ = v;
  rebuildFill_ = true;
  Invalidate();
}

void TCoolGauge::SetBorderStyle(TBorderStyle v) {
  if (v == borderStyle_) return;
  borderStyle_ = v;
  Invalidate();
}

void TCoolGauge::SetStyle(TGaugeStyle v) {
  if (v == style_) return;
  style_ = v;
  rebuildFill_ = true;
  Invalidate();
}

void TCoolGauge::SetText(const QString& v) {
  if (v == text_) return;
  text_ = v;
  Invalidate();
}

void TCoolGauge::SetFrame(bool v) {
  if (v == frame_) return;
  frame_ = v;
  Invalidate();
}

void TCoolGauge::SetFontColor(const QColor& v) {
  if (v == fontColor_) return;
  fontColor_ = v;
  Invalidate();
}

int TCoolGauge::FillWidth() const {
  // A MaxValue of 0 (possible with a negative MinValue) fills nothing
  // rather than dividing by zero.
  if (maxValue_ == 0) return 0;
  const int w = RoundHalfEven(static_cast<double>(width()) / maxValue_ * progress_);
  // A negative progress_ gives a negative width: 100 pixels, maximum 100 and progress -5 make -5,
  // clamped to 0.
  return std::clamp(w, 0, width());
}

int TCoolGauge::Percentage() const {
  if (maxValue_ == 0) return 0;
  return RoundHalfEven(static_cast<double>(progress_) / maxValue_ * 100.0);
}

QString TCoolGauge::ShownText() const {
  return text_.isEmpty() ? QString() : FormatPercentText(text_, Percentage());
}

void TCoolGauge::RebuildFill() {
  const int w = width();
  const int h = height();
  fill_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  QPainter p(&fill_);
  if (style_ == sSolid) {
    p.fillRect(fill_.rect(), foreColor1_);
    return;
  }
  int rgb[3] = {foreColor1_.red(), foreColor1_.green(), foreColor1_.blue()};
  const int target[3] = {foreColor2_.red(), foreColor2_.green(), foreColor2_.blue()};
  // The colour steps before its band is filled, and each channel moves by at most one per band.
  // The largest possible difference is 255, so 256 bands are enough to reach foreColor2_; a
  // channel that arrives early stays there. The default blue to red starts at (1, 0, 254).
  for (int i = 0; i < 256; ++i) {
    // One band's right edge is the next one's left, so no column is left out. At w = 100, bands 0
    // and 1 are empty and band 2 takes column 0.
    const int left = i * w / 256;
    const int right = (i + 1) * w / 256;
    for (int c = 0; c < 3; ++c) {
      if (rgb[c] < target[c]) ++rgb[c];
      else if (rgb[c] > target[c]) --rgb[c];
    }
    p.fillRect(left, 0, right - left, h, QColor(rgb[0], rgb[1], rgb[2]));
  }
}

void TCoolGauge::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  if (w <= 0 || h <= 0) return;
  if (rebuildFill_ || fill_.width() != w || fill_.height() != h) {
    rebuildFill_ = false;
    RebuildFill();
  }
  QImage frame(w, h, QImage::Format_RGB32);
  {
    QPainter p(&frame);
    p.fillRect(frame.rect(), backColor_);
    const int filled = FillWidth();
    // Copied unscaled, so partial progress shows the start of the ramp rather than a squeezed
    // whole one.
    if (filled > 0) p.drawImage(QPoint(0, 0), fill_, QRect(0, 0, filled, h));
    const QString text = ShownText();
    if (!text.isEmpty()) {
      p.setFont(font());
      p.setPen(fontColor_);
      const QFontMetrics metrics(font());
      const int x = (w - metrics.horizontalAdvance(text)) / 2;
      const int y = (h - metrics.height()) / 2;
      p.drawText(x, y + metrics.ascent(), text);
    }
    if (borderStyle_ == bsSingle) {
      p.setPen(fontColor_);
      p.setBrush(Qt::NoBrush);
      p.drawRect(0, 0, w - 1, h - 1);
    }
  }
  QPainter(this).drawImage(0, 0, frame);
}

}  // namespace ui
