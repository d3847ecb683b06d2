/*
 * Shows one text file in a viewer with the caret position beneath it. The constructor builds the
 * widgets and wires the viewer's caret signal to TVShowStatus; OpenFile then fills the viewer.
 */
#include "cataloging/text_file_viewer_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/text_file_viewer.h"

namespace cataloging {

TTextFileViewerForm::TTextFileViewerForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("TextFileViewerForm"));
  setSizeGripEnabled(true);
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  Viewer = new ui::TTextFileViewer(this);
  layout->addWidget(Viewer, 1);
  auto* bar = new QHBoxLayout;
  StatusLabel = new QLabel(QStringLiteral("Line 0  -  Column 0"), this);
  bar->addWidget(StatusLabel, 1);
  CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  bar->addWidget(CloseBtn);
  bar->addWidget(HelpBtn);
  layout->addLayout(bar);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);
  // Counted from 1 by the viewer, from 0 by the event's own convention.
  connect(Viewer, &ui::TTextFileViewer::CaretMoved, this,
          [this](int line, int column) { TVShowStatus(line - 1, column - 1); });
  RestoreState();
}

bool TTextFileViewerForm::OpenFile(const QString& path) {
  // The caption is set before the load, so it names the path even when LoadFile returns false.
  setWindowTitle(path);
  return Viewer->LoadFile(path);
}

void TTextFileViewerForm::TVShowStatus(int line, int column) {
  StatusLabel->setText(QStringLiteral("Line: %1  -  Column: %2").arg(line + 1).arg(column + 1));
}

}  // namespace cataloging
