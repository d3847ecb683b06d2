/*
 * Shows the volume labels of the current catalog in a one-column grid and lets the user choose
 * one. The constructor does all the reading, so the list does not change while the form is open.
 * The Select button and a double click both end in SelectBtnClick, which refuses to close an empty
 * list. The event filter supplies the mouse position that decides whether a double click counts.
 */
#include "app/select_one_volume_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

#include "app/cataloged_volumes.h"
#include "app/program_state.h"
#include "ui/message_box.h"

namespace app {

namespace {

// Created on the first call and kept until the program ends, so the reference handed to the
// constructor stays valid.
TCatalogedVolumes& SummaryVolumes() {
  static TCatalogSummaryVolumes volumes;
  return volumes;
}

}  // namespace

TSelectOneVolumeForm::TSelectOneVolumeForm(QWidget* parent) : TSelectOneVolumeForm(SummaryVolumes(), parent) {}

// The source is used only during construction and not stored, so it need not outlive the call.
TSelectOneVolumeForm::TSelectOneVolumeForm(TCatalogedVolumes& volumes, QWidget* parent)
    : ui::TForm(parent) {
  setObjectName(QStringLiteral("SelectOneVolumeForm"));
  setWindowTitle(QStringLiteral("Volumes Cataloged"));
  SetHelpContext(75);
  setFixedWidth(300);
  setMinimumHeight(175);
  resize(300, 420);

  VolumeGrid = new QTableWidget(0, 1, this);
  VolumeGrid->setObjectName(QStringLiteral("VolumeGrid"));
  VolumeGrid->horizontalHeader()->hide();
  VolumeGrid->verticalHeader()->hide();
  VolumeGrid->setColumnWidth(0, 154);
  VolumeGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VolumeGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  VolumeGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without tracking, Qt reports moves only while a button is held, and lastMouse_ would be out of
  // date at a double click.
  VolumeGrid->viewport()->setMouseTracking(true);
  // Mouse events of a scroll area go to its viewport, so a filter on the grid itself would not see
  // them.
  VolumeGrid->viewport()->installEventFilter(this);

  SelectBtn = new QPushButton(QStringLiteral("&Select"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(SelectBtn);
  // Select gets a handler instead of a fixed button result, because the row count has to be
  // checked first.
  connect(SelectBtn, &QPushButton::clicked, this, &TSelectOneVolumeForm::SelectBtnClick);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SelectBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(VolumeGrid, 1);
  layout->addLayout(buttons);

  const TProgramState& state = ProgramState();
  std::vector<std::string> labels;
  try {
    // A catalog named "Home" is read from the table "Home_SUM".
    labels = volumes.ReadCatalogVolumeLabels(state.CatalogFolder,
                                             state.CurrentCatalogName + "_SUM");
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
    labels.clear();
  }
  VolumeGrid->setRowCount(static_cast<int>(labels.size()));
  for (size_t row = 0; row < labels.size(); ++row)
    VolumeGrid->setItem(static_cast<int>(row), 0,
                        new QTableWidgetItem(QString::fromStdString(labels[row])));
  // Makes the first row current, so Select works at once without a click in the grid.
  if (!labels.empty()) VolumeGrid->setCurrentCell(0, 0);
}

int TSelectOneVolumeForm::RowCount() const { return VolumeGrid->rowCount(); }

QString TSelectOneVolumeForm::CatalogVolumeLabel() const {
  // With no rows the current row is -1, item() returns null and the label is an empty string.
  const QTableWidgetItem* item = VolumeGrid->item(VolumeGrid->currentRow(), 0);
  return item != nullptr ? item->text() : QString();
}

void TSelectOneVolumeForm::SelectBtnClick() {
  if (RowCount() > 0) SetModalResult(ui::mrOk);
}

void TSelectOneVolumeForm::VolumeGridDblClick() {
  // rowAt() gives -1 for the empty area below the last row, so a double click there does nothing.
  if (VolumeGrid->rowAt(lastMouse_.y()) >= 0 && RowCount() > 0) SelectBtnClick();
}

bool TSelectOneVolumeForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == VolumeGrid->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      lastMouse_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      // The press before it has made the row under the mouse current.
      VolumeGridDblClick();
    }
  }
  // The event is passed on even after it was used here, so the grid still handles presses and
  // selection.
  return ui::TForm::eventFilter(watched, event);
}

}  // namespace app
