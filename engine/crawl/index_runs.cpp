// Stand-in spider run: it follows the run-thread protocol the control loop
// relies on but indexes nothing yet. The spider replaces it.
#include "engine/crawl/index_runs.h"

#include <cstring>
#include <exception>

#include "engine/core/engine_config.h"
#include "engine/core/engine_control.h"
#include "engine/core/logger.h"
#include "engine/index/finalize.h"
#include "engine/index/index_data.h"
#include "engine/index/index_writer.h"
#include "engine/index/settings_writer.h"
#include "engine/core/run_statistics.h"

DLThreadStatus* g_dlThreadStatus = nullptr;
std::atomic<int32_t> g_dlThreadCount{0};

namespace {

void RemoveTrailingSlash(char* folder) {
  size_t n = strlen(folder);
  if (n > 0 && folder[n - 1] == '/') folder[n - 1] = '\0';
}

// The common body of both runs; stoppedByUser tells a partial run.
void RunIndexing(const char* startText, bool (*stoppedByUser)()) {
  try {
    InitIndexDataTable();
    LogMessage(startText, kLogRunStartEnd);
    WriteIndexFiles(g_config.OUTDIR);
    WriteSettingsFile(g_config.OUTDIR);
    if (stoppedByUser()) {
      LogMessage("Partial indexing completed (stopped by user)", kLogRunStartEnd);
      SetProgressState(0, kStateStopped);
    } else {
      LogMessage("Indexing completed", kLogRunStartEnd);
      SetProgressState(0, kStateCompleted);
    }
    LogIndexSummary();
    CleanupIndexMemory();
    FinalizeIndexFiles();
  } catch (const std::exception& e) {
    LogMessage(e.what(), kLogError);
    LogMessage("Indexing failed", kLogInfoBox);
    CleanupIndexMemory();
  } catch (const char* text) {
    LogMessage(text, kLogError);
    LogMessage("Indexing failed", kLogInfoBox);
    CleanupIndexMemory();
  }
  EndRunThread();
}

}  // namespace

void StartSpiderThread() {
  // URL canonical forms come with the spider.
  RemoveTrailingSlash(g_config.OUTDIR);
  StartRunThread(SpiderIndexThread);
}

void* SpiderIndexThread(void*) {
  RunIndexing("Start indexing (spider mode)", [] { return UserStopFlag.load(); });
  return nullptr;
}

// No HTTP sessions exist before the spider lands.
uint32_t GetSessionState(const HttpSession*) { return 0; }
void SetSessionState(HttpSession*, uint32_t) {}

void PauseDownloadThreads() {}
void ResumeDownloadThreads() {}
void SetDownloadCancel(int) {}
