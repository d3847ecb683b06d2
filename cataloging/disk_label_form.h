#pragma once

#include <QString>

#include "app/tool_windows.h"
#include "ui/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cataloging {

// "Label A Disk": reads and writes a drive's volume label, then offers to
// carry a new label into the current catalog.
class TDiskLabelForm : public ui::TForm, public app::TDiskLabelWindow {
  Q_OBJECT

 public:
  explicit TDiskLabelForm(QWidget* parent = nullptr);

  void FormShow();
  void DriveComboBoxChange();
  void RefreshVolumeLabel();
  void BitBtn1Click();
  void UpdateCatalogAfterRelabel(const std::string& oldLabel, const std::string& newLabel);

  QComboBox* DriveComboBox;
  QLabel* VolumeLabelPanel;
  QLineEdit* NewLabel;
  QPushButton* BitBtn1;
  QPushButton* CatalogUnderAliasBtn;
  std::string OldLabel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  char Drive() const;
  bool loading_ = true;
};

void RegisterDiskLabelForm();

}  // namespace cataloging
