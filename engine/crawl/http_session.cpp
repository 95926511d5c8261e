/*
 * Wraps one libcurl easy handle that is reused from request to request and delivers bodies into a
 * buffer the caller owns. After Init, Request runs PerformOnce for each hop; that calls Connect to
 * probe the host when the URL leaves the current site, while BufferWriter and HeaderCallback
 * collect the answer. FetchIntoBuffer then reports what an armed request stored or, after an
 * unarmed one, downloads the body. Options stay on the handle between calls, so each step sets
 * again what an earlier one changed. The getters read the handle's last transfer, so they must be
 * called before the next one. CookieShare lets several sessions use one cookie store.
 */
#include "engine/crawl/http_session.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/index/curl_setup.h"

#ifndef VESK_SPIDER_WEB_ADDRESS
#define VESK_SPIDER_WEB_ADDRESS "www.vesk.example/bot"
#endif

std::mutex CurlInitMutex;
HttpTestSettings g_httpTestSettings;

namespace {

constexpr const char kBotSuffix[] = " [VESKBOT]";
constexpr const char kAllowedProtocols[] = "http,https";

// Reports each chunk as fully taken; a smaller count would make libcurl abort the transfer with
// CURLE_WRITE_ERROR.
size_t DiscardWriter(char*, size_t size, size_t count, void*) { return size * count; }

// Other codes, 304 for one, go back to the caller of Request as they are.
bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttpURL(const char* url) {
  return CompareNoCaseN(url, "http://", 7) == 0 || CompareNoCaseN(url, "https://", 8) == 0;
}

// Scheme, host (lower case) and port (the scheme's default when none) of a
// URL as libcurl reads it; false when it cannot be parsed.
bool ParseSite(const char* url, std::string* scheme, std::string* host, long* port) {
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    *scheme = part;
    curl_free(part);
  } else {
    ok = false;
  }
  if (ok && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    *host = part;
    curl_free(part);
  } else {
    ok = false;
  }
  if (ok && curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    *port = std::strtol(part, nullptr, 10);
    curl_free(part);
  } else {
    ok = false;
  }
  curl_url_cleanup(u);
  // Lower case on both sides lets SameSite and CredentialsAllowed compare with plain ==.
  for (auto* text : {scheme, host}) {
    for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return ok;
}

}  // namespace

CookieShare::CookieShare() {
  // The spider's set-up makes the share before any download thread starts.
  EnsureCurlInitialised();
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieShare::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieShare::Unlock);
  // libcurl hands this pointer to Lock and Unlock, so the object must stay at its address while a
  // session uses the share.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// libcurl does not free a share that a handle still uses, so the sessions given this share have to
// be destroyed first.
CookieShare::~CookieShare() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

// There is one mutex for each kind of data, picked by libcurl's own number. The access kind is
// ignored, so readers exclude each other too. Unlock makes the same range test, so it releases
// exactly what was locked here.
void CookieShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<CookieShare*>(self)->locks_[data].lock();
}

void CookieShare::Unlock(CURL*, curl_lock_data data, void* self) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<CookieShare*>(self)->locks_[data].unlock();
}

HttpSession::HttpSession() : userAgent_(std::string("VeskSpider - ") + VESK_SPIDER_WEB_ADDRESS + kBotSuffix) {}

HttpSession::~HttpSession() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

// The index is only checked: 65534 passes and 65535 is refused. The ull makes the sum 64 bits
// wide; in 32 bits the largest index would wrap to 0 and pass. With a null share the session keeps
// cookies of its own.
bool HttpSession::Init(uint32_t threadIndex, CURLSH* share) {
  if (threadIndex + 1ull > 65535) return false;
  state_ = kSessionInitialising;
  EnsureCurlInitialised();
  {
    std::lock_guard lock(CurlInitMutex);
    handle_ = curl_easy_init();
  }
  if (handle_ == nullptr) return false;
  const long timeout = g_httpTestSettings.timeoutSeconds;
  if (share != nullptr) curl_easy_setopt(handle_, CURLOPT_SHARE, share);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, timeout);
  // A transfer that stays below 100 bytes a second for the whole timeout is given up.
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 100L);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, timeout);
  // A body trickled just above the low-speed floor must end too.
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT, g_httpTestSettings.transferTimeoutSeconds);
  curl_easy_setopt(handle_, CURLOPT_USERAGENT, userAgent_.c_str());
  // Only web pages: a link or a redirect must never reach a local file or
  // another protocol through libcurl.
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  // This limit and the redirect protocols act in FetchIntoBuffer, where libcurl may follow
  // redirects itself; Request counts its own hops against the same kMaxRedirects.
  curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(handle_, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // No proxy from the environment: the configuration alone decides.
  curl_easy_setopt(handle_, CURLOPT_PROXY, "");
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &HttpSession::BufferWriter);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  if (!g_httpTestSettings.caBundle.empty()) {
    curl_easy_setopt(handle_, CURLOPT_CAINFO, g_httpTestSettings.caBundle.c_str());
  }
  return true;
}

