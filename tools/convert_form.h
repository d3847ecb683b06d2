#pragma once

#include <QString>

#include "tools/old_catalog_import.h"
#include "ui/form.h"

class QFileSystemModel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace tools {

// Converts a catalog of the older DOS and Win16 editions, picked by its
// .DTA file, into a new catalog that becomes the current one.
class TConvertForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TConvertForm(QWidget* parent = nullptr);

  // Shows the folder's .DTA files (any case) in the file view.
  void SetFolder(const QString& folder);
  QString Folder() const { return folder_; }
  void BitBtn1Click();

  QTreeView* FolderTree;
  QFileSystemModel* FolderModel;
  QListWidget* FileList;
  QRadioButton* DosEdition;
  QRadioButton* Win16Edition;
  QPushButton* BitBtn1;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 private:
  QString folder_;
};

void RegisterConvertForm();

}  // namespace tools
