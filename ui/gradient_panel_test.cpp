/*
 * Renders the gradient panel and the meter into images with grab() and compares single pixels with
 * values worked out by hand, then checks the geometry of the meter's scale. The sizes are chosen
 * so that each expected pixel follows from simple integer arithmetic.
 */
#include "ui/gradient_panel.h"

#include "ui/meter.h"
#include "ui/script_testing.h"

namespace ui {
namespace {

TEST(GradientPanel, PaintsBandsFromStartToEndInEitherDirection) {
  TGradientPanel panel;
  panel.SetColors(QColor(0, 0, 0), QColor(255, 0, 255));
  // At 512 pixels each band is two wide, so x = 2 is the first pixel of band 1 and x = 511 lies in
  // band 255.
  panel.resize(512, 20);
  QImage image = panel.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(0, 10)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(image.pixel(2, 10)), QColor(1, 0, 1));
  EXPECT_EQ(QColor(image.pixel(511, 10)), QColor(255, 0, 255));

  panel.SetDirection(TGradientPanel::Vertical);
  // At 256 pixels high, the row number equals the band number.
  panel.resize(20, 256);
  image = panel.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(10, 0)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(image.pixel(10, 128)), QColor(128, 0, 128));
  EXPECT_EQ(QColor(image.pixel(10, 255)), QColor(255, 0, 255));
  EXPECT_EQ(QColor(image.pixel(0, 255)), QColor(image.pixel(19, 255))) << "bands span the width";
}

TEST(Meter, RisesFromTheBottom) {
  TMeter meter;
  meter.resize(10, 100);
  meter.SetColors(Qt::green, Qt::white);
  meter.SetRange(0, 200);
  meter.SetValue(50);
  // 50 of 200 over 100 rows fills 25, which are rows 75 to 99; row 74 is the first unfilled one.
  EXPECT_EQ(meter.FilledHeight(), 25);
  const QImage image = meter.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(5, 99)), QColor(Qt::green));
  EXPECT_EQ(QColor(image.pixel(5, 75)), QColor(Qt::green));
  EXPECT_EQ(QColor(image.pixel(5, 74)), QColor(Qt::white));
  meter.SetValue(500);
  // A value above the range is clamped to the maximum.
  EXPECT_EQ(meter.Value(), 200);
  meter.SetRange(10, 5);  // refused
  EXPECT_EQ(meter.MaxValue(), 200);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(Meter, KeepsItsSizeInALayoutAndItsScaleLinesUpWithTheBar) {
  QWidget box;
  auto* meter = new TMeter(&box);
  meter->setFixedSize(14, 60);
  TMeterScale scale(meter, 200, 50);
  EXPECT_EQ(TMeter().sizeHint(), QSize(16, 100));
  // 0 at the bar's bottom row, 200 at its top, the others between.
  EXPECT_EQ(scale.MarkY(0), scale.LabelMargin() + 60);
  EXPECT_EQ(scale.MarkY(200), scale.LabelMargin());
  // Half of 200 lies 30 pixels down the 60-pixel bar, below the margin kept for labels.
  EXPECT_EQ(scale.MarkY(100), scale.LabelMargin() + 30);
  EXPECT_EQ(scale.sizeHint().height(), 60 + 2 * scale.LabelMargin());
}

}  // namespace
}  // namespace ui
