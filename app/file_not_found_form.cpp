/*
 * Builds the prompt shown when a cataloged file cannot be found and passes values between the
 * caller and its widgets. The caller sets the file name, volume label and drive, shows the form
 * modally, and after Retry reads the drive back from the combo box. The form keeps no copy of
 * these values, so the widgets are the only place they live.
 */
#include "app/file_not_found_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/drive_combo.h"
#include "ui/ellipsis_panel.h"

namespace app {
namespace {

QLabel* Text(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Makes a sunken read-only field. isPath is true for the file name and false for the volume label,
// which is plain text.
ui::TEllipsisPanel* ValuePanel(const char* name, bool isPath, QWidget* parent) {
  auto* panel = new ui::TEllipsisPanel(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->SetIsPath(isPath);
  panel->SetBevelOuter(ui::TEllipsisPanel::bvLowered);
  panel->setMinimumHeight(25);
  return panel;
}

}  // namespace

TFileNotFoundForm::TFileNotFoundForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("FileNotFoundForm"));
  setWindowTitle(QStringLiteral("File Not Found"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetHelpContext(93);
  SetStorePlacement(false);
  setFixedSize(612, 366);

  // Each widget gets the form as parent, so Qt deletes it with the form and the public pointers
  // are valid only as long as the form is.
  FName = ValuePanel("FName", true, this);
  DriveSelect = new ui::TDriveCombo(this);
  DriveSelect->setObjectName(QStringLiteral("DriveSelect"));
  VLabel = ValuePanel("VLabel", false, this);
  RetryBtn = new QPushButton(QStringLiteral("&Retry"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetButtonResult(RetryBtn, ui::mrRetry);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);

  // The row layouts start without a parent; addLayout below hands them to the main layout, which
  // then owns them.
  auto* driveRow = new QHBoxLayout;
  driveRow->addStretch();
  driveRow->addWidget(DriveSelect);
  driveRow->addStretch();
  auto* retryRow = new QHBoxLayout;
  retryRow->addStretch();
  retryRow->addWidget(RetryBtn);
  retryRow->addStretch();
  auto* cancelRow = new QHBoxLayout;
  cancelRow->addStretch();
  cancelRow->addWidget(CancelBtn);
  cancelRow->addWidget(HelpBtn);
  cancelRow->addStretch();

  // The order of the additions matters, since the sentences run on into the controls beneath them:
  // the text ending in "Click" must stand right above the Retry row, and the abort text above the
  // Cancel row.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text("Tallory Was Unable To Locate The File:", this));
  layout->addWidget(FName);
  layout->addWidget(Text("On Drive", this));
  layout->addLayout(driveRow);
  layout->addWidget(Text("Originally Cataloged Under The Volume Label", this));
  layout->addWidget(VLabel);
  layout->addWidget(Text("(The Drive Above Is Originally Set To The Drive From Which The File "
                         "Was Originally Cataloged, If It Exists)",
                         this));
  // A QLabel does not wrap unless told to, so this sentence is split by hand and goes on in the
  // next label.
  layout->addWidget(Text("If You Wish To Try Again, Set The Drive Above To The Appropriate "
                         "Drive (If Necessary), Make Sure The",
                         this));
  layout->addWidget(Text("Disk Containing The File Is Inserted And Click ", this));
  layout->addLayout(retryRow);
  layout->addWidget(Text("Or To Abort The File Open Operation, Click", this));
  layout->addLayout(cancelRow);
}

void TFileNotFoundForm::SetFileName(const QString& name) { FName->StoreCaption(name); }

void TFileNotFoundForm::SetVolumeLabel(const QString& label) { VLabel->StoreCaption(label); }

bool TFileNotFoundForm::SetDrive(char letter) { return DriveSelect->SetDrive(letter); }

char TFileNotFoundForm::Drive() const { return DriveSelect->Drive(); }

}  // namespace app
