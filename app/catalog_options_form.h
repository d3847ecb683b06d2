#pragma once

#include <array>

#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QLabel;
class QPushButton;

namespace ui {
class TDBCheckBox;
class TDBComboBox;
}  // namespace ui

namespace app {

// "Catalog Options": the cataloging and archive options of one catalog,
// bound to its CatalogConfigs record. The opener opens Table, finds the
// record, puts it into edit state and sets CatalogPanel; "&Save Options"
// posts it.
class TCatalogOptionsForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCatalogOptionsForm(QWidget* parent = nullptr);
  ~TCatalogOptionsForm() override;

  void SaveBtnClick();
  void SelectAllBtnClick();
  void ClearAllBtnClick();

  // The archive-kind fields in the order the two buttons set them.
  static const std::array<const char*, 13> kArchiveFields;

  query::TIsamTable Table;
  data::TDataSource Source;

  QLabel* CatalogPanel;
  ui::TDBComboBox* ExpandArchives;
  std::array<ui::TDBCheckBox*, 13> ArchiveBoxes{};
  QPushButton* SelectAllBtn;
  QPushButton* ClearAllBtn;
  QPushButton* SaveBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace app
