/*
 * Builds the dialog that offers a file spec or presence in the catalog as the ground for tagging,
 * and leaves the choice in its public widgets for the opener to read after mrOk. The constructor
 * starts it with the tagging words, so SetUntag(true) has to be called before the dialog is shown
 * for untagging. Clicks on the two radio buttons switch the spec box off and on, so it takes text
 * only while the file spec choice is active.
 */
#include "cataloging/selective_catalog_tag_criteria_form.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cataloging {
namespace {

constexpr int kHelpTopic = 60;

}  // namespace

TSelectiveCatalogTagCriteriaForm::TSelectiveCatalogTagCriteriaForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SelectiveCatalogTagCriteriaForm"));
  SetHelpContext(kHelpTopic);
  auto* group = new QGroupBox(this);
  FileSpecBtn = new QRadioButton(group);
  FileSpecBtn->setObjectName(QStringLiteral("FileSpecBtn"));
  InCatalogBtn = new QRadioButton(group);
  InCatalogBtn->setObjectName(QStringLiteral("InCatalogBtn"));
  Filespec = new QLineEdit(group);
  Filespec->setObjectName(QStringLiteral("Filespec"));
  Filespec->setMinimumWidth(160);
  auto* buttonGroup = new QButtonGroup(this);
  buttonGroup->addButton(FileSpecBtn);
  buttonGroup->addButton(InCatalogBtn);
  // setChecked does not raise clicked, so FileSpecBtnClick does not run for this first choice; the
  // box is enabled from the start and needs no help.
  FileSpecBtn->setChecked(true);
  auto* rows = new QGridLayout(group);
  rows->addWidget(FileSpecBtn, 0, 0);
  rows->addWidget(Filespec, 0, 1);
  rows->addWidget(InCatalogBtn, 1, 0, 1, 2);
  // These handlers follow clicked, not toggled. Code that changes the choice with setChecked must
  // call the matching handler itself, or the spec box stays in the wrong state.
  connect(InCatalogBtn, &QRadioButton::clicked, this, [this] { InCatalogBtnClick(); });
  connect(FileSpecBtn, &QRadioButton::clicked, this, [this] { FileSpecBtnClick(); });

  ProceedBtn = new QPushButton(QStringLiteral("&Proceed"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(ProceedBtn);
  SetButtonResult(ProceedBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ProceedBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // The size follows the layout, so the dialog fits the longer UnTag captions by itself and the
  // user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SetUntag(false);
}

void TSelectiveCatalogTagCriteriaForm::SetUntag(bool untag) {
  const QString verb = untag ? QStringLiteral("UnTag") : QStringLiteral("Tag");
  setWindowTitle(verb + QStringLiteral(" Several"));
  FileSpecBtn->setText(verb + QStringLiteral(" Files Conforming To This Filespec"));
  InCatalogBtn->setText(verb + QStringLiteral(" Files Presently In Your Catalog"));
}

void TSelectiveCatalogTagCriteriaForm::InCatalogBtnClick() {
  // Giving the box the button colour as its background makes it look switched off as well as be
  // so.
  QPalette palette = Filespec->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  Filespec->setPalette(palette);
  Filespec->setEnabled(false);
}

void TSelectiveCatalogTagCriteriaForm::FileSpecBtnClick() {
  // A default palette drops the colour set by InCatalogBtnClick and returns the box to the
  // inherited ones.
  Filespec->setPalette(QPalette());
  Filespec->setEnabled(true);
  // Comes after setEnabled because a disabled widget does not take the focus.
  Filespec->setFocus();
}

}  // namespace cataloging
