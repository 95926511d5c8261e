/*
 * Checks where SetProgressState puts a state (g_engineState for index 0, a row of the
 * download-thread table for 1 and up) and that a finished run is not left marked active. The tests
 * write process-wide globals.
 */
#include "engine/app/engine_control.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/crawl/index_runs.h"

namespace {

TEST(SetProgressState, IndexZeroSetsTheEngineState) {
  SetProgressState(0, kStateWritingIndex, "writing");
  EXPECT_EQ(g_engineState, kStateWritingIndex);
  SetProgressState(0, kStateReady);
  EXPECT_EQ(g_engineState, kStateReady);
}

TEST(SetProgressState, ReadyAndFinishedEmptyTheThreadUrl) {
  RegisterEngineHooks();
  DLThreadStatus table[2];
  strcpy(table[0].url, "http://a/");
  strcpy(table[1].url, "http://b/");
  g_config.DLTHREADS = 2;
  SetProgressState(1, kStateIndexingPage);  // no table yet: nothing happens
  g_dlThreadStatus = table;
  SetProgressState(1, kStateExtractingLinks);
  EXPECT_STREQ(table[0].url, "http://a/");
  SetProgressState(1, kStateReady);
  EXPECT_STREQ(table[0].url, "");
  SetProgressState(2, kStateWaitingForQuit);
  EXPECT_STREQ(table[1].url, "");
  SetProgressState(3, kStateReady);  // beyond the table: ignored
  // The table lives on this test's stack, so the global pointer must be cleared before it goes
  // away.
  g_dlThreadStatus = nullptr;
}

std::atomic<bool> g_runEnded{false};

// A run that is over before its starter has recorded it.
void* InstantRun(void*) {
  ActiveRunThread = kNoThread;
  g_runEnded = true;
  return nullptr;
}

TEST(StartRunThread, ARunThatEndsAtOnceIsNotLeftActive) {
  // Which thread gets ahead, starter or run, can differ from round to round, so a single round
  // would prove little.
  for (int i = 0; i < 50; ++i) {
    g_runEnded = false;
    ASSERT_TRUE(StartRunThread(InstantRun));
    while (!g_runEnded) SleepMs(1);
    EXPECT_FALSE(RunIsActive());
  }
}

}  // namespace
