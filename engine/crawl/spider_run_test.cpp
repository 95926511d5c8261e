// In-process spider runs against the test web site: the run thread's body
// is called directly, with real download threads, sessions and slots.
#include "engine/crawl/spider_run.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/run_statistics.h"
#include "engine/core/shared_memory.h"
#include "engine/core/threads.h"
#include "engine/crawl/download_thread.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/index_runs.h"
#include "engine/core/url_list.h"
#include "engine/extract/pipeline_test_support.h"
#include "engine/index/index_run_fixture.h"
#include "engine/index/run_summary.h"
#include "engine/index/wordmap.h"
#include "layout/index_layout.h"
#include "tests/lib/crawl_server.h"
#include "tests/lib/global_guard.h"

namespace fs = std::filesystem;
using vesk_test::CrawlServer;
using vesk_test::HtmlRoute;
using vesk_test::RedirectRoute;
using vesk_test::Route;
using vesk_test::Site;

namespace {

// The word stands in both title and body, so each page can be told apart by either. The links are
// written as given, so a path is resolved against the test server.
std::string Page(const std::string& word, const std::vector<std::string>& links) {
  std::string body = "<html><head><title>Page " + word + "</title></head><body><p>" + word + "</p>";
  for (const auto& l : links) body += "<a href=\"" + l + "\">link</a>\n";
  return body + "</body></html>";
}

// A tree of n pages /p<i>.html, page i linking to 8i+1 .. 8i+8.
Site TreeSite(int n, int links = 8) {
  Site site;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> out;
    // Page 0 links to 1 to 8 and page 1 to 9 to 16. Each page but the first has exactly one
    // parent, so the whole tree hangs on page 0. Children from n on are left out: with 40 pages,
    // page 4 links to 33 to 39 only.
    for (int k = 1; k <= links && i * links + k < n; ++k) out.push_back("/p" + std::to_string(i * links + k) + ".html");
    site.Add("/p" + std::to_string(i) + ".html", HtmlRoute(Page("uniq" + std::to_string(i), out)));
  }
  return site;
}

// Each test fills in a site, changes settings, calls Crawl and then reads the output files, the
// captured log and the server's request list. The settings are global, so SetUp puts them back to
// known values.
class SpiderRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The run refuses an output folder that does not exist.
    fs::create_directories(out_);
    // The defaults come first; the lines below override some of them.
    TestRunDefaults(out_.string());
    g_config.CURRENTMODE = 1;
    g_config.DLTHREADS = 3;
    // Robots, script links and thumbnails are off so that the server's request list holds page
    // requests alone. Tests that count requests depend on this.
    g_config.SCAN_ROBOTSTXT = 0;
    g_config.PARSEJSLINKS = 0;
    g_config.SCAN_CHECKTHUMBS = 0;
    // Empties the list, so the three extensions added below are the only ones.
    g_config.EXTENSIONS_COUNT = 0;
    AddTestExtension(".html", FileType::HTML);
    AddTestExtension(".gif", FileType::Image);
    AddTestExtension(".bin", FileType::BinaryNameOnly);
    // Many routes are bare paths such as /self or /moved and would be refused without this.
    g_config.SCAN_NOEXTENSION = 1;
    g_config.SCAN_UNKNOWNEXTENSIONS = 1;
    g_config.PLUGIN_IMG_MINFILESIZE = 5;
    SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
    SetConfigText(g_AppFolder, VESK_DIST_DIR);
  }
  // The start point list is part of the global settings and would otherwise reach the next test.
  void TearDown() override { g_config.ADDSTARTURLS.reset(); }

  // As the start command does: canonical URLs, then the run thread's body.
  void Crawl(const std::string& start, const std::string& base = "") {
    SetConfigText(g_config.SPIDERURL, start);
    SetConfigText(g_config.BASEURL, base.empty() ? start.substr(0, start.rfind('/') + 1) : base);
    // A run ends with the stop flag set, so a second crawl in the same test would stop at once
    // without this.
    SetStopFlag(false);
    UserStopFlag = false;
    // The call returns when the whole run is over, so the tests can look at files and counters
    // without waiting.
    SpiderIndexThread(nullptr);
  }

  // Reads the first field of each page-data line in file order and keeps duplicates. A missing
  // file gives an empty list, so a failed run looks like one without pages.
  std::vector<std::string> PageURLs() const {
    std::vector<std::string> urls;
    std::ifstream in(out_ / "vesk_pagedata.vdat", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') urls.push_back(line.substr(0, line.find('|')));
    }
    return urls;
  }
  // Drops duplicates, so a test for pages written twice must count PageURLs instead.
  std::set<std::string> PageSet() const {
    auto v = PageURLs();
    return {v.begin(), v.end()};
  }
  bool Logged(const std::string& text) const { return log_.HasText(text); }
  // Added to failed expectations, so the output shows what the run did.
  std::string LogText() const {
    std::string all;
    for (const auto& l : log_.lines) all += std::to_string(l.type) + "|" + l.text + "\n";
    return all;
  }

  CapturingLog log_;
  // Puts the transfer settings back after the test, as one of the tests shortens the time limit.
  GlobalGuard<HttpTestSettings> keepHttp_{g_httpTestSettings};
  TempFolder folder_{"vesk_spider_"};
  // Built from folder_, which must stay declared before it because members are initialized in the
  // order of declaration.
  const fs::path root_{folder_.path()}, out_{root_ / "out"};
};

