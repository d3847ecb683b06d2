#pragma once

#include <QSpinBox>

#include <string>

#include "data/data_source.h"

namespace ui {

// A whole-number field with a range and an up/down spinner, bound to a
// numeric field; a value outside the range cannot be entered.
class TDBSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);
  void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  data::TFieldDataLink& DataLink() { return link_; }
  void SetRange(int minValue, int maxValue) { setRange(minValue, maxValue); }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void Edited(int value);
  data::TFieldDataLink link_;
  bool showing_ = false;
};

}  // namespace ui
