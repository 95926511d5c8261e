// Running one converter program as a child process.
//
// The program is started directly from an argument vector (no shell, no
// search path), in a process group of its own, with no descriptor beyond
// 0-2. Its standard output either goes into a file that is created afresh
// (O_EXCL|O_NOFOLLOW, mode 0600) after any old file of that name was
// removed, so a link planted under the name is never followed, or into a
// pipe with its standard error: the first bytes of that pipe are kept, the
// rest read and dropped, so a chatty program never reaches the engine's own
// output. The output file the program writes is held below a size: the
// child may not write a larger file, and a run whose file passes it ends
// as OutputTooLarge with the file removed. A program that cannot be
// executed (missing, not executable) ends as exit status 127, whichever way
// the system reports it. With a time-out, a child still running when it
// expires is killed with its whole process group. Whatever the end, no
// process the child started, in a new session or not, outlives the run:
// the engine is their subreaper and kills every one left. Run thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildOutcome {
  enum class End {
    NotStarted,      // no child: spawn failure, or the output file could not be made
    Exited,          // exitStatus holds the status
    Signaled,        // ended by a signal
    TimedOut,        // killed after the time-out
    OutputTooLarge,  // the output file passed its size limit; removed
  };
  End end = End::NotStarted;
  int exitStatus = 0;             // Exited only
  int error = 0;                  // NotStarted: the errno of the failure
  bool outputNotCreated = false;  // NotStarted because of the output file
  std::string captured;           // the first bytes of the child's standard error (and output)
};

struct ChildLimits {
  int timeoutMs = 0;            // <= 0: as long as the child runs
  std::string outputPath;       // the file whose size is held (may be the stdout file)
  int64_t maxOutputBytes = -1;  // < 0: no limit
  size_t captureBytes = 4096;
};

// stdoutPath empty sends the child's standard output into the capture.
ChildOutcome RunChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                             const ChildLimits& limits);

// A path as a program argument: one beginning with '-' is given as "./-..."
// so that no converter reads it as an option.
std::string PathArgument(const char* path);
