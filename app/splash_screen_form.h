#pragma once

#include "ui/form.h"

namespace app {

class TProgramBanner;

// The window shown while the program starts: no border, on top, centred.
class TSplashScreenForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TSplashScreenForm(QWidget* parent = nullptr);
  void FormShow();

  TProgramBanner* Panel1;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace app