// Only the member changes here; the handle gets the text in Init, so this has to be called before
// Init. The suffix is added after the length check and does not count towards kMaxAgent.
bool HttpSession::SetUserAgent(const char* agent) {
  if (agent == nullptr || std::strlen(agent) > kMaxAgent) return false;
  userAgent_ = std::string(agent) + kBotSuffix;
  return true;
}

// A refused value leaves the earlier proxy in place. Connect and PerformOnce set proxy_ on the
// handle each time, so a change takes effect with the next request.
bool HttpSession::SetProxy(const char* proxy) {
  if (proxy == nullptr) return false;
  const size_t n = std::strlen(proxy);
  if (n == 0 || n > kMaxProxy) return false;
  proxy_ = proxy;
  return true;
}

// User and password are taken together or not at all: if either is null, empty or too long, the
// old pair stays. They are sent only to the sites named through SetCredentialSites.
bool HttpSession::SetCredentials(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return false;
  const size_t u = std::strlen(user), p = std::strlen(password);
  if (u == 0 || p == 0 || u > kMaxCredential || p > kMaxCredential) return false;
  user_ = user;
  password_ = password;
  return true;
}

void HttpSession::ClearCredentials() {
  user_.clear();
  password_.clear();
}

// Replaces the whole list. An entry that cannot be parsed is dropped, so it allows no site.
void HttpSession::SetCredentialSites(const std::vector<std::string>& urls) {
  credentialSites_.clear();
  for (const std::string& url : urls) {
    Site site;
    if (ParseSite(url.c_str(), &site.scheme, &site.host, &site.port)) credentialSites_.push_back(site);
  }
}

bool HttpSession::CredentialsAllowed(const char* url) const {
  Site target;
  if (!ParseSite(url, &target.scheme, &target.host, &target.port)) return false;
  for (const Site& site : credentialSites_) {
    if (site.scheme == target.scheme && site.host == target.host && site.port == target.port) return true;
  }
  return false;
}

