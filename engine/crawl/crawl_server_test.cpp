// The crawl tests' web site: routes, request log, cookies, TLS, a second site.
#include "tests/lib/crawl_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// libcurl takes any count other than the one it passed as a write error and aborts the transfer,
// so the full size is returned.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Answer {
  long status = 0;
  std::string body;
  CURLcode code = CURLE_OK;
};

// One blocking request on a fresh handle, so no connection or cookie carries over between calls.
// The status stays 0 when no response arrived; code then tells why.
Answer Get(const std::string& url, const std::string& ca = "", bool head = false) {
  Answer a;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  // An empty string turns proxies off, even those named in the environment, so requests reach the
  // local server directly.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (head) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  a.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(h);
  return a;
}

TEST(CrawlServer, AnswersRoutesAndLogsEveryRequest) {
  vesk_test::Site site;
  site.Add("/", vesk_test::HtmlRoute("<html>home</html>"));
  vesk_test::Route chunked;
  // The explicit length keeps the NUL byte in the body. The 25 bytes are no multiple of the chunk
  // size 8, so an uneven end is covered too.
  chunked.body = std::string("ab\0cd", 5) + std::string(20, 'x');
  chunked.chunked = true;
  chunked.chunkSize = 8;
  site.Add("/chunked", chunked);
  site.Add("/docs/*", vesk_test::HtmlRoute("any doc"));
  vesk_test::CrawlServer server(site);
  // Built from the same site to show that each server has its own port and its own log.
  vesk_test::CrawlServer other(site);
  EXPECT_NE(server.port(), other.port());

  EXPECT_EQ(Get(server.URL("/")).body, "<html>home</html>");
  EXPECT_EQ(Get(server.URL("/chunked")).body, chunked.body);
  EXPECT_EQ(Get(server.URL("/docs/a/b.html")).body, "any doc");
  EXPECT_EQ(Get(server.URL("/missing")).status, 404);
  EXPECT_EQ(Get(server.URL("/"), "", true).status, 200);

  auto log = server.Requests();
  // The 404 and the HEAD are logged like the rest, in order of arrival, which the indexes below
  // rely on.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].path, "/chunked");
  EXPECT_EQ(log[4].method, "HEAD");
  EXPECT_EQ(log[0].Header("host"), server.HostPort());
  // Counts by method as well as path: the HEAD for the same path is left out.
  EXPECT_EQ(server.Count("GET", "/"), 1u);
  EXPECT_TRUE(other.Requests().empty());

  vesk_test::Site changed;
  changed.Add("/", vesk_test::HtmlRoute("new", 203));
  // Replaces the routes of the running server; its port stays the same.
  server.SetSite(changed);
  EXPECT_EQ(Get(server.URL("/")).status, 203);
}

TEST(CrawlServer, GatesOnAuthAndCookie) {
  vesk_test::Site site;
  vesk_test::Route secret = vesk_test::HtmlRoute("secret");
  secret.auth = "user:pw";
  site.Add("/secret", secret);
  vesk_test::Route gated = vesk_test::HtmlRoute("gated");
  gated.requireCookie = "s=1";
  site.Add("/gated", gated);
  vesk_test::CrawlServer server(site);
  EXPECT_EQ(Get(server.URL("/secret")).status, 401);
  // libcurl takes the user and password from the URL and sends them as credentials.
  EXPECT_EQ(Get("http://user:pw@" + server.HostPort() + "/secret").status, 200);
  EXPECT_EQ(Get(server.URL("/gated")).status, 403);
}

TEST(CrawlServer, ServesHttpsWithItsTestCA) {
  vesk_test::Site site;
  site.Add("/", vesk_test::HtmlRoute("tls"));
  vesk_test::CrawlServer server(site, true);
  EXPECT_EQ(Get(server.URL("/"), server.CAPath()).body, "tls");
  // Without the test CA the certificate has no known issuer, so the failure comes from the
  // handshake and not from a status.
  EXPECT_EQ(Get(server.URL("/")).code, CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
