/*
 * Paints a vertical level bar and the numbered scale beside it. The scale reads the meter's
 * current height whenever it measures or paints, so the meter must outlive it.
 */
#include "ui/meter.h"

#include <QPainter>

#include <algorithm>

namespace ui {

TMeter::TMeter(QWidget* parent) : QWidget(parent) {
  // Qt skips erasing the background, so paintEvent must cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(16, 100);
}

void TMeter::SetRange(int minValue, int maxValue) {
  // Keeping max_ above min_ means FilledHeight never divides by zero.
  if (maxValue <= minValue) return;
  min_ = minValue;
  max_ = maxValue;
  value_ = std::clamp(value_, min_, max_);
  update();
}

void TMeter::SetValue(int value) {
  value_ = std::clamp(value, min_, max_);
  update();
}

void TMeter::SetColors(const QColor& bar, const QColor& back) {
  bar_ = bar;
  back_ = back;
  update();
}

int TMeter::FilledHeight() const {
  // Rounds down: height 100, range 0 to 30 and value 10 give 33 rows.
  return static_cast<int>(static_cast<long long>(height()) * (value_ - min_) / (max_ - min_));
}

void TMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), back_);
  const int filled = FilledHeight();
  p.fillRect(0, height() - filled, width(), filled, bar_);
}

// At least 1 each: MarkY divides by top_, and the paint loop advances by step_.
TMeterScale::TMeterScale(const TMeter* meter, int top, int step, QWidget* parent)
    : QWidget(parent), meter_(meter), top_(std::max(top, 1)), step_(std::max(step, 1)) {}

int TMeterScale::LabelMargin() const { return (fontMetrics().height() + 1) / 2; }

int TMeterScale::MarkY(int value) const {
  const int h = meter_->height();
  return LabelMargin() + h - static_cast<int>(static_cast<long long>(h) * value / top_);
}

QSize TMeterScale::sizeHint() const {
  const QFontMetrics m = fontMetrics();
  const int wide = m.horizontalAdvance(QString::number(top_));
  return QSize(wide + 4, meter_->height() + 2 * LabelMargin());
}

void TMeterScale::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int lineHeight = fontMetrics().height();
  // Top 100 with step 30 draws 0, 30, 60 and 90, but not 100.
  for (int v = 0; v <= top_; v += step_) {
    const QRect line(2, MarkY(v) - lineHeight / 2, width() - 2, lineHeight);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QString::number(v));
  }
}

}  // namespace ui