// Runs before each transfer that Connect and PerformOnce start. The else branch is as necessary as
// the first: the handle remembers its options, and without the reset a hop to another site would
// still carry the user name and password.
void HttpSession::ApplyCredentials(const char* url) {
  if (!user_.empty() && CredentialsAllowed(url)) {
    curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(handle_, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(handle_, CURLOPT_PASSWORD, password_.c_str());
  } else {
    curl_easy_setopt(handle_, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(handle_, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
}

bool HttpSession::SetCookies(bool on) {
  cookies_ = on;
  // Setting COOKIEFILE turns on libcurl's cookie engine, which needs the handle; before Init only
  // the flag would change. Switching off leaves the handle as it is.
  if (on && handle_ != nullptr) curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
  return true;
}

// Returns the old setting so that a caller can put it back afterwards, as SetFollowRedirects does.
bool HttpSession::SetClearCookiesOnNewSite(bool on) {
  const bool previous = clearCookiesOnNewSite_;
  clearCookiesOnNewSite_ = on;
  return previous;
}

bool HttpSession::SetFollowRedirects(bool on) {
  const bool previous = followRedirects_;
  followRedirects_ = on;
  return previous;
}

// libcurl calls no progress function until NOPROGRESS is 0. The data pointer is kept on the
// handle, so it must stay valid as long as transfers run.
bool HttpSession::SetProgressCallback(curl_xferinfo_callback callback, void* data) {
  if (handle_ == nullptr) return false;
  return curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
         curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, callback) == CURLE_OK &&
         curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, data) == CURLE_OK;
}

// Switching off clears the flag but leaves state_ untouched.
void HttpSession::SetCancel(bool on) {
  cancel_ = on;
  if (on) state_ = kSessionCancel;
}

void HttpSession::SetRedirectHandled(bool on) {
  if (on) state_ = kSessionRedirectHandled;
}

// The buffer stays the caller's and needs capacity + 1 bytes, because BufferWriter puts a NUL
// after the data. A capacity of 0 with a buffer keeps the capacity set earlier. Arming also
// decides whether Request sends a GET or a HEAD.
void HttpSession::ArmBuffer(bool armed, char* buffer, uint64_t capacity) {
  armed_ = armed;
  buffer_ = buffer;
  if (buffer == nullptr) {
    capacity_ = 0;  // a disarm leaves nothing to write into
  } else if (capacity != 0) {
    capacity_ = capacity;
  }
  received_ = 0;
}

bool HttpSession::GetHost(const char* url, char* buffer, size_t size) {
  if (url == nullptr || buffer == nullptr || size == 0) return false;
  const char* start = std::strstr(url, "://");
  if (start == nullptr) return false;
  start += 3;
  const size_t n = std::strcspn(start, "/");
  if (n == 0 || n + 1 > size) return false;
  std::memcpy(buffer, start, n);
  buffer[n] = '\0';
  return true;
}

bool HttpSession::GetPort(const char* url, char* buffer, size_t size) {
  if (url == nullptr || buffer == nullptr || size == 0) return false;
  const char* start = std::strstr(url, "://");
  if (start == nullptr) return false;
  start += 3;
  const char* slash = std::strchr(start, '/');
  if (slash == nullptr) return false;
  const char* colon = std::strchr(start, ':');
  if (colon == nullptr || colon > slash) return false;
  const size_t n = static_cast<size_t>(slash - colon - 1);
  if (n == 0 || n + 1 > size) return false;
  std::memcpy(buffer, colon + 1, n);
  buffer[n] = '\0';
  return true;
}

// Compares with https_, host_ and port_, which Connect sets. An empty host_, as before the first
// request or after a failed probe, counts as another site and so makes PerformOnce connect again.
bool HttpSession::IsOtherSite(const char* url) const {
  if (url == nullptr) return true;
  if (CompareNoCaseN(url, "https://", 8) == 0 && !https_) return true;
  if (CompareNoCaseN(url, "http://", 7) == 0 && https_) return true;
  std::string host(kMaxHost + 1, '\0');
  if (!GetHost(url, host.data(), host.size())) return true;
  // Cuts the string from its full buffer size down to the text GetHost wrote.
  host.resize(std::strlen(host.c_str()));
  if (host_.empty() || CompareNoCase(host.c_str(), host_.c_str()) != 0) return true;
  char port[32];
  if (GetPort(url, port, sizeof port) && std::strtoul(port, nullptr, 10) != port_) return true;
  return false;
}

// Probes the host without sending a request and records it as the current site for IsOtherSite.
// Failures clear host_ so that the site is not taken as reached.
bool HttpSession::Connect(const char* url) {
  if (handle_ == nullptr || url == nullptr) return false;
  https_ = CompareNoCaseN(url, "https", 5) == 0;
  std::string host(kMaxHost + 1, '\0');
  if (!GetHost(url, host.data(), host.size())) {
    host_.clear();
    return false;
  }
  host_ = host.c_str();
  char port[32];
  // A port too long to be a number is no port.
  port_ = GetPort(url, port, sizeof port) ? static_cast<uint32_t>(std::strtoul(port, nullptr, 10)) : 0;
  hasDisposition_ = false;
  disposition_.clear();
  state_ = kSessionConnecting;

  curl_easy_setopt(handle_, CURLOPT_URL, url);
  // Stops once the connection stands, with TLS for https. PerformOnce has to set this back to 0,
  // along with HEADER and NOBODY, before a real transfer on the same handle.
  curl_easy_setopt(handle_, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(handle_, CURLOPT_FILETIME, 1L);
  ApplyCredentials(url);
  curl_easy_setopt(handle_, CURLOPT_PROXY, proxy_.c_str());
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_HEADER, 1L);
  curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  const CURLcode result = curl_easy_perform(handle_);
  if (result != CURLE_OK) {
    // An empty reply still shows that the host was reached, so the real request may be tried.
    if (result == CURLE_GOT_NOTHING) return true;
    host_.clear();  // the next request probes again
    return false;
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
    host_.clear();
    return false;
  }
  // Waits until the socket can be written to; poll takes milliseconds, so a timeout of 30 seconds
  // becomes 30000.
  pollfd wait{socket, POLLOUT, 0};
  const int ready = poll(&wait, 1, static_cast<int>(g_httpTestSettings.timeoutSeconds * 1000));
  if (ready == 0) {
    std::printf("Error: timeout.\n");
    host_.clear();
    return false;
  }
  return true;
}

void HttpSession::ClearCookies() {
  if (handle_ != nullptr) curl_easy_setopt(handle_, CURLOPT_COOKIELIST, "ALL");
}

// A URL that cannot be parsed is the same site as nothing, so Request does not take a sensitive
// request there.
bool HttpSession::SameSite(const char* a, const char* b) {
  Site one, two;
  return ParseSite(a, &one.scheme, &one.host, &one.port) && ParseSite(b, &two.scheme, &two.host, &two.port) &&
         one.scheme == two.scheme && one.host == two.host && one.port == two.port;
}

bool HttpSession::CarriesCredentials(const char* url) const { return !user_.empty() && CredentialsAllowed(url); }

int HttpSession::Request(const char* url, int mode, const char* body) {
  overflow_ = false;
  if (url == nullptr || url[0] == '\0') return 0;
  // Redirects are followed here, not by libcurl, which keeps a POST's method
  // and body on 307 and 308 and would take them to any site: a POST, or a
  // request that carries credentials, only ever moves on within its own site,
  // and every hop after the first is a GET.
  const bool sensitive = mode == kModePost || CarriesCredentials(url);
  // A POST's answer goes into the buffer last handed over, armed or not.
  const bool wantBody = mode == kModePost || armed_;
  std::string current = url;
  bool post = mode == kModePost;
  // PerformOnce makes one request per turn. The test on hops comes after the request, so a limit
  // of N allows N redirects and N + 1 requests. A redirect that is not followed hands its own 3xx
  // status to the caller.
  for (int hops = 0;; ++hops) {
    const int status = PerformOnce(current.c_str(), post, body, wantBody);
    if (!followRedirects_ || !IsRedirectStatus(status)) return status;
    char target[kMaxURL + 1];
    // GetRedirectURL also fails when the target does not fit into kMaxURL characters; the redirect
    // is then left unfollowed.
    if (!GetRedirectURL(target, sizeof target) || !IsHttpURL(target)) return status;
    if (hops >= kMaxRedirects) {
      LogFormat(kLogWarning, "Redirects not followed further (more than %d) from %s", kMaxRedirects,
                WithoutUserInfo(url).c_str());
      return status;
    }
    // The comparison is with the hop just made, not with the first URL; as each step must keep the
    // site, the whole chain does.
    if (sensitive && !SameSite(current.c_str(), target)) {
      LogFormat(kLogWarning, "Redirect to another site not followed: %s", WithoutUserInfo(target).c_str());
      return status;
    }
    current = target;
    post = false;
  }
}

// Makes a single request and returns the HTTP status, 0 when it was not made, 408 on a timeout and
// 406 when no status came back. The two codes set here look to the caller like answers of a
// server.
int HttpSession::PerformOnce(const char* url, bool post, const char* body, bool wantBody) {
  overflow_ = false;
  if (!IsHttpURL(url) || std::strlen(url) > kMaxURL) return 0;
  if (handle_ == nullptr) return 0;
  // Cookies are cleared before Connect, while IsOtherSite can still tell the new site from the old
  // one; Connect overwrites host_.
  if (IsOtherSite(url)) {
    if (cookies_ && clearCookiesOnNewSite_) ClearCookies();
    if (!Connect(url)) return 0;
  }
  hasDisposition_ = false;
  disposition_.clear();
  curl_easy_setopt(handle_, CURLOPT_URL, url);
  curl_easy_setopt(handle_, CURLOPT_CONNECT_ONLY, 0L);
  curl_easy_setopt(handle_, CURLOPT_FILETIME, 1L);
  // Redirects stay off in libcurl so that GetRedirectURL can read the target and Request can
  // decide on it.
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
  ApplyCredentials(url);
  if (curl_easy_setopt(handle_, CURLOPT_PROXY, proxy_.c_str()) != CURLE_OK) return 0;
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &HttpSession::BufferWriter);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle_, CURLOPT_HEADER, 0L);
  // Each answer starts the buffer afresh: a redirect's own body is no page.
  received_ = 0;
  if (buffer_ != nullptr) buffer_[0] = '\0';
  if (post) {
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so body must live until the transfer below has ended.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
  } else {
    curl_easy_setopt(handle_, CURLOPT_POST, 0L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, nullptr);
    // HTTPGET also switches NOBODY off, so the choice between GET and HEAD has to come after this
    // line.
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &HttpSession::HeaderCallback);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    // Without an armed buffer a request is a HEAD, but a POST's next hop is
    // a GET all the same.
    const bool get = wantBody && (buffer_ == nullptr || capacity_ != 0);
    curl_easy_setopt(handle_, CURLOPT_NOBODY, get ? 0L : 1L);
  }
  // No buffer to take a wanted body: it is read and dropped.
  if (wantBody && buffer_ == nullptr) curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &DiscardWriter);
  // gate_ is asked again for each hop; a refusal returns 0, which ends the chain in Request.
  if (gate_ && !gate_(url)) return 0;
  LogMessage("Calling curl perform...", kLogDebug);
  const CURLcode result = curl_easy_perform(handle_);
  LogFormat(kLogDebug, "Curl returned %d", static_cast<int>(result));
  // BufferWriter refused a chunk. The status may still be 200, so the overflow shows only when
  // FetchIntoBuffer returns 14.
  if (result == CURLE_WRITE_ERROR) overflow_ = true;
  if (result == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t spent = 0;
    const long limit = g_httpTestSettings.transferTimeoutSeconds;
    // Connecting too slowly or stalling gives the same curl code, so the time spent tells the
    // overall limit apart. It is in microseconds with a quarter of a second of slack: for a limit
    // of 60 seconds the line is logged from 59750000 on.
    if (curl_easy_getinfo(handle_, CURLINFO_TOTAL_TIME_T, &spent) == CURLE_OK &&
        spent >= static_cast<curl_off_t>(limit) * 1000000 - 250000) {
      LogFormat(kLogWarning, "Download time limit (%ld seconds) reached for %s", limit, WithoutUserInfo(url).c_str());
    }
    return 408;
  }
  long status = 0;
  const CURLcode info = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  if (info != CURLE_OK) {
    std::printf("Curl Error: %s\n", curl_easy_strerror(info));
    return 406;
  }
  // Without an answer libcurl reports status 0, which is turned into 406.
  if (status == 0) return 406;
  return static_cast<int>(status);
}

