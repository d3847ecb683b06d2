/*
 * Runs the Qt dialogs behind the common dialog classes. Each ExecuteOnScreen starts from the
 * object's public fields and writes the choice back only when the user accepts, so a cancelled
 * dialog leaves them unchanged.
 */
#include "ui/common_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "ui/report_form.h"

namespace ui {

bool TOpenDialog::ExecuteOnScreen() {
  // An earlier file name takes precedence over InitialDir, so a reused dialog opens where the last
  // choice was made.
  const QString start = FileName.isEmpty() ? InitialDir : FileName;
  const QString chosen = QFileDialog::getOpenFileName(nullptr, Title, start, Filter);
  if (chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

bool TSaveDialog::ExecuteOnScreen() {
  const QString start = FileName.isEmpty() ? InitialDir : FileName;
  QFileDialog dialog(nullptr, Title, start, Filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog adds the extension itself, before it looks for an existing
  // file, so "report" asks before replacing "report.pdf"; its own widgets
  // do so on every desktop.
  if (!DefaultExt.isEmpty()) {
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().constFirst();
  return !FileName.isEmpty();
}

bool TFontDialog::ExecuteOnScreen() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, Font);
  if (ok) Font = chosen;
  return ok;
}

bool TPrinterSetupDialog::ExecuteOnScreen() {
  QPrinter printer;
  // An empty PrinterName means the program's current printer; if that is empty too, QPrinter keeps
  // its own default.
  const QString name = PrinterName.isEmpty() ? CurrentPrinterName() : PrinterName;
  if (!name.isEmpty()) printer.setPrinterName(name);
  printer.setPageOrientation(Orientation);
  QPrintDialog dialog(&printer);
  if (dialog.exec() != QDialog::Accepted) return false;
  PrinterName = printer.printerName();
  Orientation = printer.pageLayout().orientation();
  // Accepting changes the printer for the whole program, not just this object's field.
  SetCurrentPrinterName(PrinterName);
  return true;
}

}  // namespace ui
