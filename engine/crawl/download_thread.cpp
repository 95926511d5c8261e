/*
 * Runs the download side of a crawl. Each DownloadThread sets up its own HTTP session, then loops:
 * it takes a free page slot, pops a URL and gives both to a UrlJob, which downloads the page, only
 * checks that the target exists, or queues a redirect target. A job that filled its slot marks it
 * ready in g_bufferQueue; otherwise the loop releases the slot. A job that ends without an
 * exception has signalled SlotDoneEvent. The redirect table, the host turns and the first failure
 * text are shared by the threads, each under its own mutex.
 */
#include "engine/crawl/download_thread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/text_util.h"
#include "engine/crawl/download_typing.h"
#include "engine/index/hash_history.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/page_slots.h"
#include "engine/crawl/robots_rules.h"
#include "engine/crawl/run_state.h"
#include "engine/crawl/url_admission.h"
#include "engine/core/url_list.h"
#include "engine/extract/binary_conversion.h"
#include "engine/extract/file_pipeline.h"

std::unique_ptr<BufferQueue> g_bufferQueue;
std::unique_ptr<CookieShare> g_cookieShare;
std::unique_ptr<HttpSession> g_mainSession;
// Signalled when a job ends and once more when a thread leaves, so a waiter must check what has
// changed.
EventObject* SlotDoneEvent = nullptr;
std::atomic<bool> SlotDoneFlag{false};

namespace {

constexpr size_t kMaxDescURL = 2077;      // u + ".desc" stays within 2,082 characters
constexpr size_t kDescNameBuffer = 2096;  // the local .desc name, ".desc" and NUL included
// The longest single wait for a host's turn or a free slot, and so about how late a stop is
// noticed there.
constexpr uint32_t kIdleWaitMs = 50;

std::mutex g_downloadFailureMutex;
// Holds the first failure since the last clear; later ones are only logged.
std::string g_downloadFailure;

// Queued redirect targets and the redirects behind each (from the URL a
// page linked to), so that a chain is cut however its hops are spread over
// the threads. A target leaves the table when a thread takes it.
std::mutex g_redirectChainMutex;
std::unordered_map<std::string, int> g_redirectChains;

// A URL without an entry was not reached through a redirect and counts as 0. The entry is removed
// on reading, so a job must call this just once and keep the result.
int TakeRedirectHops(const std::string& url) {
  std::lock_guard lock(g_redirectChainMutex);
  const auto found = g_redirectChains.find(url);
  if (found == g_redirectChains.end()) return 0;
  const int hops = found->second;
  g_redirectChains.erase(found);
  return hops;
}

// A count of 0 takes back an entry whose target was not queued.
void NoteRedirectHops(const std::string& url, int hops) {
  std::lock_guard lock(g_redirectChainMutex);
  if (hops > 0) {
    g_redirectChains[url] = hops;
  } else {
    g_redirectChains.erase(url);
  }
}

// The first text is stored for DownloadFailure and not logged here; text set to null marks that
// case. Later texts are logged after the lock is released. Both ways end in the stop flag, so one
// failure ends the work of all threads.
void RecordDownloadFailure(const char* text) {
  {
    std::lock_guard lock(g_downloadFailureMutex);
    if (g_downloadFailure.empty()) {
      g_downloadFailure = text;
      text = nullptr;
    }
  }
  if (text != nullptr) LogMessage(text, kLogError);
  SetStopFlag(true);
}

bool LimitReached() { return StopFlag || g_maxFilesReached; }

// THROTTLEDELAY: the requests to one host (with its port) start at least
// that many milliseconds apart, whichever thread sends them. Each request
// books the next free turn and waits for it; a stop ends the wait and
// sends nothing.
std::mutex g_hostTurnMutex;
std::unordered_map<std::string, std::chrono::steady_clock::time_point> g_nextHostTurn;

// With a delay of 200 ms, three threads that arrive together at time 0 get the turns 0, 200 and
// 400, and the next free one is 600. A delay of 0 or less, or a URL without a readable host, goes
// ahead at once. False means a stop came and nothing may be sent.
bool WaitForHostTurn(const char* url) {
  const int32_t delay = g_config.THROTTLEDELAY;
  if (delay <= 0) return true;
  char host[HttpSession::kMaxHost + 1];
  if (!HttpSession::GetHost(url, host, sizeof host)) return true;
  std::string key = host;
  // Host names ignore case, so different spellings must share one turn.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  using Clock = std::chrono::steady_clock;
  Clock::time_point turn;
  {
    // Only the booking is done under the lock; the wait comes after it, so that other threads can
    // book meanwhile.
    std::lock_guard lock(g_hostTurnMutex);
    Clock::time_point& next = g_nextHostTurn[key];
    // After a quiet time the stored turn lies in the past and the request starts now; unused turns
    // do not add up to a burst.
    turn = std::max(Clock::now(), next);
    next = turn + std::chrono::milliseconds(delay);
  }
  for (;;) {
    if (StopFlag) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(turn - Clock::now()).count();
    if (left <= 0) return true;
    // Sleeps in short pieces so that the stop flag is looked at in between.
    SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, kIdleWaitMs)));
  }
}

