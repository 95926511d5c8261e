// Stand-in spider run: it follows the run-thread protocol the control loop
// relies on but indexes nothing yet. The spider replaces it.
#include "engine/crawl/index_runs.h"

#include <cstring>
#include <exception>

#include "engine/core/engine_config.h"
#include "engine/core/engine_control.h"
#include "engine/core/logger.h"
#include "engine/crawl/run_state.h"
#include "engine/index/index_data.h"

DLThreadStatus* g_dlThreadStatus = nullptr;
std::atomic<int32_t> g_dlThreadCount{0};

namespace {

void RemoveTrailingSlash(char* folder) {
  size_t n = strlen(folder);
  if (n > 0 && folder[n - 1] == '/') folder[n - 1] = '\0';
}

void RunIndexing(const char* startText) {
  try {
    InitIndexDataTable();
    LogMessage(startText, kLogRunStartEnd);
    WriteRunOutput();
    CompleteIndexRun();
  } catch (const std::exception& e) {
    FailIndexRun(e.what());
  } catch (const char* text) {
    FailIndexRun(text);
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
  RunIndexing("Start indexing (spider mode)");
  return nullptr;
}

// No HTTP sessions exist before the spider lands.
uint32_t GetSessionState(const HttpSession*) { return 0; }
void SetSessionState(HttpSession*, uint32_t) {}

void PauseDownloadThreads() {}
void ResumeDownloadThreads() {}
void SetDownloadCancel(int) {}
