/*
 * Lets the user pick a folder through a drive list and a folder tree that work with DOS paths,
 * while callers deal in native ones. SetFolder converts a native path on the way in, and
 * ChosenFolder converts the open folder back on the way out. Both depend on the drive mapping in
 * platform, so a folder that no drive reaches cannot be shown.
 */
#include "app/catalog_folder_form.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/volumes.h"
#include "ui/drive_combo.h"
#include "ui/folder_tree.h"

namespace app {

TCatalogFolderForm::TCatalogFolderForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogFolderForm"));
  setWindowTitle(QStringLiteral("Select Folder For Tallory Data"));
  SetHelpContext(6);
  resize(316, 386);
  Note = new QPlainTextEdit(QStringLiteral("Double-click the folder you want, so that it is open,\n"
                                           "before clicking Apply. Your catalogs will be kept in\n"
                                           "the folder that is open when you click Apply."),
                            this);
  Note->setReadOnly(true);
  ui::FitNoteToLines(*Note);
  DriveCombo = new ui::TDriveCombo(this);
  DriveCombo->setObjectName(QStringLiteral("DriveCombo"));
  DList = new ui::TFolderTree(this);
  DList->setObjectName(QStringLiteral("DList"));
  // Ties the tree to the drive list, which must exist by then.
  DList->SetDriveCombo(DriveCombo);
  ApplyBtn = new QPushButton(QStringLiteral("&Apply"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(ApplyBtn);
  SetButtonResult(ApplyBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ApplyBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Note);
  layout->addWidget(DriveCombo);
  // The tree alone has a stretch factor and takes the extra height when the dialog grows.
  layout->addWidget(DList, 1);
  layout->addLayout(buttons);
}

bool TCatalogFolderForm::SetFolder(const std::string& folder) {
  const std::optional<std::string> dos = platform::LinuxToDosPath(folder);
  // At least two characters are needed, a drive letter and its colon, before the first one is used
  // as the drive.
  if (!dos || dos->size() < 2) return false;
  DriveCombo->SetDrive((*dos)[0]);
  // The tree is put on the drive before it is asked for a folder there.
  if (!DList->SetDrive((*dos)[0])) return false;
  return DList->SetFolder(QString::fromStdString(*dos));
}

// The result is either empty, when no folder is open or no drive maps it, or ends in "/". With D
// at /data, "D:\Other" becomes "D:\Other\" and then "/data/Other/".
std::string TCatalogFolderForm::ChosenFolder() const {
  std::string dos = DList->Folder().toStdString();
  if (dos.empty()) return {};
  if (dos.back() != '\\') dos += '\\';
  const std::optional<std::string> folder = platform::DosToLinuxPath(dos);
  if (!folder) return {};
  std::string path = *folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace app
