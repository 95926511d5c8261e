/*
 * Checks that resetting the start-point counters clears the robots exclusions and the
 * per-start-point counts but leaves the run's page count alone, and that certain thread states
 * clear the thread's URL.
 */
#include "engine/crawl/run_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/run_statistics.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/robots_rules.h"

namespace {

TEST(RunState, ResetStartPointCountersEmptiesTheStartPointsCounts) {
  std::strcpy(g_robotsExclusions[0], "/private/");
  // A second entry is filled so that a reset clearing just the first would fail.
  std::strcpy(g_robotsExclusions[1], "/tmp/");
  g_runStats.startPointPages = 7;
  g_startPoint.urlsVisited = 9;
  g_runStats.pagesProcessed = 12;
  ResetStartPointCounters();
  EXPECT_EQ(g_robotsExclusions[0][0], '\0');
  EXPECT_EQ(g_robotsExclusions[1][0], '\0');
  EXPECT_EQ(g_runStats.startPointPages, 0);
  EXPECT_EQ(g_startPoint.urlsVisited, 0);
  EXPECT_EQ(g_runStats.pagesProcessed, 12);  // the run's own count stays
}

TEST(RunState, IdleAndFinishedStatesEmptyTheThreadsURL) {
  struct Case {
    uint32_t state;
    bool emptied;
  };
  for (Case c : {Case{0, true}, Case{17, true}, Case{2, false}, Case{6, false}}) {
    SCOPED_TRACE(c.state);
    DLThreadStatus thread;
    // Each state gets a fresh thread and URL, so no case sees an earlier clearing.
    std::strcpy(thread.url, "http://example.com/a");
    SetDLThreadState(&thread, c.state);
    EXPECT_EQ(thread.url[0] == '\0', c.emptied);
  }
  SetDLThreadState(nullptr, 0);  // no thread: nothing to do
}

}  // namespace
