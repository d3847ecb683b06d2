#pragma once

// Test support for driving the shown windows through the window system, the
// way a person meets them: mouse and key events go to the window's QWindow,
// so modal blocking and enabled states apply, and modal windows run their
// real loops (live modal loops, see ui/application.h). Header only.
//
// A window that opens a modal loop does not return to its caller until it
// closes, so a test cannot wait for windows in a straight line of code. A
// TWindowScript holds the steps instead: each waits until its window is
// shown and then acts on it. A step is looked at from a timer, which fires
// inside whichever modal loop is running, and its input is posted, so that
// a click that opens the next modal window leaves the script running.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/application.h"

namespace ui {

// The shown top-level window with this title. Whether it takes input is
// for the window system to decide when the input arrives.
inline QWidget* ShownWindow(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title && w->windowHandle() != nullptr) return w;
  return nullptr;
}

// The shown message box whose text is this one (CR LF read as a line break).
inline QMessageBox* ShownMessage(const QString& text) {
  QString wanted = text;
  wanted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box != nullptr && box->isVisible() && box->text() == wanted) return box;
  }
  return nullptr;
}

// The titles of the shown windows, for a failure message.
inline QString ShownWindowTitles() {
  QStringList titles;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    QString title = QLatin1Char('"') + w->windowTitle() + QLatin1Char('"');
    if (auto* box = qobject_cast<QMessageBox*>(w)) title += QStringLiteral(" (\"%1\")").arg(box->text());
    if (w == QApplication::activeModalWidget()) title += QStringLiteral(" [modal]");
    titles << title;
  }
  return titles.join(QStringLiteral(", "));
}

// The child button of a window whose caption, without its '&', is this one.
inline QAbstractButton* ButtonCaptioned(QWidget& window, const QString& caption) {
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    QString text = b->text();
    text.remove(QLatin1Char('&'));
    if (text == caption && b->isVisible()) return b;
  }
  return nullptr;
}

