/*
 * Shows the folders of one drive, reading a branch from disk when it opens or when SetFolder
 * passes through it. Fill lists the directory behind an item, and PathOf builds DOS paths from the
 * item texts and drive_. A drive picked in the combo arrives in SetDrive, which also sets the
 * combo when the tree changes drive, with the combo's signals blocked so that the two do not call
 * each other in a circle. Selections leave as FolderChanged.
 */
#include "ui/folder_tree.h"

#include <QDir>

#include "platform/volumes.h"
#include "ui/drive_combo.h"

namespace ui {
namespace {

// Marks an item whose folder has been read.
constexpr int kFilledRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;  // the Linux name

}  // namespace

TFolderTree::TFolderTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  connect(this, &QTreeWidget::itemExpanded, this, &TFolderTree::Fill);
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [](QTreeWidgetItem* item, int) { item->setExpanded(true); });
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem*, QTreeWidgetItem*) { emit FolderChanged(Folder()); });
}

void TFolderTree::SetDriveCombo(TDriveCombo* combo) {
  combo_ = combo;
  connect(combo, &TDriveCombo::DriveChanged, this, [this](char letter) { SetDrive(letter); });
  // DriveChanged reports only later changes, so the combo's present drive is taken over here.
  if (combo->Drive() != 0) SetDrive(combo->Drive());
}

bool TFolderTree::SetDrive(char letter) {
  const std::string folder = platform::DriveFolder(letter);
  // Returns before anything is touched, so the tree keeps its old drive.
  if (folder.empty()) return false;
  // Has to be set before Fill, whose paths start with this letter.
  drive_ = static_cast<char>(std::toupper(letter));
  if (combo_ != nullptr && combo_->Drive() != drive_) {
    const QSignalBlocker quiet(combo_);
    combo_->SetDrive(drive_);
  }
  {
    // Refilling moves the current item many times; listeners hear only the
    // new root.
    const QSignalBlocker quiet(this);
    clear();
    auto* root = new QTreeWidgetItem(this, {QStringLiteral("%1:\\").arg(QChar::fromLatin1(drive_))});
    // Called directly, because the blocked signals keep itemExpanded from reaching Fill.
    Fill(root);
    root->setExpanded(true);
    setCurrentItem(root);
  }
  emit FolderChanged(Folder());
  return true;
}

void TFolderTree::Fill(QTreeWidgetItem* item) {
  if (item->data(0, kFilledRole).toBool()) return;
  // Set before reading: opening a branch again adds no second set of children, and a path that
  // cannot be translated is not tried again.
  item->setData(0, kFilledRole, true);
  const std::optional<std::string> linux = platform::DosToLinuxPath(PathOf(item).toStdString());
  if (!linux) return;
  QDir dir(QString::fromStdString(*linux));
  // Links are left out; one that points to a parent folder would give a branch without end.
  const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                              QDir::System | QDir::NoSymLinks,
                                          QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    // The text is the DOS form of the name. A Linux name may contain a backslash, which would read
    // as a separator in the paths PathOf joins.
    auto* child = new QTreeWidgetItem(
        item, {QString::fromStdString(platform::LinuxNameToDos(name.toStdString()))});
    child->setData(0, kNameRole, name);
    // A placeholder child gives the branch its opener until it is read.
    if (!QDir(dir.filePath(name)).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                             QDir::NoSymLinks)
             .isEmpty())
      child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    else
      child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }
}

QString TFolderTree::PathOf(const QTreeWidgetItem* item) const {
  QStringList parts;
  for (const QTreeWidgetItem* at = item; at != nullptr && at->parent() != nullptr; at = at->parent())
    parts.prepend(at->text(0));
  return QStringLiteral("%1:\\").arg(QChar::fromLatin1(drive_)) + parts.join(QLatin1Char('\\'));
}

QString TFolderTree::Folder() const {
  if (currentItem() == nullptr || drive_ == 0) return {};
  return PathOf(currentItem());
}

bool TFolderTree::SetFolder(const QString& dosPath) {
  QString path = dosPath;
  if (path.size() >= 2 && path[1] == QLatin1Char(':')) {
    // Reloads the tree even for the same drive, so listeners hear of the root before the folder
    // itself, and also when the rest of the path is not found.
    if (!SetDrive(path[0].toLatin1())) return false;
    path = path.mid(2);
  }
  if (topLevelItemCount() == 0) return false;
  QTreeWidgetItem* at = topLevelItem(0);
  // Empty parts are skipped, so "\" selects the root and a trailing backslash changes nothing.
  for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    // The children must be loaded before a name can be looked up among them.
    Fill(at);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < at->childCount() && next == nullptr; ++i)
      if (at->child(i)->text(0).compare(part, Qt::CaseInsensitive) == 0) next = at->child(i);
    // The selection stays as it was, but branches opened on the way remain open.
    if (next == nullptr) return false;
    at->setExpanded(true);
    at = next;
  }
  setCurrentItem(at);
  return true;
}

}  // namespace ui
