/*
 * Holds the state that the whole user interface shares: the two script hooks, the switch for live
 * modal loops and the application object made on demand. The hook getters combine the first two,
 * so code that asks them sees no hook while live loops are on. The two guard classes change the
 * cursor or a window in the constructor and undo it in the destructor.
 */
#include "ui/application.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace ui {
namespace {

// The hooks are borrowed: nothing here deletes them, so whoever installs one must keep it alive
// until it is replaced.
TModalScriptHook* modalHook = nullptr;
TMessageScriptHook* messageHook = nullptr;
// Deliberately never freed: static destruction order against Qt's own
// globals is not ours to control.
QApplication* ownApplication = nullptr;
bool liveModalLoops = false;

}  // namespace

const char* ModalResultName(TModalResult result) {
  switch (result) {
    case mrNone: return "None";
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "Abort";
    case mrRetry: return "Retry";
    case mrIgnore: return "Ignore";
    case mrYes: return "Yes";
    case mrNo: return "No";
    case mrYesToAll: return "YesToAll";
    case mrNoToAll: return "NoToAll";
  }
  return "?";
}

void ProcessMessages() {
  if (QCoreApplication::instance() == nullptr) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // QApplication keeps referring to argc and argv for as long as it lives, so they must be static
  // rather than locals.
  static int argc = 1;
  static char name[] = "tallory";
  static char* argv[] = {name, nullptr};
  ownApplication = new QApplication(argc, argv);
}

bool IsHeadless() {
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         QGuiApplication::platformName() == QLatin1String("minimal");
}

void SetLiveModalLoops(bool live) { liveModalLoops = live; }
bool LiveModalLoops() { return liveModalLoops; }

TBusyCursor::TBusyCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    QGuiApplication::restoreOverrideCursor();
}

// Remembering the earlier state makes nesting work: an inner guard finds the window disabled and
// leaves it so, and only the outer one enables it. The window must not be null and must outlive
// the guard.
TDisabledWindow::TDisabledWindow(QWidget* window)
    : window_(window), wasEnabled_(window->isEnabled()) {
  window_->setEnabled(false);
}

TDisabledWindow::~TDisabledWindow() { window_->setEnabled(wasEnabled_); }

// Returns the stored hook itself, not what ModalScriptHook reports, so it can be put back
// correctly even while live loops hide it.
TModalScriptHook* SetModalScriptHook(TModalScriptHook* hook) {
  TModalScriptHook* old = modalHook;
  modalHook = hook;
  return old;
}

TMessageScriptHook* SetMessageScriptHook(TMessageScriptHook* hook) {
  TMessageScriptHook* old = messageHook;
  messageHook = hook;
  return old;
}

// With live modal loops the windows themselves answer, whatever hook a test
// program installed.
TModalScriptHook* ModalScriptHook() { return liveModalLoops ? nullptr : modalHook; }
TMessageScriptHook* MessageScriptHook() { return liveModalLoops ? nullptr : messageHook; }

void FailUnanswerable(const QString& what) {
  std::fprintf(stderr, "Unscripted %s on a headless display\n", what.toUtf8().constData());
  std::fflush(stderr);
  std::abort();
}

}  // namespace ui
