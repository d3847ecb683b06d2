/*
 * Checks the gauge through its stored values, its repaint counter and the pixels it really paints.
 * The pixel tests set the properties first, call Render, and then compare single pixels or count
 * columns of one colour in a row. Most of them remove the border and the text beforehand, because
 * either could cover the fill in the row being read.
 */
#include "ui/cool_gauge.h"

#include <QImage>
#include <QVBoxLayout>

#include "ui/script_testing.h"

namespace ui {
namespace {

// grab() runs paintEvent without the widget being shown. The fixed RGB32 format keeps the pixel
// comparisons independent of the format the platform grabs in.
QImage Render(TCoolGauge& gauge) { return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Columns whose middle-row pixel has the given colour.
int CountColumns(const QImage& image, QColor color, int row) {
  int n = 0;
  for (int x = 0; x < image.width(); ++x)
    if (QColor(image.pixel(x, row)) == color) ++n;
  return n;
}

// QRect's bottom() and right() are the last row and column inside the area, hence the inclusive
// loops. The area must lie within the image.
bool AnyPixelOf(const QImage& image, QColor color, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (QColor(image.pixel(x, y)) == color) return true;
  return false;
}

TEST(CoolGauge, NewGaugeDefaults) {
  TCoolGauge gauge;
  EXPECT_EQ(gauge.size(), QSize(100, 20));
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Text(), QStringLiteral("%d%%"));
  EXPECT_EQ(gauge.Style(), TCoolGauge::sDithered);
  EXPECT_EQ(gauge.BorderStyle(), TCoolGauge::bsSingle);
  EXPECT_EQ(gauge.ForeColor1(), QColor(0, 0, 255));
  EXPECT_EQ(gauge.ForeColor2(), QColor(255, 0, 0));
}

// 200 pixels / 100 * 50 fills 100 columns, so column 99 is the last one in the fill colour and
// column 100 the first in the background.
TEST(CoolGauge, HalfProgressFillsHalfTheColumnsAndShowsFiftyPercent) {
  TCoolGauge gauge;
  gauge.resize(200, 20);
  gauge.SetBorderStyle(TCoolGauge::bsNone);
  gauge.SetText(QString());
  gauge.SetStyle(TCoolGauge::sSolid);
  gauge.StoreForeColor1(QColor(0, 128, 0));
  gauge.StoreProgress(50);
  const QImage image = Render(gauge);
  for (int x : {0, 99}) EXPECT_EQ(QColor(image.pixel(x, 10)), QColor(0, 128, 0)) << x;
  for (int x : {100, 199}) EXPECT_EQ(QColor(image.pixel(x, 10)), QColor(255, 255, 255)) << x;
  EXPECT_EQ(CountColumns(image, QColor(0, 128, 0), 10), 100);

  gauge.SetText(QStringLiteral("%d%%"));
  EXPECT_EQ(gauge.ShownText(), QStringLiteral("50%"));
  // With no border, black can come only from the text. The area spans columns 80 to 119, around
  // the centre of the 200-pixel gauge.
  EXPECT_TRUE(AnyPixelOf(Render(gauge), Qt::black, QRect(80, 2, 40, 16))) << "text drawn in the middle";
}

TEST(CoolGauge, WritersRefuseValuesOutsideTheirRange) {
  TCoolGauge gauge;
  gauge.StoreProgress(60);
  gauge.StoreProgress(150);
  EXPECT_EQ(gauge.Progress(), 60);
  gauge.StoreProgress(-1);
  EXPECT_EQ(gauge.Progress(), 60);

  // Refused as maximum, but the progress still comes down to it.
  gauge.StoreMaxValue(0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Progress(), 0);

  // Progress starts from 70 again so that the rise to 100 can only come from the refused minimum.
  gauge.StoreProgress(70);
  gauge.SetMinValue(100);  // not below the maximum: refused, progress raised
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.Progress(), 100);
  gauge.SetMinValue(20);
  EXPECT_EQ(gauge.MinValue(), 20);
  // 10 would have been accepted under the old minimum of 0; the new minimum of 20 refuses it.
  gauge.StoreProgress(10);
  EXPECT_EQ(gauge.Progress(), 100);
}

TEST(CoolGauge, ZeroMaximumWithNegativeMinimumPaintsWithoutDividingByZero) {
  TCoolGauge gauge;
  // The minimum has to go first: a maximum of 0 is taken only when it is above the minimum, which
  // starts at 0.
  gauge.SetMinValue(-10);
  gauge.StoreMaxValue(0);
  EXPECT_EQ(gauge.MaxValue(), 0);
  gauge.StoreProgress(-5);
  EXPECT_EQ(gauge.FillWidth(), 0);
  EXPECT_EQ(gauge.Percentage(), 0);
  Render(gauge);
}

// 512 columns over 256 bands make exactly two columns per band. The colour steps before the first
// fill, so band 0 is already grey 1; band 254 reaches 255 and band 255 stays there, which is why
// the expected grey is capped.
TEST(CoolGauge, RampFromBlackToWhiteStepsOneGreyLevelPerBand) {
  TCoolGauge gauge;
  gauge.resize(512, 10);
  gauge.SetBorderStyle(TCoolGauge::bsNone);
  gauge.SetText(QString());
  gauge.StoreForeColor1(Qt::black);
  gauge.StoreForeColor2(Qt::white);
  gauge.StoreProgress(100);
  const QImage image = Render(gauge);
  for (int band = 0; band < 256; ++band) {
    const int grey = std::min(band + 1, 255);
    for (int x : {2 * band, 2 * band + 1})
      ASSERT_EQ(QColor(image.pixel(x, 5)), QColor(grey, grey, grey)) << "band " << band << " x " << x;
  }
}

// 300 is no multiple of 256, so bands differ in width, some one column and some two. Counting all
// 300 columns shows that they leave no gap and that a channel already at its target does not move.
TEST(CoolGauge, EqualColoursGiveOneFlatColour) {
  TCoolGauge gauge;
  gauge.resize(300, 10);
  gauge.SetBorderStyle(TCoolGauge::bsNone);
  gauge.SetText(QString());
  gauge.StoreForeColor1(QColor(10, 200, 30));
  gauge.StoreForeColor2(QColor(10, 200, 30));
  gauge.StoreProgress(100);
  EXPECT_EQ(CountColumns(Render(gauge), QColor(10, 200, 30), 5), 300);
}

TEST(CoolGauge, ColourChangeRebuildsTheCachedRamp) {
  TCoolGauge gauge;
  gauge.SetBorderStyle(TCoolGauge::bsNone);
  gauge.SetText(QString());
  gauge.SetStyle(TCoolGauge::sSolid);
  gauge.StoreProgress(100);
  EXPECT_EQ(QColor(Render(gauge).pixel(50, 10)), QColor(0, 0, 255));
  // The size stays the same between the two renders, so only the rebuild flag set by this writer
  // can replace the cached picture.
  gauge.StoreForeColor1(QColor(255, 255, 0));
  EXPECT_EQ(QColor(Render(gauge).pixel(50, 10)), QColor(255, 255, 0));
}

TEST(CoolGauge, PercentageRoundsHalvesToEven) {
  struct Case { int progress, max; const char* shown; };
  const Case cases[] = {
      {5, 200, "2%"},    // 2.5
      {7, 200, "4%"},    // 3.5
      {1, 3, "33%"},
      {2, 3, "67%"},
      {199, 200, "100%"},  // 99.5
  };
  TCoolGauge gauge;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The maximum goes first, because a progress above the current maximum would be refused: 199
    // is accepted only once the maximum has gone from 3 back to 200.
    gauge.StoreMaxValue(c.max);
    gauge.StoreProgress(c.progress);
    EXPECT_EQ(gauge.ShownText(), QString::fromLatin1(c.shown));
  }
}

