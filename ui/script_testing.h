#pragma once

// Test support for windows: a test environment that creates the application
// object and fails any modal show or message box no script answers, and the
// scripts that answer them. Header only, so the tests of every folder can
// use it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/message_box.h"

// Font configuration keeps caches for the life of the process by design.
extern "C" __attribute__((used, visibility("default"))) inline const char*
__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace ui {

inline std::string ToStd(const QString& text) { return text.toStdString(); }

// Installed for the whole test run: whatever reaches it was not scripted.
class TStrictDialogHooks : public TModalScriptHook, public TMessageScriptHook {
 public:
  TModalResult Modal(TForm& form) override {
    ADD_FAILURE() << "Unscripted modal window " << ToStd(form.ClassName());
    return mrCancel;
  }
  bool CommonDialog(TCommonDialog& dialog) override {
    ADD_FAILURE() << "Unscripted dialog " << ToStd(dialog.ClassName());
    return false;
  }
  TModalResult Message(const TMessageRequest& m) override {
    ADD_FAILURE() << "Unscripted message \"" << ToStd(m.Text) << "\"";
    return mrCancel;
  }
};

// Points the settings store at a fresh empty folder for its lifetime, so a
// test never reads or writes the user's own settings.
class TScopedConfigHome {
 public:
  TScopedConfigHome()
      : hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
        previous_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", folder_.path().toUtf8());
  }
  ~TScopedConfigHome() {
    if (hadPrevious_)
      qputenv("XDG_CONFIG_HOME", previous_);
    else
      qunsetenv("XDG_CONFIG_HOME");
  }
  TScopedConfigHome(const TScopedConfigHome&) = delete;
  TScopedConfigHome& operator=(const TScopedConfigHome&) = delete;
  QString Path() const { return folder_.path(); }
  QString IniFile() const { return folder_.path() + QStringLiteral("/Tallory/Tallory.ini"); }

 private:
  QTemporaryDir folder_;
  bool hadPrevious_;
  QByteArray previous_;
};

class TUiTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    EnsureApplication();
    config_ = std::make_unique<TScopedConfigHome>();
    SetModalScriptHook(&hooks_);
    SetMessageScriptHook(&hooks_);
  }
  void TearDown() override {
    SetModalScriptHook(nullptr);
    SetMessageScriptHook(nullptr);
    config_.reset();
  }

 private:
  TStrictDialogHooks hooks_;
  std::unique_ptr<TScopedConfigHome> config_;
};

// Registered once per test program by whichever test includes this header.
inline const bool kUiTestEnvironmentRegistered =
    (::testing::AddGlobalTestEnvironment(new TUiTestEnvironment), true);

// Answers modal windows by class name, running a test function on the shown
// window: it sets controls and returns the modal result (mrNone keeps the
// result the window set itself, e.g. by a clicked button). Answer() is used
// once, in order; AnswerAlways() for every show. Every show is recorded.
// An answer never used fails the test when the script ends.
class ScriptModal : public TModalScriptHook {
 public:
  using TAnswer = std::function<TModalResult(TForm&)>;
  using TDialogAnswer = std::function<bool(TCommonDialog&)>;

  ScriptModal() : previous_(SetModalScriptHook(this)) {}
  ~ScriptModal() override {
    SetModalScriptHook(previous_);
    for (const auto& [name, queue] : once_)
      if (!queue.empty()) ADD_FAILURE() << "Scripted window " << ToStd(name) << " was never shown";
    for (const auto& [name, queue] : dialogsOnce_)
      if (!queue.empty()) ADD_FAILURE() << "Scripted dialog " << ToStd(name) << " was never shown";
  }
  ScriptModal(const ScriptModal&) = delete;
  ScriptModal& operator=(const ScriptModal&) = delete;

  template <class TWindow = TForm, class Fn>
  ScriptModal& Answer(const QString& windowClass, Fn fn) {
    once_[windowClass].push_back(Wrap<TWindow>(windowClass, std::move(fn)));
    return *this;
  }
  template <class TWindow = TForm, class Fn>
  ScriptModal& AnswerAlways(const QString& windowClass, Fn fn) {
    always_[windowClass] = Wrap<TWindow>(windowClass, std::move(fn));
    return *this;
  }
  // Closes the window with a fixed result, touching nothing.
  ScriptModal& Answer(const QString& windowClass, TModalResult result) {
    return Answer(windowClass, [result](TForm&) { return result; });
  }

