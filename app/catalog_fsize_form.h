#pragma once

#include "app/catalog_store.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TSpinEdit;
}

namespace app {

// "Adjust Sizes": the widths of a catalog's FileName, FolderName and
// ArchiveID, never below the longest value stored. "&Adjust" restructures
// the catalog's file table to the new widths.
class TCatalogFSizeForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCatalogFSizeForm(QWidget* parent = nullptr);

  // Shows the present widths (as kept in CatalogConfigs) in labels and fields.
  void ShowCurrent(const TNameFieldLengths& current);
  // Reads Table for the longest values; false (after the error box) when
  // it cannot.
  bool FindMinimumSizes();
  void UseMinimumsBtnClick();
  void AdjustBtnClick();
  TNameFieldLengths Lengths() const;

  TNameFieldLengths Minimums;
  // On the catalog's <catalog>_CAT.
  query::TIsamTable Table;

  QLabel* StatPanel;
  QPlainTextEdit* Explanation;
  QLabel* FileNameLengthLabel;
  QLabel* FolderNameLengthLabel;
  QLabel* ArcIDLengthLabel;
  ui::TSpinEdit* FileNameLength;
  ui::TSpinEdit* FolderNameLength;
  ui::TSpinEdit* ArchiveIDLength;
  QLabel* FileNameRangeLabel;
  QLabel* FolderNameRangeLabel;
  QLabel* ArchiveIDRangeLabel;
  QPushButton* UseMinimumsBtn;
  QPushButton* AdjustBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace app