// Returns 14 when the last request overflowed its buffer and 0 otherwise, even if nothing was
// fetched, so the caller has to look at *size as well.
int HttpSession::FetchIntoBuffer(char* buffer, uint64_t* size) {
  if (overflow_) return 14;
  // The body already lies in the buffer that was armed, and the buffer argument is not used. The
  // size is read first because ArmBuffer sets received_ to 0.
  if (armed_) {
    if (size != nullptr) *size = received_;
    ArmBuffer(false, nullptr, 0);
    return 0;
  }
  if (handle_ == nullptr || buffer == nullptr || size == nullptr) return 0;
  buffer_ = buffer;
  // On entry *size is the room for data and the buffer needs one byte more for the NUL; on return
  // it is the number of bytes stored.
  capacity_ = *size;
  received_ = 0;
  buffer[0] = '\0';
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, nullptr);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle_, CURLOPT_HEADER, 0L);
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
  curl_easy_setopt(handle_, CURLOPT_POST, 0L);
  // No URL is set here: the handle still has the one of the last hop, so the GET fetches the page
  // that Request ended on.
  curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle_, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &HttpSession::BufferWriter);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  char* last = nullptr;
  curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &last);
  // whatever arrived within the capacity is the body
  if (!gate_ || gate_(last != nullptr ? last : "")) curl_easy_perform(handle_);
  *size = received_;
  // The caller's buffer is not kept past this call.
  buffer_ = nullptr;
  capacity_ = 0;
  state_ = kSessionIdle;
  return 0;
}