  template <class TDialog, class Fn>
  ScriptModal& AnswerDialog(const QString& dialogClass, Fn fn) {
    dialogsOnce_[dialogClass].push_back([dialogClass, fn](TCommonDialog& d) -> bool {
      auto* typed = dynamic_cast<TDialog*>(&d);
      if (typed == nullptr) {
        ADD_FAILURE() << "Dialog " << ToStd(dialogClass) << " has an unexpected type";
        return false;
      }
      return fn(*typed);
    });
    return *this;
  }

  const std::vector<QString>& Shown() const { return shown_; }

  TModalResult Modal(TForm& form) override {
    const QString name = form.ClassName();
    shown_.push_back(name);
    auto once = once_.find(name);
    if (once != once_.end() && !once->second.empty()) {
      TAnswer answer = std::move(once->second.front());
      once->second.pop_front();
      return answer(form);
    }
    auto always = always_.find(name);
    if (always != always_.end()) return always->second(form);
    if (previous_ != nullptr) return previous_->Modal(form);
    ADD_FAILURE() << "Unscripted modal window " << ToStd(name);
    return mrCancel;
  }

  bool CommonDialog(TCommonDialog& dialog) override {
    const QString name = dialog.ClassName();
    shown_.push_back(name);
    auto once = dialogsOnce_.find(name);
    if (once != dialogsOnce_.end() && !once->second.empty()) {
      TDialogAnswer answer = std::move(once->second.front());
      once->second.pop_front();
      return answer(dialog);
    }
    if (previous_ != nullptr) return previous_->CommonDialog(dialog);
    ADD_FAILURE() << "Unscripted dialog " << ToStd(name);
    return false;
  }

 private:
  template <class TWindow, class Fn>
  static TAnswer Wrap(const QString& windowClass, Fn fn) {
    return [windowClass, fn = std::move(fn)](TForm& form) -> TModalResult {
      auto* typed = dynamic_cast<TWindow*>(&form);
      if (typed == nullptr) {
        ADD_FAILURE() << "Window " << ToStd(windowClass) << " has an unexpected type";
        return mrCancel;
      }
      return fn(*typed);
    };
  }

  TModalScriptHook* previous_;
  std::map<QString, std::deque<TAnswer>> once_;
  std::map<QString, TAnswer> always_;
  std::map<QString, std::deque<TDialogAnswer>> dialogsOnce_;
  std::vector<QString> shown_;
};

// Answers message boxes by their exact text and records every box shown,
// with the sound played before it. Answer() is used once, in order;
// AnswerAlways() for every box with that text.
class ScriptMessages : public TMessageScriptHook {
 public:
  ScriptMessages() : previous_(SetMessageScriptHook(this)) {}
  ~ScriptMessages() override {
    SetMessageScriptHook(previous_);
    for (const auto& [text, queue] : once_)
      if (!queue.empty()) ADD_FAILURE() << "Scripted message \"" << ToStd(text) << "\" was never shown";
  }
  ScriptMessages(const ScriptMessages&) = delete;
  ScriptMessages& operator=(const ScriptMessages&) = delete;

  ScriptMessages& Answer(const QString& text, TModalResult result = mrOk) {
    once_[text].push_back(result);
    return *this;
  }
  ScriptMessages& AnswerAlways(const QString& text, TModalResult result = mrOk) {
    always_[text] = result;
    return *this;
  }

  const std::vector<TMessageRequest>& Shown() const { return shown_; }
  // The texts of the boxes shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TMessageRequest& m : shown_) texts.push_back(ToStd(m.Text));
    return texts;
  }

  TModalResult Message(const TMessageRequest& m) override {
    shown_.push_back(m);
    auto once = once_.find(m.Text);
    if (once != once_.end() && !once->second.empty()) {
      const TModalResult result = once->second.front();
      once->second.pop_front();
      return result;
    }
    auto always = always_.find(m.Text);
    if (always != always_.end()) return always->second;
    ADD_FAILURE() << "Unscripted message \"" << ToStd(m.Text) << "\"";
    return (m.Buttons & mbCancel) ? mrCancel : (m.Buttons & mbNo) ? mrNo : mrOk;
  }

 private:
  TMessageScriptHook* previous_;
  std::map<QString, std::deque<TModalResult>> once_;
  std::map<QString, TModalResult> always_;
  std::vector<TMessageRequest> shown_;
};

}  // namespace ui
