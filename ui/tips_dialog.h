#pragma once

#include <QStringList>

#include "ui/form.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ui {

// The tip of the day under the header "Did You Know?": one tip at a time, "Next Tip", and the
// "Show Tips At Startup" check box, remembered in the dialog's section.
class TTipsDialog : public TForm {
  Q_OBJECT

 public:
  explicit TTipsDialog(QWidget* parent = nullptr);

  void SetTips(const QStringList& tips, int first = 0);
  QString CurrentTip() const;
  void NextTip();
  bool ShowAtStart() const;
  void SetShowAtStart(bool show);

  // Shows the dialog modally.
  void Execute() { ShowModal(); }

  QLabel* Header;  // "Did You Know?"
  QCheckBox* ShowAtStartBox;
  QPushButton* NextButton;
  QPushButton* CloseButton;

 private:
  QLabel* tipText_;
  QStringList tips_;
  int current_ = 0;
};

}  // namespace ui