TEST_F(SpiderRunTest, CrawlsEveryReachablePageOnce) {
  CrawlServer server(TreeSite(300));
  Crawl(server.URL("/p0.html"));
  std::set<std::string> want;
  for (int i = 0; i < 300; ++i) want.insert(server.URL("/p" + std::to_string(i) + ".html"));
  // The set shows that no page is missing or foreign; the count below shows that none was written
  // twice.
  EXPECT_EQ(PageSet(), want) << LogText();
  EXPECT_EQ(PageURLs().size(), 300u);
  std::map<std::string, int> gets;
  for (const auto& r : server.Requests()) {
    // Pages with an HTML extension are fetched without a HEAD first.
    EXPECT_EQ(r.method, "GET") << r.path;
    ++gets[r.path];
  }
  for (const auto& [path, n] : gets) EXPECT_EQ(n, 1) << path;
  EXPECT_TRUE(Logged("Indexing completed")) << LogText();
  EXPECT_EQ(g_runStats.filesDownloaded, 300);
  // Teardown has withdrawn the thread table and its count, and no thread is left running.
  EXPECT_EQ(g_dlThreadStatus, nullptr);
  EXPECT_EQ(g_dlThreadCount, 0);
  EXPECT_EQ(RunningDownloadCount(), 0);
}

TEST_F(SpiderRunTest, FollowsRedirectsAndReportsStatuses) {
  Site site;
  // /gone and /lost.bin get no route, so the server answers that they are not found.
  site.Add("/", HtmlRoute(Page("home", {"/self", "/moved", "/mail", "/nolocation", "/gone", "/empty", "/proxy",
                                        "/error", "/file.bin", "/lost.bin"})));
  // Redirects to itself: the spider asks for the same URL once more, then takes the target as
  // already scanned, which makes the two requests counted below.
  site.Add("/self", RedirectRoute("/self", 301));
  site.Add("/moved", RedirectRoute("/target", 302));
  site.Add("/target", HtmlRoute(Page("targetword", {})));
  // The target is no web address, so it cannot be followed. The answer carries a page of its own,
  // and that is what gets indexed under /mail.
  Route mail = RedirectRoute("mailto:someone@example.com", 302);
  mail.body = Page("mailbody", {});
  mail.Header("Content-Type", "text/html");
  site.Add("/mail", mail);
  Route noLocation;
  // A redirect status without a Location header.
  noLocation.status = 301;
  site.Add("/nolocation", noLocation);
  // No content, yet the page still has to pass through a slot.
  Route empty = HtmlRoute("");
  empty.status = 204;
  site.Add("/empty", empty);
  site.Add("/proxy", HtmlRoute("x", 305));
  site.Add("/error", HtmlRoute("x", 500));
  site.Add("/file.bin", HtmlRoute(std::string(100, 'b')).Header("Content-Type", "application/octet-stream"));
  CrawlServer server(site);
  g_config.DLTHREADS = 1;  // one thread: the log lines keep their order per URL
  Crawl(server.URL("/"));

  const std::string self = server.URL("/self");
  EXPECT_TRUE(Logged("URL redirected to: " + self + " [thread #1]")) << LogText();
  EXPECT_TRUE(Logged("Trying URL again: " + self + " [thread #1] (attempt #2)"));
  EXPECT_TRUE(Logged("Redirected file already scanned [thread #1]"));
  EXPECT_EQ(server.Count("GET", "/self"), 2u);
  EXPECT_TRUE(Logged("Invalid URL redirection to: mailto:someone@example.com [thread #1]"));
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/nolocation") + " (Server redirect error)"));
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/proxy") + " (305 HTTP Error)"));
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/error") + " (Internal server error)"));
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/gone") + " (File not found)"));
  EXPECT_TRUE(Logged("Broken link found on page: " + server.URL("/")));
  EXPECT_TRUE(Logged("(Broken link URL is: " + server.URL("/gone") + " )"));
  // A name-only file: a HEAD, no download; a missing one: no broken-link lines.
  EXPECT_EQ(server.Count("HEAD", "/file.bin"), 1u);
  EXPECT_EQ(server.Count("GET", "/file.bin"), 0u);
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/lost.bin") + " (File not found)"));
  EXPECT_FALSE(Logged("(Broken link URL is: " + server.URL("/lost.bin") + " )"));

  const std::set<std::string> pages = PageSet();
  // A 204 is handed over as an empty page.
  EXPECT_TRUE(Logged("Index Thread got ready buffer for " + server.URL("/empty") + " (Content-type: HTML text)"));
  // A followed redirect is listed under its target, so /target is expected here and /moved below.
  for (const char* path : {"/", "/target", "/mail", "/file.bin"}) {
    EXPECT_EQ(pages.count(server.URL(path)), 1u) << path << "\n" << LogText();
  }
  for (const char* path : {"/self", "/moved", "/nolocation", "/proxy", "/error", "/gone"}) {
    EXPECT_EQ(pages.count(server.URL(path)), 0u) << path;
  }
}

