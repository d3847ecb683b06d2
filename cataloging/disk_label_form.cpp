/*
 * Shows a drive's volume label, writes or erases it, and can carry the change into the catalog.
 * Each showing and each change of drive reads the label again and keeps it in OldLabel, which
 * later tells the catalog update what the disk was called. FromCatalogRun must be set before the
 * window is shown, because FormShow uses it to lock the drive and offer the alias button. A
 * successful write closes the window with mrOk; an erase leaves it open.
 */
#include "cataloging/disk_label_form.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "app/program_state.h"
#include "app/short_strings.h"
#include "app/window_factory.h"
#include "cataloging/volume_relabel.h"
#include "platform/volumes.h"
#include "ui/application.h"
#include "ui/message_box.h"

namespace cataloging {

TDiskLabelForm::TDiskLabelForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskLabelForm"));
  setWindowTitle(QStringLiteral("Label A Disk"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Read Volume Label of")), 0, 0);
  DriveComboBox = new QComboBox;
  // Filled before the change signal is connected below, so adding the drives does not read any
  // disk.
  for (char letter : platform::MappedDrives()) DriveComboBox->addItem(QString(QChar(letter)) + QLatin1Char(':'));
  grid->addWidget(DriveComboBox, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Current Volume Label")), 1, 0);
  VolumeLabelPanel = new QLabel;
  QFont bold = VolumeLabelPanel->font();
  bold.setBold(true);
  VolumeLabelPanel->setFont(bold);
  grid->addWidget(VolumeLabelPanel, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("New Volume Label")), 2, 0);
  NewLabel = new QLineEdit;
  NewLabel->setMaxLength(11);
  // Reacts to typing but not to setText, so a label read from a disk keeps its own case in the
  // box. The cursor is restored because setText moves it to the end.
  connect(NewLabel, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int at = NewLabel->cursorPosition();
    NewLabel->setText(t.toUpper());
    NewLabel->setCursorPosition(at);
  });
  grid->addWidget(NewLabel, 2, 1);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(QStringLiteral("Write Label To Disk"));
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  SetButtonResult(cancel, ui::mrCancel);
  auto* help = new QPushButton(QStringLiteral("&Help"));
  CatalogUnderAliasBtn = new QPushButton(QStringLiteral("Catalog Under Alias"));
  SetButtonResult(CatalogUnderAliasBtn, ui::mrIgnore);
  for (QPushButton* b : {BitBtn1, cancel, help, CatalogUnderAliasBtn}) buttons->addWidget(b);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(DriveComboBox, &QComboBox::currentIndexChanged, this, [this] { DriveComboBoxChange(); });
}

void TDiskLabelForm::showEvent(QShowEvent* event) {
  // Runs before the base class handles the event, so the buttons and the label are already set by
  // then.
  FormShow();
  ui::TForm::showEvent(event);
}

void TDiskLabelForm::FormShow() {
  CatalogUnderAliasBtn->setVisible(FromCatalogRun);
  DriveComboBox->setEnabled(!FromCatalogRun);
  RefreshVolumeLabel();
  // From here on a change of drive reads the label; until the first showing DriveComboBoxChange
  // ignores it.
  loading_ = false;
}

char TDiskLabelForm::Drive() const {
  // The letter of an entry such as "C:", or a zero character when the list is empty.
  const QString text = DriveComboBox->currentText();
  return text.isEmpty() ? '\0' : static_cast<char>(text.at(0).toLatin1());
}

void TDiskLabelForm::DriveComboBoxChange() {
  if (loading_) return;
  ui::TBusyCursor busy;
  RefreshVolumeLabel();
}

void TDiskLabelForm::RefreshVolumeLabel() {
  // Cleared first, so that after a read error or on a disk without a label no earlier drive's
  // label is left for the catalog update.
  OldLabel.clear();
  std::string label;
  const int error = platform::ReadVolumeLabel(Drive(), label);
  if (error != 0) {
    VolumeLabelPanel->setText(QStringLiteral(" <Error %1>").arg(error));
    NewLabel->clear();
  } else {
    // Cuts at the first zero character. Without one, find returns npos and substr keeps the whole
    // text.
    label = label.substr(0, label.find('\0'));
    if (!QString::fromStdString(label).trimmed().isEmpty()) {
      // Kept as read, while the panel shows it in capitals.
      OldLabel = label;
      VolumeLabelPanel->setText(QLatin1Char(' ') + QString::fromStdString(label).toUpper());
      NewLabel->setText(QString::fromStdString(label));
    } else {
      VolumeLabelPanel->setText(QStringLiteral(" <No Label>"));
      NewLabel->clear();
    }
  }
  NewLabel->setFocus();
}

void TDiskLabelForm::BitBtn1Click() {
  if (!NewLabel->text().trimmed().isEmpty()) {
    // The label is written as 11 characters: DATA gets seven spaces behind it. The window, the
    // program state and the catalog get the trimmed form.
    const std::string padded = app::PadRight(NewLabel->text().toStdString(), 11);
    const int error = platform::WriteVolumeLabel(Drive(), padded);
    if (error != 0) {
      ui::ShowError(QStringLiteral("Error %1 Occurred While Attempting To Write The Volume Label").arg(error));
      return;
    }
    const QString trimmed = QString::fromStdString(padded).trimmed();
    VolumeLabelPanel->setText(QLatin1Char(' ') + QString::fromStdString(padded).toUpper());
    NewLabel->setText(trimmed);
    app::ProgramState().CurrentLastVolumeLabel = trimmed.toStdString();
    // Comes after the write has succeeded, so the catalog is not changed for a label the disk
    // refused. The window closes with mrOk even if the user declines the update.
    UpdateCatalogAfterRelabel(OldLabel, trimmed.toStdString());
    SetModalResult(ui::mrOk);
    return;
  }
  // A catalog run needs a name for the volume, so a blank label is refused here instead of being
  // taken as a wish to erase.
  if (FromCatalogRun) {
    ui::ShowError(QStringLiteral("Volume Label Cannot Be Blank"));
    return;
  }
  if (!ui::AskYesNo(QStringLiteral("Erase Current Volume Label?"), ui::TMsgType::Confirmation)) return;
  // An empty text removes the label. The catalog is not touched on this path.
  const int error = platform::WriteVolumeLabel(Drive(), "");
  if (error != 0) {
    ui::ShowError(QStringLiteral("Error %1 Occurred While Attempting To Delete The Volume Label").arg(error));
    return;
  }
  VolumeLabelPanel->setText(QStringLiteral(" <No Label>"));
  NewLabel->clear();
}

void TDiskLabelForm::UpdateCatalogAfterRelabel(const std::string& oldLabel, const std::string& newLabel) {
  const std::optional<std::string> volume = TVolumeRelabel::FindVolume(oldLabel, newLabel);
  // With no volume to rename, the user is not asked.
  if (!volume) return;
  if (!ui::AskYesNo(QStringLiteral("A Disk With The Old Volume Label Exists In Your Catalog\r\n\r\n"
                                   "Would You Like Up Update The Catalog To Reflect The New Volume Label Just "
                                   "Written?")))
    return;
  // The disk already has its new label, so a failure here is reported and goes no further. The
  // busy cursor lives inside the try block and is gone before the message appears.
  try {
    ui::TBusyCursor busy;
    TVolumeRelabel::Apply(*volume, newLabel);
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void RegisterDiskLabelForm() {
  // Registered by class name, so the window can be created through the registry; the widget passed
  // in becomes its parent.
  app::CatalogingWindows().Register(QStringLiteral("TDiskLabelForm"),
                                    [](QWidget* owner) { return new TDiskLabelForm(owner); });
}

}  // namespace cataloging
