#pragma once

#include <QFrame>

class QLabel;

namespace app {

// The black 480 x 178 panel of the splash and about windows: the program's
// picture, its tagline, the version and the build date.
class TProgramBanner : public QFrame {
  Q_OBJECT

 public:
  explicit TProgramBanner(QWidget* parent, const char* taglineName);

  // The show handler of both windows.
  void FillLabels();

  QLabel* Image1;
  QLabel* Tagline;
  QLabel* VersionLabel;
  QLabel* CreatedOnLabel;
};

constexpr const char* kTagline =
    "The Ultimate Disk Catalog System That Helps You Keep Track Of Your Files";
constexpr const char* kCreatedOnText = "(Created 7 October 2003)";

// The program's picture: its name over a row of disks, drawn once.
QPixmap ProgramPicture(int width, int height);

}  // namespace app
