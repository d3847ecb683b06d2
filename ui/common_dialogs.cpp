#include "ui/common_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "ui/report_form.h"

namespace ui {

bool TOpenDialog::ExecuteOnScreen() {
  const QString start = FileName.isEmpty() ? InitialDir : FileName;
  const QString chosen = QFileDialog::getOpenFileName(nullptr, Title, start, Filter);
  if (chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

bool TSaveDialog::ExecuteOnScreen() {
  const QString start = FileName.isEmpty() ? InitialDir : FileName;
  QString chosen = QFileDialog::getSaveFileName(nullptr, Title, start, Filter);
  if (chosen.isEmpty()) return false;
  if (!DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
    chosen += QLatin1Char('.') + DefaultExt;
  FileName = chosen;
  return true;
}

bool TFontDialog::ExecuteOnScreen() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, Font);
  if (ok) Font = chosen;
  return ok;
}

bool TPrinterSetupDialog::ExecuteOnScreen() {
  QPrinter printer;
  const QString name = PrinterName.isEmpty() ? CurrentPrinterName() : PrinterName;
  if (!name.isEmpty()) printer.setPrinterName(name);
  printer.setPageOrientation(Orientation);
  QPrintDialog dialog(&printer);
  if (dialog.exec() != QDialog::Accepted) return false;
  PrinterName = printer.printerName();
  Orientation = printer.pageLayout().orientation();
  SetCurrentPrinterName(PrinterName);
  return true;
}

}  // namespace ui
