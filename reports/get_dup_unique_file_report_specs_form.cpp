/*
 * Asks for two options of a file report, where choosing versions rules out the file size option.
 * UseVersionsClick keeps that rule by clearing and disabling the second box, and it runs on a
 * user's click, after the stored state is restored and at each show. The two getters read the
 * boxes directly, so they depend on that rule having been applied.
 */
#include "reports/get_dup_unique_file_report_specs_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace reports {

TGetDupUniqueFileReportSpecsForm::TGetDupUniqueFileReportSpecsForm(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Duplicate File Report Specifications"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetHelpContext(68);
  UseVersionsBox = new QCheckBox(QStringLiteral("Use \"Versions\" Feature"), this);
  UseVersionsBox->setObjectName(QStringLiteral("UseVersions"));
  UseFileSizeBox = new QCheckBox(QStringLiteral("Use FileSize As An Additional Criteria"), this);
  UseFileSizeBox->setObjectName(QStringLiteral("UseFileSize"));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  SetDefaultButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(UseVersionsBox);
  layout->addWidget(UseFileSizeBox);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Qt emits clicked for the user's clicks but not for setChecked, so a state set by code needs
  // its own call to UseVersionsClick.
  connect(UseVersionsBox, &QCheckBox::clicked, this, [this] { UseVersionsClick(); });
  RememberProperty(UseVersionsBox, "checked");
  RememberProperty(UseFileSizeBox, "checked");
  RestoreState();
  // The restored pair may have both boxes checked; this call then leaves versions on and size off.
  UseVersionsClick();
}

bool TGetDupUniqueFileReportSpecsForm::UseVersions() const { return UseVersionsBox->isChecked(); }

bool TGetDupUniqueFileReportSpecsForm::UseFileSize() const { return UseFileSizeBox->isChecked(); }

void TGetDupUniqueFileReportSpecsForm::UseVersionsClick() {
  // Disabling alone would not be enough, since a disabled box can stay checked and UseFileSize
  // would still return true.
  if (UseVersionsBox->isChecked()) UseFileSizeBox->setChecked(false);
  UseFileSizeBox->setEnabled(!UseVersionsBox->isChecked());
}

void TGetDupUniqueFileReportSpecsForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  UseVersionsClick();
}

}  // namespace reports
