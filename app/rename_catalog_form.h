#pragma once

#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

// "Rename Catalog": the old name and the new one; OK closes only for a
// usable new name that no other catalog has.
class TRenameCatalogForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TRenameCatalogForm(QWidget* parent = nullptr);

  void OKBtnClick();

  QLabel* OldCatalogName;
  QLineEdit* NewCatalogName;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace app
