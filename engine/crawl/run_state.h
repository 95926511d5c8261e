// The state of the start point being indexed, shared by a run's thread and
// the parts that work for it, and the download threads' state setter.
//
// g_startPoint is written by the run thread only: at set-up and when the run
// moves to the next start point. Download threads read it and add to its
// URLs-visited count. Two of its values live where the rest of the engine
// already keeps them: the base URL is g_currentBaseURL (index_data.h; it may
// hold several base URLs separated by ';') and the pages-indexed count is
// g_runStats.startPointPages (CountPage raises it). g_startPointLock
// (robots_rules.h) guards the base URL, urlType and the robots table while
// download threads run: readers copy them under it shared, the start-point
// move writes them under it exclusively.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/crawl/robots_rules.h"

struct DLThreadStatus;

struct StartPointState {
  uint32_t urlType = 0;  // URLType of the start point
  int32_t ownLimit = 0;  // the start point's own page limit, 0 for none
  int32_t boost = 0;     // added to the boost of each of its pages
  std::atomic<int32_t> urlsVisited{0};
  std::atomic<bool> done{false};  // nothing left to do for this start point
};

extern StartPointState g_startPoint;

// Before each further start point: empties the robots exclusion table and
// sets the pages-indexed and URLs-visited counts to 0.
// REQUIRES: g_startPointLock held exclusively once download threads run.
void ResetStartPointCounters();

// Under the thread's mutex: sets its session's state word (when it has a
// session) and, for states 0 and 17, empties the thread's current URL.
void SetDLThreadState(DLThreadStatus* thread, uint32_t state);

// The end both runs share once their pages are in. WriteRunOutput writes the
// index and settings files (also after a run that indexed nothing:
// finalisation then keeps the previous index). CompleteIndexRun logs the
// completion line (partial only when the user stopped the run, since limits
// raise the stop flag too), the summary, frees the run's memory and finalises
// the output folder.
void WriteRunOutput();
void CompleteIndexRun();

// Every run ended by a thrown message, offline or spider: logs it and
// "Indexing failed", marks the run failed, lets stopWork end what the run
// still has going (the spider's download threads), frees the run's memory
// and removes the run's temporaries, so the installed set keeps serving.
void FailIndexRun(const char* text, const std::function<void()>& stopWork = {});