// One URL in the hands of a thread.
class UrlJob {
 public:
  UrlJob(DLThreadStatus& record, HttpSession& session, PageSlot* slot, const URLNode* node)
      : record_(record),
        session_(session),
        slot_(slot),
        node_(node),
        n_(static_cast<int>(record.index) + 1),
        url_(node->url),
        hops_(TakeRedirectHops(url_)) {}

  // True when the slot was handed to the index thread.
  bool Run();

 private:
  void Fail(const std::string& text);
  void ExistenceCheck(FileType type);
  void HandOverUnfetched(FileType type, uint64_t length, int64_t fileTime);
  void Download();
  // kAcceptAnswer uses the redirect's own answer as the page, kRetry sends the request again, and
  // kDone means that Fail has already ended the job.
  enum class RedirectOutcome { kAcceptAnswer, kRetry, kDone };
  RedirectOutcome Redirect();
  void Accept();
  void AttachDesc(FileType type, uint64_t held);
  void HandOver(const std::string& url, FileType type, int32_t codePage, uint64_t length,
                const std::string& dispositionName, int64_t fileTime);
  // Needed before each page request, the repeated one included, so that nothing of an earlier
  // answer stays in the slot.
  void Arm() {
    slot_->data[0] = '\0';
    session_.ArmBuffer(true, slot_->data, static_cast<uint64_t>(g_config.MAXFILESIZE_LIMIT));
  }

  DLThreadStatus& record_;
  HttpSession& session_;
  PageSlot* slot_;
  // Owned by RunDownloads, which frees it after the job.
  const URLNode* node_;
  const int n_;
  // Must stay declared before hops_, whose initializer reads it.
  const std::string url_;
  const int hops_;  // redirects that led here from a linked URL
  // Page requests sent so far; tells the first redirect to itself from a second one.
  int requests_ = 0;
  // Set by HandOver alone. Once true, the slot is no longer this thread's to release.
  bool ready_ = false;
};

// Ends the job without a page. An empty text is for ends that are no error of the URL, such as a
// stop or a handled redirect: nothing is logged and SlotDoneFlag is left as it is. The event is
// signalled in both cases.
void UrlJob::Fail(const std::string& text) {
  session_.EndRequest();
  if (!text.empty()) {
    LogFormat(kLogWarning, "Could not download file: %s", WithoutUserInfo(text.c_str()).c_str());
    SlotDoneFlag = true;
  }
  SetEventObject(SlotDoneEvent);
}

