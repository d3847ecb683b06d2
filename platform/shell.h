// Opening a file with the program the desktop associates with it. The
// opener is started with an argument vector, never through a shell, and
// nobody waits for it: its end is collected later, when the caller polls.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The desktop's opener, found on PATH.
inline constexpr const char* kDesktopOpener = "xdg-open";

// A path the opener may take: absolute (so it never reads as an option),
// with no NUL and no line break, which could turn one argument into
// something else further down the line.
bool OpenablePath(std::string_view path);

// Starts argv[0] (searched on PATH) with the arguments given; the child's
// id, or -1 with errno set. The caller reaps it with ChildEnded.
pid_t SpawnProgram(const std::vector<std::string>& argv);

// True once the child has ended and is reaped, its exit status then in
// exitCode (a child killed by a signal counts as 128 + the signal); never
// waits.
bool ChildEnded(pid_t pid, int& exitCode);

// Starts the desktop's opener on a Linux path; the opener's id, or -1 with
// errno set (EINVAL for a path OpenablePath refuses).
pid_t ShellOpen(const std::string& linuxPath);

// Tests put a function in the opener's place: it gets the path and returns
// an errno value (0: started). An empty function restores the opener.
using TShellOpenHook = std::function<int(const std::string& linuxPath)>;
void SetShellOpenHookForTesting(TShellOpenHook hook);

}  // namespace platform
