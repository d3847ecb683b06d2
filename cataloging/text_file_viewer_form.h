#pragma once

#include <QString>

#include "ui/form.h"

class QLabel;
class QPushButton;

namespace ui {
class TTextFileViewer;
}

namespace cataloging {

// Shows an import's input file, with the caret's line and column below it.
class TTextFileViewerForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TTextFileViewerForm(QWidget* parent = nullptr);

  // Shows the file with its path as the caption; false when it cannot be read.
  bool OpenFile(const QString& path);
  void TVShowStatus(int line, int column);

  ui::TTextFileViewer* Viewer;
  QLabel* StatusLabel;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
};

}  // namespace cataloging
