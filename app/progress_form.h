#pragma once

#include <QColor>
#include <QString>

#include <array>

#include "ui/form.h"

class QFrame;
class QPushButton;

namespace ui {
class TCoolGauge;
}

namespace app {

// The gauge's colour pairs; each show draws one, in either order.
struct TGaugeColourPair {
  QColor First;
  QColor Second;
};
extern const std::array<TGaugeColourPair, 14> kGaugeColourPairs;

// The progress window: a caption, a percent gauge and an optional Cancel
// button. Nested users share one shown window: a show while shown is
// ignored, so the outer caller's caption stays. The caller's loop sets the
// gauge, processes pending messages, polls CancelRequested between steps and
// calls HideForm on every way out. The program has one, ProgressForm();
// windows may make their own for their long operations.
class TProgressForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);

  void ShowForm(const QString& caption, bool cancellable);
  void HideForm();
  // Only records the request: the caller decides when to stop.
  void CancelBtnClick();

  bool FormShown() const { return formShown_; }
  bool CancelRequested() const { return cancelRequested_; }

  QFrame* GaugePanel;
  ui::TCoolGauge* ProgressBar;
  QPushButton* CancelBtn;

 protected:
  // The user cannot close it; only HideForm does.
  bool CanClose() override { return false; }

 private:
  bool formShown_ = false;
  bool cancelRequested_ = false;
};

// The program's shared progress window, made on first use and kept until
// exit.
TProgressForm& ProgressForm();

}  // namespace app
