/*
 * Decides whether a link found during a crawl is queued, and records the outcome. A URL is first
 * brought to one admission form, then tested against scheme, page limits, skip list and extension,
 * and finally against the base of the current start point. File links must also resolve to a
 * regular file inside a configured start folder. Accepted URLs enter the queue and the URL
 * history, while refused ones enter a separate history so that each is logged and counted once.
 * Both histories are keyed by the admission form, so callers must not mix it with raw URLs.
 */
#include "engine/crawl/url_admission.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/url_util.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/robots_rules.h"
#include "engine/crawl/run_state.h"
#include "engine/extract/file_pipeline.h"
#include "engine/index/hash_history.h"
#include "engine/index/index_data.h"

std::unique_ptr<URLList> g_urlQueue;

namespace {

bool IsHttpScheme(const char* url) {
  return CompareNoCaseN(url, "http:", 5) == 0 || CompareNoCaseN(url, "https:", 6) == 0;
}

bool IsFileScheme(const char* url) { return CompareNoCaseN(url, "file:", 5) == 0; }

// Decodes every "%XX" once; '+' stays (it is a plain character in a path).
std::string PercentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A single pass means decoded output is not decoded again: "%2541" gives "%41", not "A". An
    // incomplete or non-hex escape, such as "%4" at the end, is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ResolvedPath(const std::string& path, std::string* out) {
  char resolved[PATH_MAX];
  // realpath follows symbolic links, removes "." and ".." steps and fails for a path that does not
  // exist; out is then left unchanged.
  if (realpath(path.c_str(), resolved) == nullptr) return false;
  *out = resolved;
  return true;
}

bool ResolvedFolder(const char* folder, std::string* root) {
  if (folder == nullptr || folder[0] == '\0') return false;
  // ToForwardSlashes edits in place, so it works on a copy and the configured text stays as it
  // was.
  std::string given = folder;
  ToForwardSlashes(given.data());
  return ResolvedPath(given, root);
}