// Stores a chunk whole or not at all. Returning 0 makes libcurl end the transfer with
// CURLE_WRITE_ERROR, which PerformOnce turns into overflow_.
size_t HttpSession::BufferWriter(char* chunk, size_t size, size_t count, void* self) {
  auto* s = static_cast<HttpSession*>(self);
  const uint64_t n = static_cast<uint64_t>(size) * count;
  // With a capacity of 10 and 8 bytes received, a chunk of 3 is refused because only 2 fit. The
  // last test catches a received_ beyond the capacity, where the unsigned subtraction wraps to a
  // huge number.
  if (s->buffer_ == nullptr || n > s->capacity_ - s->received_ || s->received_ > s->capacity_) return 0;
  std::memcpy(s->buffer_ + s->received_, chunk, n);
  s->received_ += n;
  s->buffer_[s->received_] = '\0';
  return n;
}

// Runs only for requests that are not POSTs. libcurl's line has no NUL at its end, so the length
// is tested before the name is compared.
size_t HttpSession::HeaderCallback(char* line, size_t size, size_t count, void* self) {
  auto* s = static_cast<HttpSession*>(self);
  const size_t n = size * count;
  constexpr size_t kNameLen = 20;  // "Content-Disposition:"
  if (n >= kNameLen && CompareNoCaseN(line, "Content-Disposition:", kNameLen) == 0) {
    // The value is kept as sent, with the blank after the colon and the line end, and is cut at
    // kMaxDisposition bytes.
    s->disposition_.assign(line + kNameLen, std::min(n - kNameLen, kMaxDisposition));
    s->hasDisposition_ = true;
  }
  return n;
}

