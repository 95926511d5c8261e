// A crawl of a small link-graph site with the spider's real pieces on one
// thread: the session fetches each queued URL into a page slot, the download
// is typed, ProcessSpiderPage indexes it and queues its links, the page is
// written out, and the finished output folder answers searches.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/current_page.h"
#include "engine/core/run_statistics.h"
#include "engine/crawl/download_typing.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/page_slots.h"
#include "engine/crawl/robots_rules.h"
#include "engine/crawl/run_state.h"
#include "engine/crawl/spider_page.h"
#include "engine/crawl/spider_test_support.h"
#include "engine/index/hash_history.h"
#include "engine/index/page_records.h"
#include "tests/lib/crawl_server.h"

namespace {

// Runs during static initialisation, before main, because libcurl wants its global setup done
// before any session exists. The test asserts the result first.
const bool g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// The site: a home page two links above the page with the deep word, pages
// that link to each other and back, one outside link and a robots-disallowed
// page.
struct SitePage {
  const char* path;
  const char* body;
};
// clang-format off
const SitePage kLinkGraph[] = {
    {"/", "<html><head><title>Home</title></head><body>homeword <a href=\"a.html\">A</a> "
          "<a href=\"b.html\">B</a> <a href=\"private/secret.html\">Secret</a></body></html>"},
    {"/a.html", "<html><head><title>A</title></head><body>alphaword <a href=\"deep/c.html\">C</a> "
                "<a href=\"/\">Home</a> <a href=\"http://other.test/x.html\">Elsewhere</a></body></html>"},
    {"/b.html", "<html><head><title>B</title></head><body>betaword <a href=\"a.html\">A again</a> "
                "<a href=\"deep/c.html#part\">C again</a></body></html>"},
    {"/deep/c.html", "<html><head><title>C</title></head><body>quetzalcoatl <a href=\"../b.html\">B</a></body></html>"},
    {"/private/secret.html", "<html><head><title>Secret</title></head><body>forbiddenword</body></html>"},
};
// clang-format on

vesk_test::Site LinkGraphSite() {
  vesk_test::Site site;
  for (const SitePage& page : kLinkGraph) site.Add(page.path, vesk_test::HtmlRoute(page.body));
  vesk_test::Route robots;
  robots.body = "User-agent: *\nDisallow: /private/\n";
  robots.Header("Content-Type", "text/plain");
  site.Add("/robots.txt", robots);
  return site;
}

// The records of a page the spider indexed, as the spider run writes them.
void WritePage(const PageSlot& slot) {
  // Relies on ProcessSpiderPage having just filled g_currentPage. The data record goes first,
  // since its offset is what the info record stores to find it again.
  if (g_currentPage.title[0] == '\0') std::snprintf(g_currentPage.title.get(), kPageTitleSize, "No title");
  const int64_t offset = WritePageData(slot.url.c_str(), g_currentPage.title.get(), kPageTitleSize,
                                       g_currentPage.description ? g_currentPage.description.get() : "",
                                       g_currentPage.imageUrl, nullptr);
  // A date the page itself supplied wins; the file time fills in only when there is none.
  if (g_currentPage.date == 0) g_currentPage.date = slot.fileTime;
  WritePageInfo(static_cast<uint64_t>(offset), static_cast<int64_t>(slot.length), &g_currentPage.date,
                g_currentPage.pageBoost, g_currentPage.categoryFlags.get(), ToInt(slot.fileType));
  CountPage(false);
}

// One download into a slot and its hand-over, as a download thread does it.
bool Download(HttpSession& session, BufferQueue& slots, const URLNode& node) {
  // From here on every path must reach Release below: the pool in this test holds one slot, so a
  // slot kept back would leave none for the next page.
  PageSlot* slot = slots.TakeFreeSlot();
  if (slot == nullptr) return false;
  // The slot's memory is set as the target before the request, so the body lands there, and is
  // withdrawn after the fetch so that the session keeps no pointer into a slot that is handed on.
  session.ArmBuffer(true, slot->data, slots.Capacity());
  const int status = session.Request(node.url, HttpSession::kModeGet, nullptr);
  // Goes in as the room available and is used afterwards as the page's length.
  uint64_t size = slots.Capacity();
  session.FetchIntoBuffer(slot->data, &size);
  session.ArmBuffer(false, nullptr, 0);
  bool indexed = false;
  // Any other status leaves indexed false, and the slot goes straight back unprocessed.
  if (status == 200) {
    SessionHeaders headers(session);
    const DownloadTyping typing = ClassifyDownload(headers, node.url);
    if (typing.ok) {
      // The URL comes from the typing result rather than from the queue node, so everything later
      // works with the address the typing settled on.
      slot->SetURL(typing.url.c_str());
      slot->length = size;
      slot->fileType = typing.type;
      slot->codePage = typing.codePage;
      slot->urlType = node.urlType;
      slot->linkKind = node.linkKind;
      slot->SetLinkText(node.linkText != nullptr ? node.linkText : "");
      slot->SetDispositionName(typing.dispositionName.c_str());
      slot->SetReferrer(node.referrer != nullptr ? node.referrer : "");
      slot->descText = nullptr;
      slots.MarkReady(slot);
      PageSlot* ready = slots.TakeReadySlot();
      indexed = ProcessSpiderPage(ready);
      if (indexed) WritePage(*ready);
      // Release must get the slot that was taken as ready. With a pool of one it is the same slot,
      // but the code does not depend on that.
      slot = ready;
    }
  }
  slots.Release(slot);
  return indexed;
}

// Runs the search program inside the output folder as a web server would, with the query in CGI
// environment variables, and returns all it prints. The answer is empty when the shell cannot be
// started.
std::string Search(const std::string& folder, const std::string& word) {
  const std::string command = "cd '" + folder + "' && env REQUEST_METHOD=GET QUERY_STRING='vesk_query=" + word +
                              "' REMOTE_ADDR=127.0.0.1 SCRIPT_NAME=/search.cgi ./search.cgi";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string page;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) page.append(buffer, n);
  pclose(p);
  return page;
}