bool UrlJob::Run() {
  LogFormat(kLogThread, "DL Thread #%d, got URL (%s) off queue", n_, WithoutUserInfo(url_.c_str()).c_str());
  SetDLThreadState(&record_, kSessionUrlTaken);
  {
    std::lock_guard lock(record_.mutex);
    std::snprintf(record_.url, sizeof record_.url, "%.*s", static_cast<int>(kMaxUrlLength), url_.c_str());
  }
  ++g_runStats.urlsVisited;
  // Judged by the extension alone, before any request. Accept decides again from the response
  // headers, so a URL that looks like a page here can still turn out to be binary.
  const FileType t = GetConfiguredFileType(GetFileExtension(url_.c_str(), 0).c_str());
  const bool nameOnly = t == FileType::BinaryNameOnly || (t == FileType::Binary && !g_config.BINEXTRACTSTRINGS);
  // With this setting on, file links are not downloaded: binary types are checked for existence,
  // the others go on unchecked with length and time 0.
  if (g_config.SCAN_FILELINKS && node_->urlType == kUrlFileLink) {
    if (t == FileType::BinaryNameOnly || t == FileType::Binary) {
      ExistenceCheck(t);
    } else {
      HandOverUnfetched(t, 0, 0);
    }
  } else if (nameOnly) {
    ExistenceCheck(t);
  } else {
    Download();
  }
  return ready_;
}

void UrlJob::ExistenceCheck(FileType type) {
  bool exists;
  int64_t length = 0, fileTime = 0;
  if (node_->urlType == kUrlFileLink) {
    // libcurl reaches no local files: the file layer checks the decoded path.
    std::string path;
    exists = FileLinkAllowed(url_.c_str(), &path) && g_fileApi.Exists(path.c_str());
  } else {
    session_.ArmBuffer(false, nullptr, 0);
    exists = session_.UrlExists(url_.c_str());
    if (exists) {
      // An unknown length or time is handed on as 0 and does not make the check fail.
      if (!session_.GetContentLength(&length)) length = 0;
      if (!session_.GetFileTime(&fileTime)) fileTime = 0;
    }
  }
  if (!exists) {
    Fail(url_ + " (File not found)");
    return;
  }
  HandOverUnfetched(type, static_cast<uint64_t>(length), fileTime);
}

void UrlJob::HandOverUnfetched(FileType type, uint64_t length, int64_t fileTime) {
  slot_->data[0] = '\0';
  slot_->descText = nullptr;
  HandOver(url_, type, 0, length, "", fileTime);
}

void UrlJob::Download() {
  const int id = LogFormat(kLogDownload, "Downloading file %s", WithoutUserInfo(url_.c_str()).c_str());
  {
    std::lock_guard lock(record_.mutex);
    record_.progressId = id;
  }
  SetDLThreadState(&record_, kSessionDownloading);
  ++g_startPoint.urlsVisited;
  Arm();
  for (;;) {
    const int s = session_.Request(url_.c_str(), HttpSession::kModeGet, nullptr);
    ++requests_;
    // Must come before the status is looked at: a transfer that was cut short can still report
    // 200.
    if (UserStopFlag) return Fail("");  // the transfer was cut short: no page
    // Reported only when a page is known to blame: the link has a referrer and does not come from
    // a script.
    const bool brokenLink = (s == 403 || s == 404) && node_->linkKind != kLinkScript && node_->referrer != nullptr &&
                            node_->referrer[0] != '\0';
    // Has to precede the next check, or a stop would be logged as an invalid URL.
    if (s == 0 && StopFlag) return Fail("");  // stopped while waiting for its turn
    if (s == 0) return Fail(url_ + " (Invalid URL or domain name)");
    if (s == 200) return Accept();
    if (session_.IsCancelled()) return Fail("");
    if (brokenLink) {
      LogFormat(kLogBrokenLink, "Broken link found on page: %s", WithoutUserInfo(node_->referrer).c_str());
      LogFormat(kLogBrokenLink, "(Broken link URL is: %s )", WithoutUserInfo(url_.c_str()).c_str());
    }
    switch (s) {
      case 403: return Fail(url_ + " (Forbidden)");
      case 404: return Fail(url_ + " (File not found)");
      case 300: return Fail(url_ + " (Multiple Choices server error)");
      case 301:
      case 302:
      case 303:
      case 307:
        // The continue below belongs to the outer loop, so a retry goes straight to the next
        // request with the buffer armed again.
        switch (Redirect()) {
          case RedirectOutcome::kAcceptAnswer: return Accept();
          case RedirectOutcome::kRetry: continue;  // a redirect to itself: once more at once
          case RedirectOutcome::kDone: return;
        }
        return;
      case 406:
        return Fail(url_ + (g_config.USEPROXYSERVER ? " (No acceptable response available -- Invalid proxy setting?)"
                                                    : " (No acceptable response available)"));
      case 408: return Fail(url_ + " (Connection timed out)");
      case 500: return Fail(url_ + " (Internal server error)");
      default:
        // For example 410 fails as "410 HTTP Error", while 204 is accepted as an answer.
        if (s >= 300) return Fail(url_ + " (" + std::to_string(s) + " HTTP Error)");
        return Accept();
    }
  }
}

