// Asks how to tag or untag several rows of selective cataloging: by a file
// spec, or every entry already in the catalog.
#pragma once

#include "ui/form.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cataloging {

class TSelectiveCatalogTagCriteriaForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TSelectiveCatalogTagCriteriaForm(QWidget* parent = nullptr);

  // The opener's words: "Tag Several" or "UnTag Several".
  void SetUntag(bool untag);

  void InCatalogBtnClick();
  void FileSpecBtnClick();

  QRadioButton* InCatalogBtn;
  QRadioButton* FileSpecBtn;
  QLineEdit* Filespec;
  QPushButton* ProceedBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace cataloging
