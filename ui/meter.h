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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  QColor bar_{0, 128, 0};
  QColor back_{255, 255, 255};
};

}  // namespace ui
