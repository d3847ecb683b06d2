#pragma once

#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tools {

// Asked when the retrieve destination folder does not exist: create it,
// name another folder and retry, skip the file or its disk, or cancel.
// Modal results: mrRetry (FolderEdit holds the folder), mrIgnore skip file,
// mrAbort skip disk, mrCancel cancel (also on close).
class TTargetFolderDoesntExistForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TTargetFolderDoesntExistForm(QWidget* parent = nullptr);

  // The folder in the top line and in the folder field.
  void SetFolder(const QString& folder);
  QString Folder() const;

  void CreateFolderBtnClick();
  void RetryBtnClick();
  void NavigateBtnClick();

  QLabel* FolderLine;
  QLabel* Text1;
  QPushButton* CreateFolderBtn;
  QLabel* CreateNote;
  QLabel* Text2;
  QPushButton* RetryBtn;
  QLineEdit* FolderEdit;
  QToolButton* NavigateBtn;
  QLabel* OrLabel;
  QPushButton* SkipFileBtn;
  QPushButton* SkipDiskBtn;
  QPushButton* CancelBtn;

 private:
  QString topFolder_;
};

// The destination rule of the retrieve: blank, or no drive letter and
// colon in front, is refused with its message (after the error sound).
bool CheckRetrieveDestination(const QString& text);

}  // namespace tools
