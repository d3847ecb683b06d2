/*
 * Builds two modal information dialogs and supplies the text they show. The first centres a banner
 * above a caption and a button, and has the banner fill its labels again each time the dialog is
 * shown. The second reads the system name and kernel release once, in its constructor, through two
 * free functions that return a plain value when their source fails. In both, one button serves as
 * default and cancel button and gives mrOk.
 */
#include "app/about_form.h"

#include <sys/utsname.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fstream>

#include "app/program_banner.h"
#include "app/program_state.h"

namespace app {

TAboutForm::TAboutForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetStorePlacement(false);
  Panel1 = new TProgramBanner(this, "Label12");
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);

  auto* banner = new QHBoxLayout;
  banner->addStretch();
  banner->addWidget(Panel1);
  banner->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addStretch();
  // The year text is passed with its length, so it need not end in a null character.
  auto* text = new QLabel(QStringLiteral("Tallory ") +
                              QString::fromUtf8(ProgramYearText.data(), ProgramYearText.size()) +
                              QStringLiteral("\nA disk catalog program"),
                          this);
  text->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(9, 9, 9, 12);
  layout->addLayout(banner);
  layout->addStretch();
  layout->addWidget(text);
  layout->addStretch();
  layout->addLayout(buttons);
  resize(499, 386);
  // expandedTo takes the larger value on each axis: a layout hint of 520 by 300 gives a minimum of
  // 520 by 386.
  setMinimumSize(minimumSizeHint().expandedTo(QSize(499, 386)));
}

void TAboutForm::FormShow() { Panel1->FillLabels(); }

// The labels are filled before the base class handles the event, so the banner is up to date when
// that handling starts.
void TAboutForm::showEvent(QShowEvent* event) {
  FormShow();
  ui::TForm::showEvent(event);
}

// Reads up to the first non-empty PRETTY_NAME value. A file that cannot be opened yields no lines
// and so ends in the fallback.
std::string SystemPrettyName(const std::string& osReleasePath) {
  std::ifstream in(osReleasePath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // 12 is the length of "PRETTY_NAME=".
    std::string value = line.substr(12);
    // Only a matching pair of quotes is removed, so "Debian" in double quotes becomes Debian. The
    // size test keeps a single quote character from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return "Linux";
}

std::string KernelRelease() {
  struct utsname name {};
  // On failure the result is empty, and the dialog's label then reads just "Kernel ".
  if (uname(&name) != 0) return {};
  return name.release;
}

TShellAboutForm::TShellAboutForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ShellAboutForm"));
  setWindowTitle(QStringLiteral("About Windows"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetStorePlacement(false);
  auto* title = new QLabel(QStringLiteral("Tallory ") +
                               QString::fromUtf8(ProgramYearText.data(), ProgramYearText.size()) +
                               QStringLiteral(" is running on"),
                           this);
  SystemLabel = new QLabel(QString::fromStdString(SystemPrettyName()), this);
  SystemLabel->setObjectName(QStringLiteral("SystemLabel"));
  // The font is changed on a copy and set back, which keeps the label's family and size.
  QFont bold = SystemLabel->font();
  bold.setBold(true);
  SystemLabel->setFont(bold);
  KernelLabel = new QLabel(QStringLiteral("Kernel ") + QString::fromStdString(KernelRelease()), this);
  KernelLabel->setObjectName(QStringLiteral("KernelLabel"));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(SystemLabel);
  layout->addWidget(KernelLabel);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  setMinimumWidth(360);
}

}  // namespace app