TEST_F(SpiderRunTest, KeepsTheSizeAndImageLimits) {
  g_config.MAXFILESIZE_LIMIT = 2000;
  Site site;
  site.Add("/", HtmlRoute(Page("home", {"/exact", "/over", "/chunked", "/small.gif"})));
  std::string exact = "<html><body>exactword ";
  // The closing tags take 14 characters and the opening part 22, so 1964 filler letters bring the
  // page to exactly 2000.
  exact += std::string(2000 - exact.size() - 14, 'x') + "</body></html>";
  ASSERT_EQ(exact.size(), 2000u);
  site.Add("/exact", HtmlRoute(exact));
  // One byte over the limit. Together with /exact this shows that the limit itself is still
  // allowed.
  site.Add("/over", HtmlRoute(exact + " "));
  // A chunked answer has no length header, so the excess can be noticed only while the body
  // arrives: six chunks make 1800 bytes, and the seventh brings it to 2001.
  Route chunked = HtmlRoute(exact + " ");
  chunked.chunked = true;
  chunked.chunkSize = 300;
  site.Add("/chunked", chunked);
  // At 3000 bytes the image is also over the file limit of 2000, but the image minimum is the
  // reason expected in the log.
  site.Add("/small.gif", HtmlRoute(std::string(3000, 'g')).Header("Content-Type", "image/gif"));
  CrawlServer server(site);
  Crawl(server.URL("/"));
  const std::set<std::string> pages = PageSet();
  EXPECT_EQ(pages.count(server.URL("/exact")), 1u) << LogText();
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/over") + " (File size limit exceeded)"));
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/chunked") + " (File size limit exceeded)"));
  EXPECT_TRUE(Logged("Skipping " + server.URL("/small.gif") + " (Image filesize smaller than minimum specified)"))
      << LogText();
}

TEST_F(SpiderRunTest, MovesThroughStartPointsOnTwoSites) {
  // The first site has more pages than the limit of 10, the second fewer, so one start point is
  // cut short and the other runs to its end.
  CrawlServer one(TreeSite(40)), two(TreeSite(5));
  g_config.USE_MAXPAGES_PER_STARTPT_LIMIT = 1;
  g_config.MAXPAGES_PER_STARTPT_LIMIT = 10;
  g_config.ADDSTARTURLS = std::make_unique<StartURLList>();
  // Three start points follow the first: a good one, one whose base has no scheme, and the good
  // one again. The last two must be passed over without ending the run.
  g_config.ADDSTARTURLS->Add(two.URL("/p0.html").c_str(), 0, nullptr, two.URL("/").c_str(), 0, nullptr, 0, 0, 0);
  g_config.ADDSTARTURLS->Add("http://127.0.0.1:1/x.html", 0, nullptr, "127.0.0.1/", 0, nullptr, 0, 0, 0);
  g_config.ADDSTARTURLS->Add(two.URL("/p0.html").c_str(), 0, nullptr, two.URL("/").c_str(), 0, nullptr, 0, 0, 0);
  Crawl(one.URL("/p0.html"));
  int first = 0, second = 0;
  for (const auto& url : PageURLs()) {
    // rfind from position 0 tests for a prefix, and each match adds 1.
    first += url.rfind(one.URL("/"), 0) == 0;
    second += url.rfind(two.URL("/"), 0) == 0;
  }
  EXPECT_EQ(first, 10) << LogText();
  EXPECT_EQ(second, 5);
  EXPECT_TRUE(Logged("Max. number of files to be indexed for this start point (10) has been reached"));
  EXPECT_TRUE(Logged("Moving on to next start point: " + two.URL("/p0.html")));
  // The repeated start point is refused because its URL is already in the history.
  EXPECT_TRUE(Logged("Additional start URL invalid or already scanned: " + two.URL("/p0.html")));
  EXPECT_FALSE(Logged("Moving on to next start point: http://127.0.0.1:1/x.html"));  // no scheme in its base
  EXPECT_TRUE(Logged("Indexing completed"));
}

// Reaching the page limit counts as a completed run, not a failed one: 50 of the 120 pages are
// kept.
TEST_F(SpiderRunTest, EndsAtTheRunsPageLimit) {
  CrawlServer server(TreeSite(120));
  g_config.MAXPAGES_LIMIT = 50;
  Crawl(server.URL("/p0.html"));
  EXPECT_EQ(PageURLs().size(), 50u);
  EXPECT_TRUE(Logged("Indexing completed")) << LogText();
}

// The spider sends CGI word maps to part files at the same injectable
// interval as the offline run, and merges them at the end.
TEST_F(SpiderRunTest, FlushesCgiWordMapsAtTheWordMapsInterval) {
  CrawlServer server(TreeSite(10));
  g_config.OUTPUT = kOutputCgi;
  // The word map is global, so its interval is saved here and put back after the crawl.
  const int64_t interval = g_wordmap.FlushInterval();
  g_wordmap.SetFlushInterval(4);
  Crawl(server.URL("/p0.html"));
  g_wordmap.SetFlushInterval(interval);
  EXPECT_EQ(PageURLs().size(), 10u);
  // The log lines stand in for the part files, which are merged by the time the run returns.
  int flushes = 0, merges = 0;
  for (const auto& l : log_.lines) {
    flushes += l.text == "Flushing index data to disk ...";
    merges += l.text == "Merging all flushed wordmap data files ...";
  }
  EXPECT_EQ(flushes, 3) << LogText();  // pages 4 and 8, then the end
  EXPECT_EQ(merges, 1);
  EXPECT_TRUE(Logged("Indexing completed")) << LogText();
}

