#pragma once

#include <string>

#include "ui/form.h"

class QLabel;
class QPushButton;

namespace app {

class TProgramBanner;

// "About": the program's banner and OK.
class TAboutForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);
  void FormShow();

  TProgramBanner* Panel1;
  QPushButton* OKBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The system's own about box ("About Windows" in the menu): the system's
// name and its kernel version.
class TShellAboutForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TShellAboutForm(QWidget* parent = nullptr);

  QLabel* SystemLabel;
  QLabel* KernelLabel;
  QPushButton* OKBtn;
};

// PRETTY_NAME of an os-release file; "Linux" when there is none.
std::string SystemPrettyName(const std::string& osReleasePath = "/etc/os-release");
// The running kernel's release, e.g. "6.1.0-18-amd64".
std::string KernelRelease();

}  // namespace app
