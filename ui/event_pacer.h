// Long walks let their windows answer the user a few times a second: often
// enough for a Cancel button and a moving gauge, seldom enough that a walk
// over a million entries does not spend its time there.
#pragma once

#include <chrono>

#include "ui/application.h"

namespace ui {

class TEventPacer {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  // True when the last time lies an interval back (the first call always
  // is), and the interval starts again.
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (answered_ && now - last_ < kInterval) return false;
    answered_ = true;
    last_ = now;
    return true;
  }

  // Processes the pending events when they are due.
  void Answer() {
    if (Due()) ProcessMessages();
  }

 private:
  bool answered_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace ui