// Real input on the control's window: the click lands on the control's
// centre, through the window system.
inline void ClickOn(QWidget& control) {
  QWidget* top = control.window();
  const QPoint at = control.mapTo(top, control.rect().center());
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Keys go to the active window, as they do on a desktop once the user has
// brought the window to the front.
inline QWindow* ActiveForKeys(QWidget& widget) {
  QWindow* handle = widget.window()->windowHandle();
  if (QGuiApplication::focusWindow() != handle) {
    handle->requestActivate();
    // Whether it became active shows in what the input does.
    (void)QTest::qWaitForWindowActive(handle, 2000);
  }
  return handle;
}

inline void KeyOn(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(ActiveForKeys(window), key, modifiers);
}

inline void TypeOn(QWidget& window, const QString& text) {
  QWindow* handle = ActiveForKeys(window);
  for (QChar c : text) {
    // Characters outside Latin-1 arrive as text with no key of their own.
    if (c.unicode() < 0x80)
      QTest::keyClick(handle, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, handle, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

class TWindowScript {
 public:
  using TAct = std::function<void(QWidget&)>;

  explicit TWindowScript(int timeoutMs = 30000) : timeoutMs_(timeoutMs) {}
  ~TWindowScript() {
    timer_.reset();
    if (qApp != nullptr) qApp->removeEventFilter(&shows_);
  }
  TWindowScript(const TWindowScript&) = delete;
  TWindowScript& operator=(const TWindowScript&) = delete;

  // Once the window titled `title` takes input, runs `act` on it.
  TWindowScript& On(const QString& title, TAct act) {
    steps_.push_back({QStringLiteral("window \"%1\"").arg(title),
                      [title] { return static_cast<QWidget*>(ShownWindow(title)); }, std::move(act)});
    return *this;
  }
  // Once that window takes input, clicks its button with this caption.
  TWindowScript& Click(const QString& title, const QString& caption) {
    return On(title, [caption, title](QWidget& w) { ClickButton(w, caption, title); });
  }
  // Once the message box with this text is shown, clicks its button.
  TWindowScript& Answer(const QString& text, const QString& caption) {
    steps_.push_back({QStringLiteral("message \"%1\"").arg(text),
                      [text] { return static_cast<QWidget*>(ShownMessage(text)); },
                      [caption, text](QWidget& w) { ClickButton(w, caption, text); }});
    return *this;
  }
  // Waits for any condition; `act` gets the window the condition returns.
  TWindowScript& When(const QString& what, std::function<QWidget*()> ready, TAct act) {
    steps_.push_back({what, std::move(ready), std::move(act)});
    return *this;
  }
  // Like When, but acts inside the very event pass that saw the condition,
  // not posted after it: for input that must land while a long walk, which
  // answers events only now and then, is still under way.
  TWindowScript& During(const QString& what, std::function<QWidget*()> ready, TAct act) {
    steps_.push_back({what, std::move(ready), std::move(act), /*post=*/false});
    return *this;
  }
  // Runs a check (no input) once the window titled `title` is shown.
  TWindowScript& Check(const QString& title, TAct check) {
    steps_.push_back({QStringLiteral("window \"%1\"").arg(title),
                      [title] { return static_cast<QWidget*>(ShownWindow(title)); }, std::move(check),
                      /*post=*/false});
    return *this;
  }

  // Starts looking at the steps; call before the program's own loop starts.
  void Start() {
    qApp->installEventFilter(&shows_);
    clock_.start();
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(5);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
    timer_->start();
  }
  bool Done() const { return steps_.empty(); }
  // Steps still waiting, for a final assertion.
  size_t Pending() const { return steps_.size(); }

 private:
  // Notes the order in which windows appear: a window shown after the
  // modal window in front counts as above it, as a window manager stacks
  // them, so the input meant for it is sent, and the window system decides
  // whether it arrives.
  class TShowOrder : public QObject {
   public:
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())
        order_[object] = ++count_;
      if (event->type() == QEvent::Destroy) order_.erase(object);
      return false;
    }
    bool OnTop(QWidget* w) const {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == w->window()) return true;
      const auto mine = order_.find(w->window());
      const auto theirs = order_.find(modal);
      return mine != order_.end() && theirs != order_.end() && mine->second > theirs->second;
    }

    unsigned long long Count() const { return count_; }

   private:
    std::map<QObject*, unsigned long long> order_;
    unsigned long long count_ = 0;
  };

  struct TStep {
    QString What;
    std::function<QWidget*()> Ready;
    TAct Act;
    bool Post = true;
  };

  static void ClickButton(QWidget& w, const QString& caption, const QString& where) {
    QAbstractButton* b = ButtonCaptioned(w, caption);
    if (b == nullptr) {
      ADD_FAILURE() << "No button \"" << caption.toStdString() << "\" on " << where.toStdString();
      return;
    }
    ClickOn(*b);
  }

  void Poll() {
    if (steps_.empty()) return;
    // The last input first: the next step waits until it has been sent and
    // has either returned or opened a window of its own.
    if (pending_) return;
    if (!acting_.empty() && acting_.back() == shows_.Count()) return;
    TStep& step = steps_.front();
    QWidget* w = step.Ready();
    if (w != nullptr && shows_.OnTop(w)) {
      QPointer<QWidget> target(w);
      TAct act = std::move(step.Act);
      const bool post = step.Post;
      current_ = step.What;
      steps_.pop_front();
      clock_.restart();
      // Posted: the input may open a modal loop, inside which this timer
      // must go on firing.
      if (post) {
        pending_ = true;
        QTimer::singleShot(0, [this, target, act] {
          pending_ = false;
          acting_.push_back(shows_.Count());
          if (target != nullptr) act(*target);
          acting_.pop_back();
        });
      } else {
        act(*w);
      }
      return;
    }
    if (clock_.elapsed() > timeoutMs_) {
      // A window that should take input did not: nothing can unwind the
      // modal loops that wait for it, so the test ends here, failed.
      const char* state = w == nullptr ? "not shown" : "shown but behind a modal window";
      std::fprintf(stderr,
                   "Journey step never came: waited %d ms for %s (%s; after %s); shown: %s\n",
                   timeoutMs_, step.What.toUtf8().constData(), state, current_.toUtf8().constData(),
                   ShownWindowTitles().toUtf8().constData());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  int timeoutMs_;
  TShowOrder shows_;
  bool pending_ = false;
  std::vector<unsigned long long> acting_;
  std::deque<TStep> steps_;
  std::unique_ptr<QTimer> timer_;
  QElapsedTimer clock_;
  QString current_ = QStringLiteral("the start");
};

}  // namespace ui
