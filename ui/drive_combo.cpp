/*
 * Lists the mapped drives, keeping the bare letter as item data so that lookups do not depend on
 * the label text. A changed selection goes out as DriveChanged, while Refresh rebuilds the list
 * with signals blocked.
 */
#include "ui/drive_combo.h"

#include "platform/volumes.h"

namespace ui {

TDriveCombo::TDriveCombo(QWidget* parent) : QComboBox(parent) {
  Refresh();
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    // Letter 0 means nothing is selected, which is not announced.
    if (const char letter = Drive()) emit DriveChanged(letter);
  });
}

QString TDriveCombo::DriveText(char letter) {
  QString text = QString(QChar::fromLatin1(letter)).toLower() + QLatin1Char(':');
  std::string label;
  if (platform::ReadVolumeLabel(letter, label) == 0 && !label.empty())
    text += QStringLiteral(" [%1]").arg(QString::fromStdString(label));
  return text;
}

void TDriveCombo::Refresh() {
  // Read before clear() drops the selection.
  const char chosen = Drive();
  const QSignalBlocker quiet(this);
  clear();
  for (char letter : platform::MappedDrives()) addItem(DriveText(letter), QChar::fromLatin1(letter));
  if (chosen == 0 || !SetDrive(chosen)) setCurrentIndex(count() > 0 ? 0 : -1);
}

char TDriveCombo::Drive() const {
  const QVariant data = currentData();
  return data.isValid() ? data.toChar().toLatin1() : 0;
}

bool TDriveCombo::SetDrive(char letter) {
  // Upper-cased to match the stored letters, so 'e' finds E.
  const int index = findData(QChar::fromLatin1(static_cast<char>(std::toupper(letter))));
  if (index < 0) return false;
  setCurrentIndex(index);
  return true;
}

}  // namespace ui
