#pragma once

#include <QComboBox>

namespace ui {

// The drives of the drive table, shown as "c: [LABEL]".
class TDriveCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveCombo(QWidget* parent = nullptr);

  // Reads the drive table again, keeping the chosen drive when it is still
  // there.
  void Refresh();
  // The chosen drive letter in upper case, or 0 when there is none.
  char Drive() const;
  bool SetDrive(char letter);

  static QString DriveText(char letter);

 signals:
  void DriveChanged(char letter);
};

}  // namespace ui
