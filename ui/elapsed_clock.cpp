/*
 * Shows elapsed time from two timers: timer_ measures, while tick_ merely redraws the label, so
 * late ticks add no error.
 */
#include "ui/elapsed_clock.h"

namespace ui {

TElapsedClock::TElapsedClock(QWidget* parent) : QLabel(parent) {
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &TElapsedClock::Refresh);
  Refresh();
}

void TElapsedClock::Start() {
  timer_.start();
  stoppedAt_ = 0;
  running_ = true;
  tick_.start();
  Refresh();
}

void TElapsedClock::Stop() {
  if (!running_) return;
  // Taken while timer_ still counts; ElapsedSeconds returns this frozen value once running_ is
  // false.
  stoppedAt_ = timer_.elapsed() / 1000;
  running_ = false;
  tick_.stop();
  Refresh();
}

void TElapsedClock::Reset() {
  stoppedAt_ = 0;
  if (running_) timer_.restart();
  Refresh();
}

qint64 TElapsedClock::ElapsedSeconds() const {
  return running_ ? timer_.elapsed() / 1000 : stoppedAt_;
}

QString TElapsedClock::Display(qint64 seconds) {
  // Hours are neither padded nor wrapped: 36059 gives 10:00:59.
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TElapsedClock::Refresh() { setText(Display(ElapsedSeconds())); }

}  // namespace ui
