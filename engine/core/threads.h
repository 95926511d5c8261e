// Threads, sleeps, events and the run's stop and pause flags.
//
// StartThread starts a detached thread whose stack is at least 2,048,000
// bytes. SleepMs always sleeps the full time, even across signals. An
// EventObject is manual-reset: a wait never clears it. StopFlag is read by
// workers at their check points without a lock and written only through
// SetStopFlag; PausedFlag is read through IsPaused. Lock order where these
// mutexes nest: g_stopFlagMutex, then g_arrayFileMutex, then g_pausedFlagMutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

using ThreadHandle = pthread_t;
using ThreadFunction = void* (*)(void*);

// No thread (a failed start, or no run active).
inline constexpr ThreadHandle kNoThread = 0;

// The smallest stack any engine thread gets; deep HTML and archive recursion
// needs it.
inline constexpr size_t kMinThreadStack = 2048000;

// Starts fn(arg) on a new detached thread. stackSize 0 means the system
// default, raised to kMinThreadStack when smaller. Returns kNoThread on failure.
ThreadHandle StartThread(ThreadFunction fn, size_t stackSize, void* arg);

// The stack size StartThread gives a thread when asked for stackSize.
size_t EffectiveStackSize(size_t stackSize);

void SleepMs(uint32_t milliseconds);

// A wait that never times out.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

struct EventObject {
  std::mutex mutex;
  std::condition_variable condition;
  bool manualReset = true;  // kept, not consulted: every event is manual-reset
  bool signalled = false;
};

EventObject* CreateEventObject(bool manualReset, bool initiallySignalled);
void SetEventObject(EventObject* event);
void ResetEventObject(EventObject* event);
// Waits until the event is signalled; the time-out is not used.
int WaitEventObject(EventObject* event, uint32_t timeoutMs);
void DestroyEventObject(EventObject* event);

extern std::atomic<bool> StopFlag;
extern EventObject* PauseEvent;

extern std::mutex g_stopFlagMutex;
extern std::mutex g_arrayFileMutex;  // also held around every JavaScript array flush
extern std::mutex g_pausedFlagMutex;
extern std::mutex g_urlHistoryMutex;  // the spider's URL histories

void SetStopFlag(bool value);
bool IsPaused();
// Clears PausedFlag under its mutex (run teardown).
void ClearPausedFlag();

// Called by the control loop only.
void PauseIndexing();
void ResumeIndexing();
