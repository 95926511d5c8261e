// The spider run: the run thread crawls the start URL and each additional
// start URL in turn with DLTHREADS download threads, indexes every ready
// page slot and writes the index at the end.
//
// The run thread is the only one that indexes and switches start points. A
// start point is done when no slot is ready or in use, the queue is empty and
// nothing was taken meanwhile (or at its URL-visit or page limit). Teardown
// unpublishes the thread table and the queue under the status block's lock
// before anything the control loop reads is freed.
#include "engine/crawl/spider_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/shared_memory.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/crawl/download_thread.h"
#include "engine/crawl/form_login.h"
#include "engine/index/hash_history.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/link_extraction.h"
#include "engine/crawl/offline_run.h"
#include "engine/crawl/page_slots.h"
#include "engine/crawl/robots_rules.h"
#include "engine/crawl/run_state.h"
#include "engine/crawl/spider_page.h"
#include "engine/extract/categories.h"
#include "engine/extract/thumbnails.h"
#include "engine/crawl/url_admission.h"
#include "engine/core/url_list.h"
#include "engine/core/current_page.h"
#include "engine/extract/file_pipeline.h"
#include "engine/extract/html_reader.h"
#include "engine/core/skip_signal.h"
#include "engine/index/dictionary.h"
#include "engine/crawl/finalize.h"
#include "engine/index/index_data.h"
#include "engine/index/page_records.h"
#include "engine/index/word_adder.h"
#include "engine/index/word_indexer.h"
#include "engine/index/wordmap.h"

namespace {

// Longest single wait for a ready slot. The loops that wait this way wake about 20 times a second
// at the least, so a stop flag, a vanished thread or an idle start point is noticed without a
// signal of its own.
constexpr uint32_t kIdleWaitMs = 50;
constexpr size_t kMaxURL = kMaxUrlLength;

// Shows the text, then throws. Execute catches the failure and ends the run through Fail, so code
// after a failed check is not reached and later checks can rely on earlier ones.
[[noreturn]] void FailCheck(const char* caption, const char* box, const char* failure) {
  ShowMessageBox(0, box, caption, 0);
  throw RunFailure(failure);
}

// The control loop calls this through g_runStatsSources. The callback and the queue are set, and
// later cleared, in one locked step, and the null test gives 0 when there is no queue.
int32_t QueueLength() {
  URLList* queue = g_urlQueue.get();
  return queue != nullptr ? queue->count.load() : 0;
}

// The buffer must hold kMaxURL characters plus the terminator, since that is the capacity handed
// on. The URL is normalized first and escaped second, both in place.
void NormalizeInPlace(char* url) {
  uint32_t capacity = kMaxURL + 1;
  NormalizeURL(url, url, &capacity, 0);
  EscapeURL(url, kMaxURL, kEscapeUrl);
}

// Cuts one slash at most: "out/" becomes "out" and "out//" becomes "out/". The length is tested
// first because n - 1 would wrap around on an empty string.
void RemoveTrailingSlash(char* folder) {
  const size_t n = std::strlen(folder);
  if (n > 0 && folder[n - 1] == '/') folder[n - 1] = '\0';
}

// A missing or unreadable robots.txt leaves the start point without rules.
void ReadRobots(const char* url) {
  // SetUp builds the main session only when a setting needs it, so it is tested here.
  // SCAN_ROBOTSTXT is one of those settings.
  if (g_mainSession) ReadRobotsTxt(g_mainSession.get(), url);
}

// One object lives for one run, on the run thread's stack. It owns the thread table but shares the
// queue, the page slots and the start point with the download threads through globals, which is
// why Teardown has to clear them before the object goes.
class SpiderRun {
 public:
  void Execute();

