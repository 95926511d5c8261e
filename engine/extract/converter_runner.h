// Running one converter program as a child process.
//
// The program is started directly from an argument vector (no shell, no
// search path), in a process group of its own, with no descriptor beyond
// 0-2. Its standard output either stays the engine's or goes into a file
// that is created afresh (O_EXCL|O_NOFOLLOW, mode 0600) after any old file
// of that name was removed, so a link planted under the name is never
// followed. A program that cannot be executed (missing, not executable)
// ends as exit status 127, whichever way the system reports it. With a
// time-out, a child still running when it expires is killed with its whole
// process group. Run thread only.
#pragma once

#include <string>
#include <vector>

struct ChildOutcome {
  enum class End {
    NotStarted,  // no child: spawn failure, or the output file could not be made
    Exited,      // exitStatus holds the status
    Signaled,    // ended by a signal
    TimedOut,    // killed after the time-out
  };
  End end = End::NotStarted;
  int exitStatus = 0;  // Exited only
  int error = 0;       // NotStarted: the errno of the failure
  bool outputNotCreated = false;  // NotStarted because of the output file
};

// timeoutMs <= 0 waits for as long as the child runs. stdoutPath empty
// leaves the child the engine's standard output.
ChildOutcome RunChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                             int timeoutMs);

// A path as a program argument: one beginning with '-' is given as "./-..."
// so that no converter reads it as an option.
std::string PathArgument(const char* path);
