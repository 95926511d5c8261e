/*
 * Tests the parser on literal texts, then the table limits, then the whole download against a
 * local server. The exclusion table is global and outlives a test, so the tests that fill it end
 * by installing an empty list. The server test is one sequence with a single session: the site is
 * swapped between steps, and some checks depend on the rows the step before left in the table.
 */
#include "engine/crawl/robots_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crawl/http_session.h"
#include "engine/crawl/spider_test_support.h"
#include "tests/lib/crawl_server.h"

namespace {

using Entries = std::vector<std::string>;

// Runs during static initialisation, before any test creates a session; the server test asserts
// the result.
const bool g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

vesk_test::Route TextRoute(std::string body) {
  vesk_test::Route route;
  route.body = std::move(body);
  route.Header("Content-Type", "text/plain");
  return route;
}

// text (ASCII) as UTF-16 with its byte-order mark.
std::string Utf16(const std::string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : text) {
    // An ASCII character is its own byte and a zero byte, the zero last for little-endian and
    // first for big-endian.
    out += little ? c : '\0';
    out += little ? '\0' : c;
  }
  return out;
}

// The size is passed along, so a zero byte inside the text does not end it before the parser sees
// it.
Entries Parse(const std::string& text) { return ParseRobotsTxt(text.data(), text.size(), "http://site.test/"); }