 private:
  void Checks();
  void SetUp();
  void StartThreads();
  void IndexLoop();
  bool StartPointIdle();
  void MoveToNextStartPoint();
  void HandleSlot(PageSlot* slot);
  void Drain(PageSlot* slot);
  bool IndexFileLink(PageSlot* slot);
  void WritePage(PageSlot* slot);
  void WaitForThreads();
  void Teardown();
  void NoFilesFound();
  void Fail(const char* text);

  // Owns the records that g_dlThreadStatus and the running download threads point to, so it may be
  // freed only after both have let go.
  std::unique_ptr<DLThreadStatus[]> table_;
  // Threads really started, not the configured number. If the third start fails this is 2, and
  // Teardown cleans just those records.
  int32_t threads_ = 0;
  // Points into g_config.ADDSTARTURLS and owns nothing, so that list must stay unchanged while the
  // run goes on. Null means that no start point is left.
  const URLNode* nextStartPoint_ = nullptr;
  // Set when the current start point is finished. Drain can leave it true on return, and the next
  // pass of IndexLoop then moves on.
  bool done_ = false;
};

// Runs before SetUp, so a refused configuration has no threads, queue or sessions to undo.
void SpiderRun::Checks() {
  if (g_config.SPIDERURL[0] == '\0')
    FailCheck("No start URL", "No start URL specified for indexing.\n",
              "No start URL specified for spider mode indexing");
  // The empty base is refused before its last character is read, because base - 1 would wrap
  // around for a length of 0.
  const size_t base = std::strlen(g_config.BASEURL);
  if (base == 0)
    FailCheck("No base URL specified",
              "No base URL specified. Please enter the base URL of your website\nor refer to the Help file for more "
              "information.",
              "No base URL specified for indexing");
  if (g_config.BASEURL[base - 1] != '/')
    FailCheck("Base URL does not end with a '/'",
              "Base URL must end with '/' for spider mode.\nYou can change your spider URL to re-determine the base "
              "URL\nor manually change it via the Additional start points window.\n",
              "Base URL does not end with a '/'");
  if (g_config.OUTDIR[0] == '\0')
    FailCheck("No output directory", "No output directory specified.\nPlease select a directory for indexer output.",
              "No output directory specified for generating data files");
  if (!g_fileApi.Exists(g_config.OUTDIR))
    FailCheck("Output directory does not exist",
              "Output directory specified can not be found.\nPlease specify a directory that already exists.",
              "Output directory does not exist");
}

// Builds what the download threads use and starts them last. A throw part of the way is allowed:
// Fail stops whatever runs, and Teardown copes with members that were not made yet.
void SpiderRun::SetUp() {
  if (g_config.USE_MAXWORDS_LIMIT) LogFormat(kLogInfo, "Maximum number of words: %d", g_config.MAXWORDS_LIMIT);
  LogFormat(kLogInfo, "Maximum number of files: %d", g_config.MAXPAGES_LIMIT);
  LogFormat(kLogInfo, "Maximum file size: %d", static_cast<int>(g_config.MAXFILESIZE_LIMIT));
  LogMessage("Will scan files with extensions", kLogInfo);
  // The clamp keeps the loop inside the fixed array even if the configured count is negative or
  // too large.
  for (int i = 0; i < std::clamp(g_config.EXTENSIONS_COUNT, 0, kMaxExtensions); ++i) {
    LogFormat(kLogInfo, "     %s", g_config.EXTENSIONS[i].extension);
  }
  LogFormat(kLogInfo, "Spider from: %s", WithoutUserInfo(g_config.SPIDERURL).c_str());
  LogFormat(kLogInfo, "Web site URL: %s", g_config.BASEURL);

  // A failure kept from an earlier run would make Execute reject this one after its crawl.
  ClearDownloadFailure();
  WarnOfRootFileLinkFolders();
  NormalizeFilterPaths();
  PrepareOutputFolder();
  InitIndexDataTable();
  {
    // The control loop reads the queue length under this lock.
    auto queue = std::make_unique<URLList>();
    // The queue is allocated before the lock is taken. Lock and unlock are plain calls without a
    // guard object, so a throwing allocation between them would leave the block locked.
    LockStatusBlock();
    g_urlQueue = std::move(queue);
    g_runStatsSources.urlQueueLength = QueueLength;
    UnlockStatusBlock();
  }

  // The sessions are initialized with this share's handle. It therefore comes before them and is
  // reset only after Teardown has freed them.
  g_cookieShare = std::make_unique<CookieShare>();
  if (g_config.SCAN_ROBOTSTXT || g_config.SCAN_CHECKTHUMBS || g_config.PARSEJSLINKS || g_config.USE_COOKIELOGIN) {
    g_mainSession = std::make_unique<HttpSession>();
    if (g_config.USERAGENTSTR[0] != '\0') g_mainSession->SetUserAgent(g_config.USERAGENTSTR);
    if (!g_mainSession->Init(0, g_cookieShare->Handle()))
      throw RunFailure("Unable to initialize HTTP session for robots.txt or thumbnails");
    if (g_config.USE_AUTH) {
      if (!g_mainSession->SetCredentials(g_config.AUTHINFO, g_config.AUTHINFO_PASSWORD))
        throw RunFailure("Unable to initialize HTTP session: Invalid authentication information");
      g_mainSession->SetCredentialSites(CredentialSites());
    }
    if (g_config.USEPROXYSERVER) g_mainSession->SetProxy(g_config.PROXYSERVER);
    // A failed login leaves the run going on without it.
    if (g_config.USE_COOKIELOGIN && g_config.COOKIELOGINURL[0] != '\0') {
      g_mainSession->SetCookies(true);
      SubmitLoginForm(g_mainSession.get(), g_config.COOKIELOGINURL);
    }
    // Thumbnails of crawled pages are looked for on the site itself.
    if (g_config.SCAN_CHECKTHUMBS)
      g_thumbnailUrlExists = [](const char* url) { return g_mainSession && g_mainSession->UrlExists(url); };
  }

  // Cleared before a download thread exists. Clearing it after the start could wipe out the mark
  // of a URL that is already finished, and Execute would wait for it.
  SlotDoneFlag = false;
  {
    std::unique_lock lock(g_startPointLock);
    ResetStartPointCounters();
  }
  if (g_config.SCAN_ROBOTSTXT) ReadRobots(g_config.SPIDERURL);

  if (g_urlQueue->Add(g_config.SPIDERURL, static_cast<uint32_t>(g_config.SPIDERURLTYPE), nullptr, nullptr, kLinkPage,
                      nullptr, g_config.SPIDERURLUSELIMIT, static_cast<uint32_t>(g_config.SPIDERURLLIMIT),
                      g_config.SPIDERURLBOOST) == nullptr)
    throw RunFailure("Error: Failed to allocate memory");
  // The first URL goes to the queue directly rather than through QueueURL, so it is entered in the
  // history by hand. Without this a link back to the start page would be crawled as new.
  AddToURLHistory(g_config.SPIDERURL);
  {
    std::unique_lock lock(g_startPointLock);
    g_startPoint.urlType = static_cast<uint32_t>(g_config.SPIDERURLTYPE);
  }
  g_startPoint.boost = g_config.SPIDERURLBOOST;
  // 0 stands for no limit of its own, which HandleSlot tests with "> 0".
  g_startPoint.ownLimit = g_config.SPIDERURLUSELIMIT ? g_config.SPIDERURLLIMIT : 0;
  nextStartPoint_ = g_config.ADDSTARTURLS ? g_config.ADDSTARTURLS->head : nullptr;

  const int32_t threads = std::clamp(g_config.DLTHREADS, 1, 10);
  // Two slots more than threads, so 3 threads get 5. Finished pages can wait for the run thread
  // while the others are being filled.
  g_bufferQueue = std::make_unique<BufferQueue>(threads + 2, static_cast<uint64_t>(g_config.MAXFILESIZE_LIMIT));
  table_ = std::make_unique<DLThreadStatus[]>(static_cast<size_t>(threads));
  {
    // Published before the threads start. The thread count follows one by one in StartThreads.
    LockStatusBlock();
    g_dlThreadStatus = table_.get();
    UnlockStatusBlock();
  }
  StartThreads();
}

void SpiderRun::StartThreads() {
  // Must be the same clamp as in SetUp, since the table has exactly that many records. A setting
  // of 0 gives 1 thread and 50 gives 10.
  const int32_t threads = std::clamp(g_config.DLTHREADS, 1, 10);
  for (int32_t i = 0; i < threads; ++i) {
    DLThreadStatus& record = table_[static_cast<size_t>(i)];
    record.index = static_cast<uint64_t>(i);
    // Counted before the start, so the count cannot miss a thread that is already at work.
    // IndexLoop takes a count of 0 as the end of the run.
    AddRunningDownload();
    ThreadHandle handle = StartThread(DownloadThread, 0, &record);
    if (handle == kNoThread) {
      // Takes back the count of the thread that never ran, otherwise WaitForThreads would wait for
      // it without end. Threads started earlier are stopped by Fail.
      DownloadThreadExited();
      LogSystemError("Unable to create download thread: %s", LastErrorCode(), kLogError);
      throw RunFailure("Error creating download threads. Try decreasing the number of download threads.");
    }
    {
      // The new thread may already be using this record, so the fields are written under the
      // record's mutex.
      std::lock_guard lock(record.mutex);
      record.thread = handle;
      if (record.session) record.session->SetState(kSessionIdle);
      record.url[0] = '\0';
    }
    ++threads_;
    g_dlThreadCount = threads_;
  }
}

// A page can move between queue and slots while this looks, so the counts are read around the
// queue test. If a thread takes the last URL after the first look and is finished before the
// second, both counts of slots in use are 0 and the queue is empty, but the take count has grown
// by one and the answer is false.
bool SpiderRun::StartPointIdle() {
  const uint64_t takes = g_bufferQueue->TakeCount();
  return g_bufferQueue->InUseCount() == 0 && g_urlQueue->IsEmpty() && g_bufferQueue->InUseCount() == 0 &&
         g_bufferQueue->TakeCount() == takes;
}

void SpiderRun::MoveToNextStartPoint() {
  if (nextStartPoint_ == nullptr) {
    // Ends the run in the normal way: IndexLoop sees the flag at its next pass.
    SetStopFlag(true);
    return;
  }
  const URLNode* node = nextStartPoint_;
  // Advanced before the node is checked, so a refused start point is not tried again at the next
  // pass.
  nextStartPoint_ = node->next;
  if (node->baseUrl == nullptr || !HasKnownScheme(node->baseUrl)) {
    // Nothing was queued, so no slot will finish and set the flag. Setting it here lets IndexLoop
    // find the start point idle and go on to the next one; left false, the loop would keep
    // waiting.
    SlotDoneFlag = true;
    return;
  }
  {
    // Base URL, counters and type change in one exclusive step, so a reader holding the lock does
    // not see parts of two start points. The type set here serves while the start URL itself is
    // queued; the node's own type follows below.
    std::unique_lock lock(g_startPointLock);
    g_currentBaseURL = node->baseUrl;
    ResetStartPointCounters();
    g_startPoint.urlType = kUrlIndexAndFollow;
  }
  if (g_config.SCAN_ROBOTSTXT) ReadRobots(node->url);
  // Cleared before the URL is queued, because a download thread may take and finish it at once and
  // its mark must not be overwritten.
  SlotDoneFlag = false;
  LogFormat(kLogQueue, "Moving on to next start point: %s", WithoutUserInfo(node->url).c_str());
  if (!QueueURL(node->url, node->urlType, nullptr, kLinkPage, nullptr)) {
    LogFormat(kLogWarning, "Additional start URL invalid or already scanned: %s", WithoutUserInfo(node->url).c_str());
    SlotDoneFlag = true;
    return;
  }
  ++g_runStats.startPointsIndexed;
  {
    std::unique_lock lock(g_startPointLock);
    g_startPoint.urlType = node->urlType;
  }
  g_startPoint.boost = node->boost;
  g_startPoint.ownLimit = node->useLimit ? static_cast<int32_t>(node->limit) : 0;
}

// Each pass takes at most one ready slot, decides whether the start point is finished, moves on if
// so, and then handles the slot. With no download thread left nothing could fill a slot, so that
// ends the loop too.
void SpiderRun::IndexLoop() {
  done_ = false;
  for (;;) {
    if (g_maxFilesReached || g_stopAddingWords || StopFlag || RunningDownloadCount() == 0) return;
    PageSlot* slot = g_bufferQueue->TakeReadySlot();
    if (slot == nullptr) {
      g_bufferQueue->WaitForReady(kIdleWaitMs);
      // Idleness is tested only after something has finished for this start point.
      if (SlotDoneFlag) {
        if (StartPointIdle()) {
          done_ = true;
        } else if (IsPaused()) {
          // Sleeps until the run is resumed. The stop flag is not looked at meanwhile, so a stop
          // during a pause has to wake this event as well.
          WaitEventObject(PauseEvent, kWaitForever);
        }
      }
    }
    if (g_config.USE_MAXURLVISITS_PER_STARTPT_LIMIT &&
        g_startPoint.urlsVisited >= g_config.MAXURLVISITS_PER_STARTPT_LIMIT && !done_) {
      LogFormat(kLogWarning, "Max. number of URLs (%d) visited for this start point", g_startPoint.urlsVisited.load());
      done_ = true;
    }
    if (done_) {
      MoveToNextStartPoint();
      done_ = false;
    }
    if (slot != nullptr) HandleSlot(slot);
  }
}

// Takes over the slot and gives it back on both ways out, through Drain or through Release at the
// end.
void SpiderRun::HandleSlot(PageSlot* slot) {
  char typeName[32];
  FileTypeName(ToInt(slot->fileType), typeName);
  LogFormat(kLogThread, "Index Thread got ready buffer for %s (Content-type: %s)",
            WithoutUserInfo(slot->url.c_str()).c_str(), typeName);
  SetProgressState(0, kStateIndexingPage);
  // The count is of pages before this one. With a limit of 10 the first ten slots see 0 to 9 and
  // are indexed; the next one sees 10 and starts the drain.
  const int32_t pages = g_runStats.startPointPages;
  const bool shared = g_config.USE_MAXPAGES_PER_STARTPT_LIMIT && pages >= g_config.MAXPAGES_PER_STARTPT_LIMIT;
  const bool own = g_startPoint.ownLimit > 0 && pages >= g_startPoint.ownLimit;
  if (shared || own) {
    LogFormat(kLogWarning, "Max. number of files to be indexed for this start point (%d) has been reached",
              own ? g_startPoint.ownLimit : g_config.MAXPAGES_PER_STARTPT_LIMIT);
    Drain(slot);
    return;
  }
  // The page record and the skip reason are shared by all pages. They are reset before each one,
  // or a title or reason of the page before could be taken for this page's.
  ResetPageRecord();
  std::snprintf(g_currentPage.location.get(), kPageLocationSize, "%s", slot->url.c_str());
  SetSkipReason(kSkipNone);
  bool indexed;
  if (g_config.SCAN_FILELINKS && slot->urlType == kUrlFileLink) {
    indexed = IndexFileLink(slot);
  } else {
    try {
      indexed = ProcessSpiderPage(slot);
    } catch (SkipSignal) {
      indexed = false;  // refused; the reason is set
    }
  }
  if (indexed) {
    WritePage(slot);
  } else if (SkipReason() == kSkipDuplicate) {
    LogSkippedFile(slot->url.c_str());
  }
  // Released after WritePage, which still reads the slot's URL, type and length. The mark comes
  // after the release, so the idle test it allows no longer counts this slot.
  g_bufferQueue->Release(slot);
  SlotDoneFlag = true;
  SetProgressState(0, kStateReady);
}

// Empties the current start point without indexing: waiting URLs are dropped, running downloads
// are cancelled, and slots that still become ready are handed straight back. It ends when no slot
// is in use or on a stop.
void SpiderRun::Drain(PageSlot* slot) {
  g_bufferQueue->Release(slot);
  g_urlQueue->Clear();
  SetDownloadCancel(1);
  done_ = false;
  while (!done_ && !StopFlag) {
    if (PageSlot* ready = g_bufferQueue->TakeReadySlot()) {
      g_bufferQueue->Release(ready);
    } else if (IsPaused()) {
      WaitEventObject(PauseEvent, kWaitForever);
    } else {
      g_bufferQueue->WaitForReady(kIdleWaitMs);
    }
    // Left true for IndexLoop, which moves to the next start point. After a stop it stays false.
    if (g_bufferQueue->InUseCount() == 0) done_ = true;
  }
  // Must be switched off again, or the cancel would also meet the downloads of the next start
  // point.
  SetDownloadCancel(0);
}

bool SpiderRun::IndexFileLink(PageSlot* slot) {
  std::string url = slot->url;
  // Decoding shortens the text: "a%20b.html" becomes "a b.html". The slot takes the decoded form,
  // and WritePage stores the page under it.
  url.resize(DecodeURLInPlace(url.data(), kMaxURL));
  slot->SetURL(url.c_str());
  std::string path;
  if (!FileLinkAllowed(url.c_str(), &path)) {
    SetSkipReason(kSkipFileLinkRefused);
    CountFileSkipped();
    LogSkippedFile(url.c_str());
    return false;
  }
  int64_t date = 0;
  FileType type = FileType::Unknown;
  try {
    // A false result and a SkipSignal are treated alike: the file is counted and logged as
    // skipped, and the crawl goes on.
    if (!ProcessFile(path.c_str(), &date, &type, nullptr, FileType::Unknown, nullptr)) {
      CountFileSkipped();
      LogSkippedFile(path.c_str());
      return false;
    }
  } catch (SkipSignal) {
    CountFileSkipped();
    LogSkippedFile(path.c_str());
    return false;
  }
  // A date found in the page itself wins over the file's date.
  if (g_currentPage.date == 0) g_currentPage.date = date;
  // WritePage reads type and length from the slot, so what was learned from the disk file is put
  // there.
  slot->fileType = type;
  slot->length = static_cast<uint64_t>(g_currentPage.fileSize);
  return true;
}

void SpiderRun::WritePage(PageSlot* slot) {
  if (g_currentPage.title[0] == '\0') std::snprintf(g_currentPage.title.get(), kPageTitleSize, "No title");
  // An embedded page is listed under the page that holds it, with its own URL passed along
  // separately. Without a known referrer it is written as an ordinary page.
  const bool embedded = slot->linkKind == kLinkEmbedded && !slot->referrer.empty();
  const std::string& location = embedded ? slot->referrer : slot->url;
  if (g_config.VESKIMAGE && g_currentPage.imageUrl[0] != '\0') {
    char resolved[kPageImageUrlSize];
    uint32_t capacity = kMaxURL + 1;
    // A relative image address is resolved against the page's own URL, not the referrer's. If
    // either call fails, the address stays as the page gave it.
    const bool absolute = CompareNoCaseN(g_currentPage.imageUrl, "http://", 7) == 0 ||
                          CompareNoCaseN(g_currentPage.imageUrl, "https://", 8) == 0;
    const uint32_t result = absolute ? NormalizeURL(g_currentPage.imageUrl, resolved, &capacity, 0)
                                     : ResolveURL(slot->url.c_str(), g_currentPage.imageUrl, resolved, &capacity, 0);
    if (result == kUrlOk) std::snprintf(g_currentPage.imageUrl, sizeof g_currentPage.imageUrl, "%s", resolved);
  }
  // Written before the page info, which stores the offset returned here.
  const int64_t offset = WritePageData(location.c_str(), g_currentPage.title.get(), kPageTitleSize,
                                       g_currentPage.description ? g_currentPage.description.get() : "",
                                       g_currentPage.imageUrl, embedded ? slot->url.c_str() : nullptr);
  if (g_currentPage.date == 0) g_currentPage.date = slot->fileTime;
  // Categories from the page's own address (an embedded page's too), as the
  // folder walk takes them from the path.
  if (g_config.USECATS && PageCategoriesInUse()) AssignCategories(slot->url.c_str(), g_currentPage.categoryFlags.get());
  WritePageInfo(static_cast<uint64_t>(offset), static_cast<int64_t>(slot->length), &g_currentPage.date,
                g_currentPage.pageBoost, g_currentPage.categoryFlags.get(), ToInt(slot->fileType));
  // The name sent with the download is preferred, since a URL such as /get?id=5 shows no
  // extension.
  CountFileExtension(slot->dispositionName.empty() ? slot->url.c_str() : slot->dispositionName.c_str());
  CountPage(false);
  FlushCgiWordmapAfterPage();
}

// The callers set the stop flag first; this only waits for the count to reach 0. It returns at
// once if no thread was started.
void SpiderRun::WaitForThreads() {
  while (RunningDownloadCount() > 0) {
    if (IsPaused()) {
      WaitEventObject(PauseEvent, kWaitForever);
    } else if (g_bufferQueue) {
      g_bufferQueue->WaitForReady(kIdleWaitMs);
    } else {
      SleepMs(kIdleWaitMs);
    }
  }
}

// REQUIRES: no download thread runs any more.
void SpiderRun::Teardown() {
  // Execute can throw after its own call, and Fail then calls this again. The second pass finds
  // null pointers and a count of 0 and changes nothing more. The queue is only moved out under the
  // lock and is freed later, so the lock is held briefly.
  std::unique_ptr<URLList> queue;
  {
    // The control loop publishes the table and the queue length under this lock.
    LockStatusBlock();
    g_dlThreadCount = 0;
    g_dlThreadStatus = nullptr;
    g_runStatsSources.urlQueueLength = nullptr;
    queue = std::move(g_urlQueue);
    UnlockStatusBlock();
  }
  if (table_) {
    for (int32_t i = 0; i < threads_; ++i) {
      DLThreadStatus& record = table_[static_cast<size_t>(i)];
      std::lock_guard lock(record.mutex);
      record.session.reset();
      record.url[0] = '\0';
    }
  }
  table_.reset();
  threads_ = 0;
  queue.reset();
  g_bufferQueue.reset();
  // Cleared before the session it asks is freed.
  g_thumbnailUrlExists = nullptr;
  g_mainSession.reset();
}

// Always ends in a throw. The hints are added only where they fit the start URL, and the user info
// is cut from the text that goes to the log.
void SpiderRun::NoFilesFound() {
  std::string text = "Check that the URL exists and satisfies the settings in the configuration window.\n\n";
  if (FindNoCase(g_config.SPIDERURL, "http") == nullptr)
    text += "Please check that the URL begins with http:// or https://";
  const size_t n = std::strlen(g_config.SPIDERURL);
  if (n == 0 || g_config.SPIDERURL[n - 1] != '/')
    text += "If you wish to spider from a directory, check that it ends with a '/' slash.";
  ShowMessageBox(0, text.c_str(), "No files found to spider", 0);
  if (g_updateRun) throw RunFailure("No files found to incremental index.");
  throw RunFailure("No files found to spider from " + WithoutUserInfo(g_config.SPIDERURL));
}

void SpiderRun::Fail(const char* text) {
  // The stop flag has to come first in the clean-up, since the wait ends only when the threads do.
  // The share is reset last, when no session uses it any more.
  FailIndexRun(text, [this] {
    SetStopFlag(true);
    LogMessage("Waiting for threads to finish ...", kLogThread);
    WaitForThreads();
    Teardown();
  });
  g_cookieShare.reset();
}

void SpiderRun::Execute() {
  try {
    Checks();
    LogMessage("Start indexing (spider mode)", kLogRunStartEnd);
    SetUp();
    // Waits for the first finished URL. The flag is tested first because a quick thread may have
    // set it before this point.
    if (!SlotDoneFlag) WaitEventObject(SlotDoneEvent, kWaitForever);
    IndexLoop();
    // The threads end on the stop flag, whatever ended the loop.
    SetStopFlag(true);
    WaitForThreads();
    Teardown();
    // A download thread that failed leaves an incomplete crawl: not an index.
    if (const std::string failure = DownloadFailure(); !failure.empty()) throw RunFailure(failure);
    // Tested after the download failure, so a crawl broken by an error reports that error and not
    // an empty site.
    if (g_runStats.filesIndexed == 0) NoFilesFound();
    WriteRunOutput();
    CompleteIndexRun();
    g_cookieShare.reset();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

}  // namespace

// Copies without a length check. The longest name, for code 31, has 27 characters, which with the
// terminator gives the 28 bytes the caller must provide.
bool FileTypeName(int32_t code, char* buffer) {
  if (buffer == nullptr) return false;
  const char* name = nullptr;
  switch (code) {
    case 0: name = "HTML text"; break;
    case 1: name = "Plain text"; break;
    case 2: name = "Unknown type"; break;
    case 3: name = "Unknown binary file"; break;
    case 4: name = "Word document"; break;
    case 5: name = "Acrobat document"; break;
    case 6: name = "Powerpoint presentation"; break;
    case 7: name = "Excel spreadsheet"; break;
    case 8: name = "WordPerfect document"; break;
    case 9: name = "Shockwave Flash"; break;
    case 10: name = "Rich Text Format"; break;
    case 11: name = "DjVu document"; break;
    case 12: name = "Image file"; break;
    case 13: name = "MP3 audio"; break;
    case 14: name = "DWF/CAD file"; break;
    case 15: name = "Office 2007 file"; break;
    case 16: name = "BitTorrent file"; break;
    case 17: name = "MHT file"; break;
    case 18: name = "ZIP archive"; break;
    case 20: name = "Outlook email archive"; break;
    case 21: name = "Mbox email archive"; break;
    case 27: name = "MSG email archive"; break;
    case 31: name = "Binary file (filename only)"; break;
    case 40: name = "XML text"; break;
    // Codes in the gaps, such as 19 or 22 to 26, still fill the buffer, so a caller may print it
    // without looking at the result.
    default: std::strcpy(buffer, "Unknown"); return false;
  }
  std::strcpy(buffer, name);
  return true;
}

// The settings are put in order before the thread starts, so the run thread reads them in their
// final form.
void StartSpiderThread() {
  NormalizeInPlace(g_config.SPIDERURL);
  NormalizeInPlace(g_config.BASEURL);
  RemoveTrailingSlash(g_config.OUTDIR);
  StartRunThread(SpiderIndexThread);
}

void* SpiderIndexThread(void*) {
  // The event outlives the run object. Threads that may signal it have ended when Execute returns,
  // so it can then be destroyed.
  SlotDoneEvent = CreateEventObject(true, false);
  {
    SpiderRun run;
    run.Execute();
  }
  DestroyEventObject(SlotDoneEvent);
  SlotDoneEvent = nullptr;
  // The run stays active until the output folder is final.
  EndRunThread();
  return nullptr;
}
