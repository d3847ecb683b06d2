#pragma once

#include "ui/form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace ui {
class TDriveCombo;
}

namespace cataloging {

class TCatalogProgressForm;

// "Catalog Disk- Criteria": the drive, the folder and the options of a
// catalog run, and "Catalog &Now" to start it. It stays open after a run so
// that disk after disk can be cataloged.
class TCatalogDiskSpecForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCatalogDiskSpecForm(QWidget* parent = nullptr);
  ~TCatalogDiskSpecForm() override;

  void FormShow();
  void DriveComboBoxChange();
  void SpeedButton1Click();
  void OptionsBtnClick();
  void FormCloseQuery();
  void BitBtn1Click();

  ui::TDriveCombo* DriveComboBox;
  QLineEdit* StartDir;
  QToolButton* SpeedButton1;
  QCheckBox* Recurse;
  QRadioButton* StatsFiles;
  QRadioButton* StatsOnly;
  QCheckBox* IgnoreRecycle;
  QCheckBox* KeepInMemory;
  QLabel* LastDriveLabel;
  QPushButton* BitBtn1;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  QPushButton* OptionsBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  bool CanClose() override;
};

void RegisterCatalogDiskSpecForm();

}  // namespace cataloging