TEST(ParseRobotsTxt, GroupsThatApply) {
  struct Case {
    const char* name;
    std::string text;
    Entries expected;
  };
  // The expected entries are in file order. When the wildcard group comes first, both its rules
  // and the named group's are kept; when the named group comes first, the wildcard's are not. An
  // agent line for another robot closes an open group, even directly below "*". The text with a
  // zero byte is given its length, 14 + 16 = 30, since a plain literal would stop at the zero.
  const Case cases[] = {
      {"wildcard group", "User-agent: *\r\nDisallow: /private/\r\n", {"http://site.test/private/"}},
      {"named group first, then wildcard",
       "User-agent: [VESKBOT]\nDisallow: /a/\n\nUser-agent: *\nDisallow: /b/\n",
       {"http://site.test/a/"}},
      {"wildcard first, then named",
       "User-agent: *\nDisallow: /b/\nUser-agent: VeskSpider/2\nDisallow: /a/\n",
       {"http://site.test/b/", "http://site.test/a/"}},
      {"other then wildcard", "User-agent: OtherBot\nUser-agent: *\nDisallow: /x/\n", {"http://site.test/x/"}},
      {"wildcard then other", "User-agent: *\nUser-agent: OtherBot\nDisallow: /x/\n", {}},
      {"other group only", "User-agent: OtherBot\nDisallow: /x/\n", {}},
      {"name in any case", "user-AGENT:veskspider\ndisallow:/y", {"http://site.test/y"}},
      {"colon cuts the value", "User-agent: *\nDisallow: /a:b/c\n", {"http://site.test/a"}},
      {"empty disallow and comments",
       "# rules\nUser-agent: *\nDisallow:\nDisallow: /c # tail\nAllow: /d\n",
       {"http://site.test/c"}},
      {"disallow outside a group", "Disallow: /z\nUser-agent: *\n", {}},
      {"root", "User-agent: *\nDisallow: /\n", {"http://site.test/"}},
      {"long line skipped",
       "User-agent: *\nDisallow: /" + std::string(3000, 'q') + "\nDisallow: /after\n",
       {"http://site.test/after"}},
      {"bytes after a zero", std::string("User-agent: *\nDisallow: /n\0ul\n", 30), {"http://site.test/n"}},
      {"byte-order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /bom/\n", {"http://site.test/bom/"}},
      {"UTF-16 little-endian", Utf16("User-agent: *\r\nDisallow: /wide/\r\n", true), {"http://site.test/wide/"}},
      {"UTF-16 big-endian", Utf16("User-agent: *\nDisallow: /big/\n", false), {"http://site.test/big/"}},
      {"tabs",
       "User-agent:\t*\t\nDisallow:\t/tab/\t\n\tDisallow :/t2/",
       {"http://site.test/tab/", "http://site.test/t2/"}},
      {"comment after the agent", "User-agent: * # every robot\nDisallow: /c/# no space\n", {"http://site.test/c/"}},
      {"comment after a named agent", "User-agent: VeskSpider#us\nDisallow: /v/\n", {"http://site.test/v/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), c.expected);
  }
}

TEST(ParseRobotsTxt, TableLimits) {
  std::string text = "User-agent: *\n";
  // Of these 1500 rules 1000 fit and 500 are dropped.
  for (int i = 0; i < 1500; ++i) text += "Disallow: /d" + std::to_string(i) + "/\n";
  text += "Disallow: /" + std::string(1200, 'x') + "\n";
  EXPECT_EQ(Parse(text).size(), 1000u);
  size_t dropped = 0;
  ParseRobotsTxt(text.data(), text.size(), "http://site.test/", &dropped);
  EXPECT_EQ(dropped, 500u);  // the too-long rule is no rule
  // The long rule alone still gives nothing, so it is refused for its length and not for want of
  // room.
  EXPECT_TRUE(Parse("User-agent: *\nDisallow: /" + std::string(1200, 'x') + "\n").empty());

  InstallRobotsExclusions(Parse(text));
  // Row 999 is the last rule and row 1000 the empty row that ends a full table.
  EXPECT_STREQ(g_robotsExclusions[999], "http://site.test/d999/");
  EXPECT_EQ(g_robotsExclusions[1000][0], '\0');
  InstallRobotsExclusions({"http://site.test/only/"});
  EXPECT_STREQ(g_robotsExclusions[0], "http://site.test/only/");
  // Goes through the whole table, because 999 rows of the longer list had to be cleared.
  for (int i = 1; i <= kMaxRobotsEntries; ++i) ASSERT_EQ(g_robotsExclusions[i][0], '\0') << i;
  InstallRobotsExclusions({});
}

TEST(RobotsSiteRoot, Roots) {
  // The port belongs to the root. The next two have no root: one lacks a slash after the host, the
  // other "://".
  EXPECT_EQ(RobotsSiteRoot("http://site.test:8080/a/b.html"), "http://site.test:8080/");
  EXPECT_EQ(RobotsSiteRoot("http://site.test"), "");
  EXPECT_EQ(RobotsSiteRoot("site.test/a"), "");
}

TEST(ReadRobotsTxt, AgainstTheServer) {
  ASSERT_TRUE(g_curlReady);
  // The small limit matters below, where one file is larger than 4096 bytes.
  SpiderRun run([] { g_config.MAXFILESIZE_LIMIT = 4096; });
  vesk_test::Site first;
  first.Add("/robots.txt", TextRoute("User-agent: *\nDisallow: /a/\nDisallow: /b/\n"));
  vesk_test::CrawlServer server(first);
  HttpSession session;
  ASSERT_TRUE(session.Init(0, nullptr));

  // The start page lies in a folder, yet the file is asked for at the site root.
  EXPECT_TRUE(ReadRobotsTxt(&session, server.URL("/start/index.html").c_str()));
  EXPECT_EQ(std::string(g_robotsExclusions[1]), server.URL("/b/"));
  EXPECT_TRUE(run.Logged("Downloading robots.txt file found at " + server.URL("/robots.txt"), kLogDownload));
  // Cleared first, so the reason read afterwards comes from this check.
  SetSkipReason(0);
  EXPECT_FALSE(IsURLAdmissible((server.URL("/b/") + "x.html").c_str()));
  EXPECT_EQ(SkipReason(), kSkipRobotsTxt);

  // The next start point's smaller file replaces every entry.
  vesk_test::Site second;
  second.Add("/robots.txt", TextRoute("User-agent: *\nDisallow: /c/\n"));
  server.SetSite(second);
  EXPECT_TRUE(ReadRobotsTxt(&session, server.URL("/").c_str()));
  EXPECT_EQ(std::string(g_robotsExclusions[0]), server.URL("/c/"));
  // Row 1 held "/b/" from the first site, so an empty row shows that the old rule is gone.
  EXPECT_EQ(g_robotsExclusions[1][0], '\0');

  // Larger than MAXFILESIZE_LIMIT: read as far as it arrived.
  vesk_test::Site big;
  // The first two lines take 28 bytes and fit within 4096; the rule for "/e/" lies behind 20000
  // more and must not appear. The body is sent in chunks of 64 bytes.
  vesk_test::Route large = TextRoute("User-agent: *\nDisallow: /d/\n" + std::string(20000, '#') + "\nDisallow: /e/\n");
  large.chunked = true;
  large.chunkSize = 64;
  big.Add("/robots.txt", large);
  server.SetSite(big);
  ReadRobotsTxt(&session, server.URL("/").c_str());
  EXPECT_EQ(std::string(g_robotsExclusions[0]), server.URL("/d/"));
  EXPECT_EQ(g_robotsExclusions[1][0], '\0');

  // As servers answer: the file behind a redirect, HEAD refused, more
  // rules than the table holds (one warning with the count).
  struct Served {
    const char* name;
    vesk_test::Site site;
    std::string first;
  };
  vesk_test::Site moved;
  moved.Add("/robots.txt", vesk_test::RedirectRoute("/files/robots.txt", 301));
  moved.Add("/files/robots.txt", TextRoute("User-agent: *\nDisallow: /moved/\n"));
  vesk_test::Site noHead;
  vesk_test::Route refused = TextRoute("");
  refused.status = 405;
  // Only HEAD gets the 405; a GET for the same path gets the rules.
  noHead.Add("HEAD /robots.txt", refused);
  noHead.Add("/robots.txt", TextRoute("User-agent: *\nDisallow: /gets/\n"));
  std::string many = "User-agent: *\n";
  // Three more than the table's 1000 rows, which is the 3 in the warning checked below.
  for (int i = 0; i < 1003; ++i) many += "Disallow: /m" + std::to_string(i) + "\n";
  vesk_test::Site full;
  full.Add("/robots.txt", TextRoute(many));
  // The 1003 rules take 15955 bytes, so under the earlier limit the file would be cut before the
  // table is full.
  g_config.MAXFILESIZE_LIMIT = 65536;
  for (const Served& s :
       {Served{"301", moved, "/moved/"}, Served{"HEAD 405", noHead, "/gets/"}, Served{"too many", full, "/m0"}}) {
    SCOPED_TRACE(s.name);
    server.SetSite(s.site);
    // Emptied for each site, so the check of the methods sees this site's requests alone.
    server.ClearLog();
    EXPECT_TRUE(ReadRobotsTxt(&session, server.URL("/").c_str()));
    EXPECT_EQ(std::string(g_robotsExclusions[0]), server.URL(s.first));
    for (const auto& r : server.Requests()) EXPECT_EQ(r.method, "GET");
  }
  EXPECT_TRUE(run.Logged("robots.txt rules beyond the first 1000 ignored: 3 (" + server.URL("/robots.txt") + ")",
                         kLogWarning));
  // Counted over all three sites: the two with few rules must not warn.
  EXPECT_EQ(run.CountPrefix("robots.txt rules beyond"), 1);

  // None at all: silent, and the table stays.
  server.SetSite(vesk_test::Site());
  // The number of log lines is compared before and after, so any message at all would fail the
  // test.
  const size_t lines = run.pipeline().Log().lines.size();
  EXPECT_FALSE(ReadRobotsTxt(&session, server.URL("/").c_str()));
  EXPECT_EQ(run.pipeline().Log().lines.size(), lines);
  // Neither URL has a site root, so both calls return before a request is made.
  EXPECT_FALSE(ReadRobotsTxt(&session, "no-scheme/"));
  EXPECT_FALSE(ReadRobotsTxt(&session, "http://127.0.0.1"));
  InstallRobotsExclusions({});
}

}  // namespace
