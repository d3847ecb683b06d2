#pragma once

#include <QString>

#include "ui/form.h"

class QPlainTextEdit;
class QPushButton;

namespace ui {
class TDriveCombo;
class TFolderTree;
}  // namespace ui

namespace app {

// "Select Folder For Tallory Data": the picker of the catalog data folder.
// The caller positions it on the present folder and, on OK, takes
// ChosenFolder().
class TCatalogFolderForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCatalogFolderForm(QWidget* parent = nullptr);

  // A native folder path; false when the list cannot show it.
  bool SetFolder(const std::string& folder);
  // The folder open in the list, as a native path with a trailing "/".
  std::string ChosenFolder() const;

  QPlainTextEdit* Note;
  ui::TDriveCombo* DriveCombo;
  ui::TFolderTree* DList;
  QPushButton* ApplyBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

}  // namespace app