// Progress stays at 0, so the white expected at the end is the background. The two corner pixels
// first prove that the border takes the font colour and reaches the outermost row and column.
TEST(CoolGauge, EmptyTextAndNoBorderDrawNothingOverTheFill) {
  TCoolGauge gauge;
  gauge.resize(120, 24);
  gauge.SetFontColor(QColor(200, 0, 0));
  const QImage framed = Render(gauge);
  EXPECT_EQ(QColor(framed.pixel(0, 0)), QColor(200, 0, 0));
  EXPECT_EQ(QColor(framed.pixel(119, 23)), QColor(200, 0, 0));

  gauge.SetText(QString());
  gauge.SetBorderStyle(TCoolGauge::bsNone);
  const QImage bare = Render(gauge);
  EXPECT_EQ(CountColumns(bare, QColor(255, 255, 255), 0), 120);
  for (int y = 0; y < 24; ++y) EXPECT_EQ(CountColumns(bare, QColor(255, 255, 255), y), 120) << y;
}

TEST(CoolGauge, ProgressSkipsTheRepaintWhenThePaintedWidthIsHitExactly) {
  TCoolGauge gauge;  // 100 wide, maximum 300
  gauge.StoreMaxValue(300);
  gauge.StoreProgress(3);  // exact width 1
  // The setup writes have already asked for repaints, so the checks count from here.
  const int before = gauge.RepaintRequests();
  gauge.StoreProgress(4);  // 1.33..., painted 1: not exactly 1, repaint
  EXPECT_EQ(gauge.RepaintRequests(), before + 1);
  gauge.StoreProgress(3);  // exactly 1 == painted Round(1.33) = 1: skipped
  EXPECT_EQ(gauge.RepaintRequests(), before + 1);
  gauge.StoreProgress(6);  // exactly 2 against painted 1
  EXPECT_EQ(gauge.RepaintRequests(), before + 2);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(CoolGauge, KeepsItsDesignedSizeInsideALayout) {
  QWidget box;
  auto* layout = new QVBoxLayout(&box);
  auto* gauge = new TCoolGauge(&box);
  layout->addWidget(gauge);
  box.resize(300, 200);
  box.show();
  // The hint is only a preference that the layout may stretch, so the real height is checked just
  // from below.
  EXPECT_EQ(gauge->sizeHint(), QSize(100, 20));
  EXPECT_GE(gauge->height(), 20);
  EXPECT_GE(gauge->minimumSizeHint().height(), gauge->fontMetrics().height());
}

}  // namespace
}  // namespace ui
