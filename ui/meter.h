#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

// A vertical meter: a bar that rises from the bottom as Value goes from
// MinValue to MaxValue.
class TMeter : public QWidget {
  Q_OBJECT

 public:
  explicit TMeter(QWidget* parent = nullptr);

  void SetRange(int minValue, int maxValue);
  void SetValue(int value);  // clamped to the range
  int Value() const { return value_; }
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetColors(const QColor& bar, const QColor& back);
  // Pixel rows filled for the current value.
  int FilledHeight() const;

  QSize sizeHint() const override { return QSize(16, 100); }
  QSize minimumSizeHint() const override { return QSize(8, 20); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  QColor bar_{0, 128, 0};
  QColor back_{255, 255, 255};
};

// The scale beside a meter: a number every step from 0 to top, spread over
// the meter's height and each centred on its own height, so 0 and top line
// up with the bar's bottom and top. It reaches half a line above and
// below the meter; a layout gives the meter that margin (LabelMargin).
class TMeterScale : public QWidget {
  Q_OBJECT

 public:
  TMeterScale(const TMeter* meter, int top, int step, QWidget* parent = nullptr);
  int LabelMargin() const;
  // The centre line of a mark, in this widget's rows.
  int MarkY(int value) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TMeter* meter_;
  int top_;
  int step_;
};

}  // namespace ui