// A trickled body ends at the transfer limit; a redirect chain without end
// is cut after the redirect limit, and its targets count toward the run's
// page limit.
TEST_F(SpiderRunTest, EveryTransferEnds) {
  Site site;
  site.Add("/", HtmlRoute(Page("home", {"/slow.html", "/r"})));
  // 8000 bytes in steps of 20 every 0.1 seconds would take 40 seconds, and with no length given
  // the client cannot tell. The limit of 2 seconds set below has to cut it.
  Route trickle = HtmlRoute(std::string(8000, 's'));
  trickle.noLength = true;
  trickle.chunkSize = 20;
  trickle.chunkDelay = 0.1;
  site.Add("/slow.html", trickle);
  Route chain;
  chain.status = 302;
  // Each answer points to its own path plus another "r", so /r leads to /rr, then /rrr, and no URL
  // comes twice. The history cannot end this chain; only the redirect limit can.
  chain.locationAppend = "r";
  site.Add("/r*", chain);
  CrawlServer server(site);
  g_httpTestSettings.transferTimeoutSeconds = 2;
  const auto start = std::chrono::steady_clock::now();
  Crawl(server.URL("/"));
  // Leaves room for the 2 seconds of the slow page and the redirects, but is far below the 40 the
  // full body would need.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_TRUE(Logged("Download time limit (2 seconds) reached for " + server.URL("/slow.html"))) << LogText();
  EXPECT_TRUE(Logged("Could not download file: " + server.URL("/slow.html") + " (Connection timed out)"));
  size_t hops = 0;
  for (const auto& r : server.Requests()) hops += r.path.rfind("/r", 0) == 0;
  EXPECT_EQ(hops, 1u + HttpSession::kMaxRedirects);  // the linked URL and its 20 redirects
  // The path grows by one letter with each redirect. After 20 of them the spider has asked for 21
  // letters, and the target with 22 is the one it cuts.
  EXPECT_NE(LogText().find("Redirect chain cut after 20 redirects: " + server.URL("/" + std::string(22, 'r')) +
                           " [thread #"),
            std::string::npos)
      << LogText();
  EXPECT_TRUE(Logged("Indexing completed"));

  // Redirect targets are visits: the home page and four targets make five
  // (a fifth target may be queued before the home page is counted).
  server.ClearLog();
  // Low enough to be reached in the middle of the redirect chain.
  g_config.MAXPAGES_LIMIT = 5;
  Crawl(server.URL("/"));
  hops = 0;
  for (const auto& r : server.Requests()) hops += r.path.rfind("/r", 0) == 0;
  EXPECT_GE(hops, 5u) << LogText();
  EXPECT_LE(hops, 6u) << LogText();
  // Redirect targets use up the limit but add no page, so the home page stands alone.
  EXPECT_EQ(PageURLs().size(), 1u);
}

// THROTTLEDELAY spaces the requests to one host over all threads.
TEST_F(SpiderRunTest, SpacesRequestsToOneHost) {
  CrawlServer server(TreeSite(8));
  // Two threads, so that spacing kept by each thread on its own would show as gaps that are too
  // short.
  g_config.DLTHREADS = 2;
  g_config.THROTTLEDELAY = 200;
  Crawl(server.URL("/p0.html"));
  // Put back at once, as the settings are global.
  g_config.THROTTLEDELAY = 0;
  EXPECT_EQ(PageURLs().size(), 8u) << LogText();
  std::vector<double> times;
  for (const auto& r : server.Requests()) times.push_back(r.time);
  // The spacing below is worked out for exactly eight requests with seven gaps between them.
  ASSERT_EQ(times.size(), 8u);
  // With two threads the requests need not be listed in time order.
  std::sort(times.begin(), times.end());
  // The server stamps a request as it reads it, late by as much as a loaded
  // machine makes it: one late stamp shortens one gap and lengthens the next,
  // so the span holds the full spacing and each gap most of it (an unspaced
  // crawl shows gaps of a few milliseconds).
  EXPECT_GE(times.back() - times.front(), 7 * 0.2 - 0.05);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.12) << i;
}

TEST_F(SpiderRunTest, AStartURLThatFailsFindsNothing) {
  Site site;
  // No routes at all, so the start URL itself is not found.
  CrawlServer server(site);
  Crawl(server.URL("/missing/"));
  EXPECT_TRUE(Logged("No files found to spider from " + server.URL("/missing/"))) << LogText();
  EXPECT_TRUE(Logged("Indexing failed"));
  // A run that fails must not leave a page list that looks like a result.
  EXPECT_FALSE(fs::exists(out_ / "vesk_pagedata.vdat"));
  EXPECT_EQ(RunningDownloadCount(), 0);
}

TEST_F(SpiderRunTest, RefusesBadSettingsBeforeAnything) {
  struct Case {
    const char* start;
    const char* base;
    const char* failure;
  };
  // The first case has a good base and the second a good start URL, so each can fail only for the
  // reason named.
  for (Case c : {Case{"", "http://h/", "No start URL specified for spider mode indexing"},
                 Case{"http://h/", "http://h", "Base URL does not end with a '/'"}}) {
    SCOPED_TRACE(c.failure);
    // Without this, the second case could pass on the failure line of the first.
    log_.lines.clear();
    SetConfigText(g_config.SPIDERURL, c.start);
    SetConfigText(g_config.BASEURL, c.base);
    SetStopFlag(false);
    SpiderIndexThread(nullptr);
    EXPECT_TRUE(Logged(c.failure)) << LogText();
    EXPECT_TRUE(Logged("Indexing failed"));
  }
  // The settings are good apart from the missing folder. The check comes before any request, so
  // the address is never contacted.
  SetConfigText(g_config.OUTDIR, (root_ / "nowhere").string());
  Crawl("http://127.0.0.1:1/");
  EXPECT_TRUE(Logged("Output directory does not exist"));
}