// Does not follow the redirect itself: the target goes through the URL queue like a found link,
// and whichever thread pops it carries on the chain. The hop count travels in g_redirectChains,
// since the queue call is not given it.
UrlJob::RedirectOutcome UrlJob::Redirect() {
  char target[HttpSession::kMaxURL + 1];
  if (!session_.GetRedirectURL(target, sizeof target)) {
    Fail(url_ + " (Server redirect error)");
    return RedirectOutcome::kDone;
  }
  SetDLThreadState(&record_, kSessionRedirect);
  // Targets of another scheme are never queued; the caller takes the answer at hand as the page.
  if (CompareNoCaseN(target, "http://", 7) != 0 && CompareNoCaseN(target, "https://", 8) != 0) {
    LogFormat(kLogWarning, "Invalid URL redirection to: %s [thread #%d]", WithoutUserInfo(target).c_str(), n_);
    SlotDoneFlag = true;
    return RedirectOutcome::kAcceptAnswer;
  }
  if (char* fragment = std::strchr(target, '#')) *fragment = '\0';  // the same page
  LogFormat(kLogDownload, "URL redirected to: %s [thread #%d]", WithoutUserInfo(target).c_str(), n_);
  // The fragment is already cut, so a redirect from a page to an anchor in itself counts as the
  // same URL. A second such answer finds requests_ at 2 and goes on to the checks below, which
  // limits the repeat to one.
  if (url_ == target && requests_ == 1) {
    LogFormat(kLogDownload, "Trying URL again: %s [thread #%d] (attempt #%d)", WithoutUserInfo(target).c_str(), n_, 2);
    Arm();
    return RedirectOutcome::kRetry;
  }
  if (IsInURLHistory(target)) {
    LogFormat(kLogSkipped, "Redirected file already scanned [thread #%d]", n_);
    SlotDoneFlag = true;
  } else if (hops_ >= HttpSession::kMaxRedirects) {
    LogFormat(kLogWarning, "Redirect chain cut after %d redirects: %s [thread #%d]", hops_,
              WithoutUserInfo(target).c_str(), n_);
    SlotDoneFlag = true;
  } else {
    uint32_t startType;
    {
      std::shared_lock lock(g_startPointLock);
      startType = g_startPoint.urlType;
    }
    // Noted first: another thread may take the target as soon as it is queued.
    const std::string queued = AdmissionForm(target);
    // Keyed by the admission form and not the raw target, because TakeRedirectHops looks up the
    // URL of the queued node.
    NoteRedirectHops(queued, hops_ + 1);
    // An index-only start point passes that limit on to its redirect targets.
    if (QueueURL(target, startType == kUrlIndexOnly ? kUrlIndexOnly : kUrlIndexAndFollow, nullptr, kLinkPage,
                 nullptr)) {
      ++g_runStats.redirectsQueued;
    } else {
      // The target was refused, so its entry is taken back; left behind, it could be charged to a
      // later link to the same URL.
      NoteRedirectHops(queued, 0);
      SlotDoneFlag = true;
    }
  }
  session_.SetRedirectHandled(true);
  Fail("");
  return RedirectOutcome::kDone;
}

