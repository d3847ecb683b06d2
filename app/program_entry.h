#pragma once

#include <functional>

namespace app {

struct TProgramEntryOptions {
  // The two pauses of the start-up, in milliseconds.
  int PauseMs = 1000;
  // Called once the start-up is done, just before the message loop (tests
  // end the loop from here).
  std::function<void()> AfterStart;
};

// The program after its application object exists: splash, main window,
// shared windows, the main window's show handler, tips, then the message
// loop until the application quits. Returns the loop's exit code.
int RunProgram(const TProgramEntryOptions& options = {});

// The application font every window is measured in: DejaVu Sans, 8 points.
void SetApplicationFont();

}  // namespace app
