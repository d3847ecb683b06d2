#pragma once

#include <QComboBox>

#include <string>

#include "data/data_source.h"

namespace ui {

// A drop-down list of fixed choices bound to a text field: the field holds
// the chosen item's text; a text that is no item shows no choice.
class TDBComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  data::TFieldDataLink& DataLink() { return link_; }

 private:
  void ShowField();
  void Chosen(int index);
  data::TFieldDataLink link_;
  bool showing_ = false;
};

}  // namespace ui
