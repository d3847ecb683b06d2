#pragma once

#include <QPlainTextEdit>

#include <string>

#include "data/data_source.h"

namespace ui {

// A multi-line field bound to a memo or string field. Stored lines end in
// CR LF; the control shows them as lines.
class TDBMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  data::TFieldDataLink& DataLink() { return link_; }
  void SetDataReadOnly(bool readOnly);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void Edited();
  data::TFieldDataLink link_;
  bool showing_ = false;
};

}  // namespace ui
