// The download-thread controls and the start of the spider run (the run
// itself is in spider_run.cpp).
#include "engine/crawl/index_runs.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/crawl/http_session.h"

// Lets other threads steer and watch the spider's downloads through one shared table of records,
// whose pointer is null while there is no table. Pause, resume and cancel walk the table and write
// to the sessions. A cancel flag takes effect later, when libcurl calls the progress callback and
// gets a non-zero result, which makes it abort the transfer. The same callback stores the byte
// counts in its record. The count of running threads is kept apart from the table, under a
// separate mutex.
DLThreadStatus* g_dlThreadStatus = nullptr;

namespace {

std::mutex g_runningDownloadMutex;
int32_t g_runningDownloads = 0;

// Bounds the walks over the table: a DLTHREADS of 25 gives 10, and a negative one gives 0, so the
// loops do nothing.
int32_t TableSize() { return std::clamp(g_config.DLTHREADS, 0, 10); }

// Under each record's lock in turn: the session's state word.
void MarkSessions(uint32_t state) {
  DLThreadStatus* table = g_dlThreadStatus;
  if (table == nullptr) return;
  for (int32_t i = 0; i < TableSize(); ++i) {
    DLThreadStatus& record = table[i];
    if (record.thread == kNoThread) continue;
    std::lock_guard lock(record.mutex);
    if (record.session) record.session->SetState(state);
  }
}

}  // namespace

DLThreadStatus::DLThreadStatus() = default;
DLThreadStatus::~DLThreadStatus() = default;

uint32_t GetSessionState(const HttpSession* session) { return session != nullptr ? session->State() : 0; }

void SetSessionState(HttpSession* session, uint32_t state) {
  if (session != nullptr) session->SetState(state);
}

void PauseDownloadThreads() { MarkSessions(kSessionPaused); }

void ResumeDownloadThreads() { MarkSessions(kSessionResumed); }

void SetDownloadCancel(int cancel) {
  DLThreadStatus* table = g_dlThreadStatus;
  if (table == nullptr) return;
  for (int32_t i = 0; i < TableSize(); ++i) {
    DLThreadStatus& record = table[i];
    if (record.thread == kNoThread) continue;
    HttpSession* session;
    {
      std::lock_guard lock(record.mutex);
      session = record.session.get();
      // Leaving the block by continue also destroys the lock guard, so the mutex is free before
      // the next record is taken.
      if (session == nullptr) continue;
      session->SetState(kSessionCancel);
    }
    session->SetCancel(cancel != 0);
  }
}

int DLThreadProgressCallback(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* record = static_cast<DLThreadStatus*>(data);
  if (record == nullptr) return 0;
  // A user's stop ends every transfer in flight at once; what was indexed stays.
  if (UserStopFlag) return 1;
  // Stored ahead of the progressId test, so the total is updated for untracked transfers too.
  record->bytesTotal = dltotal;
  int32_t progressId;
  HttpSession* session;
  {
    std::lock_guard lock(record->mutex);
    progressId = record->progressId;
    session = record->session.get();
  }
  if (progressId < 0) return 0;
  const bool cancelled = session != nullptr && session->IsCancelled();
  record->bytesDownloaded = dlnow;
  return cancelled ? 1 : 0;
}

int32_t RunningDownloadCount() {
  std::lock_guard lock(g_runningDownloadMutex);
  return g_runningDownloads;
}

void AddRunningDownload() {
  std::lock_guard lock(g_runningDownloadMutex);
  ++g_runningDownloads;
}

void DownloadThreadExited() {
  std::lock_guard lock(g_runningDownloadMutex);
  --g_runningDownloads;
}

std::string DownloadErrorText(int code, const char* url) {
  // A std::string must not be built from a null pointer, so a null url becomes empty text.
  const std::string u = url != nullptr ? url : "";
  switch (code) {
    case 14: return u + " (File size limit exceeded)";
    case 30: return "Failed to read file located at " + u;
    case 6: return {};
    default: return "Error while downloading from " + u;
  }
}
