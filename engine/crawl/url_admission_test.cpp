/*
 * Drives QueueURL, IsURLAdmissible and FileLinkAllowed through short spider runs and checks their
 * outcome in the queue, the log and the global run state. A SpiderRun, built with an optional
 * callback that sets the configuration, stands for one run: the tests queue URLs while it lives,
 * then drain the queue and count log lines. Configuration, statistics, the stop flag and the skip
 * reason are globals, so tests set what they depend on and clear a reason before expecting a new
 * one. The file-link tests work on a real folder tree, because the rule depends on files and
 * symbolic links that exist.
 */
#include "engine/crawl/url_admission.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/run_statistics.h"
#include "engine/crawl/spider_test_support.h"
#include "tests/lib/temp_folder.h"

namespace {

const char kSkipExternal[] = " (External site - does not match base URL)";

// One link inside the base URL and one outside are queued for each start type. Types 0 to 2 refuse
// the outside link, while 3 and 5 take it. Type 5 also turns the caller's type 2 into 1 for the
// inside link; the other types leave it at 2.
TEST(QueueURL, StartPointTypeDecidesWhatIsQueuedAndAsWhat) {
  struct Case {
    uint32_t startType;
    bool outsideQueued;
    uint32_t insideType;  // for a caller's type 2
  };
  const Case cases[] = {
      {0, false, 2}, {1, false, 2}, {2, false, 2}, {3, true, 2}, {5, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startType);
    SpiderRun run;
    g_startPoint.urlType = c.startType;
    EXPECT_TRUE(QueueURL("http://site.test/in.html", 2, "In", kLinkPage, "http://site.test/"));
    EXPECT_EQ(QueueURL("http://other.test/out.html", 0, nullptr, kLinkEmbedded, "http://site.test/"), c.outsideQueued);
    std::vector<QueuedLink> expected = {
        {"http://site.test/in.html", c.insideType, "In", kLinkPage, "http://site.test/"}};
    // The caller passed type 0 and a null link text for the outside link; the queue holds type 1
    // and an empty text.
    if (c.outsideQueued) {
      expected.push_back({"http://other.test/out.html", 1, "", kLinkEmbedded, "http://site.test/"});
    }
    EXPECT_EQ(SpiderRun::Drain(), expected);
  }
}

// Three identical rounds must leave the same trace as one: round one queues a.html and refuses
// x.html, and the later rounds add neither an entry, a log line nor a count.
TEST(QueueURL, EachUrlIsQueuedOnceAndEachRefusalLoggedOnce) {
  SpiderRun run;
  for (int i = 0; i < 3; ++i) {
    QueueURL("http://site.test/a.html", 0, nullptr, kLinkPage, "http://site.test/");
    QueueURL("http://other.test/x.html", 0, nullptr, kLinkPage, "http://site.test/");
  }
  // Spelled differently, the same address once canonical; a fragment names
  // a place in it, not another page (nor another extension).
  EXPECT_FALSE(QueueURL("http://site.test/dir/../a.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_FALSE(QueueURL("http://site.test/a.html#sec", 0, nullptr, kLinkPage, nullptr));
  // A duplicate is dropped silently: it is not a refusal, so it gets no "Skipping" line and does
  // not raise filesSkipped.
  EXPECT_EQ(run.CountPrefix("Skipping http://site.test/a.html"), 0);
  EXPECT_EQ(SpiderRun::DrainUrls(), std::vector<std::string>{"http://site.test/a.html"});
  EXPECT_EQ(run.Count("Queued URL: http://site.test/a.html"), 1);
  EXPECT_EQ(run.Count(std::string("Skipping http://other.test/x.html") + kSkipExternal), 1);
  EXPECT_EQ(g_runStats.filesSkipped, 1);
  EXPECT_EQ(SkipReason(), 0u);
}

// A space becomes %20 in the path but '+' in the query, as the one expected URL shows for both.
TEST(QueueURL, EscapesSpacesAndFoldsCaseOnlyWhenAsked) {
  {
    SpiderRun run;
    EXPECT_TRUE(QueueURL("http://site.test/a b.html?q=x y", 0, nullptr, kLinkPage, nullptr));
    EXPECT_TRUE(QueueURL("http://site.test/A.html", 0, nullptr, kLinkPage, nullptr));
    EXPECT_TRUE(QueueURL("http://site.test/a.html", 0, nullptr, kLinkPage, nullptr));
    EXPECT_EQ(SpiderRun::DrainUrls(), (std::vector<std::string>{"http://site.test/a%20b.html?q=x+y",
                                                                "http://site.test/A.html", "http://site.test/a.html"}));
  }
  // A second run starts with a fresh history, so A.html can be queued again. With SKIPURLCASE set,
  // a.html then counts as its duplicate and is dropped without a log line.
  SpiderRun run([] { g_config.SKIPURLCASE = 1; });
  EXPECT_TRUE(QueueURL("http://site.test/A.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_FALSE(QueueURL("http://site.test/a.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_EQ(run.CountPrefix("Skipping"), 0);
  EXPECT_EQ(SpiderRun::DrainUrls().size(), 1u);
}

// The last URL is on a listed host but outside its /docs/ prefix, so the path counts too. Scheme
// and host match whatever their case.
TEST(QueueURL, SeveralBaseUrlsEachCountAsInside) {
  SpiderRun run([] { SetConfigText(g_config.BASEURL, "http://a.test/;http://b.test/docs/"); });
  EXPECT_TRUE(QueueURL("http://b.test/docs/x.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_TRUE(QueueURL("HTTP://A.TEST/y.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_FALSE(QueueURL("http://b.test/other.html", 0, nullptr, kLinkPage, nullptr));
}

TEST(IsURLAdmissible, FiltersInOrder) {
  SpiderRun run([] {
    SetConfigText(g_config.SKIPPAGES[0], "/private/");
    g_config.SKIPPAGES[1][0] = '\0';
  });
  SetConfigText(g_robotsExclusions[0], "http://site.test/secret/");
  g_robotsExclusions[1][0] = '\0';
  struct Case {
    const char* url;
    bool admitted;
    const char* skipText;  // the reason text of the skip line
  };
  const Case cases[] = {
      {"http://site.test/a.html", true, ""},
      {"https://site.test/a.html", true, ""},
      {"http://site.test/folder/", true, ""},
      {"http://site.test/noext", true, ""},
      {"http://site.test/doc.pdf", true, ""},
      {"http://site.test/tool.exe", false, " (Blocked by extensions list)"},
      {"http://site.test/private/a.html", false, " (Blocked by page skip list)"},
      {"http://site.test/secret/a.html", false, " (Blocked by robots.txt)"},
      {"mailto:me@site.test", false, ""},
      {"javascript:go()", false, ""},
      {"ftp://site.test/a.html", false, ""},
      {"gopher://site.test/a.html", false, ""},
      {"file:///etc/passwd", false, ""},
      {"site.test/a.html", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Refusals by scheme set no reason, so without this reset the robots.txt reason would still
    // stand when the mailto row is checked.
    SetSkipReason(0);
    EXPECT_EQ(IsURLAdmissible(c.url), c.admitted);
    EXPECT_EQ(SkipReasonText(SkipReason(), c.url), c.skipText);
  }
  SetConfigText(g_config.BASEURL, "ftp://site.test/");
  EXPECT_FALSE(QueueURL("ftp://site.test/a.html", 0, nullptr, kLinkPage, nullptr));
  // A refusal that sets no reason still gets its skip line.
  EXPECT_TRUE(run.Logged("Skipping ftp://site.test/a.html", kLogSkipped));
}

// With a limit of 2, one processed page still admits a.html, and queuing it does not stop the run.
// At two processed pages b.html is refused and the run stops; c.html is refused as well, but the
// limit message is not repeated.
TEST(IsURLAdmissible, PageLimitsStopTheRunOnce) {
  SpiderRun run([] { g_config.MAXPAGES_LIMIT = 2; });
  g_runStats.pagesProcessed = 1;
  EXPECT_TRUE(QueueURL("http://site.test/a.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_FALSE(StopFlag);
  g_runStats.pagesProcessed = 2;
  EXPECT_FALSE(QueueURL("http://site.test/b.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_FALSE(QueueURL("http://site.test/c.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_TRUE(StopFlag);
  EXPECT_TRUE(g_maxFilesReached);
  EXPECT_EQ(run.Count("The maximum number of files to be indexed has been reached"), 1);
  EXPECT_TRUE(run.Logged("Skipping http://site.test/b.html", kLogSkipped));
}

// Three pages against a limit of 3 is already too many, yet only this start point is closed:
// StopFlag stays clear.
TEST(IsURLAdmissible, StartPointLimitRefusesWithoutStopping) {
  SpiderRun run([] {
    g_config.USE_MAXPAGES_PER_STARTPT_LIMIT = 1;
    g_config.MAXPAGES_PER_STARTPT_LIMIT = 3;
  });
  g_runStats.startPointPages = 3;
  EXPECT_FALSE(QueueURL("http://site.test/a.html", 0, nullptr, kLinkPage, nullptr));
  EXPECT_FALSE(StopFlag);
  EXPECT_TRUE(run.Logged("Skipping http://site.test/a.html", kLogSkipped));
}

// Builds a start folder "site" beside a folder "outside", with one symbolic link to a file and one
// to a folder leading from the first to the second.
class FileLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ + "/site/docs");
    std::filesystem::create_directories(root_ + "/outside");
    std::ofstream(root_ + "/site/docs/a b.html") << "<p>a</p>";
    std::ofstream(root_ + "/site/docs/plus+.html") << "<p>p</p>";
    std::ofstream(root_ + "/outside/secret.html") << "<p>s</p>";
    std::filesystem::create_symlink(root_ + "/outside/secret.html", root_ + "/site/docs/link.html");
    std::filesystem::create_directory_symlink(root_ + "/outside", root_ + "/site/out");
  }
  // Escapes nothing: callers pass the path already percent-encoded.
  std::string Url(const std::string& path) const { return "file://" + root_ + path; }
  TempFolder folder_{"vesk_files_"};
  // Refers into folder_, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string& root_ = folder_.path();
};

TEST_F(FileLinks, QueuedOnlyWhenTheFileLiesInsideAStartFolder) {
  const std::string site = root_ + "/site";
  SpiderRun run([&] {
    g_config.SCAN_FILELINKS = 1;
    SetConfigText(g_config.STARTDIR, site);
  });
  const std::string inside = Url("/site/docs/a%20b.html");
  EXPECT_TRUE(QueueURL(inside.c_str(), 0, nullptr, kLinkPage, "http://site.test/"));
  std::string path;
  EXPECT_TRUE(FileLinkAllowed(inside.c_str(), &path));
  EXPECT_EQ(path, site + "/docs/a b.html");
  // A '+' in a file URL stands for itself; read as a space, it would name a file that does not
  // exist.
  EXPECT_TRUE(FileLinkAllowed(Url("/site/docs/plus+.html").c_str(), &path));
  EXPECT_TRUE(FileLinkAllowed(("file://localhost" + root_ + "/site/docs/a%20b.html").c_str()));

  // Several of these would reach an existing file if merely decoded or followed:
  // "/site%2Fdocs/a%20b.html" decodes to the very file admitted above, and is refused for its
  // escaped slash.
  const std::string refused[] = {
      Url("/outside/secret.html"),
      Url("/site/../outside/secret.html"),
      Url("/site/docs/link.html"),   // a symbolic link out of the folder
      Url("/site/out/secret.html"),  // a linked folder
      Url("/site/docs/a%00b.html"),
      Url("/site%2Fdocs/a%20b.html"),
      Url("/site/docs%5Ca%20b.html"),
      Url("/site/docs"),  // a folder
      Url("/site/docs/missing.html"),
      "file://otherhost" + root_ + "/site/docs/a%20b.html",
      "file:relative/a.html",
  };
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(FileLinkAllowed(url.c_str()));
    SetSkipReason(0);
    EXPECT_FALSE(IsURLAdmissible(url.c_str()));
    EXPECT_EQ(SkipReason(), kSkipFileLinkRefused);
  }
  // Only the one QueueURL call can have filled the queue, since the checks above append nothing.
  // The caller's type 0 has become kUrlFileLink.
  std::vector<QueuedLink> queued = SpiderRun::Drain();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, kUrlFileLink);
}

TEST_F(FileLinks, AdditionalStartFoldersCountAndTheSwitchGuardsThem) {
  const std::string outside = root_ + "/outside";
  SpiderRun run([&] {
    g_config.SCAN_FILELINKS = 1;
    SetConfigText(g_config.STARTDIR, root_ + "/site");
    g_config.ADDSTARTDIRS = std::make_unique<StartURLList>();
    g_config.ADDSTARTDIRS->Add(outside.c_str(), 0, nullptr, "http://x/", 0, nullptr, 0, 0, 0);
  });
  EXPECT_TRUE(FileLinkAllowed(Url("/outside/secret.html").c_str()));
  // With the switch off, a file inside STARTDIR is refused without a reason, unlike the
  // kSkipFileLinkRefused given when the switch is on and the folder rule refuses.
  g_config.SCAN_FILELINKS = 0;
  SetSkipReason(0);
  EXPECT_FALSE(IsURLAdmissible(Url("/site/docs/a%20b.html").c_str()));
  EXPECT_EQ(SkipReason(), 0u);
  // g_config outlives the test, so the list is freed here rather than left for the next one.
  g_config.ADDSTARTDIRS.reset();
}

// "/.", "//" and "/" must all be recognised as the root, and the warning names each of them as
// "/".
TEST_F(FileLinks, TheRootAsAStartFolderAllowsNoFileAndIsWarnedOf) {
  for (const char* root : {"/", "/.", "//"}) {
    SCOPED_TRACE(root);
    SpiderRun run([&] {
      g_config.SCAN_FILELINKS = 1;
      SetConfigText(g_config.STARTDIR, root);
      g_config.ADDSTARTDIRS = std::make_unique<StartURLList>();
      g_config.ADDSTARTDIRS->Add("/", 0, nullptr, "http://x/", 0, nullptr, 0, 0, 0);
    });
    // This file exists and lies below "/", so it is the rule about the root that refuses it, not a
    // failed lookup.
    EXPECT_FALSE(FileLinkAllowed(Url("/site/docs/a%20b.html").c_str()));
    EXPECT_FALSE(FileLinkAllowed("file:///etc/passwd"));
    WarnOfRootFileLinkFolders();
    const std::string log = run.LogText();
    EXPECT_NE(log.find("|STARTDIR is \"/\": no file link is indexed from it."), std::string::npos) << log;
    EXPECT_NE(log.find("|An additional start folder (ADDSTARTDIRS) is \"/\""), std::string::npos) << log;
    g_config.ADDSTARTDIRS.reset();
  }
}

}  // namespace
