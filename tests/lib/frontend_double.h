// A stand-in for the engine's front end in tests: runs the engine as a
// child process and talks to it over its shared-memory segments the way the
// front end does (lock word 0 around every look at the status block, lock
// word 1 around the log buffer).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lib/temp_folder.h"

namespace vesk_test {

using ::TempFolder;

std::string ReadWholeFile(const std::string& path);

// A configuration file the engine accepts: version 7, the given key lines.
std::string MinimalConfig(const std::vector<std::string>& keyLines);

// An IPC id no other test of this user holds: claimed from the pool of ids
// 100 to 255 through a lock file under $TMPDIR/vesk-ipc-ids-<uid>, held
// until the process ends (ftok keeps only the low 8 bits of an id). The
// Python front end of tests/lib claims from the same pool. -1 when none is free.
int32_t ClaimIpcId();

// The engine program of this build.
// The engine's file name in this build: VeskEngine64, or VeskEngine in 32 bits.
inline const char* EngineFileName() { return sizeof(void*) == 8 ? "VeskEngine64" : "VeskEngine"; }
std::string EnginePath();

// One engine process with its standard output in a file.
class EngineProcess {
 public:
  // argv0 empty: the engine's full path.
  EngineProcess(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& argv0 = "");
  ~EngineProcess();  // kills the child if it still runs
  // Waits for the exit and answers the status (-1 when killed by a signal).
  int Wait();
  // Whether the process has ended, without waiting.
  bool Exited();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
};

// Runs the engine to its end; answers the exit status and its output.
int RunEngine(const std::vector<std::string>& args, const std::string& folder, std::string* output,
              const std::string& argv0 = "");

// The front end's side of the three segments for one IPC id.
class FrontEnd {
 public:
  explicit FrontEnd(int32_t ipcId);
  ~FrontEnd();

  // Attaches the status block and the log buffer; false when they do not exist.
  bool Attach();
  // Whether a segment exists for the status-block key.
  bool StatusBlockExists() const;
  bool LogBufferExists() const;
  // Removes this id's segments that no process is attached to (what a failed
  // start-up leaves behind).
  void RemoveOrphanSegments() const;

  void Lock();
  void Unlock();
  uint32_t Word(size_t offset);                           // takes and releases the lock
  uint32_t WordUnlocked(size_t offset);                   // REQUIRES: Lock held
  void WriteWordUnlocked(size_t offset, uint32_t value);  // REQUIRES: Lock held
  void SendCommand(uint32_t command);                     // under the lock
  // Polls (every 20 ms, at most 30 s) until pred holds for Word(offset).
  bool WaitForWord(size_t offset, uint32_t value);
  bool WaitForHeartbeatAbove(uint32_t value);

  // Reads and empties the log buffer; answers the record texts.
  std::vector<std::string> TakeLog();

 private:
  int32_t id_;
  unsigned char* status_ = nullptr;
  unsigned char* log_ = nullptr;
};

inline constexpr size_t kHeartbeat = 12;
inline constexpr size_t kCommand = 16;
inline constexpr size_t kState = 36;
inline constexpr size_t kText = 48;

}  // namespace vesk_test
