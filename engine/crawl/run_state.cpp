#include "engine/crawl/run_state.h"

#include <mutex>

#include "engine/core/run_statistics.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/robots_rules.h"

StartPointState g_startPoint;

void ResetStartPointCounters() {
  for (auto& entry : g_robotsExclusions) entry[0] = '\0';
  g_runStats.startPointPages = 0;
  g_startPoint.urlsVisited = 0;
}

void SetDLThreadState(DLThreadStatus* thread, uint32_t state) {
  if (thread == nullptr) return;
  std::lock_guard lock(thread->mutex);
  if (thread->session != nullptr) SetSessionState(thread->session, state);
  // A thread that is idle or finished has no current URL, session or not.
  if (state == 0 || state == 17) thread->url[0] = '\0';
}
