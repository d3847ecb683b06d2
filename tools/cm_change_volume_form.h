#pragma once

#include <QString>

#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tools {

// "Change Volume Label Of Cataloged Disk": the catalog manager's question
// for a volume's new catalog label, at most 11 bytes in upper case.
class TCMChangeVolumeForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCMChangeVolumeForm(QWidget* parent = nullptr);

  // Shows the old label and starts the new one from it.
  void SetOldLabel(const QString& label);
  QString NewLabel() const;

  QLabel* OldLabelPanel;
  QLineEdit* NewLabelEdit;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace tools
