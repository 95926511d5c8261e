/*
 * Runs real threads against the thread, event and pause functions. The threads are detached and
 * cannot be joined, so each gets a struct on the test's stack and sets its atomic done as its last
 * access; the test must see done before it leaves or destroys an event. WaitFor has no time limit,
 * so a lost wake-up shows as a hanging test, not as a failed check.
 */
#include "engine/core/threads.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/engine_config.h"

namespace {

// The plain fields are written before done and read after it, and that order makes them visible to
// the test without a lock.
struct StackProbe {
  std::atomic<bool> done{false};
  size_t stackSize = 0;
  bool detached = false;
};

void* ProbeStack(void* arg) {
  auto* probe = static_cast<StackProbe*>(arg);
  pthread_attr_t attr;
  // Asks for the attributes of the running thread itself. If the call fails, the fields keep 0 and
  // false and the test fails.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &probe->stackSize);
    int state = 0;
    pthread_attr_getdetachstate(&attr, &state);
    probe->detached = state == PTHREAD_CREATE_DETACHED;
    pthread_attr_destroy(&attr);
  }
  probe->done = true;
  return nullptr;
}

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag) SleepMs(1);
}

TEST(StartThread, DetachedWithAtLeastTheMinimumStack) {
  StackProbe probe;
  ASSERT_NE(StartThread(ProbeStack, 0, &probe), kNoThread);
  WaitFor(probe.done);
  EXPECT_TRUE(probe.detached);
  // The system may report more than was asked for, so only the lower limit is checked.
  EXPECT_GE(probe.stackSize, kMinThreadStack);
  EXPECT_GE(probe.stackSize, EffectiveStackSize(0));
}

TEST(StartThread, StackSizeRule) {
  EXPECT_GE(EffectiveStackSize(0), kMinThreadStack);
  EXPECT_EQ(EffectiveStackSize(4 * 1024 * 1024), 4u * 1024 * 1024);
}

TEST(SleepMs, SleepsAtLeastTheGivenTime) {
  auto start = std::chrono::steady_clock::now();
  SleepMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

struct Waiter {
  EventObject* event;
  std::atomic<bool>* setCalled;
  std::atomic<bool> wokeAfterSet{false};
  std::atomic<bool> done{false};
};

void* WaitOnEvent(void* arg) {
  auto* w = static_cast<Waiter*>(arg);
  WaitEventObject(w->event, kWaitForever);
  // Records whether the test had already announced its SetEventObject call; false would mean that
  // the wait ended too early.
  w->wokeAfterSet = w->setCalled->load();
  w->done = true;
  return nullptr;
}

TEST(EventObject, SignalledReturnsAtOnceResetBlocksUntilSet) {
  EventObject* event = CreateEventObject(true, true);
  EXPECT_EQ(WaitEventObject(event, kWaitForever), 0);
  EXPECT_EQ(WaitEventObject(event, kWaitForever), 0);  // a wait does not clear it
  ResetEventObject(event);
  std::atomic<bool> setCalled{false};
  Waiter waiter{event, &setCalled};
  ASSERT_NE(StartThread(WaitOnEvent, 0, &waiter), kNoThread);
  // Gives the thread time to reach its wait. If it starts later than that, done is still false and
  // the check holds anyway.
  SleepMs(20);
  EXPECT_FALSE(waiter.done);
  // Must come before the event is set, or the woken thread could still read false.
  setCalled = true;
  SetEventObject(event);
  WaitFor(waiter.done);
  EXPECT_TRUE(waiter.wokeAfterSet);
  DestroyEventObject(event);
}

struct Worker {
  std::atomic<bool> waited{false};
  std::atomic<bool> sawStop{false};
  std::atomic<bool> done{false};
};

// A worker's check point: wait while paused, leave on stop.
void* CheckPointWorker(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  // The stop flag is read again after each wait, so a worker woken by a resume leaves if a stop
  // came meanwhile.
  while (!StopFlag) {
    if (IsPaused()) {
      WaitEventObject(PauseEvent, kWaitForever);
      w->waited = true;
    }
    SleepMs(1);
  }
  w->sawStop = true;
  w->done = true;
  return nullptr;
}

TEST(PauseIndexing, StopWhilePausedResumesAndWorkersSeeTheStop) {
  // With a mode other than 1, pausing and resuming leave the download hooks alone.
  g_config.CURRENTMODE = 0;
  PauseEvent = CreateEventObject(true, false);
  SetStopFlag(false);
  PauseIndexing();
  EXPECT_TRUE(IsPaused());
  Worker worker;
  ASSERT_NE(StartThread(CheckPointWorker, 0, &worker), kNoThread);
  // What the stop command does while paused.
  SetStopFlag(true);
  // StopFlag alone does not wake a worker blocked on PauseEvent. A worker that starts late sees
  // the stop at once and never waits; both ways end with sawStop set.
  if (IsPaused()) ResumeIndexing();
  WaitFor(worker.done);
  EXPECT_TRUE(worker.sawStop);
  EXPECT_FALSE(IsPaused());
  DestroyEventObject(PauseEvent);
  PauseEvent = nullptr;
}

TEST(PauseIndexing, ResumeClearsThePausedFlag) {
  g_config.CURRENTMODE = 0;
  PauseEvent = CreateEventObject(true, false);
  PauseIndexing();
  EXPECT_TRUE(IsPaused());
  ResumeIndexing();
  EXPECT_FALSE(IsPaused());
  // Returns only because ResumeIndexing signalled the event, which was created unsignalled and
  // reset by the pause.
  EXPECT_EQ(WaitEventObject(PauseEvent, kWaitForever), 0);
  PauseIndexing();
  // The event stays reset after this, so only the flag is checked.
  ClearPausedFlag();
  EXPECT_FALSE(IsPaused());
  DestroyEventObject(PauseEvent);
  PauseEvent = nullptr;
}

}  // namespace
