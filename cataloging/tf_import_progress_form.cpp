/*
 * Strips the catalog run's progress window down to what a text file import needs, then rewires its
 * buttons. The buttons and the close event meet in one flag, CloseRequested, and nothing here
 * closes the window.
 */
#include "cataloging/tf_import_progress_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ui/elapsed_clock.h"

namespace cataloging {

TTFImportProgressForm::TTFImportProgressForm(QWidget* parent) : TCatalogProgressForm(parent) {
  setObjectName(QStringLiteral("TFImportProgressForm"));
  setWindowTitle(QStringLiteral("Import Files From A Text File"));
  // No folders, archives being read, clock or timer in an import.
  Timer1->stop();
  Clock->hide();
  for (QLabel* label : findChildren<QLabel*>())
    if (label->text() == QLatin1String("Elapsed Time:")) label->hide();
  ArchiveOperationLabel->hide();
  ArchiveNamePanel->hide();
  MainOperationLabel->hide();
  FoldersScannedPanel->setText(QStringLiteral("N/A"));
  BytesInFoldersPanel->setText(QStringLiteral("N/A"));
  // Drops the connections from both buttons to this form before new ones are made; otherwise a
  // handler wired by the base constructor would still run on a click.
  disconnect(AbortBtn, nullptr, this, nullptr);
  disconnect(CloseBtn, nullptr, this, nullptr);
  connect(AbortBtn, &QPushButton::clicked, this, [this] { AbortBtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
  FormCreate();
}

void TTFImportProgressForm::FormCreate() { CloseRequested = false; }

void TTFImportProgressForm::AbortBtnClick() {
  AbortBtn->setEnabled(false);
  CloseRequested = true;
}

void TTFImportProgressForm::CloseBtnClick() { CloseRequested = true; }

void TTFImportProgressForm::closeEvent(QCloseEvent* event) {
  CloseRequested = true;
  // Ignoring the event keeps the window open until the code running the import takes it down.
  event->ignore();
}

}  // namespace cataloging
