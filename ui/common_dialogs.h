#pragma once

#include <QFont>
#include <QPageLayout>
#include <QString>

#include "ui/form.h"

namespace ui {

// The common dialogs. Fill the fields, call Execute(), read the fields back
// when it returns true. Scripts answer them by class name.
class TOpenDialog : public TCommonDialog {
 public:
  QString Title;
  QString Filter;  // "Text Files (*.txt);;All Files (*)"
  QString InitialDir;
  QString FileName;
  QString ClassName() const override { return QStringLiteral("TOpenDialog"); }

 protected:
  bool ExecuteOnScreen() override;
};

class TSaveDialog : public TCommonDialog {
 public:
  QString Title;
  QString Filter;
  QString InitialDir;
  QString FileName;
  QString DefaultExt;  // added when the name has none
  QString ClassName() const override { return QStringLiteral("TSaveDialog"); }

 protected:
  bool ExecuteOnScreen() override;
};

class TFontDialog : public TCommonDialog {
 public:
  QFont Font;
  QString ClassName() const override { return QStringLiteral("TFontDialog"); }

 protected:
  bool ExecuteOnScreen() override;
};

// Chooses the program's current printer and the paper orientation.
class TPrinterSetupDialog : public TCommonDialog {
 public:
  QString PrinterName;
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  QString ClassName() const override { return QStringLiteral("TPrinterSetupDialog"); }

 protected:
  bool ExecuteOnScreen() override;
};

}  // namespace ui
