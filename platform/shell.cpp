/*
 * Starts programs without waiting for them and opens files through the desktop's opener. Failures
 * come back as -1 with errno set; a started child's pid goes to ChildEnded, which polls for its
 * end. A test hook can replace the real opener.
 */
#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

TShellOpenHook& OpenHook() {
  static TShellOpenHook hook;
  return hook;
}

}  // namespace

bool OpenablePath(std::string_view path) {
  // The length is given because the set begins with a zero byte, which would otherwise end the
  // literal.
  return !path.empty() && path.front() == '/' && path.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

pid_t SpawnProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    // posix_spawnp returns its error code, so it is copied to errno for the caller.
    errno = rc;
    return -1;
  }
  return pid;
}

bool ChildEnded(pid_t pid, int& exitCode) {
  int status = 0;
  pid_t rc = 0;
  do {
    rc = ::waitpid(pid, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return false;
  if (rc < 0)
    exitCode = 127;  // not ours to reap, or reaped already: its outcome is lost
  else if (WIFEXITED(status))
    exitCode = WEXITSTATUS(status);
  else
    exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return true;
}

pid_t ShellOpen(const std::string& linuxPath) {
  if (!OpenablePath(linuxPath)) {
    errno = EINVAL;
    return -1;
  }
  if (OpenHook()) {
    const int rc = OpenHook()(linuxPath);
    if (rc != 0) {
      errno = rc;
      return -1;
    }
    // With a hook no child exists, so 0 means success and is no pid to poll.
    return 0;
  }
  return SpawnProgram({kDesktopOpener, linuxPath});
}

void SetShellOpenHookForTesting(TShellOpenHook hook) { OpenHook() = std::move(hook); }

}  // namespace platform
