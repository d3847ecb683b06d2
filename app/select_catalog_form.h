#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "app/catalog_store.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace app {

// Test seam: runs after each table a rename or delete moves, so a crash
// test can stop the process between the moves.
inline std::function<void()> AfterCatalogTableMove;

// "Select / Create / Configure Catalog": the catalogs of CatalogConfigs,
// and the buttons that create, delete, rename, resize, configure and select
// them. In full mode (the default) selecting makes the catalog current; a
// caller that wants a picker clears FullMode before showing it and, on OK,
// reads CatalogName of CfgTable2's row. Created hidden, it also serves as
// the catalog store of ActivateCatalog.
class TSelectCatalogForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TSelectCatalogForm(QWidget* parent = nullptr);
  ~TSelectCatalogForm() override;

  bool FullMode = true;

  // The store's operations through this window's table objects.
  void ActivateCatalog(bool quiet) { store_.ActivateCatalog(quiet); }
  void CreateCatalogConfigRecord(bool converted, const TNameFieldLengths& lengths = {}) {
    store_.CreateCatalogConfigRecord(converted, lengths);
  }

  // The highlighted catalog's name, trimmed; empty without catalogs.
  std::string HighlightedName();

  void NewCatalogBtnClick();
  void DeleteCatalogBtnClick();
  void RenameCatalogBtnClick();
  void AdjustSizesBtnClick();
  void CatalogOptionsBtnClick();
  void SelectCatalogBtnClick();
  // A double click on a data row acts as "&Select Catalog".
  void CatalogGridDblClick();
  // Opens the grid's table (the window does so when shown).
  void OpenGridTable();

  // The grid's table, on CatalogConfigs in SystemFolder while shown.
  query::TIsamTable CfgTable2;
  data::TDataSource CfgSource;

  QLabel* TitlePanel;
  ui::TDBGrid* CatalogGrid;
  ui::TDBNavigator* Navigator;
  QPushButton* NewCatalogBtn;
  QPushButton* DeleteCatalogBtn;
  QPushButton* RenameCatalogBtn;
  QPushButton* AdjustSizesBtn;
  QPushButton* CatalogOptionsBtn;
  QPushButton* SelectCatalogBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RefreshGrid(const std::string& locateName);

  TCatalogStore store_;
  QVBoxLayout* buttons_;
};

}  // namespace app
