/*
 * Builds a dialog that shows a path, offers a drive list and ends in one of four button results.
 * The constructor creates the widgets, ties each button to its result and lays them out, so no
 * click handler is needed here. A caller fills the dialog through SetPath and SetDrive, shows it,
 * and reads Drive after a retry. SetProblemLine is shared with the destination folder dialog, so a
 * change to it shows in both.
 */
#include "tools/source_file_not_found_form.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/drive_combo.h"

namespace tools {

// Measures the text once, in bold 10 point, against the label's width at the moment of the call. A
// text exactly as wide as the label keeps 10 points, and 8 is the smallest size tried.
void SetProblemLine(QLabel& line, const QString& text) {
  QFont font = line.font();
  font.setBold(true);
  font.setPointSize(10);
  if (QFontMetrics(font).horizontalAdvance(text) > line.width()) font.setPointSize(8);
  line.setFont(font);
  line.setText(text);
}

TSourceFileNotFoundForm::TSourceFileNotFoundForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SourceFileNotFoundForm"));
  setWindowTitle(QStringLiteral("File Not Found"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetStorePlacement(false);
  resize(592, 182);

  PathLine = new QLabel(this);
  PathLine->setObjectName(QStringLiteral("PathLine"));
  PathLine->setAlignment(Qt::AlignCenter);
  PathLine->setStyleSheet(QStringLiteral("color: maroon"));
  // Qt widens a label to its minimum width at once, so SetProblemLine has at least 560 pixels to
  // compare with even before the layout has run.
  PathLine->setMinimumWidth(560);
  Text1 = new QLabel(
      QStringLiteral("Could Not Be Found.  It May Be Possible That It Resides On A Different Drive.  If You Feel That "),
      this);
  Text2 = new QLabel(QStringLiteral("This Is The Case, Correct The Drive Here"), this);
  DriveSelector = new ui::TDriveCombo(this);
  DriveSelector->setObjectName(QStringLiteral("DriveSelector"));
  Text3 = new QLabel(QStringLiteral("And Try Again.  You"), this);
  Text4 = new QLabel(
      QStringLiteral("May Also Skip This File, Skip The Rest Of The Disk or Abort The Entire Operation Altogether."), this);
  RetryBtn = new QPushButton(QStringLiteral("&Retry With The Above Drive"), this);
  SkipFileBtn = new QPushButton(QStringLiteral("Skip This &File"), this);
  SkipDiskBtn = new QPushButton(QStringLiteral("&Skip This Disk"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel Entire Operation"), this);
  SetButtonResult(RetryBtn, ui::mrRetry);
  SetButtonResult(SkipFileBtn, ui::mrIgnore);
  SetButtonResult(SkipDiskBtn, ui::mrAbort);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetDefaultButton(RetryBtn);
  SetCancelButton(CancelBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PathLine);
  Text1->setAlignment(Qt::AlignCenter);
  layout->addWidget(Text1);
  auto* driveRow = new QHBoxLayout;
  // Stretch on both sides keeps the sentence and the drive list inside it together in the middle.
  driveRow->addStretch();
  driveRow->addWidget(Text2);
  driveRow->addWidget(DriveSelector);
  driveRow->addWidget(Text3);
  driveRow->addStretch();
  layout->addLayout(driveRow);
  Text4->setAlignment(Qt::AlignCenter);
  layout->addWidget(Text4);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {RetryBtn, SkipFileBtn, SkipDiskBtn, CancelBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
}

void TSourceFileNotFoundForm::SetPath(const QString& path) { SetProblemLine(*PathLine, path); }

char TSourceFileNotFoundForm::Drive() const { return DriveSelector->Drive(); }

void TSourceFileNotFoundForm::SetDrive(char letter) { DriveSelector->SetDrive(letter); }

}  // namespace tools
