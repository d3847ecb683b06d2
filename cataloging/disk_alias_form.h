#pragma once

#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace cataloging {

// "Volume Label "Alias" For Cataloging": the name a volume is cataloged
// under when it has no label or the user wants another one. The name is
// never written to the disk.
class TDiskAliasForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskAliasForm(QWidget* parent = nullptr);

  // OK: refuses a blank name and keeps the window open.
  void BitBtn1Click();

  QLabel* VlabelLine;
  QLineEdit* AliasLine;
  QPushButton* BitBtn1;
  QPushButton* CancelBtn;
};

}  // namespace cataloging
