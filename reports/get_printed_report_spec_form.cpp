/*
 * Collects the printer, orientation, comment and page options for a printed report. The
 * constructor fills the controls with defaults and then restores the remembered state over them; a
 * caller may drop the new-page box with HideNewPageBox before showing the dialog. On closing with
 * OK, DoClose passes the chosen printer on to the rest of the program, while Options turns the
 * controls into a plain struct for the report.
 */
#include "reports/get_printed_report_spec_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/report_form.h"
#include "ui/settings.h"

namespace reports {

TGetPrintedReportSpecForm::TGetPrintedReportSpecForm(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Printed Report Specifications"));
  SetStoreSection(QStringLiteral("Printed Report"));
  SetStorePlacement(false);
  auto* outer = new QVBoxLayout(this);
  UpperPanel = new QFrame(this);
  UpperPanel->setFrameShape(QFrame::StyledPanel);
  auto* panel = new QVBoxLayout(UpperPanel);

  panel->addWidget(new QLabel(QStringLiteral("Printer To Use For This Report"), UpperPanel));
  OvcPrinterComboBox1 = new QComboBox(UpperPanel);
  OvcPrinterComboBox1->setObjectName(QStringLiteral("OvcPrinterComboBox1"));
  OvcPrinterComboBox1->addItems(ui::PrinterNames());
  // The PDF entry is added last on purpose, because the fallback below finds it by position.
  OvcPrinterComboBox1->addItem(QString::fromLatin1(kPdfPrinterEntry));
  const int current = OvcPrinterComboBox1->findText(ui::CurrentPrinterName());
  // findText returns -1 when the current printer is not listed. With two printers the count is 3,
  // so index 2, the PDF entry, is selected; with no printers at all it is index 0, again the PDF
  // entry.
  OvcPrinterComboBox1->setCurrentIndex(current >= 0 ? current : OvcPrinterComboBox1->count() - 1);
  OvcPrinterComboBox1->setMinimumWidth(300);
  panel->addWidget(OvcPrinterComboBox1);

  // Radio buttons exclude each other within one parent, so orientation and comment lines each need
  // their own group box. Under a shared parent, picking Landscape would clear the comment choice.
  OrientationGroup = new QGroupBox(QStringLiteral("Paper Orientation"), UpperPanel);
  auto* orientation = new QHBoxLayout(OrientationGroup);
  Portrait = new QRadioButton(QStringLiteral("Portrait"), OrientationGroup);
  Portrait->setObjectName(QStringLiteral("Portrait"));
  Landscape = new QRadioButton(QStringLiteral("Landscape"), OrientationGroup);
  Landscape->setObjectName(QStringLiteral("Landscape"));
  Portrait->setChecked(true);
  orientation->addWidget(Portrait);
  orientation->addWidget(Landscape);
  panel->addWidget(OrientationGroup);

  CommentGroup = new QGroupBox(UpperPanel);
  auto* comment = new QVBoxLayout(CommentGroup);
  SingleLine = new QRadioButton(QStringLiteral("Show Only The First Line Of The Disk Comment"), CommentGroup);
  SingleLine->setObjectName(QStringLiteral("SingleLine"));
  MultiLine = new QRadioButton(QStringLiteral("Show The Full Disk Comment (MultiLine)"), CommentGroup);
  MultiLine->setObjectName(QStringLiteral("MultiLine"));
  SingleLine->setChecked(true);
  comment->addWidget(SingleLine);
  comment->addWidget(MultiLine);
  panel->addWidget(CommentGroup);

  PreviewOnScreenFirst = new QCheckBox(QStringLiteral("Preview The Report On Screen First"), UpperPanel);
  PreviewOnScreenFirst->setObjectName(QStringLiteral("PreviewOnScreenFirst"));
  panel->addWidget(PreviewOnScreenFirst);
  StartEachDiskOnNewPage = new QCheckBox(QStringLiteral("Start Each Disk Listing On A New Page"), UpperPanel);
  StartEachDiskOnNewPage->setObjectName(QStringLiteral("StartEachDiskOnNewPage"));
  panel->addWidget(StartEachDiskOnNewPage);
  outer->addWidget(UpperPanel);

  auto* buttons = new QHBoxLayout;
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  buttons->addStretch();
  for (QPushButton* b : {OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();
  outer->addLayout(buttons);
  SetDefaultButton(OkBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(OkBtn, ui::mrOk);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);

  for (QRadioButton* r : {Portrait, Landscape, SingleLine, MultiLine}) RememberProperty(r, "checked");
  RememberProperty(PreviewOnScreenFirst, "checked");
  RememberProperty(StartEachDiskOnNewPage, "checked");
  // The text is remembered rather than the index, as an index would point to another printer once
  // the list changes.
  RememberProperty(OvcPrinterComboBox1, "currentText");
  // Restoring comes last, after the list is filled and the defaults are set, so that remembered
  // values win over the defaults.
  RestoreState();
}

// Hiding also switches the option off: Options ignores the box while it is hidden, even if a
// remembered check is still in it.
void TGetPrintedReportSpecForm::HideNewPageBox() { StartEachDiskOnNewPage->hide(); }

// The PDF entry is held back because it is an entry of this list and not a printer name; after
// choosing it, the program's printer stays as it was.
void TGetPrintedReportSpecForm::DoClose() {
  // The chosen printer stays the program's printer for the rest of the run.
  if (ModalResult() == ui::mrOk && OvcPrinterComboBox1->currentText() != QString::fromLatin1(kPdfPrinterEntry))
    ui::SetCurrentPrinterName(OvcPrinterComboBox1->currentText());
}

TPrintOptions TGetPrintedReportSpecForm::Options() const {
  TPrintOptions options;
  options.Printer = OvcPrinterComboBox1->currentText();
  options.Orientation = Landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
  options.MultiLine = MultiLine->isChecked();
  options.Preview = PreviewOnScreenFirst->isChecked();
  // isHidden tells whether the box itself was hidden. isVisible would not do here, as it is also
  // false once the whole dialog has closed, and the option would be lost.
  options.NewPagePerDisk = !StartEachDiskOnNewPage->isHidden() && StartEachDiskOnNewPage->isChecked();
  return options;
}

}  // namespace reports
