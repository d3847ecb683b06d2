// Test helper for kill tests: a forked child does some work and ends at once
// after a given number of disk writes, as a killed process would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "platform/files.h"
#include "storage/files/physical_file.h"

namespace storage::testing {

// Runs `prepare`, then `work`, in a child that ends after `writes` disk
// writes of `work` (0: never). Gives the child's exit code (0: `work`
// finished, 1: something raised, -1: no normal exit) and, when `work`
// finished, the writes it took.
inline int RunUntilWrites(int64_t writes, const std::function<void()>& prepare, const std::function<void()>& work,
                          int64_t& written) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int status = 1;
    try {
      prepare();
      const int64_t before = DiskWriteCount();
      ExitAfterWrites(writes);
      work();
      ExitAfterWrites(0);
      const int64_t taken = DiskWriteCount() - before;
      (void)!::write(channel[1], &taken, sizeof taken);
      status = 0;
    } catch (...) {
    }
    platform::OsExitNow(status);
  }
  ::close(channel[1]);
  written = 0;
  (void)!::read(channel[0], &written, sizeof written);
  ::close(channel[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace storage::testing
