#include "app/program_entry.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFont>
#include <QThread>

#include <memory>

#include "app/isam_password_dialog.h"
#include "app/main_form.h"
#include "app/msg_form.h"
#include "app/progress_form.h"
#include "app/splash_screen_form.h"
#include "platform/volumes.h"
#include "query/isam_session.h"
#include "ui/application.h"
#include "ui/settings.h"
#include "ui/tips_dialog.h"

namespace app {
namespace {

// Waits while painting and input keep being served.
void Pause(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    ui::ProcessMessages();
    QThread::msleep(10);
  }
}

}  // namespace

void SetApplicationFont() {
  // The windows' pixel sizes were laid out for a small 8-point face; DejaVu
  // Sans at 8 points keeps their texts inside them.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(8);
  QApplication::setFont(font);
}

int RunProgram(const TProgramEntryOptions& options) {
  SetApplicationFont();
  platform::LoadDefaultDrives();
  ui::ApplyDriveSettings();
  // An encrypted table asks the user for its password through this window.
  InstallPasswordDialog();

  auto splash = std::make_unique<TSplashScreenForm>();
  splash->Show();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ui::ProcessMessages();

  auto mainForm = std::make_unique<TMainForm>();
  // Closing the main window by its title bar ends the program at once.
  QObject::connect(mainForm.get(), &QDialog::finished, qApp, [] { QCoreApplication::quit(); });
  Msg();
  ProgressForm();
  Pause(options.PauseMs);

  mainForm->Show();
  mainForm->FormShow();

  {
    ui::TDisabledWindow disabled(mainForm.get());
    ui::ProcessMessages();
    Pause(options.PauseMs);
  }
  splash.reset();
  QApplication::restoreOverrideCursor();

  if (mainForm->Tips->ShowAtStart()) mainForm->RunTips();
  if (options.AfterStart) options.AfterStart();
  const int code = QApplication::exec();
  mainForm.reset();
  // The engine stops here, while everything it holds still exists.
  query::GetDefaultSession().SetActive(false);
  return code;
}

}  // namespace app
