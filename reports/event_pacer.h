// Long walks over report rows let their windows answer the user a few times
// a second: often enough for a Cancel button and a moving gauge, seldom
// enough that a walk over a million rows does not spend its time there.
#pragma once

#include <chrono>

#include "ui/application.h"

namespace reports {

class TEventPacer {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  // Processes the pending events when the last time lies an interval back
  // (the first call always does).
  void Answer() {
    const auto now = std::chrono::steady_clock::now();
    if (answered_ && now - last_ < kInterval) return;
    answered_ = true;
    last_ = now;
    ui::ProcessMessages();
  }

 private:
  bool answered_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace reports
