#pragma once

// Data-aware field controls: each shows one field of its data source's
// current record and, when the user changes it, puts the dataset into edit
// state (when the source allows) and writes the value back when the record
// is posted, the control loses the focus, or the dataset asks.

#include <QLineEdit>

#include <string>

#include "data/data_source.h"

namespace ui {

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TDBEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  data::TFieldDataLink& DataLink() { return link_; }
  data::TField* Field() const { return link_.Field(); }
  // Read-only controls show the field's display text (its DisplayFormat).
  void SetDataReadOnly(bool readOnly);
  void SetCharCase(TEditCharCase charCase) { charCase_ = charCase; }
  // The control's own display picture for a read-only control; empty: the
  // field's DisplayFormat.
  void SetPicture(std::string picture) {
    picture_ = std::move(picture);
    ShowField();
  }

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowField();
  void Edited(const QString& text);
  TEditCharCase charCase_ = ecNormal;
  std::string picture_;
  data::TFieldDataLink link_;
};

}  // namespace ui
