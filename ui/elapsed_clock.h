#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace ui {

// A label that shows the time elapsed since Start as h:mm:ss, refreshed
// every second until Stop.
class TElapsedClock : public QLabel {
  Q_OBJECT

 public:
  explicit TElapsedClock(QWidget* parent = nullptr);

  void Start();
  void Stop();
  void Reset();
  bool Running() const { return running_; }
  qint64 ElapsedSeconds() const;

  static QString Display(qint64 seconds);

 private:
  void Refresh();

  QElapsedTimer timer_;
  QTimer tick_;
  qint64 stoppedAt_ = 0;
  bool running_ = false;
};

}  // namespace ui
