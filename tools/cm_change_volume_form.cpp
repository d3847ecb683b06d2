/*
 * Asks for a replacement label for a cataloged volume, showing the present one beside an edit
 * field. A caller passes the present label to SetOldLabel, which also seeds the edit field, and
 * reads the answer from NewLabel. Typed and seeded text go through the same fitting call, so both
 * routes obey the same limit on length and case.
 */
#include "tools/cm_change_volume_form.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/get_string_form.h"
#include "app/program_state.h"

namespace tools {

TCMChangeVolumeForm::TCMChangeVolumeForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CMChangeVolumeForm"));
  setWindowTitle(QStringLiteral("Change Volume Label Of Cataloged Disk"));
  SetStorePlacement(false);

  OldLabelPanel = new QLabel(this);
  OldLabelPanel->setObjectName(QStringLiteral("OldLabelPanel"));
  OldLabelPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  OldLabelPanel->setMinimumWidth(140);
  NewLabelEdit = new QLineEdit(this);
  NewLabelEdit->setObjectName(QStringLiteral("NewLabelEdit"));
  NewLabelEdit->setMinimumWidth(140);
  // Labels are upper case and at most 11 bytes, cut between characters.
  connect(NewLabelEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString fitted = app::TGetStringForm::Fit(text, static_cast<int>(app::kVolumeLabelMaxLength), true);
    // Text that already fits is left alone, because setText would clear the undo history and move
    // the cursor.
    if (fitted == text) return;
    // setText puts the cursor at the end, so the position is saved first and capped to the new
    // length: position 12 in a text cut to 11 characters becomes 11.
    const int cursor = NewLabelEdit->cursorPosition();
    NewLabelEdit->setText(fitted);
    NewLabelEdit->setCursorPosition(std::min(cursor, static_cast<int>(fitted.size())));
  });

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Change Volume Label From"), this), 0, 0);
  fields->addWidget(OldLabelPanel, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("To"), this), 1, 0, Qt::AlignRight);
  fields->addWidget(NewLabelEdit, 1, 1);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  setFixedSize(sizeHint());
  NewLabelEdit->setFocus();
}

void TCMChangeVolumeForm::SetOldLabel(const QString& label) {
  OldLabelPanel->setText(label);
  // textEdited fires for the user's edits but not for setText, so the label has to be fitted here
  // as well.
  NewLabelEdit->setText(app::TGetStringForm::Fit(label, static_cast<int>(app::kVolumeLabelMaxLength), true));
}

QString TCMChangeVolumeForm::NewLabel() const { return NewLabelEdit->text(); }

}  // namespace tools
