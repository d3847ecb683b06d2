#pragma once

#include "ui/form.h"

class QLabel;
class QPushButton;

namespace ui {
class TDriveCombo;
}

namespace tools {

// Asked when a tagged file is not where its catalog row says: the user may
// name another drive and retry, skip the file or its disk, or cancel the
// whole run. Modal results: mrRetry (DriveSelector holds the drive),
// mrIgnore skip file, mrAbort skip disk, mrCancel cancel (also on close).
class TSourceFileNotFoundForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TSourceFileNotFoundForm(QWidget* parent = nullptr);

  // The path in the top line, shrunk to 8 points when it is wider.
  void SetPath(const QString& path);
  char Drive() const;
  void SetDrive(char letter);

  QLabel* PathLine;
  QLabel* Text1;
  QLabel* Text2;
  QLabel* Text3;
  QLabel* Text4;
  ui::TDriveCombo* DriveSelector;
  QPushButton* RetryBtn;
  QPushButton* SkipFileBtn;
  QPushButton* SkipDiskBtn;
  QPushButton* CancelBtn;
};

// Shows the top line of the two not-found dialogs: bold, maroon, centred,
// at 8 points when the text is wider than the line.
void SetProblemLine(QLabel& line, const QString& text);

}  // namespace tools
