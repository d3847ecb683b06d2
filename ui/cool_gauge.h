#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace ui {

// The percent gauge of every progress display: a fill that ramps from one
// colour to another, drawn from a cached picture, with the percentage
// centred over it. MinValue plays no part in painting: the fill and the
// percentage are Progress against MaxValue.
class TCoolGauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(int MaxValue READ MaxValue WRITE StoreMaxValue)
  Q_PROPERTY(int Progress READ Progress WRITE StoreProgress)
  Q_PROPERTY(QColor BackColor READ BackColor WRITE SetBackColor)
  Q_PROPERTY(QColor ForeColor1 READ ForeColor1 WRITE StoreForeColor1)
  Q_PROPERTY(QColor ForeColor2 READ ForeColor2 WRITE StoreForeColor2)
  Q_PROPERTY(QString Text READ Text WRITE SetText)

 public:
  enum TBorderStyle { bsNone, bsSingle };
  enum TGaugeStyle { sSolid, sDithered };

  explicit TCoolGauge(QWidget* parent = nullptr);

  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  int Progress() const { return progress_; }
  QColor BackColor() const { return backColor_; }
  QColor ForeColor1() const { return foreColor1_; }
  QColor ForeColor2() const { return foreColor2_; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  TGaugeStyle Style() const { return style_; }
  QString Text() const { return text_; }
  bool Frame() const { return frame_; }
  // The font's colour: text and frame.
  QColor FontColor() const { return fontColor_; }

  // Taken only when below MaxValue; a Progress below v is raised either way.
  void SetMinValue(int v);
  // Taken only when above MinValue; a Progress above v is lowered either way.
  void StoreMaxValue(int v);
  // Taken only within MinValue..MaxValue. Skips the repaint when the new
  // exact fill width equals the width painted for the old value.
  void StoreProgress(int v);
  void SetBackColor(const QColor& v);
  void StoreForeColor1(const QColor& v);
  void StoreForeColor2(const QColor& v);
  void SetBorderStyle(TBorderStyle v);
  void SetStyle(TGaugeStyle v);
  void SetText(const QString& v);
  void SetFrame(bool v);
  void SetFontColor(const QColor& v);

  // The columns filled and the text shown for the current values.
  int FillWidth() const;
  int Percentage() const;
  QString ShownText() const;
  // How many repaints the property writers asked for (tests count skips).
  int RepaintRequests() const { return repaintRequests_; }

  // Inside a layout the gauge keeps its designed 100 x 20 and never gets
  // lower than its percentage text.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Invalidate();
  void RebuildFill();

  int minValue_ = 0;
  int maxValue_ = 100;
  int progress_ = 0;
  QColor backColor_{255, 255, 255};
  QColor foreColor1_{0, 0, 255};
  QColor foreColor2_{255, 0, 0};
  TBorderStyle borderStyle_ = bsSingle;
  TGaugeStyle style_ = sDithered;
  QString text_ = QStringLiteral("%d%%");
  bool frame_ = true;
  QColor fontColor_{0, 0, 0};
  QImage fill_;
  bool rebuildFill_ = true;
  int repaintRequests_ = 0;
};

// Rounds to the nearest integer, a half to the even neighbour.
int RoundHalfEven(double value);
// "%d" takes the number, "%%" is a percent sign; anything else stays.
QString FormatPercentText(const QString& format, int value);

}  // namespace ui
