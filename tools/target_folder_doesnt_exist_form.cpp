/*
 * Builds the dialog for a missing destination folder and holds the check that a destination must
 * pass. SetFolder puts the folder in the top line, in the edit field and in topFolder_. From there
 * the create button works on topFolder_, while the retry button works on what the field holds.
 * Both end in mrRetry and leave the answer in the field, which is where Folder reads it. A refused
 * or failed attempt shows a message and keeps the dialog open.
 */
#include "tools/target_folder_doesnt_exist_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/select_directory_form.h"
#include "tools/disk_file_ops.h"
#include "tools/source_file_not_found_form.h"
#include "ui/message_box.h"

namespace tools {

namespace {
constexpr char kCreateFailed[] = "An Error Was Encountered While Attempting To Create The Destination Folder";
constexpr char kBlank[] = "The Destination For Retrieved Files Cannot Be Blank";
constexpr char kNoDrive[] = "The Destination For Retrieved Files Must Contain A Drive Letter";
}  // namespace

// Judges only the form of the text and never looks at the disk. Outer blanks are ignored for the
// check, but the caller's text stays as it was. So " D:\Out" and "C:" pass, while "C",
// "\\server\share" and "1:\x" get the drive letter message.
bool CheckRetrieveDestination(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    ui::ShowError(QString::fromUtf8(kBlank));
    return false;
  }
  // The length test comes first because the tests after it index the first two characters.
  // isLetter also accepts letters such as "é", so the limit of 127 narrows it to A to Z in either
  // case.
  if (trimmed.size() < 2 || !trimmed[0].isLetter() || trimmed[0].unicode() > 127 || trimmed[1] != QLatin1Char(':')) {
    ui::ShowError(QString::fromUtf8(kNoDrive));
    return false;
  }
  return true;
}

TTargetFolderDoesntExistForm::TTargetFolderDoesntExistForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("TargetFolderDoesntExistForm"));
  setWindowTitle(QStringLiteral("Destination Folder Not Found"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetStorePlacement(false);
  resize(632, 281);

  FolderLine = new QLabel(this);
  FolderLine->setObjectName(QStringLiteral("FolderLine"));
  FolderLine->setAlignment(Qt::AlignCenter);
  FolderLine->setStyleSheet(QStringLiteral("color: maroon"));
  FolderLine->setMinimumWidth(600);
  Text1 = new QLabel(QStringLiteral("Does Not Exist.  You Have Several Options Here:"), this);
  CreateFolderBtn = new QPushButton(QStringLiteral("&Try To Create This Folder."), this);
  CreateNote = new QLabel(QStringLiteral("If Successful, Try To Continue With The Copy Operation."), this);
  Text2 = new QLabel(QStringLiteral("Change The Destination Folder To That Specified Below  And"), this);
  RetryBtn = new QPushButton(QStringLiteral("&Retry With The New Folder"), this);
  FolderEdit = new QLineEdit(QStringLiteral("C:\\"), this);
  FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
  NavigateBtn = new QToolButton(this);
  NavigateBtn->setText(QStringLiteral("..."));
  NavigateBtn->setToolTip(QStringLiteral("Navigate To Destination"));
  OrLabel = new QLabel(QStringLiteral("Or"), this);
  SkipFileBtn = new QPushButton(QStringLiteral("Skip This &File"), this);
  SkipDiskBtn = new QPushButton(QStringLiteral("&Skip This Disk"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel Entire Operation"), this);
  // Only these three buttons close the dialog with a fixed result. Create and Retry go through
  // handlers, since their work can fail and the dialog must then stay open.
  SetButtonResult(SkipFileBtn, ui::mrIgnore);
  SetButtonResult(SkipDiskBtn, ui::mrAbort);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetCancelButton(CancelBtn);
  connect(CreateFolderBtn, &QPushButton::clicked, this, &TTargetFolderDoesntExistForm::CreateFolderBtnClick);
  connect(RetryBtn, &QPushButton::clicked, this, &TTargetFolderDoesntExistForm::RetryBtnClick);
  connect(NavigateBtn, &QToolButton::clicked, this, &TTargetFolderDoesntExistForm::NavigateBtnClick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FolderLine);
  Text1->setAlignment(Qt::AlignCenter);
  layout->addWidget(Text1);
  auto* create = new QHBoxLayout;
  create->addWidget(CreateFolderBtn);
  create->addWidget(CreateNote, 1);
  layout->addLayout(create);
  auto* change = new QHBoxLayout;
  change->addWidget(Text2, 1);
  change->addWidget(RetryBtn);
  layout->addLayout(change);
  auto* folder = new QHBoxLayout;
  folder->addWidget(FolderEdit, 1);
  folder->addWidget(NavigateBtn);
  layout->addLayout(folder);
  OrLabel->setAlignment(Qt::AlignCenter);
  layout->addWidget(OrLabel);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {SkipFileBtn, SkipDiskBtn, CancelBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
}

// topFolder_ keeps the folder as asked about, whatever the user later types into the field.
void TTargetFolderDoesntExistForm::SetFolder(const QString& folder) {
  topFolder_ = folder;
  SetProblemLine(*FolderLine, folder);
  FolderEdit->setText(folder);
}

QString TTargetFolderDoesntExistForm::Folder() const { return FolderEdit->text(); }

void TTargetFolderDoesntExistForm::CreateFolderBtnClick() {
  const TDiskPlace place = TDiskPlace::FolderOf(topFolder_.trimmed().toStdString());
  // A place without a drive counts as a failure before any attempt is made to create the folder.
  if (place.Drive == 0 || !DiskFileOps().MakeFolder(place).Ok()) {
    ui::ShowError(QString::fromUtf8(kCreateFailed));
    return;
  }
  // Folder reads the field, so anything typed there is replaced by the folder that was just
  // created.
  FolderEdit->setText(topFolder_);
  SetModalResult(ui::mrRetry);
}

void TTargetFolderDoesntExistForm::RetryBtnClick() {
  if (CheckRetrieveDestination(FolderEdit->text())) SetModalResult(ui::mrRetry);
}

// The picker starts from the current field text and is shown whatever its SetFolder returns.
// Cancelling it leaves the field alone, and choosing a folder only fills the field; the user still
// has to press Retry.
void TTargetFolderDoesntExistForm::NavigateBtnClick() {
  app::TSelectDirectoryForm picker(this);
  picker.ShowDrivePanel(true);
  (void)picker.SetFolder(FolderEdit->text());
  if (picker.ShowModal() == ui::mrOk) FolderEdit->setText(picker.Folder());
}

}  // namespace tools
