/*
 * Offers three ways to go on when a volume is already in the catalog. Each button closes the
 * window with its own modal result, and the opener maps that result to an action. Message is
 * created empty, so the opener sets its text before showing the window.
 */
#include "cataloging/disk_already_cataloged_form.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cataloging {

TDiskAlreadyCatalogedForm::TDiskAlreadyCatalogedForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskAlreadyCatalogedForm"));
  setWindowTitle(QStringLiteral("What Should I Do?"));
  SetStorePlacement(false);
  auto* layout = new QVBoxLayout(this);
  Message = new QLabel;
  Message->setObjectName(QStringLiteral("Message"));
  QFont bold = Message->font();
  bold.setBold(true);
  Message->setFont(bold);
  Message->setAlignment(Qt::AlignCenter);
  layout->addWidget(Message);
  auto* prompt = new QLabel(QStringLiteral("Please Select An Option Below."));
  prompt->setAlignment(Qt::AlignCenter);
  layout->addWidget(prompt);
  AliasBtn = new QPushButton(QStringLiteral("&Catalog Under Different Name (Alias)"));
  ReplaceBtn = new QPushButton(QStringLiteral("&Replace Existing Catalog Entry"));
  StopBtn = new QPushButton(QStringLiteral("&Don't Catalog (Stop)"));
  // The standard results stand for this window's own choices, so the opener must test for exactly
  // these values.
  SetButtonResult(AliasBtn, ui::mrRetry);
  SetButtonResult(ReplaceBtn, ui::mrIgnore);
  SetButtonResult(StopBtn, ui::mrAbort);
  for (QPushButton* b : {AliasBtn, ReplaceBtn, StopBtn}) layout->addWidget(b);
  // The window follows its layout, growing with the text put into Message.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace cataloging
