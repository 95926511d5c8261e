/*
 * Feeds hand-made page slots to ProcessSpiderPage and checks the answer, the queued URLs, the
 * indexed tokens, the log and g_currentPage. A SpiderRun has to exist before a page is processed,
 * as it sets up the configuration and the run's shared state; its lambda changes single settings.
 * Tests that need a different configuration for each case build a new run inside the loop.
 */
#include "engine/crawl/spider_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/run_statistics.h"
#include "engine/crawl/page_slots.h"
#include "engine/crawl/spider_test_support.h"

namespace {

// A page slot filled by hand, as a download thread would leave it.
struct Slot {
  // The extra zero bytes end the body as a string and leave spare room behind it, which the .desc
  // test uses.
  explicit Slot(const std::string& url, const std::string& body, FileType type = FileType::HTML, uint32_t urlType = 0)
      : buffer(body.size() + 1 + 4096, '\0') {
    std::memcpy(buffer.data(), body.data(), body.size());
    // The slot points into this object's own buffer, so a copied Slot would still read the first
    // one's bytes.
    slot.data = buffer.data();
    slot.length = body.size();
    slot.url = url;
    slot.fileType = type;
    slot.urlType = urlType;
  }
  PageSlot* operator->() { return &slot; }
  bool Process() { return ProcessSpiderPage(&slot); }
  std::vector<char> buffer;
  PageSlot slot;
};

// Serves as a printf format whose %s takes extra head markup; a literal percent sign added here
// would have to be doubled.
const char kLinkedPage[] =
    "<html><head><title>Linked</title>%s</head><body>gazelle <a href=\"next.html\">Next</a></body></html>";

std::string PageWithHead(const std::string& head) {
  char page[512];
  std::snprintf(page, sizeof page, kLinkedPage, head.c_str());
  return page;
}

TEST(ProcessSpiderPage, RobotsMetaAndUrlTypes) {
  struct Case {
    const char* name;
    std::string head;
    uint32_t urlType;
    bool robotsSwitch;
    bool indexed;
    bool linksQueued;
  };
  // URL type 1 indexes the page without following links, while types 2 and 5 follow links without
  // indexing. "switch off" repeats the tag of "both" to show that it is ignored when robots rules
  // are off.
  const Case cases[] = {
      {"plain", "", 0, true, true, true},
      {"noindex, follow", "<meta name=\"robots\" content=\"noindex, follow\">", 0, true, false, true},
      {"nofollow", "<meta name='ROBOTS' content='NOFOLLOW'>", 0, true, true, false},
      {"both", "<meta name=\"robots\" content=\"noindex,nofollow\">", 0, true, false, false},
      {"switch off", "<meta name=\"robots\" content=\"noindex, nofollow\">", 0, false, true, true},
      {"type 1", "", 1, true, true, false},
      {"type 2", "", 2, true, false, true},
      {"type 5", "", 5, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case, so the queue and tokens checked below belong to that case alone.
    SpiderRun run([&] { g_config.SCAN_ROBOTSTXT = c.robotsSwitch; });
    Slot slot("http://site.test/page.html", PageWithHead(c.head), FileType::HTML, c.urlType);
    EXPECT_EQ(slot.Process(), c.indexed);
    EXPECT_EQ(SpiderRun::DrainUrls().size(), c.linksQueued ? 1u : 0u);
    EXPECT_EQ(run.pipeline().Tokens().find("gazelle") != std::string::npos, c.indexed);
    const bool noIndexLogged = run.Logged(
        "Not indexing content on page: http://site.test/page.html (meta robots \"noindex\" tag found)", kLogSkipped);
    // The message is tied to the tag, not to the outcome: types 2 and 5 also go unindexed, but
    // without it.
    EXPECT_EQ(noIndexLogged, c.robotsSwitch && c.head.find("noindex") != std::string::npos);
  }
}

TEST(ProcessSpiderPage, XmlIsReadForTextUrlsOnly) {
  SpiderRun run;
  // The href would resolve to a page of the same site, so its absence from the queue shows that
  // XML tags are not read for links.
  Slot slot("http://site.test/feed.xml", "<rss><a href=\"/tagged/\">x</a><link>http://site.test/item.html</link></rss>",
            FileType::Xml);
  slot.Process();
  EXPECT_EQ(SpiderRun::DrainUrls(), std::vector<std::string>{"http://site.test/item.html"});
}

TEST(ProcessSpiderPage, ByteOrderMarks) {
  SpiderRun run;
  Slot bom("http://site.test/bom.html", "\xEF\xBB\xBF<p>ocelot</p>");
  EXPECT_TRUE(bom.Process());
  EXPECT_NE(run.pipeline().Tokens().find("ocelot"), std::string::npos);

  // The mark is all there is, so after skipping it the text has length 0 and the page is refused
  // with an error.
  Slot alone("http://site.test/empty.html", "\xEF\xBB\xBF");
  EXPECT_FALSE(alone.Process());
  EXPECT_TRUE(run.Logged("Unable to spider index file from http://site.test/empty.html (Failed to convert to Unicode)",
                         kLogError));

  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"<html><body>tapir \u00e9t\u00e9 wombat</body></html>")) {
    // Low byte first, to match the FF FE mark: U+00E9 is written as E9 00.
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  Slot wide("http://site.test/wide.html", utf16);
  EXPECT_TRUE(wide.Process());
  const std::string tokens = run.pipeline().Tokens();
  EXPECT_NE(tokens.find("tapir"), std::string::npos) << tokens;
  EXPECT_NE(tokens.find("wombat"), std::string::npos) << tokens;
}

TEST(ProcessSpiderPage, UnsupportedCharsetWarns) {
  SpiderRun run;
  // The value has 28 characters, well below the limit of 100, so the warning quotes it in full.
  Slot slot("http://site.test/c.html",
            "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-klingon\"></head><p>x</p>");
  slot.Process();
  EXPECT_TRUE(run.Logged("Unsupported charset specified (text/html; charset=x-klingon): http://site.test/c.html",
                         kLogWarning));
}

TEST(ProcessSpiderPage, BoostFromUrlShortnessAndStartPoint) {
  struct Case {
    int weight;
    int32_t startBoost;
    std::string url;
    int32_t boost;
  };
  // 88 characters with 7 slashes: (40 + 88) / 100 is capped at 1, which gives -4 at weight 2
  // before the start point's boost.
  const std::string deep = "http://ab.test/" + std::string(60, 'd') + "/e/f/g/h.html";  // 7 slashes
  // The second URL has 6 slashes and 89 characters, so (30 + 89) / 100 is capped at 1 and gives 4
  // - 8 = -4. With weight 0 the URL adds nothing and only the start point's 3 remains.
  const Case cases[] = {
      {2, 0, "http://ab.test/c.htm", 2},  // 3 slashes, 20 characters
      {2, 0, "http://ab.test/a/b/c/" + std::string(64, 'x') + ".htm", -4},
      {1, 0, "http://ab.test/c.htm", 1},
      {0, 3, "http://ab.test/c.htm", 3},
      {2, 9, "http://ab.test/c.htm", 9},  // 11 clamped
      {2, -9, deep, -9},                  // -13 clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + std::to_string(c.weight));
    SpiderRun run([&] {
      g_config.WORDWEIGHT_SHORTURLS = c.weight;
      SetConfigText(g_config.BASEURL, "http://ab.test/");
    });
    g_startPoint.boost = c.startBoost;
    Slot slot(c.url, "<p>x</p>");
    slot.Process();
    EXPECT_EQ(g_currentPage.pageBoost, c.boost);
    // The start point is global, so its boost is put back for the tests that follow.
    g_startPoint.boost = 0;
  }
}

TEST(ProcessSpiderPage, ConvertedTypesImagesAndTitles) {
  SpiderRun run([] {
    g_config.PLUGIN_IMG_MINFILESIZE = 5;
    g_config.INDEXOPTIONS.FILENAME = 1;
  });
  // 3000 bytes is below the minimum of 5 * 1024 = 5120.
  Slot small("http://site.test/small.jpg", std::string(3000, 'i'), FileType::Image);
  EXPECT_FALSE(small.Process());
  EXPECT_TRUE(run.Logged("Skipping http://site.test/small.jpg (Image filesize smaller than minimum specified)",
                         kLogSkipped));

  // A Word document that no reader can open is indexed by name.
  Slot doc("http://site.test/files/annual%20report.doc", "not a compound file", FileType::Doc);
  // Conversion fails, but Doc is among the types kept by name, so the page counts as indexed and
  // its title is the decoded last part of the URL.
  EXPECT_TRUE(doc.Process());
  EXPECT_EQ(PipelineRun::Title(), "annual report.doc");
  EXPECT_TRUE(run.Logged("Indexing filename only for http://site.test/files/annual%20report.doc", kLogIndexed));

  Slot named("http://site.test/get?id=7", "not a compound file", FileType::Doc);
  // The last part of this URL, get?id=7, would make a poor title; the disposition name comes
  // first.
  named->dispositionName = "Budget.doc";
  EXPECT_TRUE(named.Process());
  EXPECT_EQ(PipelineRun::Title(), "Budget.doc");

  // Compared as a difference because the small image above has already raised the count.
  const int skipped = g_runStats.filesSkipped;
  Slot pst("http://site.test/mail.pst", "x", FileType::Pst);
  EXPECT_FALSE(pst.Process());
  EXPECT_TRUE(
      run.Logged("Skipping PST file http://site.test/mail.pst (Spider mode does not support PST indexing - "
                 "use Offline Mode)",
                 kLogSkipped));
  EXPECT_EQ(g_runStats.filesSkipped, skipped);
}

TEST(ProcessSpiderPage, WordTextIsNotReadAsMarkup) {
  // The document's text holds a <title> element and a VESKPAGEBOOST tag; its
  // title comes from its properties.
  SpiderRun run([] { g_config.PLUGIN_USEMETA.DOC = 1; });
  Slot doc("http://site.test/files/markup.doc",
           ReadFileBytes(std::string(VESK_SOURCE_DIR) + "/tests/fixtures/office/markup.doc"), FileType::Doc);
  EXPECT_TRUE(doc.Process());
  EXPECT_EQ(PipelineRun::Title(), "Markup Own Title");
  // The tag's boost must not be applied: the document's text is content, so even the tag's name is
  // expected among the tokens below.
  EXPECT_EQ(g_currentPage.pageBoost, 0);
  const std::string tokens = run.pipeline().Tokens();
  for (const char* word : {"wrong", "veskpageboost", "zorbleafter", "yelkwidge", "tail"}) {
    EXPECT_NE(tokens.find(word), std::string::npos) << word;
  }
}

TEST(ProcessSpiderPage, PageLimitStopsTheRun) {
  SpiderRun run([] { g_config.MAXPAGES_LIMIT = 5; });
  // The limit counts as reached when the count equals it, so this page is already one too many.
  g_runStats.pagesProcessed = 5;
  Slot late("http://site.test/late.html", "<p>x</p>");
  EXPECT_FALSE(late.Process());
  EXPECT_TRUE(StopFlag);
  EXPECT_EQ(run.Count("The maximum number of files to be indexed has been reached"), 1);
}

TEST(ProcessSpiderPage, NameOnlyBinaryUsesItsDescText) {
  SpiderRun run([] { g_config.BINUSEDESC = 1; });
  Slot slot("http://site.test/tool.bin", "\x01\x02", FileType::BinaryNameOnly);
  // Offset 3 lies just past the two body bytes and their terminator, inside the zero-filled spare
  // room that also ends this string.
  std::strcpy(slot.buffer.data() + 3, "<title>Tool manual</title>");
  slot->descText = slot.buffer.data() + 3;
  EXPECT_TRUE(slot.Process());
  EXPECT_EQ(PipelineRun::Title(), "Tool manual");
  EXPECT_TRUE(run.Logged("Using .desc file found for http://site.test/tool.bin", kLogConverter));
}

TEST(WriteBufferToFile, WritesOrSaysWhy) {
  SpiderRun run;
  std::string path = run.pipeline().Run().PathOf("out.bin");
  // The zero byte in the middle shows that the given length decides what is written, not the end
  // of a string.
  EXPECT_TRUE(WriteBufferToFile("abc\0def", path.data(), 7));
  EXPECT_EQ(ReadFileBytes(path), std::string("abc\0def", 7));
  std::string bad = "/nonexistent-folder/x.bin";
  EXPECT_FALSE(WriteBufferToFile("abc", bad.data(), 3));
  // Only the start of the message is compared, since the rest is the system's own error text.
  EXPECT_EQ(run.CountPrefix("Can not write file /nonexistent-folder/x.bin (Error: "), 1);
}

}  // namespace
