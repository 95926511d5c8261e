/*
 * Drives HttpSession over real connections to local CrawlServers. A test describes the routes in a
 * Site, starts a server on it, makes a Session, requests URLs, then checks both ends: the status,
 * buffer and response information on the client side, and the server's request log for what was
 * really sent. The time-outs and CA bundle in g_httpTestSettings and the proxy environment
 * variables belong to the whole process, so a test that changes them does so before it makes its
 * session and puts them back afterwards.
 */
#include "engine/crawl/http_session.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/core/config_test_support.h"
#include "tests/lib/crawl_server.h"

namespace {

using vesk_test::CrawlServer;
using vesk_test::HtmlRoute;
using vesk_test::RedirectRoute;
using vesk_test::Route;
using vesk_test::Site;

// Initialising a namespace-scope constant runs curl_global_init before main, so libcurl is set up
// before a test creates a handle or starts a server.
const bool g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// A port nothing listens on (bound, then closed).
int DeadPort() {
  // The port in addr is zero, so bind lets the kernel pick a free one and getsockname reads back
  // which. Without a call to listen, a later connect to that port is refused at once instead of
  // timing out.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Pairs a session with the buffer its GETs write into. Init is checked with EXPECT, so a failure
// is reported but the test carries on with the session.
struct Session {
  explicit Session(CURLSH* share = nullptr) { EXPECT_TRUE(s.Init(0, share)); }
  // GET into the buffer, armed with the given capacity.
  int Get(const std::string& url, uint64_t capacity = 4096) {
    // The extra byte is for the terminating NUL. Filling with 'X' wipes the previous body and
    // makes a missing terminator visible. The assign may move the string's storage, so the buffer
    // has to be armed again after it, on every call.
    buffer.assign(capacity + 1, 'X');
    s.ArmBuffer(true, buffer.data(), capacity);
    return s.Request(url.c_str(), HttpSession::kModeGet, nullptr);
  }
  // Stops at the first NUL, so a body that contains NULs has to be compared through buffer and an
  // explicit length.
  std::string Body() const { return std::string(buffer.c_str()); }
  HttpSession s;
  std::string buffer;
};

Site StatusSite() {
  Site site;
  site.Add("/page", HtmlRoute("<html>page body</html>").Header("Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT"));
  Route empty;
  empty.status = 204;
  site.Add("/empty", empty);
  site.Add("/moved", RedirectRoute("/page", 301));
  site.Add("/forbidden", HtmlRoute("no", 403));
  site.Add("/error", HtmlRoute("bad", 500));
  site.Add("/proxy", HtmlRoute("use proxy", 305));
  // 25 bytes in pieces of at most 8 arrive as 8, 8, 8 and 1, which the capacity test relies on.
  Route chunks;
  chunks.body = std::string(25, 'c');
  chunks.chunked = true;
  chunks.chunkSize = 8;
  site.Add("/chunks", chunks);
  Route unsized = HtmlRoute("no length here");
  unsized.noLength = true;
  site.Add("/unsized", unsized);
  site.Add("/dispo", HtmlRoute("d").Header("Content-Disposition", "attachment; filename=\"a b.pdf\""));
  // The explicit length keeps all five bytes; built from the literal alone, the string would end
  // after "ab".
  site.Add("/nul", HtmlRoute(std::string("ab\0cd", 5)));
  return site;
}

TEST(HttpSession, AnswersStatusesAndFetchesIntoTheArmedBuffer) {
  CrawlServer server(StatusSite());
  Session t;
  struct Case {
    const char* path;
    int status;
  };
  // Redirects are not followed by default, so /moved answers its own 301 rather than the 200 of
  // /page.
  for (Case c : {Case{"/page", 200}, Case{"/empty", 204}, Case{"/moved", 301}, Case{"/forbidden", 403},
                 Case{"/missing", 404}, Case{"/error", 500}, Case{"/proxy", 305}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(t.Get(server.URL(c.path)), c.status);
  }
  EXPECT_EQ(t.Get(server.URL("/page")), 200);
  EXPECT_EQ(t.Body(), "<html>page body</html>");
  uint64_t size = 0;
  // With the buffer still armed this reports on the body already received: 6 + 9 + 7 = 22 bytes
  // for the two tags and the text.
  EXPECT_EQ(t.s.FetchIntoBuffer(t.buffer.data(), &size), 0);
  EXPECT_EQ(size, 22u);
  int64_t time = 0, length = 0;
  EXPECT_TRUE(t.s.GetFileTime(&time));
  // The Last-Modified date of /page, in seconds since the Unix epoch.
  EXPECT_EQ(time, 784887151);
  EXPECT_TRUE(t.s.GetContentLength(&length));
  EXPECT_EQ(length, 22);
  char type[100];
  size_t typeSize = sizeof type;
  EXPECT_TRUE(t.s.GetContentType(type, &typeSize));
  EXPECT_STREQ(type, "text/html");

  // A 301 is not followed; its target is there to read.
  EXPECT_EQ(t.Get(server.URL("/moved")), 301);
  char target[2084];
  EXPECT_TRUE(t.s.GetRedirectURL(target, sizeof target));
  // The route gives its target as "/page", yet the session answers it as an absolute URL.
  EXPECT_EQ(std::string(target), server.URL("/page"));

  // Unarmed: a HEAD, nothing received.
  t.s.ArmBuffer(false, nullptr, 0);
  EXPECT_TRUE(t.s.UrlExists(server.URL("/page").c_str()));
  EXPECT_FALSE(t.s.UrlExists(server.URL("/moved").c_str()));
  EXPECT_FALSE(t.s.UrlExists(server.URL("/missing").c_str()));
  auto log = server.Requests();
  // The three UrlExists calls are the last three entries, so size - 3 is the HEAD for /page. The
  // ASSERT keeps that unsigned subtraction from wrapping on a short log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3].method, "HEAD");

  // No length, no Last-Modified.
  EXPECT_EQ(t.Get(server.URL("/unsized")), 200);
  EXPECT_FALSE(t.s.GetContentLength(&length));
  EXPECT_FALSE(t.s.GetFileTime(&time));
  EXPECT_EQ(t.Body(), "no length here");

  // A body with NULs is held whole.
  EXPECT_EQ(t.Get(server.URL("/nul")), 200);
  EXPECT_EQ(t.s.Received(), 5u);
  // Six bytes are compared: the five of the body and the NUL written after them.
  EXPECT_EQ(std::string(t.buffer.data(), 6), std::string("ab\0cd\0", 6));
}

TEST(HttpSession, StopsAtTheCapacityAndHoldsExactlyIt) {
  CrawlServer server(StatusSite());
  Session t;
  // The first chunk brings 8 bytes; a second would make 16, over the capacity of 10, so the
  // transfer stops with 8 held. The status had already arrived, so the answer is still 200 and
  // only FetchIntoBuffer tells of the cut.
  EXPECT_EQ(t.Get(server.URL("/chunks"), 10), 200);
  EXPECT_EQ(t.s.Received(), 8u);
  EXPECT_EQ(t.Body(), std::string(8, 'c'));
  uint64_t size = 0;
  EXPECT_EQ(t.s.FetchIntoBuffer(t.buffer.data(), &size), 14);

  // 8 + 8 + 8 + 1 fills the capacity exactly, which must not count as an overflow. The terminator
  // then lands at index 25, the spare byte.
  EXPECT_EQ(t.Get(server.URL("/chunks"), 25), 200);
  EXPECT_EQ(t.s.FetchIntoBuffer(t.buffer.data(), &size), 0);
  EXPECT_EQ(size, 25u);
  EXPECT_EQ(t.buffer[25], '\0');

  // Unarmed fetch of the last URL into a given buffer, within its size.
  t.s.ArmBuffer(false, nullptr, 0);
  EXPECT_TRUE(t.s.UrlExists(server.URL("/page").c_str()));
  std::string small(15, 'X');
  // On the way in, size is the room for the body, one less than the string so the NUL fits; on the
  // way out it is the number of bytes stored.
  size = 14;
  EXPECT_EQ(t.s.FetchIntoBuffer(small.data(), &size), 0);
  EXPECT_EQ(size, 0u);  // the body arrives as one chunk of 22 bytes, which does not fit
  EXPECT_EQ(t.s.State(), kSessionIdle);
}

TEST(HttpSession, ForgetsTheOldDisposition) {
  CrawlServer server(StatusSite());
  Session t;
  EXPECT_EQ(t.Get(server.URL("/dispo")), 200);
  char value[1031];
  size_t size = sizeof value;
  ASSERT_TRUE(t.s.GetContentDisposition(value, &size));
  // The value is kept as the raw rest of the header line after the colon, so the leading space and
  // the line ending are part of it.
  EXPECT_STREQ(value, " attachment; filename=\"a b.pdf\"\r\n");
  EXPECT_EQ(t.Get(server.URL("/page")), 200);
  // The call writes the length it found into size, so the full room is set again before the next
  // one. /page sends no such header; a value left from /dispo would give this page the wrong file
  // name.
  size = sizeof value;
  EXPECT_FALSE(t.s.GetContentDisposition(value, &size));
}

TEST(HttpSession, SendsTheAgentWithItsMarker) {
  CrawlServer server(StatusSite());
  HttpSession s;
  // 191 characters is the longest agent accepted. The refused 192 leaves the earlier one in place,
  // as the header seen by the server shows, and the marker is added on top of the limit.
  const std::string agent(191, 'a');
  EXPECT_TRUE(s.SetUserAgent(agent.c_str()));
  EXPECT_FALSE(s.SetUserAgent(std::string(192, 'b').c_str()));
  EXPECT_TRUE(s.Init(0, nullptr));
  EXPECT_TRUE(s.UrlExists(server.URL("/page").c_str()));
  EXPECT_EQ(server.Requests().back().Header("User-Agent"), agent + " [VESKBOT]");
  EXPECT_FALSE(s.SetProxy(""));
  EXPECT_FALSE(s.SetCredentials("user", ""));
  // 65535 + 1 is just over the highest thread number Init accepts.
  EXPECT_FALSE(s.Init(65535, nullptr));
}

TEST(HttpSession, ASlowBodyTimesOut) {
  Site site;
  Route slow = HtmlRoute(std::string(20, 's'));
  // One byte every half second would take about 10 seconds for the 20 bytes, far beyond the
  // one-second limit set below.
  slow.chunkSize = 1;
  slow.chunkDelay = 0.5;
  site.Add("/slow", slow);
  CrawlServer server(site);
  g_httpTestSettings.timeoutSeconds = 1;
  Session t;
  EXPECT_EQ(t.Get(server.URL("/slow")), 408);
  // Reached even when the check above fails, because EXPECT does not leave the test; an ASSERT
  // there could leave later tests with the short time-out.
  g_httpTestSettings.timeoutSeconds = 60;
}

// A body that keeps coming above the low-speed floor still ends.
TEST(HttpSession, ATrickledBodyEndsAtTheTransferLimit) {
  CapturingLog log;
  Site site;
  // 4,000 bytes at 200 a second would take 20 seconds. The capacity of 8,000 is larger than the
  // body, so an overflow cannot be what ends the transfer.
  Route trickle = HtmlRoute(std::string(4000, 't'));
  trickle.noLength = true;
  trickle.chunkSize = 20;
  trickle.chunkDelay = 0.1;  // 200 bytes a second
  site.Add("/trickle", trickle);
  CrawlServer server(site);
  g_httpTestSettings.transferTimeoutSeconds = 1;
  Session t;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.Get(server.URL("/trickle"), 8000), 408);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(log.HasText("Download time limit (1 seconds) reached for " + server.URL("/trickle")));
  g_httpTestSettings.transferTimeoutSeconds = 600;
}

TEST(HttpSession, NamesSitesByHostAndPort) {
  struct Case {
    const char* url;
    bool host;
    const char* hostText;
    bool port;
    const char* portText;
  };
  for (Case c : {Case{"http://Example.com/a", true, "Example.com", false, ""},
                 Case{"http://h:8080/x", true, "h:8080", true, "8080"},
                 Case{"http://h:8080", true, "h:8080", false, ""}, Case{"http://h:/x", true, "h:", false, ""},
                 Case{"file:///etc/passwd", false, "", false, ""}, Case{"no scheme", false, "", false, ""}}) {
    SCOPED_TRACE(c.url);
    char buf[64] = "";
    EXPECT_EQ(HttpSession::GetHost(c.url, buf, sizeof buf), c.host);
    if (c.host) {
      EXPECT_STREQ(buf, c.hostText);
    }
    EXPECT_EQ(HttpSession::GetPort(c.url, buf, sizeof buf), c.port);
    if (c.port) {
      EXPECT_STREQ(buf, c.portText);
    }
  }
  const std::string longHost = "http://" + std::string(5000, 'h') + "/";
  char small[1025];
  // A host too long for the buffer is refused, not cut, since a shortened name would be a
  // different host.
  EXPECT_FALSE(HttpSession::GetHost(longHost.c_str(), small, sizeof small));

  Site site;
  site.Add("/", HtmlRoute("x"));
  CrawlServer server(site);
  Session t;
  EXPECT_TRUE(t.s.IsOtherSite(server.URL("/").c_str()));  // nothing connected yet
  t.s.ArmBuffer(false, nullptr, 0);
  EXPECT_TRUE(t.s.UrlExists(server.URL("/").c_str()));
  const std::string port = std::to_string(server.port());
  // The scheme is compared without regard to case. The next three each differ from the connected
  // site: in scheme, in port, then in host name and port.
  EXPECT_FALSE(t.s.IsOtherSite(("HTTP://127.0.0.1:" + port + "/b").c_str()));
  EXPECT_TRUE(t.s.IsOtherSite(("https://127.0.0.1:" + port + "/b").c_str()));
  EXPECT_TRUE(t.s.IsOtherSite("http://127.0.0.1:1/b"));
  EXPECT_TRUE(t.s.IsOtherSite("http://localhost/b"));
}

TEST(HttpSession, SharesCookiesAndDropsThemOnAMoveToAnotherSite) {
  Site site;
  Route set = HtmlRoute("set");
  set.setCookies = {"s=1; Path=/"};
  site.Add("/set", set);
  Route gated = HtmlRoute("gated");
  gated.requireCookie = "s=1";
  site.Add("/gated", gated);
  site.Add("/", HtmlRoute("other"));
  CrawlServer one(site), two(site);
  // Declared before the sessions so that it is destroyed after them; libcurl will not free a share
  // handle that easy handles still use.
  CookieShare share;
  ASSERT_NE(share.Handle(), nullptr);
  Session a(share.Handle()), b(share.Handle());
  a.s.SetCookies(true);
  b.s.SetCookies(true);
  EXPECT_EQ(a.Get(one.URL("/set")), 200);
  EXPECT_EQ(b.Get(one.URL("/gated")), 200);  // the other session sends a's cookie
  b.s.SetClearCookiesOnNewSite(true);
  // Only b has the setting on, but the move empties the shared store, so a loses its cookie as
  // well.
  EXPECT_EQ(b.Get(two.URL("/")), 200);
  EXPECT_EQ(b.Get(one.URL("/gated")), 403);
  EXPECT_EQ(a.Get(one.URL("/gated")), 403);  // the store is one for the run
}

TEST(HttpSession, ReachesOnlyWebPagesAndItsOwnProxySetting) {
  Site site;
  site.Add("/", HtmlRoute("home"));
  site.Add("/loop", RedirectRoute("/loop", 302));
  CrawlServer server(site);
  Session t;
  // The address is that of a running server, so the zeros below come from the refused scheme and
  // not from a failed connection.
  const std::string hostPort = server.HostPort();
  for (std::string url : {"ftp://" + hostPort + "/", "gopher://" + hostPort + "/", std::string("file:///etc/passwd"),
                          "dict://" + hostPort + "/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(t.Get(url), 0);
  }
  EXPECT_TRUE(server.Requests().empty());

  // A proxy in the environment is not used.
  const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort());
  // Set before p is made. A session that took this proxy would meet the dead port and answer 0, so
  // the 200 shows a direct connection.
  setenv("http_proxy", dead.c_str(), 1);
  setenv("HTTP_PROXY", dead.c_str(), 1);
  {
    Session p;
    EXPECT_EQ(p.Get(server.URL("/")), 200);
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");

  // Followed redirects stop after 20.
  t.s.SetFollowRedirects(true);
  server.ClearLog();
  EXPECT_EQ(t.Get(server.URL("/loop")), 302);
  // The first request plus 20 followed redirects; the last 302 is then answered as it stands.
  EXPECT_EQ(server.Count("GET", "/loop"), 21u);

  // A refused port.
  Session r;
  EXPECT_EQ(r.Get("http://127.0.0.1:" + std::to_string(DeadPort()) + "/"), 0);
}

TEST(HttpSession, SendsCredentialsOnlyToItsOwnSites) {
  Site site;
  Route secret = HtmlRoute("secret");
  secret.auth = "user:pw";
  site.Add("/secret", secret);
  site.Add("/", HtmlRoute("open"));
  CrawlServer own(site), other(site);
  Session t;
  ASSERT_TRUE(t.s.SetCredentials("user", "pw"));
  t.s.SetCredentialSites({own.URL("/")});
  EXPECT_EQ(t.Get(own.URL("/secret")), 200);
  EXPECT_EQ(t.Get(other.URL("/")), 200);
  EXPECT_EQ(t.Get(other.URL("/secret")), 401);
  for (const auto& r : other.Requests()) EXPECT_EQ(r.Header("Authorization"), "") << r.path;
  // Going back shows that the credentials are applied again after a request to another site went
  // out without them.
  EXPECT_EQ(t.Get(own.URL("/secret")), 200);
}

// A request that carries the credentials follows redirects within its own
// site only; libcurl would keep them for 307 and 308.
TEST(HttpSession, CredentialedRedirectsStayOnTheSite) {
  Site elsewhere;
  elsewhere.Add("/*", HtmlRoute("other"));
  CrawlServer other(elsewhere);
  Site site;
  Route secret = HtmlRoute("secret");
  secret.auth = "user:pw";
  site.Add("/secret", secret);
  site.Add("/away", vesk_test::RedirectRoute(other.URL("/x"), 307));
  site.Add("/home", vesk_test::RedirectRoute("/secret", 308));
  CrawlServer own(site);
  Session t;
  ASSERT_TRUE(t.s.SetCredentials("user", "pw"));
  // Both sites may receive the credentials, so the stop at /away comes from the change of site and
  // not from a missing permission.
  t.s.SetCredentialSites({own.URL("/"), other.URL("/")});
  t.s.SetFollowRedirects(true);
  EXPECT_EQ(t.Get(own.URL("/away")), 307);
  EXPECT_TRUE(other.Requests().empty());
  EXPECT_EQ(t.Get(own.URL("/home")), 200);
  // /secret demands the credentials, so its body proves they were kept across the 308 within the
  // site.
  EXPECT_EQ(t.Body(), "secret");
}

TEST(HttpSession, VerifiesServerCertificates) {
  Site site;
  site.Add("/", HtmlRoute("tls"));
  CrawlServer server(site, true);
  {
    Session t;
    // The test server's CA is unknown without the bundle, so the handshake fails and no HTTP
    // status ever arrives.
    EXPECT_EQ(t.Get(server.URL("/")), 0);
  }
  g_httpTestSettings.caBundle = server.CAPath();
  {
    Session t;
    EXPECT_EQ(t.Get(server.URL("/")), 200);
    EXPECT_EQ(t.Body(), "tls");
  }
  g_httpTestSettings.caBundle.clear();
}

TEST(HttpSession, SurvivesHostileAnswers) {
  Site site;
  site.Add("/longdispo",
           HtmlRoute("x").Header("Content-Disposition", "attachment; filename=" + std::string(65536, 'd')));
  site.Add("/longtype", HtmlRoute("x").Header("Content-Type", "text/html; charset=" + std::string(65536, 't')));
  site.Add("/longloc", RedirectRoute("/" + std::string(10240, 'l')));
  CrawlServer server(site);
  Session t;
  char value[1031];
  size_t size = sizeof value;
  EXPECT_EQ(t.Get(server.URL("/longdispo")), 200);
  ASSERT_TRUE(t.s.GetContentDisposition(value, &size));
  // The value is cut to kMaxDisposition, leaving one byte of the 1,031 for the NUL. The content
  // type below is cut the same way, to 99 of 100.
  EXPECT_EQ(size, 1030u);
  EXPECT_EQ(t.Get(server.URL("/longtype")), 200);
  char type[100];
  size = sizeof type;
  EXPECT_TRUE(t.s.GetContentType(type, &size));
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(t.Get(server.URL("/longloc")), 301);
  char target[2084];
  // Unlike those two, a redirect target that does not fit is refused, because a shortened URL
  // would name another page.
  EXPECT_FALSE(t.s.GetRedirectURL(target, sizeof target));
  // A 5,000-character host is over kMaxHost, and the port after it is too large for any integer
  // type; both answer 0.
  EXPECT_EQ(t.Get("http://" + std::string(5000, 'h') + "/"), 0);
  EXPECT_EQ(t.Get("http://127.0.0.1:99999999999999999999/"), 0);
}

TEST(HttpSession, PostsIntoTheLastBufferHandedOver) {
  Site site;
  site.Add("POST /login", HtmlRoute("welcome"));
  CrawlServer server(site);
  Session t;
  // No buffer at all: the answer is dropped, nothing is written anywhere.
  EXPECT_EQ(t.s.Post(server.URL("/login").c_str(), "a=1&b=2"), 200);
  std::string buffer(100, 'X');
  // Not armed, but the buffer is remembered: a GET would now go out as a HEAD, while a POST still
  // stores its answer here. 99 leaves the last byte for the NUL.
  t.s.ArmBuffer(false, buffer.data(), 99);
  EXPECT_EQ(t.s.Post(server.URL("/login").c_str(), "a=1&b=2"), 200);
  EXPECT_STREQ(buffer.c_str(), "welcome");
  EXPECT_EQ(server.Requests().back().body, "a=1&b=2");
  EXPECT_EQ(server.Requests().back().method, "POST");
}

}  // namespace
