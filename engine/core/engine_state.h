// The engine's state words shared by every layer: the front end's command and
// state codes, the run-thread record, the count of download threads and
// the progress setter the index and the runs call. The control loop that acts
// on them is engine/app/engine_control.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/threads.h"

enum EngineCommand : uint32_t {
  kCommandNone = 0,
  kCommandPause = 1,
  kCommandResume = 2,
  kCommandStop = 3,
  kCommandQuit = 4,
  kCommandStart = 5,
  kCommandUnused6 = 6,
  kCommandExit = 7,
  kCommandLoadPageList = 8,
  kCommandDeletePages = 9,
};

enum EngineState : uint32_t {
  kStateReady = 0,
  kStateIndexingPage = 1,
  kStateExtractingLinks = 2,
  kStateConverting = 3,
  kStateWritingIndex = 4,
  kStateMemoryReleased = 5,
  kStateReleasingMemory = 6,
  kStateFinishing = 7,
  kStateUnused8 = 8,
  kStateFlushing = 9,
  kStateUnused10 = 10,
  kStateMerging = 11,
  kStateUnused12 = 12,
  kStateStopped = 13,
  kStateCompleted = 14,
  kStateOutOfMemory = 15,
  kStatePaused = 16,
  kStateWaitingForQuit = 17,
  kStatePageJobBusy = 18,
  kStatePageJobDone = 19,
  kStatePageJobFailed = 20,
  kStateUnused21 = 21,
};

enum EngineExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitRunFailed = 2,  // console mode: the run failed or its files were not installed
  kExitConfig = 3,
  kExitStatusAttach = 4,
  kExitTempFolder = 5,  // the user data folder's temp folder is not private
  kExitIpc = 10,
};

// The -p id: the project id of every shared-memory key.
extern int32_t IpcId;
// The running run thread, or kNoThread.
extern std::atomic<ThreadHandle> ActiveRunThread;
// Set by the stop command, cleared by run set-up.
extern std::atomic<bool> UserStopFlag;
// Whether the start command asked for an update run.
extern std::atomic<bool> g_updateRun;
// Set when a run failed or did not install its files; console mode then
// ends with kExitRunFailed.
extern std::atomic<bool> g_runFailed;
// The engine state the loop publishes.
extern std::atomic<uint32_t> g_engineState;

// Index 0 sets the engine state; n > 0 the session state of download thread
// n when the thread table exists. The text is not used.
void SetProgressState(int32_t threadIndex, uint32_t state, const char* text = nullptr);

bool RunIsActive();

// Starts a run thread and records it in ActiveRunThread; logs the failure
// "Unable to start spidering thread: %s" when it cannot be started.
bool StartRunThread(ThreadFunction run);

// What every run does last: empty ActiveRunThread, then, under the status
// block lock, write command 7 and state 14 into the block, then wake the
// control loop so that a console run ends without waiting out its poll.
void EndRunThread();

// The control loop's pause between passes: up to milliseconds, cut short by
// WakeControlLoop (a wake that comes while no one waits is kept for the next
// wait).
void WaitControlLoop(uint32_t milliseconds);
void WakeControlLoop();

// The number of the spider's download threads that have started and not
// ended (0 to 10); their table is in engine/crawl/index_runs.h.
extern std::atomic<int32_t> g_dlThreadCount;