// On entry *size is the buffer's full size, on success the length without the NUL. A longer type
// is cut: "text/html" with a size of 5 gives "text" and 4.
bool HttpSession::GetContentType(char* buffer, size_t* size) {
  if (handle_ == nullptr || buffer == nullptr || size == nullptr || *size == 0) return false;
  state_ = kSessionReadingInfo;
  char* type = nullptr;
  const bool ok = curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr;
  if (ok) {
    const size_t n = std::min(std::strlen(type), *size - 1);
    std::memcpy(buffer, type, n);
    buffer[n] = '\0';
    *size = n;
  }
  state_ = kSessionIdle;
  return ok;
}

// libcurl reports -1 when the length is unknown; the result is then false and *length stays
// unchanged. A length of 0 is valid.
bool HttpSession::GetContentLength(int64_t* length) {
  if (handle_ == nullptr || length == nullptr) return false;
  state_ = kSessionReadingInfo;
  curl_off_t value = -1;
  const bool ok = curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) == CURLE_OK && value > -1;
  if (ok) *length = value;
  state_ = kSessionIdle;
  return ok;
}

// libcurl gives the target as an absolute URL, resolved against the page that sent it. One that
// does not fit is refused, since a cut URL would lead elsewhere.
bool HttpSession::GetRedirectURL(char* buffer, size_t size) {
  if (handle_ == nullptr || buffer == nullptr || size == 0) return false;
  char* target = nullptr;
  if (curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr) return false;
  const size_t n = std::strlen(target);
  if (n == 0 || n + 1 > size) return false;
  std::memcpy(buffer, target, n + 1);
  return true;
}

// Depends on FILETIME, which PerformOnce switches on before each transfer. An unknown time is -1
// and gives false.
bool HttpSession::GetFileTime(int64_t* time) {
  if (handle_ == nullptr || time == nullptr) return false;
  state_ = kSessionReadingInfo;
  curl_off_t value = -1;
  const bool ok = curl_easy_getinfo(handle_, CURLINFO_FILETIME_T, &value) == CURLE_OK && value >= 0;
  if (ok) *time = value;
  state_ = kSessionIdle;
  return ok;
}

// False after a POST, which installs no header callback. *size works as in GetContentType, and a
// longer value is cut to fit.
bool HttpSession::GetContentDisposition(char* buffer, size_t* size) const {
  if (handle_ == nullptr || !hasDisposition_ || buffer == nullptr || size == nullptr || *size == 0) return false;
  const size_t n = std::min(disposition_.size(), *size - 1);
  std::memcpy(buffer, disposition_.data(), n);
  buffer[n] = '\0';
  *size = n;
  return true;
}
