#pragma once

#include <QString>

#include "ui/form.h"

class QFrame;
class QLabel;
class QPushButton;

namespace ui {
class TDriveCombo;
class TFolderTree;
}  // namespace ui

namespace app {

// The folder picker "Select Folder". The caller sets the drive and the
// folder of DirectoryList, may show DrivePanel, shows it modally and, on OK,
// reads Folder(): a DOS path such as C:\GAMES, with a trailing backslash only
// for a root.
class TSelectDirectoryForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TSelectDirectoryForm(QWidget* parent = nullptr);

  // False when the drive is not mapped or its folder cannot be read (no
  // medium, no rights); the caller reports it.
  [[nodiscard]] bool SetDrive(char letter);
  // "\A\B" on the current drive or a full "X:\A\B"; false when the folder
  // does not exist or its drive cannot be read.
  [[nodiscard]] bool SetFolder(const QString& dosPath);
  QString Folder() const;
  void ShowDrivePanel(bool show);

  QLabel* DirLabel;
  QFrame* DrivePanel;
  ui::TDriveCombo* DriveComboBox;
  ui::TFolderTree* DirectoryList;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 private:
  void UpdateDirLabel();
};

}  // namespace app
