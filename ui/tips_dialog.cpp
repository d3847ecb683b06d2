/*
 * Builds the tip window and steps through a list of tips. SetTips stores the list and picks the
 * start, NextTip moves on by one and wraps at the end, and both refresh the label from CurrentTip.
 * While the list is not empty, current_ is a valid index into it.
 */
#include "ui/tips_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

TTipsDialog::TTipsDialog(QWidget* parent) : TForm(parent) {
  setWindowTitle(QStringLiteral("Tip Of The Day"));
  Header = new QLabel(QStringLiteral("Did You Know?"), this);
  Header->setObjectName(QStringLiteral("Header"));
  QFont headerFont = Header->font();
  headerFont.setBold(true);
  headerFont.setPointSizeF(headerFont.pointSizeF() * 1.6);
  Header->setFont(headerFont);
  tipText_ = new QLabel(this);
  tipText_->setWordWrap(true);
  tipText_->setMinimumSize(360, 110);
  tipText_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  ShowAtStartBox = new QCheckBox(QStringLiteral("Show Tips At Startup"), this);
  // The object name is part of the stored key, "ShowAtStart.checked"; renaming it would orphan
  // choices already saved.
  ShowAtStartBox->setObjectName(QStringLiteral("ShowAtStart"));
  ShowAtStartBox->setChecked(true);
  NextButton = new QPushButton(QStringLiteral("&Next Tip"), this);
  CloseButton = new QPushButton(QStringLiteral("&Close"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ShowAtStartBox);
  buttons->addStretch();
  buttons->addWidget(NextButton);
  buttons->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Header);
  layout->addWidget(tipText_, 1);
  layout->addLayout(buttons);
  // Close is both the default and the cancel button, with mrOk as its one result.
  SetDefaultButton(CloseButton);
  SetCancelButton(CloseButton);
  SetButtonResult(CloseButton, mrOk);
  connect(NextButton, &QPushButton::clicked, this, &TTipsDialog::NextTip);
  RememberProperty(ShowAtStartBox, "checked");
}

void TTipsDialog::SetTips(const QStringList& tips, int first) {
  tips_ = tips;
  // C++'s % keeps the sign of first, so the size is added and the remainder taken again: with
  // three tips, -1 becomes 2 and 4 becomes 1. An empty list is handled apart, as % 0 is undefined.
  current_ = tips_.isEmpty() ? 0 : ((first % tips_.size()) + tips_.size()) % tips_.size();
  tipText_->setText(CurrentTip());
}

QString TTipsDialog::CurrentTip() const { return tips_.isEmpty() ? QString() : tips_[current_]; }

void TTipsDialog::NextTip() {
  // Also keeps the % below from dividing by zero.
  if (tips_.isEmpty()) return;
  current_ = (current_ + 1) % tips_.size();
  tipText_->setText(CurrentTip());
}

bool TTipsDialog::ShowAtStart() const { return ShowAtStartBox->isChecked(); }

void TTipsDialog::SetShowAtStart(bool show) { ShowAtStartBox->setChecked(show); }

}  // namespace ui
