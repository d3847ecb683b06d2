#pragma once

#include <QCheckBox>
#include <QString>

#include <string>

#include "data/data_source.h"

namespace ui {

// A check box bound to a field: checked when the field's text equals
// ValueChecked; a click writes ValueChecked or ValueUnchecked at once.
class TDBCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TDBCheckBox(const QString& caption = {}, QWidget* parent = nullptr);
  void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  data::TFieldDataLink& DataLink() { return link_; }
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";

 protected:
  void nextCheckState() override;

 private:
  void ShowField();
  data::TFieldDataLink link_;
};

}  // namespace ui
