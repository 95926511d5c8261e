#include "engine/core/engine_state.h"

#include "engine/core/engine_hooks.h"
#include "engine/core/logger.h"
#include "engine/core/shared_memory.h"

int32_t IpcId = 0;
std::atomic<ThreadHandle> ActiveRunThread{kNoThread};
std::atomic<bool> UserStopFlag{false};
std::atomic<bool> g_updateRun{false};
std::atomic<bool> g_runFailed{false};
std::atomic<uint32_t> g_engineState{kStateReady};
std::atomic<int32_t> g_dlThreadCount{0};

namespace {

// ActiveRunThread while a run thread is being started, so that a run that
// ends at once is not recorded as active afterwards.
constexpr ThreadHandle kThreadStarting = ~ThreadHandle{0};

}  // namespace

bool RunIsActive() { return ActiveRunThread.load() != kNoThread; }

void SetProgressState(int32_t threadIndex, uint32_t state, const char* /*text*/) {
  if (threadIndex == 0) {
    g_engineState = state;
    return;
  }
  if (g_engineHooks.setDownloadThreadState != nullptr) g_engineHooks.setDownloadThreadState(threadIndex, state);
}

bool StartRunThread(ThreadFunction run) {
  ActiveRunThread = kThreadStarting;
  ThreadHandle thread = StartThread(run, 0, nullptr);
  if (thread == kNoThread) {
    ActiveRunThread = kNoThread;
    LogSystemError("Unable to start spidering thread: %s", LastErrorCode(), kLogError);
    return false;
  }
  ThreadHandle starting = kThreadStarting;
  ActiveRunThread.compare_exchange_strong(starting, thread);
  return true;
}

void EndRunThread() {
  ActiveRunThread = kNoThread;
  LockStatusBlock();
  WriteStatusCommand(kCommandExit);
  SetStatusState(kStateCompleted);
  UnlockStatusBlock();
}
