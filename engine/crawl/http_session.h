// HttpSession: the spider's HTTP(S) client, one libcurl easy handle with the
// request settings of its owner (a download thread, or the run itself).
//
// Request answers a status number: 0 when the URL is missing, is not http or
// https, its site cannot be reached or the proxy is refused; 408 on a
// time-out; 406 when no HTTP status arrived; otherwise the server's status.
// Redirects are not followed unless SetFollowRedirects is on (then at most
// kMaxRedirects, each as a GET); a POST, or a request that carries the
// credentials, follows none to another site (scheme, host and port).
// A GET needs a buffer armed first (ArmBuffer): bodies go straight into it,
// at most capacity bytes, NUL-terminated, so the buffer must hold
// capacity + 1 bytes. A body that does not fit stops the transfer at the
// first chunk that does not fit and FetchIntoBuffer answers 14. Without an
// armed buffer a request is a HEAD.
//
// The session probes a site (a connect-only request) the first time it meets
// it; a site is scheme, host and port. Credentials go only to the sites given
// with SetCredentialSites; every other site gets none.
//
// Threads: one owner uses a session. Others only read and write the state
// word and set the cancel flag (both atomic); such writers hold the download
// thread's status lock. CurlInitMutex is held around creating a handle.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/url_util.h"

// What a session is doing, as the front end shows it per download thread.
enum SessionState : uint32_t {
  kSessionIdle = 0,
  kSessionDownloading = 2,
  kSessionUrlTaken = 3,
  kSessionCancel = 4,
  kSessionRedirectHandled = 5,
  kSessionPaused = 6,
  kSessionResumed = 7,
  kSessionConnecting = 8,
  kSessionInitialising = 10,
  kSessionReadingInfo = 13,
  kSessionRedirect = 14,
  kSessionFinished = 17,
};

// Held around curl_easy_init: libcurl's first initialisation is not thread-safe.
extern std::mutex CurlInitMutex;

// Settings for tests only, never read from a configuration: the connect,
// low-speed and whole-transfer time-outs (seconds) and a CA bundle for a
// test server.
struct HttpTestSettings {
  long timeoutSeconds = 60;
  // The longest one transfer may take, however steadily its bytes arrive.
  long transferTimeoutSeconds = 600;
  std::string caBundle;
};
extern HttpTestSettings g_httpTestSettings;

// A libcurl share handle for the cookies of one run's sessions. libcurl asks
// for one lock per kind of shared data, so each kind has its own mutex.
class CookieShare {
 public:
  CookieShare();
  virtual ~CookieShare();
  CookieShare(const CookieShare&) = delete;
  CookieShare& operator=(const CookieShare&) = delete;
  // Null when libcurl gave no share handle.
  CURLSH* Handle() const { return share_; }

 private:
  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* handle, curl_lock_data data, void* self);
  CURLSH* share_ = nullptr;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

class HttpSession {
 public:
  static constexpr size_t kMaxHost = 1024;
  static constexpr size_t kMaxCredential = 50;
  static constexpr size_t kMaxAgent = 191;
  static constexpr size_t kMaxProxy = 1024;
  static constexpr size_t kMaxDisposition = 1030;
  static constexpr size_t kMaxURL = kMaxUrlLength;
  static constexpr int kModePost = 1;
  static constexpr int kModeGet = 0;        // GET when armed, else HEAD
  static constexpr int kMaxRedirects = 20;  // followed from one request

  HttpSession();
  virtual ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Set-up. Init fails when threadIndex + 1 exceeds 65535 or libcurl gives no
  // handle; share may be null.
  bool Init(uint32_t threadIndex, CURLSH* share);
  bool SetUserAgent(const char* agent);                         // at most 191 characters
  bool SetProxy(const char* proxy);                             // 1 to 1,024 characters
  bool SetCredentials(const char* user, const char* password);  // 1 to 50 each
  void ClearCredentials();
  // The sites (URLs; their scheme, host and port count) that may receive
  // the credentials.
  void SetCredentialSites(const std::vector<std::string>& urls);
  bool SetCookies(bool on);
  bool SetClearCookiesOnNewSite(bool on);  // answer the previous value
  bool SetFollowRedirects(bool on);
  bool SetProgressCallback(curl_xferinfo_callback callback, void* data);
  // Called with the URL before each request goes out (every redirect hop
  // too); false sends nothing and the request answers 0.
  void SetRequestGate(std::function<bool(const char* url)> gate) { gate_ = std::move(gate); }
  void SetCancel(bool on);
  bool IsCancelled() const { return cancel_; }
  void SetRedirectHandled(bool on);
  // Arms (or with armed false and no buffer, disarms) the receive buffer.
  // REQUIRES: buffer has room for capacity + 1 bytes.
  void ArmBuffer(bool armed, char* buffer, uint64_t capacity);

  // Requests.
  int Request(const char* url, int mode, const char* body);
  bool UrlExists(const char* url) { return Request(url, kModeGet, nullptr) == 200; }
  int Post(const char* url, const char* body) { return Request(url, kModePost, body); }
  // 14 when the last body did not fit; else 0 (see the file comment).
  // REQUIRES: buffer has room for *size + 1 bytes when no buffer is armed.
  int FetchIntoBuffer(char* buffer, uint64_t* size);
  int EndRequest() { return 0; }

  // Response information of the last transfer.
  bool GetContentType(char* buffer, size_t* size);
  bool GetContentLength(int64_t* length);
  bool GetRedirectURL(char* buffer, size_t size);
  bool GetFileTime(int64_t* time);
  bool GetContentDisposition(char* buffer, size_t* size) const;

  // Site helpers (see the file comment).
  bool IsOtherSite(const char* url) const;
  static bool GetHost(const char* url, char* buffer, size_t size);
  static bool GetPort(const char* url, char* buffer, size_t size);
  bool Connect(const char* url);
  void ClearCookies();

  uint32_t State() const { return state_; }
  void SetState(uint32_t state) { state_ = state; }
  const std::string& UserAgent() const { return userAgent_; }
  bool Overflowed() const { return overflow_; }
  uint64_t Received() const { return received_; }

  static size_t BufferWriter(char* chunk, size_t size, size_t count, void* session);
  static size_t HeaderCallback(char* line, size_t size, size_t count, void* session);

 private:
  bool CredentialsAllowed(const char* url) const;
  bool CarriesCredentials(const char* url) const;
  void ApplyCredentials(const char* url);
  // Scheme, host and port (the scheme's default when none) agree.
  static bool SameSite(const char* a, const char* b);
  // One request and its answer, no redirect followed; wantBody: a GET into
  // the buffer last handed over (when there is one), else a HEAD.
  int PerformOnce(const char* url, bool post, const char* body, bool wantBody);

  std::atomic<uint32_t> state_{kSessionIdle};
  std::string host_;
  std::string user_;
  std::string password_;
  uint32_t port_ = 0;
  bool https_ = false;
  std::atomic<bool> cancel_{false};
  bool cookies_ = false;
  bool followRedirects_ = false;
  bool clearCookiesOnNewSite_ = false;
  bool armed_ = false;
  bool overflow_ = false;
  std::string userAgent_;
  CURL* handle_ = nullptr;
  char* buffer_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t received_ = 0;
  std::string proxy_;
  std::string disposition_;
  bool hasDisposition_ = false;
  struct Site {
    std::string scheme, host;
    long port;
  };
  std::vector<Site> credentialSites_;
  std::function<bool(const char* url)> gate_;
};
