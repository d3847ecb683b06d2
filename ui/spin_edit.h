#pragma once

#include <QSpinBox>

namespace ui {

// A numeric field with a spinner; typing outside the range is refused.
class TSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr) : QSpinBox(parent) {}
  void SetRange(int minValue, int maxValue) { setRange(minValue, maxValue); }
  int Value() const { return value(); }
  void SetValue(int v) { setValue(v); }
};

}  // namespace ui
