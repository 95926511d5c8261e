// Stand-in spider run: it follows the run-thread protocol the control loop
// relies on but indexes nothing yet.
#include <cstring>
#include <exception>

#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/logger.h"
#include "engine/crawl/finalize.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/run_state.h"
#include "engine/index/index_data.h"

namespace {

void RemoveTrailingSlash(char* folder) {
  size_t n = strlen(folder);
  if (n > 0 && folder[n - 1] == '/') folder[n - 1] = '\0';
}

}  // namespace

void StartSpiderThread() {
  RemoveTrailingSlash(g_config.OUTDIR);
  StartRunThread(SpiderIndexThread);
}

void* SpiderIndexThread(void*) {
  try {
    PrepareOutputFolder();
    InitIndexDataTable();
    LogMessage("Start indexing (spider mode)", kLogRunStartEnd);
    WriteRunOutput();
    CompleteIndexRun();
  } catch (const std::exception& e) {
    FailIndexRun(e.what());
  } catch (const char* text) {
    FailIndexRun(text);
  }
  EndRunThread();
  return nullptr;
}