TEST_F(SpiderRunTest, SurvivesHostileServers) {
  Site site;
  std::vector<std::string> many;
  for (int i = 0; i < 10000; ++i) many.push_back("/m" + std::to_string(i) + ".html");
  site.Add("/", HtmlRoute(Page("home", {"/cut", "/garbage", "/cycle1", "/many", "/" + std::string(2070, 'l')})));
  Route cut = HtmlRoute(std::string(5000, 'c'));
  // The body is announced as 5000 bytes, but the connection ends after 100.
  cut.truncate = 100;
  site.Add("/cut", cut);
  Route garbage;
  // Sent as it stands, with no HTTP status line.
  garbage.raw = "GARBAGE LINE\r\n\r\n";
  site.Add("/garbage", garbage);
  // Two URLs that redirect to each other. Unlike the redirect to itself, the way back meets a URL
  // in the history, so each is asked for once at most.
  site.Add("/cycle1", RedirectRoute("/cycle2"));
  site.Add("/cycle2", RedirectRoute("/cycle1"));
  site.Add("/many", HtmlRoute(Page("many", many)));
  // /many has a route of its own, while other paths beginning with /m are answered by this one.
  site.Add("/m*", HtmlRoute(Page("m", {})));
  CrawlServer server(site);
  g_config.MAXPAGES_LIMIT = 50;
  g_config.MAXFILESIZE_LIMIT = 300000;
  Crawl(server.URL("/"));
  // Broken answers cost their own page and not the run.
  EXPECT_TRUE(Logged("Indexing completed")) << LogText();
  EXPECT_LE(PageURLs().size(), 50u);
  EXPECT_LE(server.Count("GET", "/cycle1"), 1u);
  EXPECT_LE(server.Count("GET", "/cycle2"), 1u);
}

TEST_F(SpiderRunTest, AFailingAllocationOnADownloadThreadFailsTheRun) {
  Site site;
  site.Add("/", HtmlRoute(Page("home", {"/a.html", "/b.html", "/c.html"})));
  site.Add("/*", HtmlRoute(Page("leaf", {})));
  CrawlServer server(site);
  // Called for each download with its URL, and throws for one page only while the other threads
  // keep working. The exception has to travel from the download thread to the run's result.
  TestDownloadFault() = [](const char* url) {
    if (std::strstr(url, "/b.html") != nullptr) throw std::bad_alloc();
  };
  Crawl(server.URL("/"));
  // The hook is global and would also fail the second crawl below.
  TestDownloadFault() = nullptr;
  EXPECT_TRUE(Logged("Error: Failed to allocate memory")) << LogText();
  EXPECT_TRUE(Logged("Indexing failed")) << LogText();
  EXPECT_FALSE(Logged("Indexing completed")) << LogText();
  // The other pages were downloaded, but an incomplete crawl must not leave an index.
  EXPECT_FALSE(fs::exists(out_ / "vesk_pagedata.vdat"));
  EXPECT_EQ(RunningDownloadCount(), 0);

  // The failure belongs to that run only.
  Crawl(server.URL("/"));
  EXPECT_TRUE(Logged("Indexing completed")) << LogText();
  // The home page and its three links, /b.html now among them.
  EXPECT_EQ(PageSet().size(), 4u);
}

// Page-data lines as (location, title) pairs.
std::vector<std::pair<std::string, std::string>> PageLines(const fs::path& out) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(out / "vesk_pagedata.vdat", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Lines starting with # are not pages.
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find('|');
    const size_t next = line.find('|', bar + 1);
    // If the second bar is missing, the computed length is too large and substr stops at the end
    // of the line. If the first is missing, the title is empty.
    lines.emplace_back(line.substr(0, bar), bar == std::string::npos ? "" : line.substr(bar + 1, next - bar - 1));
  }
  return lines;
}

TEST_F(SpiderRunTest, AttachesSideFilesOverHttpAndFromAFolder) {
  AddTestExtension(".pdf", FileType::Pdf);
  g_config.PLUGIN_DESCFILES.PDF = 1;
  Site site;
  site.Add("/", HtmlRoute(Page("home", {"/remote.pdf", "/local.pdf"})));
  // The body is no real PDF. The titles checked below can come only from the .desc files.
  for (const char* path : {"/remote.pdf", "/local.pdf"}) {
    site.Add(path, HtmlRoute("%PDF-1.4 not really").Header("Content-Type", "application/pdf"));
  }
  // Only /remote.pdf has a side file on the server, so the other one shows the case of a search
  // without a hit.
  site.Add("/remote.pdf.desc", HtmlRoute("<html><head><title>Remote side title</title></head>sideword</html>"));
  CrawlServer server(site);
  g_config.DLTHREADS = 1;
  Crawl(server.URL("/"));
  EXPECT_TRUE(Logged("Downloading .desc file found for " + server.URL("/remote.pdf"))) << LogText();
  EXPECT_EQ(server.Count("HEAD", "/local.pdf.desc"), 1u);  // looked for, not there
  bool remote = false;
  for (const auto& [url, title] : PageLines(out_))
    remote |= url == server.URL("/remote.pdf") && title == "Remote side title";
  EXPECT_TRUE(remote) << LogText();

  // From a local folder: the URL behind its scheme, escaped, plus ".desc".
  const fs::path descs = root_ / "descs";
  fs::create_directories(descs);
  const std::string escaped = "127.0.0.1%3A" + std::to_string(server.port()) + "%2Flocal.pdf.desc";
  std::ofstream(descs / escaped) << "<html><head><title>Local side title</title></head>x</html>";
  g_config.SCAN_USELOCALDESCPATH = 1;
  // The folder is joined to the name as it stands, so it needs its own slash at the end.
  SetConfigText(g_config.SCAN_LOCALDESCPATH, (descs.string() + "/").c_str());
  // Cleared so that the count of 0 below speaks of the second crawl alone.
  server.ClearLog();
  Crawl(server.URL("/"));
  bool local = false;
  for (const auto& [url, title] : PageLines(out_))
    local |= url == server.URL("/local.pdf") && title == "Local side title";
  EXPECT_TRUE(local) << LogText();
  // With the local folder in use the server is not asked for the side file.
  EXPECT_EQ(server.Count("HEAD", "/local.pdf.desc"), 0u);
}