// Works in a fixed order: type from the headers, size check for images, body, file time,
// description, hand-over. Types indexed by name alone skip the body.
void UrlJob::Accept() {
  int64_t announced = -1;
  // -1 stands for a length the server did not announce.
  if (!session_.GetContentLength(&announced)) announced = -1;
  record_.bytesTotal = announced;
  SessionHeaders headers(session_);
  const DownloadTyping typing = ClassifyDownload(headers, url_.c_str());
  if (!typing.ok) return Fail(typing.failure);

  uint64_t length = 0;
  const FileType type = typing.type;
  if (type == FileType::Image) {
    // The setting counts in units of 1,024 bytes: 2 gives 2,048, so an image of 2,047 bytes is
    // skipped. An image without an announced length has -1 and is below any minimum.
    const int64_t minimum = std::max<int64_t>(g_config.PLUGIN_IMG_MINFILESIZE, 0) * 1024;
    if (announced < minimum) {
      SetSkipReason(kSkipImageTooSmall);
      LogSkippedFile(url_.c_str());
      CountFileSkipped();
      SlotDoneFlag = true;
      return Fail("");
    }
  }
  if (type == FileType::BinaryNameOnly || (type == FileType::Binary && !g_config.BINEXTRACTSTRINGS)) {
    // No body is wanted, so the session gets no buffer and the slot holds an empty text; the
    // length is only what the server announced.
    session_.ArmBuffer(false, nullptr, 0);
    slot_->data[0] = '\0';
    int64_t announcedLength = 0;
    length = session_.GetContentLength(&announcedLength) ? static_cast<uint64_t>(announcedLength) : 0;
  } else if (session_.FetchIntoBuffer(slot_->data, &length) == 14) {
    return Fail(DownloadErrorText(14, url_.c_str()));
  }
  int64_t fileTime = 0;
  if (!session_.GetFileTime(&fileTime)) fileTime = 0;
  // Comes after the length and file time were read from this answer, and before AttachDesc, which
  // may send requests on the same session.
  session_.EndRequest();

  slot_->descText = nullptr;
  // For types without a body, length is the announced size and not what the slot holds. Passing 0
  // then puts the description at the start of the buffer instead of far behind it.
  const bool bodyKept = !(type == FileType::BinaryNameOnly ||
                          (type == FileType::Binary && !g_config.BINEXTRACTSTRINGS));
  if (IsDescFileEnabled(type)) AttachDesc(type, bodyKept ? length : 0);
  HandOver(typing.url, type, typing.codePage, length, typing.dispositionName, fileTime);
  ++g_runStats.filesDownloaded;
}

