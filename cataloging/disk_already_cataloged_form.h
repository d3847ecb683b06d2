#pragma once

#include "ui/form.h"

class QLabel;
class QPushButton;

namespace cataloging {

// "What Should I Do?": the volume's label is already in the catalog.
// Answers: Retry (catalog under an alias), Ignore (replace the entry),
// Abort (don't catalog).
class TDiskAlreadyCatalogedForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskAlreadyCatalogedForm(QWidget* parent = nullptr);

  QLabel* Message;
  QPushButton* AliasBtn;
  QPushButton* ReplaceBtn;
  QPushButton* StopBtn;
};

}  // namespace cataloging
