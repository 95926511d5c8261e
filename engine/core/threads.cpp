/*
 * Starts detached threads, offers sleeps and events, and holds the flags through which a run is
 * stopped or paused. Pausing resets PauseEvent and sets PausedFlag; a worker that finds IsPaused
 * true waits on the event until resuming clears the flag and signals it. PauseEvent starts out
 * null and is used unchecked, so it must be created before the first pause or resume.
 */
#include "engine/core/threads.h"

#include <cerrno>
#include <ctime>

#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"

std::atomic<bool> StopFlag{false};
EventObject* PauseEvent = nullptr;

std::mutex g_stopFlagMutex;
std::mutex g_arrayFileMutex;
std::mutex g_pausedFlagMutex;
std::mutex g_urlHistoryMutex;

namespace {
bool PausedFlag = false;  // guarded by g_pausedFlagMutex
}

size_t EffectiveStackSize(size_t stackSize) {
  // A nonzero request is passed on unchanged; the minimum applies to the default alone.
  if (stackSize != 0) return stackSize;
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size < kMinThreadStack ? kMinThreadStack : size;
}

ThreadHandle StartThread(ThreadFunction fn, size_t stackSize, void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return kNoThread;
  ThreadHandle thread = kNoThread;
  bool ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
            pthread_attr_setstacksize(&attr, EffectiveStackSize(stackSize)) == 0 &&
            pthread_create(&thread, &attr, fn, arg) == 0;
  pthread_attr_destroy(&attr);
  // After a failed pthread_create the content of thread is undefined, so it is not returned.
  return ok ? thread : kNoThread;
}

void SleepMs(uint32_t milliseconds) {
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500,000,000 ns.
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal restarts the sleep with the full time.
  while (nanosleep(&wait, nullptr) != 0 && errno == EINTR) {
    wait = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  }
}

EventObject* CreateEventObject(bool manualReset, bool initiallySignalled) {
  auto* event = new EventObject;
  event->manualReset = manualReset;
  event->signalled = initiallySignalled;
  return event;
}

void SetEventObject(EventObject* event) {
  {
    // Changing the flag under the mutex keeps a waiter from missing the signal between its test
    // and its sleep.
    std::lock_guard lock(event->mutex);
    event->signalled = true;
  }
  event->condition.notify_all();
}

void ResetEventObject(EventObject* event) {
  std::lock_guard lock(event->mutex);
  event->signalled = false;
}

int WaitEventObject(EventObject* event, uint32_t /*timeoutMs*/) {
  std::unique_lock lock(event->mutex);
  // The condition guards against spurious wake-ups and returns at once when the event is already
  // signalled.
  event->condition.wait(lock, [event] { return event->signalled; });
  return 0;
}

// No thread may still be waiting on the event.
void DestroyEventObject(EventObject* event) { delete event; }

void SetStopFlag(bool value) {
  std::lock_guard lock(g_stopFlagMutex);
  StopFlag = value;
}

bool IsPaused() {
  std::lock_guard lock(g_pausedFlagMutex);
  return PausedFlag;
}

// Does not signal PauseEvent, so a thread already waiting there stays blocked.
void ClearPausedFlag() {
  std::lock_guard lock(g_pausedFlagMutex);
  PausedFlag = false;
}

void PauseIndexing() {
  std::lock_guard stopLock(g_stopFlagMutex);
  std::lock_guard arrayLock(g_arrayFileMutex);
  std::lock_guard pausedLock(g_pausedFlagMutex);
  // Event and flag change under the same mutex that IsPaused takes, so a worker that reads true
  // finds the event already reset.
  ResetEventObject(PauseEvent);
  PausedFlag = true;
  // The hook runs with all three mutexes held. They are not recursive, so it must not call
  // IsPaused or SetStopFlag.
  if (g_config.CURRENTMODE == 1 && g_engineHooks.pauseDownloadThreads != nullptr) g_engineHooks.pauseDownloadThreads();
}

void ResumeIndexing() {
  std::lock_guard stopLock(g_stopFlagMutex);
  std::lock_guard arrayLock(g_arrayFileMutex);
  std::lock_guard pausedLock(g_pausedFlagMutex);
  if (g_config.CURRENTMODE == 1 && g_engineHooks.resumeDownloadThreads != nullptr)
    g_engineHooks.resumeDownloadThreads();
  PausedFlag = false;
  SetEventObject(PauseEvent);
}
