// The spider run and the download-thread table the control loop reads (the
// offline run is in offline_run.h).
//
// StartSpiderThread starts the run thread SpiderIndexThread and records it
// in ActiveRunThread.
// Every run sets up the index data, indexes, logs "Indexing completed" (state
// 14) or "Partial indexing completed (stopped by user)" (state 13), or on a
// thrown failure "Indexing failed", cleans up and finally writes command 7
// and state 14 into the status block (EndRunThread).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class HttpSession;

void StartSpiderThread();
void* SpiderIndexThread(void* unused);

// One download thread of the spider. The mutex guards session and url.
struct DLThreadStatus {
  std::atomic<uint64_t> bytesDownloaded{0};
  std::atomic<uint64_t> bytesTotal{0};
  HttpSession* session = nullptr;
  std::mutex mutex;
  char url[2084] = {};
};

// The spider's table of DLTHREADS records (none outside a spider run) and the
// number of download threads that have started and not ended (0 to 10).
extern DLThreadStatus* g_dlThreadStatus;
extern std::atomic<int32_t> g_dlThreadCount;

// The session state published for a thread; 0 for no session.
uint32_t GetSessionState(const HttpSession* session);
void SetSessionState(HttpSession* session, uint32_t state);

// Pause and resume every running download thread (session states 6 and 7).
void PauseDownloadThreads();
void ResumeDownloadThreads();
// Sets (1) or clears (0) the cancel flag of every running transfer.
void SetDownloadCancel(int cancel);