// Puts the description text into the slot's own buffer, directly behind the body. With a limit of
// 5,000 and 1,000 bytes held it starts at offset 1,000 and has 4,000 bytes of room. It starts
// where the body's end mark would be, so the body's end must be taken from the slot's length. When
// no description is attached, descText stays null, as the callers set it.
void UrlJob::AttachDesc(FileType, uint64_t held) {
  const uint64_t maxSize = static_cast<uint64_t>(g_config.MAXFILESIZE_LIMIT);
  if (held >= maxSize) return;  // no room behind the body
  char* at = slot_->data + held;
  const uint64_t space = maxSize - held;
  if (url_.size() > kMaxDescURL) {
    LogFormat(kLogWarning, "Invalid .desc file (URL too long) for: %s", WithoutUserInfo(url_.c_str()).c_str());
    return;
  }
  // A configured local folder replaces the request: if the file is missing there, the server is
  // not asked.
  if (g_config.SCAN_USELOCALDESCPATH && g_config.SCAN_LOCALDESCPATH[0] != '\0') {
    std::string name;
    if (!URLToLocalFileName(g_config.SCAN_LOCALDESCPATH, url_.c_str(), &name)) return;
    name += ".desc";
    // The 1 is for the closing NUL.
    if (name.size() + 1 > kDescNameBuffer) {
      LogFormat(kLogWarning, "Invalid .desc file (URL too long) for: %s", WithoutUserInfo(url_.c_str()).c_str());
      return;
    }
    if (g_fileApi.Exists(name.c_str()) && ReadLocalDescFile(name.c_str(), at, space)) slot_->descText = at;
    return;
  }
  const std::string name = url_ + ".desc";
  {
    std::lock_guard lock(record_.mutex);
    record_.progressId = -1;
  }
  session_.ArmBuffer(false, nullptr, 0);
  if (session_.UrlExists(name.c_str())) {
    record_.bytesTotal = -1;
    LogFormat(kLogDownload, "Downloading .desc file found for %s", WithoutUserInfo(url_.c_str()).c_str());
    uint64_t size = space;
    session_.FetchIntoBuffer(at, &size);
    at[size] = '\0';
    slot_->descText = at;
    session_.EndRequest();
  } else {
    at[0] = '\0';  // the HEAD wrote nothing; keep the body terminated
  }
}

void UrlJob::HandOver(const std::string& url, FileType type, int32_t codePage, uint64_t length,
                      const std::string& dispositionName, int64_t fileTime) {
  slot_->SetURL(url.c_str());
  slot_->fileType = type;
  slot_->urlType = node_->urlType;
  slot_->codePage = codePage;
  slot_->length = length;
  slot_->SetLinkText(node_->linkText);
  slot_->linkKind = node_->linkKind;
  slot_->SetReferrer(node_->referrer);
  slot_->SetDispositionName(dispositionName.c_str());
  slot_->fileTime = fileTime;
  // Resolving a page's links here leaves the run thread, which indexes
  // every page, only the queueing.
  if (type == FileType::HTML && node_->urlType != kUrlIndexOnly && slot_->data != nullptr) {
    slot_->links.Prepare(slot_->data, slot_->url.c_str());
  } else {
    slot_->links.Clear();
  }
  // All fields of the slot must be set by now, because the index thread may take it from here on.
  // Nothing below touches the slot.
  g_bufferQueue->MarkReady(slot_);
  ready_ = true;
  SetEventObject(SlotDoneEvent);
}

// Algorithm of the thread's start; false ends the thread.
bool SetUpSession(DLThreadStatus& record) {
  const int n = static_cast<int>(record.index) + 1;
  LogFormat(kLogInfo, "Initiating HTTP session (thread #%d) ...", n);
  auto session = std::make_unique<HttpSession>();
  // The record owns the session from the next step on; the plain pointer stays valid because
  // moving the owner does not move the object.
  HttpSession* s = session.get();
  {
    std::lock_guard lock(record.mutex);
    record.session = std::move(session);
  }
  if (!g_config.USE_COOKIELOGIN) s->SetClearCookiesOnNewSite(true);
  if (g_config.USERAGENTSTR[0] != '\0') s->SetUserAgent(g_config.USERAGENTSTR);
  if (!s->Init(static_cast<uint32_t>(record.index), g_cookieShare ? g_cookieShare->Handle() : nullptr)) {
    LogMessage("Unable to initialize HTTP session", kLogError);
    return false;
  }
  SetDLThreadState(&record, kSessionIdle);
  s->SetProgressCallback(DLThreadProgressCallback, &record);
  // Connects the session to the per-host delay; a false answer from the gate means that a stop has
  // come.
  s->SetRequestGate(WaitForHostTurn);
  s->SetCookies(g_config.USE_COOKIES != 0);
  if (g_config.USEPROXYSERVER) s->SetProxy(g_config.PROXYSERVER);
  if (g_config.USE_AUTH) {
    if (!s->SetCredentials(g_config.AUTHINFO, g_config.AUTHINFO_PASSWORD)) {
      LogMessage("Invalid authentication information", kLogError);
      return false;
    }
    s->SetCredentialSites(CredentialSites());
  } else {
    s->ClearCredentials();
  }
  return true;
}

