// Test helper for two-process tests: the child runs its body (taking locks,
// say), tells the parent through a pipe, and waits until the parent lets it
// go; the parent always reaps it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "platform/files.h"

namespace platform {

class TForkedChild {
 public:
  explicit TForkedChild(const std::function<void()>& body) {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      body();
      Signal(toParent_[1]);
      Wait(toChild_[0]);
      platform::OsExitNow(0);  // exits holding whatever it holds
    }
    Wait(toParent_[0]);
  }
  TForkedChild(const TForkedChild&) = delete;
  TForkedChild& operator=(const TForkedChild&) = delete;
  ~TForkedChild() {
    Signal(toChild_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) ::close(fd);
  }

 private:
  static void Signal(int fd) { (void)!::write(fd, "x", 1); }
  static void Wait(int fd) {
    char c;
    (void)!::read(fd, &c, 1);
  }

  pid_t pid_ = 0;
  int toParent_[2], toChild_[2];
};

}  // namespace platform
