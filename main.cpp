// The program: the application object, then the shell's start-up. The
// layers above the shell register their windows first.

#include <QApplication>

#include "app/program_entry.h"
#include "tools/program_windows.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallory"));
  tools::RegisterProgramWindows();
  return app::RunProgram();
}
