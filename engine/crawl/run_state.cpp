/*
 * Holds the start point's shared state and the closing steps of a run. A run that got through its
 * pages calls WriteRunOutput and then CompleteIndexRun; one ended by a thrown message goes to
 * FailIndexRun instead. Both endings free the index memory, and g_runFailed carries a failure to
 * the caller.
 */
#include "engine/crawl/run_state.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/text_util.h"
#include "engine/crawl/finalize.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/robots_rules.h"
#include "engine/index/index_data.h"
#include "engine/index/index_writer.h"
#include "engine/index/run_summary.h"
#include "engine/index/settings_writer.h"

StartPointState g_startPoint;

void ResetStartPointCounters() {
  // An entry counts as empty when its first byte is zero, so the rest can stay.
  for (auto& entry : g_robotsExclusions) entry[0] = '\0';
  g_runStats.startPointPages = 0;
  g_startPoint.urlsVisited = 0;
}

void SetDLThreadState(DLThreadStatus* thread, uint32_t state) {
  if (thread == nullptr) return;
  std::lock_guard lock(thread->mutex);
  if (thread->session != nullptr) SetSessionState(thread->session.get(), state);
  // A thread that is idle or finished has no current URL, session or not.
  if (state == 0 || state == 17) thread->url[0] = '\0';
}

void WriteRunOutput() {
  WriteIndexFiles(g_config.OUTDIR);
  WriteSettingsFile(g_config.OUTDIR);
}

void CompleteIndexRun() {
  if (UserStopFlag) {
    LogMessage("Partial indexing completed (stopped by user)", kLogRunStartEnd);
    SetProgressState(0, kStateStopped);
  } else {
    LogMessage("Indexing completed", kLogRunStartEnd);
    SetProgressState(0, kStateCompleted);
  }
  LogIndexSummary();
  CleanupIndexMemory();
  // A run already reported as completed is still marked failed when its files cannot be finalised.
  if (!FinalizeIndexFiles()) g_runFailed = true;
}

// The wording matters: a text containing "memory", such as kSlotMemoryMessage, also sets the
// out-of-memory state.
void FailIndexRun(const char* text, const std::function<void()>& stopWork) {
  LogMessage(text, kLogError);
  LogMessage("Indexing failed", kLogInfoBox);
  g_runFailed = true;
  // Comes before the clean-up, so that threads still working do not use memory being freed. An
  // empty function is skipped, as calling one would throw.
  if (stopWork) stopWork();
  CleanupIndexMemory();
  RemoveRunTemporaries();
  // After the clean-up, whose own states would hide it from the front end.
  if (FindNoCase(text, "memory") != nullptr) SetProgressState(0, kStateOutOfMemory);
}
