/*
 * Builds a modal question whose buttons carry their own results, so no click handler is needed.
 * The name panel is created empty; whoever opens the window fills it before ShowModal and acts on
 * the result returned.
 */
#include "cataloging/confirm_expand_archive_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ellipsis_panel.h"

namespace cataloging {

TConfirmExpandArchiveForm::TConfirmExpandArchiveForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ConfirmExpandArchiveForm"));
  setWindowTitle(QStringLiteral("Expand Archive?"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetHelpContext(58);
  SetStorePlacement(false);
  setFixedSize(560, 130);

  ArchiveNamePanel = new ui::TEllipsisPanel(this);
  ArchiveNamePanel->setObjectName(QStringLiteral("ArchiveNamePanel"));
  ArchiveNamePanel->SetIsPath(true);
  ArchiveNamePanel->SetBevelOuter(ui::TEllipsisPanel::bvLowered);
  ArchiveNamePanel->setMinimumHeight(25);

  // Ties a button to its result, so that a click closes the window with that answer.
  auto button = [this](const char* caption, ui::TModalResult result) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    SetButtonResult(b, result);
    return b;
  };
  YesBtn = button("&Yes", ui::mrYes);
  NoBtn = button("&No", ui::mrNo);
  YesToAllBtn = button("Yes To &All", ui::mrYesToAll);
  // The shortcut is O because N already belongs to "&No".
  NoToAllBtn = button("N&o To All", ui::mrNoToAll);
  StopBtn = button("&Stop Cataloging", ui::mrAbort);
  // Made without the helper because Help is no answer and has no result.
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetHelpButton(HelpBtn);
  SetDefaultButton(YesBtn);
  // Enter therefore means Yes and Escape means No, each for this one archive.
  SetCancelButton(NoBtn);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {YesBtn, NoBtn, YesToAllBtn, NoToAllBtn, StopBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ArchiveNamePanel);
  layout->addLayout(buttons);
}

}  // namespace cataloging