TEST_F(SpiderRunTest, WritesEmbeddedPagesUnderTheirReferrer) {
  Site site;
  site.Add("/", HtmlRoute("<html><head><title>Home</title></head><body>home "
                          "<iframe src=\"/frame.html\"></iframe></body></html>"));
  site.Add("/frame.html", HtmlRoute(Page("framed", {})));
  CrawlServer server(site);
  Crawl(server.URL("/"));
  int underHome = 0;
  for (const auto& [url, title] : PageLines(out_)) underHome += url == server.URL("/");
  // One line for the home page itself and one for the frame, both with the home page's address.
  EXPECT_EQ(underHome, 2) << LogText();
  EXPECT_EQ(PageSet().count(server.URL("/frame.html")), 0u);
}

TEST_F(SpiderRunTest, IndexesFileLinksFromTheirDecodedPath) {
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "a b.html") << "<html><head><title>Local file</title></head>fileword</html>";
  SetConfigText(g_config.STARTDIR, tree.string());
  g_config.SCAN_FILELINKS = 1;
  Site site;
  // The first link has an escaped space and lies inside the start folder; the second lies outside
  // it and must be refused.
  site.Add("/", HtmlRoute(Page("home", {"file://" + tree.string() + "/a%20b.html", "file:///etc/passwd"})));
  CrawlServer server(site);
  Crawl(server.URL("/"));
  bool found = false;
  // Listed under the decoded address, with a real space in place of %20.
  for (const auto& [url, title] : PageLines(out_)) found |= url == "file://" + tree.string() + "/a b.html";
  EXPECT_TRUE(found) << LogText();
  for (const auto& [url, title] : PageLines(out_)) EXPECT_EQ(url.find("passwd"), std::string::npos);
}

// A file link the pipeline gives up is skipped alone: the crawl goes on.
TEST_F(SpiderRunTest, AFileLinkGivenUpIsSkippedAndTheCrawlGoesOn) {
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree);
  // Over the limit of 2000 bytes set below, so the file is given up while the small one next to it
  // is indexed.
  std::ofstream(tree / "big.html") << "<html><body>bigword " << std::string(3000, 'x') << "</body></html>";
  std::ofstream(tree / "small.html") << "<html><head><title>Small</title></head>smallword</html>";
  SetConfigText(g_config.STARTDIR, tree.string());
  g_config.SCAN_FILELINKS = 1;
  g_config.MAXFILESIZE_LIMIT = 2000;
  Site site;
  site.Add("/", HtmlRoute(Page("home",
                               {"file://" + tree.string() + "/big.html", "file://" + tree.string() + "/small.html"})));
  CrawlServer server(site);
  Crawl(server.URL("/"));
  EXPECT_TRUE(Logged("Skipping " + (tree / "big.html").string() + " (Max. file size limit reached)")) << LogText();
  EXPECT_FALSE(Logged("System error")) << LogText();
  EXPECT_FALSE(Logged("Indexing failed")) << LogText();
  const std::set<std::string> pages = PageSet();
  EXPECT_EQ(pages.count("file://" + (tree / "small.html").string()), 1u) << LogText();
  EXPECT_EQ(pages.count("file://" + (tree / "big.html").string()), 0u);
  // The page that holds both links is kept as well.
  EXPECT_EQ(pages.count(server.URL("/")), 1u);
}

TEST_F(SpiderRunTest, AddsTheStartPointBoostOnce) {
  Site site;
  site.Add("/", HtmlRoute(Page("home", {})));
  CrawlServer server(site);
  g_config.SPIDERURLBOOST = 3;
  // The weight for short URLs would also change the boost, so it is switched off to leave just the
  // 3 of the start point.
  g_config.WORDWEIGHT_SHORTURLS = 0;
  Crawl(server.URL("/"));
  ASSERT_EQ(PageURLs().size(), 1u) << LogText();
  std::ifstream in(out_ / "vesk_pageinfo.vdat", std::ios::binary);
  const std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(info.size(), kPageInfoBigHeadSize);
  // A boost added twice would give the byte for 6.
  EXPECT_EQ(static_cast<uint8_t>(info[kPageInfoBoostAt[0]]), PageInfoBoostByte(3));  // CGI: the big head
}

// Categories come from each page's address, as offline from its path.
TEST_F(SpiderRunTest, AssignsCategoriesFromThePageAddress) {
  Site site;
  site.Add("/press/a.html", HtmlRoute(Page("pressword", {"/other/b.html"})));
  site.Add("/other/b.html", HtmlRoute(Page("otherword", {})));
  CrawlServer server(site);
  g_config.USECATS = 1;
  g_config.CATEGORIES.push_back({"Press", "", "/press/", 0});
  // The base is the site root. The one derived from the start URL would end in /press/ and keep
  // /other/b.html out.
  Crawl(server.URL("/press/a.html"), server.URL("/"));
  g_config.CATEGORIES.clear();
  g_config.USECATS = 0;
  const std::vector<std::string> urls = PageURLs();
  ASSERT_EQ(urls.size(), 2u) << LogText();
  std::ifstream in(out_ / "vesk_pageinfo.vdat", std::ios::binary);
  const std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  // The info file holds one record per page in the order of the page list, so both are walked
  // together.
  for (const std::string& url : urls) {
    ASSERT_GE(info.size(), at + kPageInfoBigHeadSize + 1);
    uint32_t length = 0;
    // A record begins with its own length in four bytes, which leads to the next one.
    std::memcpy(&length, info.data() + at, 4);
    // The category bits follow the fixed head, and bit 0 belongs to the first category, the only
    // one defined here.
    const bool press = (static_cast<uint8_t>(info[at + kPageInfoBigHeadSize]) & 1) != 0;
    EXPECT_EQ(press, url.find("/press/") != std::string::npos) << url;
    // A length of 0 would read the same record again for the next page.
    ASSERT_GT(length, 0u);
    at += length;
  }
}