bool IsInsideFolder(const std::string& path, const char* folder) {
  std::string root;
  if (!ResolvedFolder(folder, &root)) return false;
  // "/" as a start folder would let a crawled page publish any readable file.
  if (root == "/") return false;
  // The path must already be resolved. The separator test keeps sibling names out: with root
  // "/srv/docs", the path "/srv/docs2/a.html" shares the prefix but has '2' at index 9, so it is
  // refused.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

// IsInsideFolder refuses everything under a root start folder, which would otherwise look like
// links vanishing without cause. The comparison uses the resolved path, so a symbolic link to "/"
// is reported too.
void WarnOfRootFileLinkFolders() {
  if (!g_config.SCAN_FILELINKS) return;
  std::string root;
  if (ResolvedFolder(g_config.STARTDIR, &root) && root == "/")
    LogMessage(
        "STARTDIR is \"/\": no file link is indexed from it. Set STARTDIR to the folder that file links "
        "may name.",
        kLogWarning);
  if (!g_config.ADDSTARTDIRS) return;
  std::lock_guard lock(g_config.ADDSTARTDIRS->mutex);
  for (const URLNode* node = g_config.ADDSTARTDIRS->head; node != nullptr; node = node->next) {
    if (ResolvedFolder(node->url, &root) && root == "/")
      LogMessage("An additional start folder (ADDSTARTDIRS) is \"/\": no file link is indexed from it.", kLogWarning);
  }
}

// Checks run from the URL text to the file system, and localPath, which may be null, is written
// only on success. It receives the resolved path, the same one the folder check approved.
bool FileLinkAllowed(const char* url, std::string* localPath) {
  if (url == nullptr || !IsFileScheme(url)) return false;
  std::string rest = url + 5;
  if (rest.compare(0, 2, "//") == 0) {
    // For "//localhost/srv/a.html" the slash is at 11, the host is "localhost" and "/srv/a.html"
    // remains. "///srv/a.html" has an empty host, which also means this machine.
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && CompareNoCase(host.c_str(), "localhost") != 0) return false;
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  // A decoded zero would cut the path, and an escaped separator would let a
  // name hide a folder step from the checks below.
  for (const char* banned : {"%00", "%2F", "%5C"}) {
    if (FindNoCase(rest.c_str(), banned) != nullptr) return false;
  }
  std::string path = PercentDecoded(rest);
  if (path.find('\0') != std::string::npos) return false;
  ToForwardSlashes(path.data());

  std::string resolved;
  // Resolving comes before the folder check, so a ".." step or symbolic link is judged by where it
  // leads: "/srv/docs/../x.txt" counts as "/srv/x.txt".
  if (!ResolvedPath(path, &resolved)) return false;
  struct stat info {};
  // Directories, devices and pipes are refused here; only regular files pass.
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  bool inside = IsInsideFolder(resolved, g_config.STARTDIR);
  if (!inside && g_config.ADDSTARTDIRS) {
    std::lock_guard lock(g_config.ADDSTARTDIRS->mutex);
    for (const URLNode* node = g_config.ADDSTARTDIRS->head; node != nullptr && !inside; node = node->next) {
      inside = IsInsideFolder(resolved, node->url);
    }
  }
  if (!inside) return false;
  if (localPath != nullptr) *localPath = resolved;
  return true;
}

// Not a pure test: it can set the skip reason and, at the page limit, stop the run. It expects the
// admission form, because the last character and the extension are examined as given.
bool IsURLAdmissible(const char* url) {
  if (url == nullptr || url[0] == '\0') return false;
  if (CheckURLKind(url, 1)) return false;
  if (IsFileScheme(url)) {
    if (!g_config.SCAN_FILELINKS) return false;
    if (!FileLinkAllowed(url)) {
      SetSkipReason(kSkipFileLinkRefused);
      return false;
    }
  } else if (!IsHttpScheme(url)) {
    return false;
  }
  // This limit refuses the URL without stopping the run, unlike the overall limit below.
  if (g_config.USE_MAXPAGES_PER_STARTPT_LIMIT && g_runStats.startPointPages >= g_config.MAXPAGES_PER_STARTPT_LIMIT) {
    return false;
  }
  // A redirect target is a visit too: a server answering every URL with a
  // redirect to a new one must reach the limit as well.
  if (g_runStats.pagesProcessed + g_runStats.redirectsQueued >= g_config.MAXPAGES_LIMIT) {
    // Every link of the page being read still comes here: tell of the limit
    // once.
    if (!g_maxFilesReached.exchange(true)) MaxFilesReached();
    SetStopFlag(true);
    SetDownloadCancel(1);
    return false;
  }
  if (MatchSkipList(url)) return false;
  const size_t length = std::strlen(url);
  // A URL ending in a slash names no file, so there is no extension to look up.
  if (url[length - 1] == '/') return true;
  return FindConfiguredExtension(url) >= 0;
}

namespace {

// REQUIRES: url holds at most kMaxUrlLength characters; work is
// kUrlBufferSize bytes.
void ToAdmissionForm(const char* url, char* work) {
  std::memcpy(work, url, std::strlen(url) + 1);
  // A fragment names a place in a page, not another page.
  if (char* fragment = std::strchr(work, '#')) *fragment = '\0';
  uint32_t capacity = kUrlBufferSize;
  NormalizeURL(work, work, &capacity, 0);
  EscapeURL(work, kMaxUrlLength, kEscapeUrl);
}

}  // namespace

// Gives callers the same string that QueueURL tests and stores. Null or overlong input yields an
// empty string.
std::string AdmissionForm(const char* url) {
  if (url == nullptr || std::strlen(url) > kMaxUrlLength) return {};
  char work[kUrlBufferSize];
  ToAdmissionForm(url, work);
  return work;
}

// Null or overlong input is dropped before any history, log line or counter is touched.
bool QueueURL(const char* url, uint32_t urlType, const char* linkText, uint32_t linkKind, const char* referrer) {
  if (url == nullptr || std::strlen(url) > kMaxUrlLength) return false;
  char work[kUrlBufferSize];
  ToAdmissionForm(url, work);
  return QueueAdmissionForm(work, urlType, linkText, linkKind, referrer);
}

// Returns true only when a node was added; duplicates, refusals and failed adds all return false.
// The URL is not normalized here, so a raw one would get a history entry of its own.
bool QueueAdmissionForm(const char* work, uint32_t urlType, const char* linkText, uint32_t linkKind,
                        const char* referrer) {
  if (work == nullptr || std::strlen(work) > kMaxUrlLength) return false;
  const bool admissible = IsURLAdmissible(work);

  std::string base;
  uint32_t startType = 0;
  {
    // Base and start type are copied under one lock so that they belong to the same start point,
    // and the lock is released before the queue work.
    std::shared_lock lock(g_startPointLock);
    base = g_currentBaseURL;
    startType = g_startPoint.urlType;
  }
  // File links skip the base URL test, since FileLinkAllowed has already tied them to a start
  // folder.
  const bool fileLink = g_config.SCAN_FILELINKS && CompareNoCaseN(work, "file://", 7) == 0;
  const bool inside = fileLink || StartsWithAnyNoCase(work, base.c_str());
  const bool queuesOutside = startType == kUrlStartQueueOutside || startType == kUrlStartNotIndexed;

  if (admissible && (inside || queuesOutside)) {
    if (IsInURLHistory(work)) return false;
    // The default stands for links outside the base. Links inside it keep the caller's type,
    // unless the start point itself is not indexed.
    uint32_t type = kUrlIndexOnly;
    if (fileLink) {
      type = kUrlFileLink;
    } else if (inside) {
      type = startType == kUrlStartNotIndexed ? kUrlIndexOnly : urlType;
    }
    if (!g_urlQueue || g_urlQueue->Add(work, type, linkText, nullptr, linkKind, referrer, 0, 0, 0) == nullptr) {
      if (g_urlQueue) LogMessage("Error: Failed to allocate memory for operation.", kLogError);
      return false;
    }
    // Recorded only after the add succeeded, so a URL whose add failed can be offered again.
    AddToURLHistory(work);
    LogFormat(kLogQueue, "Queued URL: %s", WithoutUserInfo(work).c_str());
    return true;
  }

  // The branch above returns on every path, so an admissible URL arrives here only for lying
  // outside the base.
  if (admissible) SetSkipReason(kSkipExternalSite);
  if (IsInSkippedURLHistory(work)) {
    SetSkipReason(kSkipNone);  // silent: the reason must not reach another skip line
    return false;
  }
  // Remembering the URL keeps later links to it from being logged and counted again.
  AddToSkippedURLHistory(work);
  LogSkippedFile(work);
  CountFileSkipped();
  return false;
}
