#pragma once

#include "app/catalog_store.h"
#include "ui/form.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TSpinEdit;
}

namespace app {

// "New Catalog": the new catalog's name and the widths of its name fields.
// "&Create" closes with OK only for a usable name no catalog has yet.
class TNewCatalogForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TNewCatalogForm(QWidget* parent = nullptr);

  void CreateBtnClick();
  TNameFieldLengths Lengths() const;

  QPlainTextEdit* Explanation;
  QLineEdit* CatalogName;
  ui::TSpinEdit* FileNameLength;
  ui::TSpinEdit* FolderNameLength;
  ui::TSpinEdit* ArchiveIDLength;
  QPushButton* CreateBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace app