// A redirect target's fragment is cut before admission; an embedded page is
// written under its referrer but takes its categories from its own address.
TEST_F(SpiderRunTest, ReadsRedirectTargetsAndEmbeddedPagesByTheirOwnAddress) {
  Site site;
  site.Add("/", HtmlRoute("<html><head><title>Home</title></head><body>home <a href=\"/moved\">m</a>"
                          "<iframe src=\"/press/frame.html\"></iframe></body></html>"));
  site.Add("/moved", RedirectRoute("/press/target.html#sec", 302));
  site.Add("/press/target.html", HtmlRoute(Page("targetword", {})));
  site.Add("/press/frame.html", HtmlRoute(Page("framed", {})));
  CrawlServer server(site);
  AddTestExtension(".htm", FileType::HTML);
  g_config.SCAN_NOEXTENSION = 1;
  // With unknown extensions refused, a fragment left on the target would turn .html into .html#sec
  // and block the page.
  g_config.SCAN_UNKNOWNEXTENSIONS = 0;
  g_config.USECATS = 1;
  g_config.CATEGORIES.push_back({"Press", "", "/press/", 0});
  Crawl(server.URL("/"));
  g_config.CATEGORIES.clear();
  g_config.USECATS = 0;
  EXPECT_EQ(server.Count("GET", "/press/target.html"), 1u) << LogText();
  EXPECT_FALSE(Logged("Skipping " + server.URL("/press/target.html#sec") + " (Blocked by extensions list)"));

  const std::vector<std::string> urls = PageURLs();
  std::ifstream in(out_ / "vesk_pageinfo.vdat", std::ios::binary);
  const std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A multiset, because the home address appears twice with different flags: once for the home
  // page and once for the frame, which lies under /press/.
  std::multiset<std::pair<std::string, bool>> seen;
  size_t at = 0;
  for (const std::string& url : urls) {
    ASSERT_GE(info.size(), at + kPageInfoBigHeadSize + 1);
    uint32_t length = 0;
    std::memcpy(&length, info.data() + at, 4);
    seen.insert({url, (static_cast<uint8_t>(info[at + kPageInfoBigHeadSize]) & 1) != 0});
    ASSERT_GT(length, 0u);
    at += length;
  }
  const std::multiset<std::pair<std::string, bool>> want = {
      {server.URL("/"), false}, {server.URL("/"), true}, {server.URL("/press/target.html"), true}};
  EXPECT_EQ(seen, want) << LogText();
}

// Ten threads, a pause mid-crawl and a stop while paused, as the control
// loop gives them.
TEST_F(SpiderRunTest, PausesAndStopsTenThreads) {
  Site site = TreeSite(400);
  // The delay stretches the crawl, so that the pause falls well before the last page.
  site.Delay(0.005);
  CrawlServer server(site);
  g_config.DLTHREADS = 10;
  // The run waits on this event when paused. It is made here because the run is started without
  // the code around it.
  if (PauseEvent == nullptr) PauseEvent = CreateEventObject(true, false);
  size_t atPause = 0, later = 0;
  std::thread control([&] {
    // Waits for 30 indexed pages, but gives up after 6000 steps of 5 milliseconds, half a minute,
    // so a stuck run cannot hang the thread.
    for (int i = 0; i < 6000 && g_runStats.filesIndexed < 30; ++i) SleepMs(5);
    PauseIndexing();
    SleepMs(300);  // the URLs in hand finish
    atPause = server.Requests().size();
    SleepMs(300);
    later = server.Requests().size();
    // The user's mark is set before the stop flag, so whoever sees the stop also sees who asked
    // for it. The resume comes last: the run thread sleeps on the pause event and would not notice
    // the stop without it.
    UserStopFlag = true;
    SetStopFlag(true);
    ResumeIndexing();
  });
  Crawl(server.URL("/p0.html"));
  control.join();
  EXPECT_EQ(atPause, later);  // paused threads take no URL
  EXPECT_TRUE(Logged("Partial indexing completed (stopped by user)")) << LogText();
  EXPECT_GE(PageURLs().size(), 30u);
  // Fewer than all pages shows that the stop came during the crawl.
  EXPECT_LT(PageURLs().size(), 400u);
  EXPECT_EQ(RunningDownloadCount(), 0);
  UserStopFlag = false;
}

