#include "engine/core/engine_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A console run must end when its run thread does, not a poll later: a
// wake from another thread cuts the control loop's wait short, a wake that
// came first makes the next wait return at once, and a wait with no wake
// still ends after its time.
TEST(ControlLoopWait, RunEndCutsThePauseShort) {
  WakeControlLoop();
  WaitControlLoop(100);  // takes any wake left by an earlier test

  Clock::time_point start = Clock::now();
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WakeControlLoop();
  });
  WaitControlLoop(60000);
  waker.join();
  EXPECT_LT(SecondsSince(start), 30.0);

  WakeControlLoop();
  start = Clock::now();
  WaitControlLoop(60000);
  EXPECT_LT(SecondsSince(start), 30.0);

  start = Clock::now();
  WaitControlLoop(50);
  EXPECT_GE(SecondsSince(start), 0.045);
}

}  // namespace
