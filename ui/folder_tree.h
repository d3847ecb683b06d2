#pragma once

#include <QPointer>
#include <QTreeWidget>

namespace ui {

class TDriveCombo;

// The folders of one drive as a tree, read as branches open. The selected
// folder is a DOS path such as C:\GAMES, with a trailing backslash only for
// the root. Bound to a drive combo, it follows the drive chosen there.
class TFolderTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TFolderTree(QWidget* parent = nullptr);

  void SetDriveCombo(TDriveCombo* combo);
  // Shows the folders of a drive, its root selected; false when the drive is
  // not mapped.
  bool SetDrive(char letter);
  char Drive() const { return drive_; }
  // Opens the branches down to a folder ("\A\B" on the current drive, or a
  // full "X:\A\B") and selects it; false when it does not exist.
  bool SetFolder(const QString& dosPath);
  QString Folder() const;

 signals:
  void FolderChanged(const QString& dosPath);

 private:
  void Fill(QTreeWidgetItem* item);
  QString PathOf(const QTreeWidgetItem* item) const;

  char drive_ = 0;
  QPointer<TDriveCombo> combo_;
};

}  // namespace ui
