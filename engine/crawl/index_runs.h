// The spider run and the download-thread table the control loop reads (the
// offline run is in offline_run.h), with the controls that act on every
// download thread at once.
//
// StartSpiderThread starts the run thread SpiderIndexThread and records it
// in ActiveRunThread.
// Every run sets up the index data, indexes, logs "Indexing completed" (state
// 14) or "Partial indexing completed (stopped by user)" (state 13), or on a
// thrown failure "Indexing failed", cleans up and finally writes command 7
// and state 14 into the status block (EndRunThread).
//
// Pause, resume and cancel only mark the sessions for the front end and set
// the cancel flags: the threads pause themselves on PauseEvent before their
// next URL, and a cancel reaches a transfer at libcurl's next progress call,
// for tracked transfers only (progress id not negative). Each takes one
// record's mutex at a time; without a table they do nothing, and records
// without a thread are skipped.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/threads.h"

class HttpSession;

void StartSpiderThread();
void* SpiderIndexThread(void* unused);

// One download thread of the spider (record i is thread number i + 1). The
// mutex guards session, progressId and url, and is held by every writer of
// the session's state word other than the session itself. The byte counts
// are written by the progress callback and read by the publisher.
struct DLThreadStatus {
  static constexpr size_t kUrlField = 2104;

  DLThreadStatus();
  ~DLThreadStatus();
  DLThreadStatus(const DLThreadStatus&) = delete;
  DLThreadStatus& operator=(const DLThreadStatus&) = delete;

  uint64_t index = 0;
  int32_t progressId = 0;  // negative: the transfer is not tracked
  std::atomic<int64_t> bytesDownloaded{0};
  std::atomic<int64_t> bytesTotal{0};
  std::unique_ptr<HttpSession> session;  // made by the thread, destroyed with the table
  ThreadHandle thread = kNoThread;
  std::mutex mutex;
  char url[kUrlField] = {};
};

// The spider's table of DLTHREADS records (none outside a spider run); the
// number of download threads running, g_dlThreadCount, is in
// engine/core/engine_state.h.
extern DLThreadStatus* g_dlThreadStatus;

// The session state published for a thread; 0 for no session.
uint32_t GetSessionState(const HttpSession* session);
void SetSessionState(HttpSession* session, uint32_t state);

// Pause and resume every running download thread (session states 6 and 7).
void PauseDownloadThreads();
void ResumeDownloadThreads();
// Sets (1) or clears (0) the cancel flag of every thread's session, first
// marking each session with state 4.
void SetDownloadCancel(int cancel);

// The progress function every download thread installs with its record.
// Non-zero aborts the transfer: a cancel of a tracked transfer, or any
// transfer once the user has stopped the run.
int DLThreadProgressCallback(void* record, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

// The number of download threads started and not ended, under its own mutex.
// A thread's very last act is DownloadThreadExited: once the count is 0 no
// download thread touches the run's objects any more.
int32_t RunningDownloadCount();
void AddRunningDownload();
void DownloadThreadExited();

// The failure text for a transfer code: 14 "<url> (File size limit
// exceeded)", 30 "Failed to read file located at <url>", 6 none, any other
// "Error while downloading from <url>".
std::string DownloadErrorText(int code, const char* url);
