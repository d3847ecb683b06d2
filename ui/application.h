#pragma once

#include <QString>

#include "ui/modal_result.h"

class QWidget;

namespace ui {

class TForm;
class TCommonDialog;

// Lets pending window messages (paints, clicks on Cancel, timers) run.
// Long loops call it after every step; it does nothing before the
// application object exists, and a nested call from inside an event handler
// is harmless.
void ProcessMessages();

// Creates the application object when none exists yet (tests and tools that
// need widgets without a main()); the program's own main creates its own.
void EnsureApplication();

// True when no user can answer a window: the offscreen platform of the
// tests. A modal show there must be answered by a script.
bool IsHeadless();

// Opt-in for tests that drive the shown windows through the window system
// the way a person does: modal windows, message boxes and common dialogs
// then run their real modal loops even on a headless display, and script
// hooks are not asked. Off unless a test turns it on.
void SetLiveModalLoops(bool live);
bool LiveModalLoops();

// Shows the busy cursor for its lifetime; nests.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Disables a window for its lifetime and enables it again afterwards.
class TDisabledWindow {
 public:
  explicit TDisabledWindow(QWidget* window);
  ~TDisabledWindow();
  TDisabledWindow(const TDisabledWindow&) = delete;
  TDisabledWindow& operator=(const TDisabledWindow&) = delete;

 private:
  QWidget* window_;
  bool wasEnabled_;
};

enum class TMsgType { Error, Warning, Information, Confirmation };
enum class TMsgSound { None, Error, Warning };

// Buttons of a message box, combined with |.
enum TMsgButton : unsigned {
  mbOK = 1u << 0,
  mbCancel = 1u << 1,
  mbYes = 1u << 2,
  mbNo = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbYesToAll = 1u << 7,
  mbNoToAll = 1u << 8,
};
using TMsgButtons = unsigned;
constexpr TMsgButtons mbOKOnly = mbOK;
constexpr TMsgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgButtons mbYesNoCancelAll = mbYes | mbNo | mbCancel | mbYesToAll | mbNoToAll;

// One message box as the program asked for it.
struct TMessageRequest {
  QString Text;
  QString Caption;
  TMsgType Type = TMsgType::Information;
  TMsgButtons Buttons = mbOK;
  int HelpContext = 0;
  TMsgSound SoundBefore = TMsgSound::None;  // sound played since the last box
};

// Answers modal windows and common dialogs instead of a user. Tests install
// one; the program never does.
class TModalScriptHook {
 public:
  virtual ~TModalScriptHook() = default;
  virtual TModalResult Modal(TForm& form) = 0;
  virtual bool CommonDialog(TCommonDialog& dialog) = 0;
};

// Answers message boxes instead of a user.
class TMessageScriptHook {
 public:
  virtual ~TMessageScriptHook() = default;
  virtual TModalResult Message(const TMessageRequest& message) = 0;
  // Told about every sound, so a script can record it.
  virtual void Sound(TMsgSound sound) {}
};

// Each returns the hook it replaces, to be put back afterwards.
TModalScriptHook* SetModalScriptHook(TModalScriptHook* hook);
TMessageScriptHook* SetMessageScriptHook(TMessageScriptHook* hook);
TModalScriptHook* ModalScriptHook();
TMessageScriptHook* MessageScriptHook();

// A modal show that nobody can answer: a script is missing. Stops the
// program loudly instead of waiting for ever on a screen nobody sees.
[[noreturn]] void FailUnanswerable(const QString& what);

}  // namespace ui
