#include "ui/meter.h"

#include <QPainter>

#include <algorithm>

namespace ui {

TMeter::TMeter(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(16, 100);
}

void TMeter::SetRange(int minValue, int maxValue) {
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
  return static_cast<int>(static_cast<long long>(height()) * (value_ - min_) / (max_ - min_));
}

void TMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), back_);
  const int filled = FilledHeight();
  p.fillRect(0, height() - filled, width(), filled, bar_);
}

}  // namespace ui
