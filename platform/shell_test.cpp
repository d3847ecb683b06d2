#include "platform/shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

// Polls until the child has ended; its exit code. A child that never ends
// fails the test.
int WaitFor(pid_t pid) {
  int code = -1;
  for (int i = 0; i < 500; ++i) {
    if (ChildEnded(pid, code)) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "child " << pid << " did not end";
  return -1;
}

TEST(Shell, RefusesPathsThatAreNotOneAbsolutePath) {
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"plain absolute path", "/home/u/README.TXT", true},
      {"blanks and quotes stay one argument", "/a b/it's \"x\" $(y).txt", true},
      {"empty", "", false},
      {"relative, could read as an option", "-x.txt", false},
      {"line feed", "/a\n/b", false},
      {"carriage return", "/a\r/b", false},
      {"NUL inside", std::string("/a\0b", 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenablePath(c.path), c.ok);
  }
}

TEST(Shell, ARefusedPathNeverReachesTheOpener) {
  int calls = 0;
  SetShellOpenHookForTesting([&](const std::string&) {
    ++calls;
    return 0;
  });
  errno = 0;
  EXPECT_EQ(ShellOpen("/a\nrm -rf /"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ShellOpen("/ok.txt"), 0);
  EXPECT_EQ(calls, 1);
  SetShellOpenHookForTesting(nullptr);
}

TEST(Shell, SpawnsWithoutAShellAndReapsWithoutWaiting) {
  const pid_t failing = SpawnProgram({"false"});
  ASSERT_GT(failing, 0);
  EXPECT_EQ(WaitFor(failing), 1);

  // Through a shell the argument would run a second command and differ
  // from its twin.
  const pid_t literal = SpawnProgram({"test", "*; false", "=", "*; false"});
  ASSERT_GT(literal, 0);
  EXPECT_EQ(WaitFor(literal), 0);

  // A running child is not reported and not waited for.
  const pid_t sleeper = SpawnProgram({"sleep", "0.3"});
  ASSERT_GT(sleeper, 0);
  int code = -1;
  EXPECT_FALSE(ChildEnded(sleeper, code));
  EXPECT_EQ(WaitFor(sleeper), 0);
}

TEST(Shell, AProgramThatCannotStartFails) {
  errno = 0;
  EXPECT_EQ(SpawnProgram({"/nonexistent/opener-of-nothing"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(SpawnProgram({}), -1);
}

}  // namespace
}  // namespace platform
