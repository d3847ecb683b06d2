/*
 * Lets the user pick a folder on a mapped drive. The constructor builds the widgets and ties them
 * together: moving in the folder tree writes the label directly, while a change of drive in the
 * combo makes the form fetch the folder again. SetDrive and SetFolder test the drive before they
 * touch the tree. The tree holds the selection; the label and Folder() only follow it.
 */
#include "app/select_directory_form.h"

#include <unistd.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/volumes.h"
#include "ui/drive_combo.h"
#include "ui/folder_tree.h"

namespace app {
namespace {

// A drive with no medium or without rights to list it cannot be shown.
bool DriveIsReadable(char letter) {
  const std::string folder = platform::DriveFolder(letter);
  // An empty folder name means the letter is not mapped. On a directory, R_OK is the right to list
  // it and X_OK the right to enter it; browsing needs both.
  return !folder.empty() && access(folder.c_str(), R_OK | X_OK) == 0;
}

}  // namespace

TSelectDirectoryForm::TSelectDirectoryForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SelectDirectoryForm"));
  setWindowTitle(QStringLiteral("Select Folder"));
  SetHelpContext(74);
  setMinimumSize(350, 200);
  resize(400, 400);

  auto* currentLabel =
      new QLabel(QStringLiteral("Current Selection (Double Click In List To Change)"), this);
  DirLabel = new QLabel(this);
  DirLabel->setObjectName(QStringLiteral("DirLabel"));

  DrivePanel = new QFrame(this);
  DrivePanel->setObjectName(QStringLiteral("DrivePanel"));
  auto* driveLabel = new QLabel(QStringLiteral("Change Drive Here:"), DrivePanel);
  DriveComboBox = new ui::TDriveCombo(DrivePanel);
  DriveComboBox->setObjectName(QStringLiteral("DriveComboBox"));
  auto* driveLayout = new QHBoxLayout(DrivePanel);
  driveLayout->addWidget(driveLabel);
  driveLayout->addWidget(DriveComboBox, 1);
  // A child hidden explicitly stays hidden when the form is shown, so the panel appears only after
  // ShowDrivePanel(true).
  DrivePanel->hide();

  DirectoryList = new ui::TFolderTree(this);
  DirectoryList->setObjectName(QStringLiteral("DirectoryList"));
  connect(DirectoryList, &ui::TFolderTree::FolderChanged, DirLabel, &QLabel::setText);
  DirectoryList->SetDriveCombo(DriveComboBox);
  // The list does not announce the root it shows after a change of drive.
  connect(DriveComboBox, &ui::TDriveCombo::DriveChanged, this, [this](char) { UpdateDirLabel(); });

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(currentLabel);
  layout->addWidget(DirLabel);
  layout->addWidget(DrivePanel);
  layout->addWidget(DirectoryList, 1);
  layout->addLayout(buttons);
  UpdateDirLabel();
}

void TSelectDirectoryForm::UpdateDirLabel() { DirLabel->setText(DirectoryList->Folder()); }

bool TSelectDirectoryForm::SetDrive(char letter) {
  // The test comes first, so an unreadable drive leaves the tree and the label as they were.
  if (!DriveIsReadable(letter) || !DirectoryList->SetDrive(letter)) return false;
  UpdateDirLabel();
  return true;
}

bool TSelectDirectoryForm::SetFolder(const QString& dosPath) {
  const bool withDrive = dosPath.size() >= 2 && dosPath[1] == QLatin1Char(':');
  // "E:\MUSIC" has its colon at index 1 and gives 'E'; "\GAMES" has none, so the tree's current
  // drive is tested instead. toLatin1() gives 0 for a character outside Latin-1, which is refused
  // below.
  const char letter = withDrive ? dosPath[0].toLatin1() : DirectoryList->Drive();
  if (letter == 0 || !DriveIsReadable(letter) || !DirectoryList->SetFolder(dosPath)) return false;
  UpdateDirLabel();
  return true;
}

QString TSelectDirectoryForm::Folder() const { return DirectoryList->Folder(); }

void TSelectDirectoryForm::ShowDrivePanel(bool show) { DrivePanel->setVisible(show); }

}  // namespace app