// A stop reaches the transfers in flight: bodies trickled at 100 bytes a
// second do not hold the run.
TEST_F(SpiderRunTest, AStopEndsTransfersInFlight) {
  Site site;
  site.Add("/", HtmlRoute(Page("home", {"/slow1.html", "/slow2.html", "/slow3.html"})));
  // 20000 bytes at 10 every 0.1 seconds would take 200 seconds. With three threads, each of the
  // three pages can be in transfer when the stop comes.
  Route slow = HtmlRoute(std::string(20000, 's'));
  slow.chunkSize = 10;
  slow.chunkDelay = 0.1;
  site.Add("/slow*", slow);
  CrawlServer server(site);
  std::chrono::steady_clock::time_point stopped;
  std::thread control([&] {
    auto slowAsked = [&] {
      for (const auto& r : server.Requests())
        if (r.path.rfind("/slow", 0) == 0) return true;
      return false;
    };
    // Waits until at least one slow page has been asked for, for about 10 seconds at most.
    for (int i = 0; i < 2000 && !slowAsked(); ++i) SleepMs(5);
    SleepMs(300);  // the bodies are coming
    stopped = std::chrono::steady_clock::now();
    UserStopFlag = true;
    SetStopFlag(true);
  });
  Crawl(server.URL("/"));
  // Taken before the join, so the time spent waiting for the control thread is not counted.
  const auto ended = std::chrono::steady_clock::now();
  control.join();
  // stopped is written by the control thread and read only after the join.
  EXPECT_LT(ended - stopped, std::chrono::seconds(2));
  EXPECT_TRUE(Logged("Partial indexing completed (stopped by user)")) << LogText();
  // Bodies that were cut off are not indexed, so only the home page is listed.
  EXPECT_EQ(PageSet(), std::set<std::string>{server.URL("/")});
  EXPECT_EQ(RunningDownloadCount(), 0);
  UserStopFlag = false;
}

// The control loop refreshes the statistics under lock word 0 all through a
// run, set-up and clean-up included (a thread sanitizer build checks that the
// run changes what the refresh reads only under that lock).
TEST_F(SpiderRunTest, StatisticsRefreshRunsAlongsideTheRun) {
  std::string program = folder_.File(kProgramFileName);
  std::ofstream(program).close();
  ASSERT_TRUE(CreateIpcKeyFiles(root_.c_str()));
  // Gives a number from 1 to 250, for example 1 for process 1000, so test processes running side
  // by side seldom share a block.
  ASSERT_TRUE(CreateSharedStatus(1 + static_cast<int32_t>(getpid() % 250)));
  CrawlServer server(TreeSite(20));
  std::atomic<bool> done{false};
  int refreshes = 0;
  std::thread control([&] {
    while (!done) {
      // Does not wait: if the run holds the lock, this round is skipped and tried again.
      if (TryLockStatusBlock()) {
        RefreshRunStatistics();
        UnlockStatusBlock();
        ++refreshes;
      }
      std::this_thread::yield();
    }
  });
  Crawl(server.URL("/p0.html"));
  done = true;
  // The thread uses the shared block, so it has to end before the block is removed. The join also
  // makes the plain counter readable here.
  control.join();
  RemoveSharedStatus();
  EXPECT_GT(refreshes, 0);
  EXPECT_EQ(PageURLs().size(), 20u) << LogText();
  // Each of the 20 pages brings a word of its own, uniq0 to uniq19.
  EXPECT_GE(g_runStats.uniqueWords, 20);
}

TEST(CredentialSites, AreTheStartAndBaseSites) {
  SetConfigText(g_config.SPIDERURL, "http://start.test/a/");
  // The base setting may hold several URLs separated by semicolons, and each becomes an entry of
  // its own.
  SetConfigText(g_config.BASEURL, "http://start.test/;https://other.test:8443/docs/");
  g_config.ADDSTARTURLS = std::make_unique<StartURLList>();
  g_config.ADDSTARTURLS->Add("http://more.test/x.html", 0, nullptr, "http://more.test/", 0, nullptr, 0, 0, 0);
  // The start URL comes first, then the bases in their order, then the base of the additional
  // start point rather than its page URL.
  EXPECT_EQ(CredentialSites(), (std::vector<std::string>{"http://start.test/a/", "http://start.test/",
                                                         "https://other.test:8443/docs/", "http://more.test/"}));
  g_config.ADDSTARTURLS.reset();
}

TEST(FileTypeName, NamesTheTypes) {
  char name[32];
  EXPECT_TRUE(FileTypeName(40, name));
  EXPECT_STREQ(name, "XML text");
  EXPECT_TRUE(FileTypeName(31, name));
  EXPECT_STREQ(name, "Binary file (filename only)");
  // 19 lies in a gap of the table, and 39 and 41 are the neighbours of a named code.
  for (int code : {19, 39, 41}) {
    EXPECT_FALSE(FileTypeName(code, name));
    EXPECT_STREQ(name, "Unknown");
  }
  // A null buffer is refused even for a code that has a name.
  EXPECT_FALSE(FileTypeName(0, nullptr));
}

TEST(URLToLocalFileName, EscapesTheURLBehindItsScheme) {
  std::string name;
  // The scheme is dropped and each slash behind it escaped, so the URL becomes one file name in
  // the folder instead of a path of subfolders.
  ASSERT_TRUE(URLToLocalFileName("/descs/", "http://host/a/b.pdf", &name));
  EXPECT_EQ(name + ".desc", "/descs/host%2Fa%2Fb.pdf.desc");
  // Characters that file names cannot hold on some systems are escaped too, while the equals sign
  // stays.
  ASSERT_TRUE(URLToLocalFileName("d/", "http://h:8/x?y=\"<>|*\\", &name));
  EXPECT_EQ(name, "d/h%3A8%2Fx%3Fy=%22%3C%3E%7C%2A%5C");
  EXPECT_FALSE(URLToLocalFileName(nullptr, "http://h/", &name));
}

}  // namespace
