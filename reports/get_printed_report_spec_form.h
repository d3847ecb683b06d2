#pragma once

// The options dialog of every printed report: printer, orientation,
// comment lines, preview, and a new page per disk.

#include <QPageLayout>

#include "ui/form.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace reports {

// The printer list's entry for PDF output (asks for a file name).
inline constexpr const char* kPdfPrinterEntry = "PDF File";

struct TPrintOptions {
  QString Printer;  // kPdfPrinterEntry for PDF output
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  bool MultiLine = false;
  bool Preview = false;
  bool NewPagePerDisk = false;
};

class TGetPrintedReportSpecForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TGetPrintedReportSpecForm(QWidget* parent = nullptr);

  // The reports without a new page per disk shorten the dialog.
  void HideNewPageBox();
  TPrintOptions Options() const;

  QFrame* UpperPanel;
  QComboBox* OvcPrinterComboBox1;
  QGroupBox* OrientationGroup;
  QRadioButton* Portrait;
  QRadioButton* Landscape;
  QGroupBox* CommentGroup;
  QRadioButton* SingleLine;
  QRadioButton* MultiLine;
  QCheckBox* PreviewOnScreenFirst;
  QCheckBox* StartEachDiskOnNewPage;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void DoClose() override;
};

}  // namespace reports
