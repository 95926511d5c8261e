#include "engine/core/engine_state.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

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

struct ControlWake {
  std::mutex mutex;
  std::condition_variable condition;
  bool woken = false;
};

// Never freed: the run thread may still be leaving WakeControlLoop while the
// control loop has already ended the process.
ControlWake& TheControlWake() {
  static ControlWake* wake = new ControlWake;
  return *wake;
}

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
  WakeControlLoop();
}

void WaitControlLoop(uint32_t milliseconds) {
  ControlWake& wake = TheControlWake();
  std::unique_lock lock(wake.mutex);
  wake.condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [&wake] { return wake.woken; });
  wake.woken = false;
}

void WakeControlLoop() {
  ControlWake& wake = TheControlWake();
  std::lock_guard lock(wake.mutex);
  wake.woken = true;
  wake.condition.notify_all();
}
