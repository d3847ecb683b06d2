#pragma once

#include <QString>

#include "ui/form.h"

class QPushButton;

namespace ui {
class TEllipsisPanel;
}

namespace cataloging {

// The question "Expand Archive?" asked per archive in "On Demand" mode.
// Results: Yes, No, Yes To All, No To All, or Abort for "&Stop Cataloging".
class TConfirmExpandArchiveForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TConfirmExpandArchiveForm(QWidget* parent = nullptr);

  // The archive's full path, shortened inside the panel when long.
  ui::TEllipsisPanel* ArchiveNamePanel;
  QPushButton* YesBtn;
  QPushButton* NoBtn;
  QPushButton* YesToAllBtn;
  QPushButton* NoToAllBtn;
  QPushButton* StopBtn;
  QPushButton* HelpBtn;
};

}  // namespace cataloging