// Waits for work: a free slot and an unvisited URL. Null on a stop.
PageSlot* WaitForWork() {
  while (!StopFlag) {
    // The queue is looked at first, so a slot is not held while there is nothing to load. It is
    // only a hint: another thread can pop the last URL in between, which RunDownloads handles.
    if (!g_urlQueue->IsEmpty()) {
      if (PageSlot* slot = g_bufferQueue->TakeFreeSlot()) return slot;
    }
    if (IsPaused()) {
      WaitEventObject(PauseEvent, kWaitForever);
    } else {
      g_bufferQueue->WaitForFree(kIdleWaitMs);
    }
  }
  return nullptr;
}

// Each round takes one slot and one URL and must give both back on every way out. Only a slot that
// was handed over is left to the index thread.
void RunDownloads(DLThreadStatus& record) {
  HttpSession& session = *record.session;
  for (;;) {
    if (LimitReached()) return;
    if (IsPaused()) {
      WaitEventObject(PauseEvent, kWaitForever);
      if (StopFlag) return;
    }
    PageSlot* slot = WaitForWork();
    if (slot == nullptr) return;
    // The stop may have come while the thread waited, so the slot goes back unused.
    if (StopFlag) {
      g_bufferQueue->Release(slot);
      return;
    }
    URLNode* node = g_urlQueue->PopFront();
    // Another thread took the last URL after the check in WaitForWork.
    if (node == nullptr) {
      g_bufferQueue->Release(slot);
      continue;
    }
    bool ready = false;
    // Catches here, inside the loop, so that the node is freed and the slot released after a
    // failure too. The recorded failure sets the stop flag, and the next round then ends the
    // thread.
    try {
      if (TestDownloadFault()) TestDownloadFault()(node->url);
      UrlJob job(record, session, slot, node);
      ready = job.Run();
    } catch (const std::bad_alloc&) {
      RecordDownloadFailure("Error: Failed to allocate memory");
    } catch (const std::exception& e) {
      RecordDownloadFailure(e.what());
    } catch (...) {
      RecordDownloadFailure("Download thread failed");
    }
    // Takes the slot's memory away from the session, also when an exception skipped the job's own
    // clean-up.
    session.ArmBuffer(false, nullptr, 0);
    SetDLThreadState(&record, kSessionIdle);
    FreeURLNode(node);
    // A slot that is ready may be in use by the index thread; releasing it would offer it for a
    // new page.
    if (!ready) g_bufferQueue->Release(slot);
  }
}

}  // namespace

// Empty when no failure was recorded. Returns a copy, so the caller needs no lock.
std::string DownloadFailure() {
  std::lock_guard lock(g_downloadFailureMutex);
  return g_downloadFailure;
}

// Also drops leftover redirect counts, which would otherwise shorten the chains of a later crawl.
// The two locks are taken one after the other, never together.
void ClearDownloadFailure() {
  {
    std::lock_guard lock(g_downloadFailureMutex);
    g_downloadFailure.clear();
  }
  std::lock_guard lock(g_redirectChainMutex);
  g_redirectChains.clear();
}

// Empty by default, and then skipped. A function set here runs before each job inside its try
// block, so what it throws is handled like a real download failure. Access is not locked: set it
// while no download thread runs.
std::function<void(const char* url)>& TestDownloadFault() {
  static std::function<void(const char* url)> fault;
  return fault;
}

