#include "engine/crawl/robots_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crawl/http_session.h"
#include "engine/crawl/spider_test_support.h"
#include "tests/lib/crawl_server.h"

namespace {

using Entries = std::vector<std::string>;

const bool g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

vesk_test::Route TextRoute(std::string body) {
  vesk_test::Route route;
  route.body = std::move(body);
  route.Header("Content-Type", "text/plain");
  return route;
}

Entries Parse(const std::string& text) {
  return ParseRobotsTxt(text.data(), text.size(), "http://site.test/");
}

TEST(ParseRobotsTxt, GroupsThatApply) {
  struct Case {
    const char* name;
    std::string text;
    Entries expected;
  };
  const Case cases[] = {
      {"wildcard group", "User-agent: *\r\nDisallow: /private/\r\n", {"http://site.test/private/"}},
      {"named group first, then wildcard",
       "User-agent: [VESKBOT]\nDisallow: /a/\n\nUser-agent: *\nDisallow: /b/\n", {"http://site.test/a/"}},
      {"wildcard first, then named", "User-agent: *\nDisallow: /b/\nUser-agent: VeskSpider/2\nDisallow: /a/\n",
       {"http://site.test/b/", "http://site.test/a/"}},
      {"other then wildcard", "User-agent: OtherBot\nUser-agent: *\nDisallow: /x/\n", {"http://site.test/x/"}},
      {"wildcard then other", "User-agent: *\nUser-agent: OtherBot\nDisallow: /x/\n", {}},
      {"other group only", "User-agent: OtherBot\nDisallow: /x/\n", {}},
      {"name in any case", "user-AGENT:veskspider\ndisallow:/y", {"http://site.test/y"}},
      {"colon cuts the value", "User-agent: *\nDisallow: /a:b/c\n", {"http://site.test/a"}},
      {"empty disallow and comments", "# rules\nUser-agent: *\nDisallow:\nDisallow: /c # tail\nAllow: /d\n",
       {"http://site.test/c"}},
      {"disallow outside a group", "Disallow: /z\nUser-agent: *\n", {}},
      {"root", "User-agent: *\nDisallow: /\n", {"http://site.test/"}},
      {"long line skipped", "User-agent: *\nDisallow: /" + std::string(3000, 'q') + "\nDisallow: /after\n",
       {"http://site.test/after"}},
      {"bytes after a zero", std::string("User-agent: *\nDisallow: /n\0ul\n", 30), {"http://site.test/n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), c.expected);
  }
}

TEST(ParseRobotsTxt, TableLimits) {
  std::string text = "User-agent: *\n";
  for (int i = 0; i < 1500; ++i) text += "Disallow: /d" + std::to_string(i) + "/\n";
  text += "Disallow: /" + std::string(1200, 'x') + "\n";
  EXPECT_EQ(Parse(text).size(), 1000u);
  EXPECT_TRUE(Parse("User-agent: *\nDisallow: /" + std::string(1200, 'x') + "\n").empty());

  InstallRobotsExclusions(Parse(text));
  EXPECT_STREQ(g_robotsExclusions[999], "http://site.test/d999/");
  EXPECT_EQ(g_robotsExclusions[1000][0], '\0');
  InstallRobotsExclusions({"http://site.test/only/"});
  EXPECT_STREQ(g_robotsExclusions[0], "http://site.test/only/");
  for (int i = 1; i <= kMaxRobotsEntries; ++i) ASSERT_EQ(g_robotsExclusions[i][0], '\0') << i;
  InstallRobotsExclusions({});
}

TEST(RobotsSiteRoot, Roots) {
  EXPECT_EQ(RobotsSiteRoot("http://site.test:8080/a/b.html"), "http://site.test:8080/");
  EXPECT_EQ(RobotsSiteRoot("http://site.test"), "");
  EXPECT_EQ(RobotsSiteRoot("site.test/a"), "");
}

TEST(ReadRobotsTxt, AgainstTheServer) {
  ASSERT_TRUE(g_curlReady);
  SpiderRun run([] { g_config.MAXFILESIZE_LIMIT = 4096; });
  vesk_test::Site first;
  first.Add("/robots.txt", TextRoute("User-agent: *\nDisallow: /a/\nDisallow: /b/\n"));
  vesk_test::CrawlServer server(first);
  HttpSession session;
  ASSERT_TRUE(session.Init(0, nullptr));

  EXPECT_TRUE(ReadRobotsTxt(&session, server.URL("/start/index.html").c_str()));
  EXPECT_EQ(std::string(g_robotsExclusions[1]), server.URL("/b/"));
  EXPECT_TRUE(run.Logged("Downloading robots.txt file found at " + server.URL("/robots.txt"), kLogDownload));
  SetSkipReason(0);
  EXPECT_FALSE(IsURLAdmissible((server.URL("/b/") + "x.html").c_str()));
  EXPECT_EQ(SkipReason(), kSkipRobotsTxt);

  // The next start point's smaller file replaces every entry.
  vesk_test::Site second;
  second.Add("/robots.txt", TextRoute("User-agent: *\nDisallow: /c/\n"));
  server.SetSite(second);
  EXPECT_TRUE(ReadRobotsTxt(&session, server.URL("/").c_str()));
  EXPECT_EQ(std::string(g_robotsExclusions[0]), server.URL("/c/"));
  EXPECT_EQ(g_robotsExclusions[1][0], '\0');

  // Larger than MAXFILESIZE_LIMIT: read as far as it arrived.
  vesk_test::Site big;
  vesk_test::Route large = TextRoute("User-agent: *\nDisallow: /d/\n" + std::string(20000, '#') + "\nDisallow: /e/\n");
  large.chunked = true;
  large.chunkSize = 64;
  big.Add("/robots.txt", large);
  server.SetSite(big);
  ReadRobotsTxt(&session, server.URL("/").c_str());
  EXPECT_EQ(std::string(g_robotsExclusions[0]), server.URL("/d/"));
  EXPECT_EQ(g_robotsExclusions[1][0], '\0');

  // None at all: silent, and the table stays.
  server.SetSite(vesk_test::Site());
  const size_t lines = run.pipeline().Log().lines.size();
  EXPECT_FALSE(ReadRobotsTxt(&session, server.URL("/").c_str()));
  EXPECT_EQ(run.pipeline().Log().lines.size(), lines);
  EXPECT_FALSE(ReadRobotsTxt(&session, "no-scheme/"));
  EXPECT_FALSE(ReadRobotsTxt(&session, "http://127.0.0.1"));
  InstallRobotsExclusions({});
}

}  // namespace
