/*
 * Paints a widget as up to 256 solid bands blended between two colours, with an optional caption
 * on top. The setters store their value and call update(), which only schedules a repaint, so
 * several changes in a row can share one paintEvent.
 */
#include "ui/gradient_panel.h"

#include <QPainter>

#include <algorithm>

namespace ui {

TGradientPanel::TGradientPanel(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background first, so the bands must cover every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientPanel::SetColors(const QColor& start, const QColor& end) {
  start_ = start;
  end_ = end;
  update();
}

void TGradientPanel::SetDirection(TDirection direction) {
  direction_ = direction;
  update();
}

void TGradientPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TGradientPanel::SetFontColor(const QColor& color) {
  fontColor_ = color;
  update();
}

QColor TGradientPanel::BandColor(int band) const {
  // Band 0 gives exactly a and band 255 exactly b; from 200 to 100, band 51 gives 200 - 5100 / 255
  // = 180.
  auto mix = [band](int a, int b) { return a + (b - a) * band / 255; };
  return QColor(mix(start_.red(), end_.red()), mix(start_.green(), end_.green()),
                mix(start_.blue(), end_.blue()));
}

void TGradientPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int extent = direction_ == Horizontal ? width() : height();
  for (int i = 0; i < 256; ++i) {
    // Each band ends where the next begins, so rounding leaves no gaps. At an extent of 100, band
    // 0 runs from 0 to 0 and is skipped, while band 2 covers pixel 0.
    const int from = i * extent / 256;
    const int to = (i + 1) * extent / 256;
    if (to <= from) continue;
    if (direction_ == Horizontal)
      p.fillRect(from, 0, to - from, height(), BandColor(i));
    else
      p.fillRect(0, from, width(), to - from, BandColor(i));
  }
  if (!caption_.isEmpty()) {
    p.setPen(fontColor_);
    p.drawText(rect(), Qt::AlignCenter, caption_);
  }
}

}  // namespace ui
