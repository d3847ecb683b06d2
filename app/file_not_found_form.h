#pragma once

#include <QString>

#include "ui/form.h"

class QPushButton;

namespace ui {
class TDriveCombo;
class TEllipsisPanel;
}  // namespace ui

namespace app {

// The prompt "File Not Found" shown when a cataloged file is missing from
// its disk. The caller fills FName, VLabel and DriveSelect and shows it
// modally: Retry (then it reads Drive() and tries again) or Cancel.
class TFileNotFoundForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TFileNotFoundForm(QWidget* parent = nullptr);

  void SetFileName(const QString& name);
  void SetVolumeLabel(const QString& label);
  // False when the letter is not a drive of the drive table; the list then
  // keeps its first drive.
  bool SetDrive(char letter);
  // The drive now chosen, upper case; 0 when no drive is mapped.
  char Drive() const;

  ui::TEllipsisPanel* FName;
  ui::TDriveCombo* DriveSelect;
  ui::TEllipsisPanel* VLabel;
  QPushButton* RetryBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace app