TEST(SpiderDriver, CrawlsTheLinkGraphAndTheSearchFindsTheDeepPage) {
  ASSERT_TRUE(g_curlReady);
  vesk_test::CrawlServer server(LinkGraphSite());
  const std::string start = server.URL("/");
  SpiderRun run([&] {
    // The base URL is the local server, which is what makes other.test an external site.
    SetConfigText(g_config.BASEURL, start);
    SetConfigText(g_config.SPIDERURL, start);
    g_config.SCAN_ROBOTSTXT = 1;
    g_config.OUTPUT_OS = 4;  // the search program built here
    SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
    SetConfigText(g_AppFolder, VESK_DIST_DIR);
  });
  const std::string folder = run.pipeline().Run().Folder();

  HttpSession session;
  ASSERT_TRUE(session.Init(0, nullptr));
  // The rules have to be loaded before the first page is processed, since links are tested against
  // them as they are queued.
  ReadRobotsTxt(&session, start.c_str());
  // The start URL enters the history by hand because no link led to it; otherwise the link from
  // /a.html back to the home page would queue it a second time.
  AddToURLHistory(start.c_str());
  ASSERT_NE(g_urlQueue->Add(start.c_str(), 0, nullptr, nullptr, kLinkPage, nullptr, 0, 0, 0), nullptr);
  BufferQueue slots(1, static_cast<uint64_t>(g_config.MAXFILESIZE_LIMIT));

  int indexed = 0;
  // The queue grows while it is being emptied, as each processed page adds its links; the loop
  // ends when a page adds none and nothing is left. The node is freed only after Download has
  // finished reading it.
  while (URLNode* node = g_urlQueue->PopFront()) {
    indexed += Download(session, slots, *node);
    FreeURLNode(node);
  }
  // The four are the home page, a, b and deep/c. The secret page and the outside link are turned
  // away before they are queued.
  EXPECT_EQ(indexed, 4);
  EXPECT_EQ(slots.InUseCount(), 0);
  g_urlQueue.reset();
  WriteRunOutput();
  CompleteIndexRun();
  ASSERT_TRUE(run.Logged("Indexing completed", kLogRunStartEnd)) << run.LogText();

  std::map<std::string, int> gets;
  for (const auto& request : server.Requests()) {
    if (request.method == "GET") ++gets[request.path];
  }
  const std::map<std::string, int> expected = {
      {"/", 1}, {"/a.html", 1}, {"/b.html", 1}, {"/deep/c.html", 1}, {"/robots.txt", 1}};
  // One request each, although /a.html and /deep/c.html are both linked twice, the latter once
  // with a #part fragment that must not make it a new page.
  EXPECT_EQ(gets, expected);
  EXPECT_EQ(run.Count("Skipping " + server.URL("/private/secret.html") + " (Blocked by robots.txt)"), 1);
  EXPECT_EQ(run.Count("Skipping http://other.test/x.html (External site - does not match base URL)"), 1);

  // This word stands only on the page two links from the start, so finding it shows that links
  // were followed beyond the home page.
  const std::string deep = Search(folder, "quetzalcoatl");
  EXPECT_NE(deep.find(server.URL("/deep/c.html")), std::string::npos) << deep;
  const std::string home = Search(folder, "homeword");
  EXPECT_NE(home.find(start), std::string::npos);
  EXPECT_EQ(Search(folder, "forbiddenword").find(server.URL("/private/")), std::string::npos);
}

}  // namespace