// Collects the start URL, the parts of the base URL setting and the base URLs of the added start
// points, leaving out empty ones. Duplicates are kept.
std::vector<std::string> CredentialSites() {
  std::vector<std::string> sites;
  if (g_config.SPIDERURL[0] != '\0') sites.emplace_back(g_config.SPIDERURL);
  std::string bases = g_config.BASEURL;
  for (size_t start = 0; start <= bases.size();) {
    // For "x;;y" the ends found are 1, 2 and 4: "x" is taken, the empty middle part is skipped,
    // "y" is taken, and start becomes 5, past the size, which ends the loop.
    const size_t end = std::min(bases.find(';', start), bases.size());
    if (end > start) sites.push_back(bases.substr(start, end - start));
    start = end + 1;
  }
  if (g_config.ADDSTARTURLS) {
    for (const URLNode* node = g_config.ADDSTARTURLS->head; node != nullptr; node = node->next) {
      if (node->baseUrl != nullptr && node->baseUrl[0] != '\0') sites.emplace_back(node->baseUrl);
    }
  }
  return sites;
}

// Takes a pointer to the thread's DLThreadStatus, which must outlive the thread. Exceptions stop
// here, and the event is signalled even when the set-up failed, so a waiting run still learns that
// the thread has left.
void* DownloadThread(void* data) {
  auto& record = *static_cast<DLThreadStatus*>(data);
  try {
    if (SetUpSession(record)) RunDownloads(record);
  } catch (...) {
    // A failure outside any URL (the session's own set-up): the run goes on
    // without this thread.
    LogFormat(kLogError, "Error: Could not allocate memory for HTTP session #%d", static_cast<int>(record.index) + 1);
  }
  SetEventObject(SlotDoneEvent);
  DownloadThreadExited();  // the last act: the run may now free what this thread used
  return nullptr;
}

// Turns a URL into one flat file name. The scheme is dropped and characters not allowed in file
// names become %XX: with folder "d/", the rest "h/a?b" gives "d/h%2Fa%3Fb". No separator is added
// after the folder, so it must bring its own.
bool URLToLocalFileName(const char* folder, const char* url, std::string* name) {
  if (folder == nullptr || url == nullptr || name == nullptr) return false;
  const char* rest = std::strstr(url, "://");
  rest = rest != nullptr ? rest + 3 : url;
  *name = folder;
  for (const char* p = rest; *p != '\0'; ++p) {
    if (std::strchr("/\\:*?\"<>|", *p) != nullptr) {
      // A percent sign, two hex digits and the NUL.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(*p));
      *name += escaped;
    } else {
      *name += *p;
    }
  }
  return true;
}

// Reads the whole file and ends it with a NUL. On false nothing has been written to the
// destination, so a body that ends there is unchanged.
bool ReadLocalDescFile(const char* path, char* destination, uint64_t space) {
  FILE* file = g_fileApi.Open(path, FileAccessRead);
  if (file == nullptr) {
    LogFileError("Error: Could not open file: %s (Error: %s)", path, errno, kLogError);
    return false;
  }
  const int64_t size = g_fileApi.GetSize(file);
  if (size < 0) {
    LogFileError("Error: Could not get file size: %s (Error: %s)", path, errno, kLogError);
    g_fileApi.Close(file);
    return false;
  }
  // Equal is already too much because the NUL needs a byte: a space of 100 takes a file of at most
  // 99.
  if (static_cast<uint64_t>(size) >= space) {
    LogFormat(kLogError, "File size limit reached for DESC file %s (check configuration settings)", path);
    g_fileApi.Close(file);
    return false;
  }
  size_t read = 0;
  g_fileApi.Read(file, destination, static_cast<size_t>(size), &read);
  // Placed by the bytes really read, so a short read does not leave old buffer content in the
  // text.
  destination[read] = '\0';
  g_fileApi.Close(file);
  return true;
}
