/*
 * Checks the sitemap writer from end to end: a temporary folder gets a page-data and a page-info
 * file built from a list of pages, the global configuration is pointed at it, WriteSitemaps runs,
 * and the output files and the log are read back. Configure resets the shared settings, so a test
 * makes its own changes after it. The head form the pages are written in has to agree with
 * g_pageRecords.bigHead, or fields would be read at wrong positions. Escaping is tested directly
 * on strings.
 */
#include "engine/index/sitemaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/index/page_records.h"
#include "layout/index_layout.h"

namespace {

struct TestPage {
  std::string url;
  std::string extra;
  // Not 0 by default, since offset 0 marks a deleted page; a test that sets just the URL gets a
  // listed page without date or boost.
  uint64_t pageDataOffset = 1;
  uint32_t date = 0;
  // Stored shifted by 10, with 0 for none: the cases below use 11 for boost 1, 19 for 9 and 9 for
  // -1.
  uint8_t boost = 0;
};

// Writes the two page files as a run leaves them (big heads, one meta byte
// after each head so records are longer than their heads).
void WritePages(const TempFolder& folder, const std::vector<TestPage>& pages, bool big = true) {
  std::string data = kPageDataHeader;
  std::string info;
  for (const TestPage& p : pages) {
    // The extra text is the fifth field, behind an empty fourth one; when filled, its URL is
    // listed in place of the page's own.
    data += p.url + "|Title|Description||" + p.extra + "\n";
    const size_t head = PageInfoHeadSize(big);
    std::string record(head + 1, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(record.data());
    const int at = big ? 0 : 1;
    // The length counts the whole record, head and meta byte: 20 in 4 bytes for a big head, 18 in
    // 2 bytes for a small one. It tells where the next record starts.
    PutLittleEndian(bytes, record.size(), big ? 4 : 2);
    PutLittleEndian(bytes + kPageInfoOffsetAt[at], p.pageDataOffset, kPageDataOffsetBytes);
    PutLittleEndian(bytes + kPageInfoDateAt[at], p.date, 4);
    bytes[kPageInfoBoostAt[at]] = p.boost;
    info += record;
  }
  WriteFileBytes(folder.File("vesk_pagedata.vdat"), data);
  WriteFileBytes(folder.File("vesk_pageinfo.vdat"), info);
}

void Configure(const TempFolder& folder, bool xml = true, bool text = true) {
  ResetConfigForTest();
  SetConfigText(g_config.OUTDIR, folder.path());
  SetConfigText(g_config.BASEURL, "http://site.test/");
  SetConfigText(g_config.SITEMAP_BASEURL, "http://site.test/");
  g_config.SITEMAP_XML = xml;
  g_config.SITEMAP_TXT = text;
  g_config.SITEMAP_USEPAGEBOOST = 1;
  g_pageRecords.bigHead = true;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SitemapsTest, FortyThousandUrlsFitOneFileAndTheNextStartsFileTwo) {
  // One run at the limit and one just over it. Numbering starts at 0, so p40000 is the 40001st URL
  // and the sole entry of the second file.
  for (const int n : {40000, 40001}) {
    CapturingLog log;
    TempFolder folder;
    Configure(folder);
    std::vector<TestPage> pages(n);
    for (int i = 0; i < n; ++i) pages[i].url = "http://site.test/p" + std::to_string(i) + ".html";
    WritePages(folder, pages);
    ASSERT_TRUE(WriteSitemaps());
    const std::string first = ReadFileBytes(folder.File("sitemap.xml"));
    const std::string index = ReadFileBytes(folder.File("sitemap_index.xml"));
    EXPECT_EQ(Count(first, "<url>"), 40000u) << n;
    EXPECT_EQ(std::filesystem::exists(folder.File("sitemap2.xml")), n == 40001);
    EXPECT_EQ(Count(index, "<sitemap>"), n == 40001 ? 2u : 1u);
    if (n == 40001) {
      const std::string second = ReadFileBytes(folder.File("sitemap2.xml"));
      EXPECT_EQ(Count(second, "<url>"), 1u);
      EXPECT_NE(second.find("<loc>http://site.test/p40000.html</loc>"), std::string::npos);
      EXPECT_NE(index.find("<loc>http://site.test/sitemap2.xml</loc>"), std::string::npos);
      EXPECT_TRUE(log.Has("Created XML sitemap files (sitemap.xml to sitemap2.xml)", kLogFileWrite));
    } else {
      EXPECT_TRUE(log.Has("Created XML sitemap file (sitemap.xml)", kLogFileWrite));
    }
    // The text list is not split: it holds all 40000 or 40001 lines.
    EXPECT_EQ(Count(ReadFileBytes(folder.File("urllist.txt")), "\n"), static_cast<size_t>(n));
  }
}

TEST(SitemapsTest, EntriesFollowThePageRecords) {
  CapturingLog log;
  TempFolder folder;
  Configure(folder);
  // Limits the XML to URLs under the sitemap base URL. The text list is not limited, so other.test
  // is expected there alone: six lines against five entries.
  g_config.SITEMAP_USEBASEURL = 1;
  WritePages(folder, {
                         {"http://site.test/a.html", "", 1, 0, 0},                                     // no lastmod
                         {"http://site.test/b.html", "http://site.test/extra-b", 2, 86400 * 400, 11},  // boost 1
                         {"http://site.test/a.html", "", 3, 0, 19},                                    // duplicate
                         {"http://site.test/gone.html", "", 0, 0, 0},                                  // deleted
                         {"http://site.test/rec.html", "", 4, kPageInfoNoDate, 0},                     // recommended
                         {"http://other.test/c.html", "", 5, 0, 19},                                   // other host
                         {"http://site.test/top.html", "", 6, 0, 19},                                  // boost 9
                         {"http://site.test/minus.html", "", 7, 0, 9},                                 // boost -1
                         {"http://site.test/q?a=1&#38;b=2", "", 8, 0, 0},  // stored reference
                     });
  ASSERT_TRUE(WriteSitemaps());
  const std::string xml = ReadFileBytes(folder.File("sitemap.xml"));
  const std::string text = ReadFileBytes(folder.File("urllist.txt"));
  EXPECT_EQ(text,
            "http://site.test/a.html\nhttp://site.test/extra-b\nhttp://other.test/c.html\n"
            "http://site.test/top.html\nhttp://site.test/minus.html\nhttp://site.test/q?a=1&b=2\n");
  EXPECT_EQ(Count(xml, "<url>"), 5u) << xml;
  EXPECT_EQ(xml.find("other.test"), std::string::npos);
  EXPECT_EQ(xml.find("b.html"), std::string::npos);
  EXPECT_NE(xml.find("<loc>http://site.test/a.html</loc>\n</url>"), std::string::npos);
  // 400 days after the epoch is 35 days into 1971, 5 February in UTC; the check leaves the day
  // out.
  EXPECT_NE(xml.find("<loc>http://site.test/extra-b</loc>\n<lastmod>1971-02-"), std::string::npos);
  // Boost 1 gives 0.7 and boost 9 gives 1.0, while boost -1 and no boost write no priority
  // element.
  EXPECT_NE(xml.find("</lastmod>\n<priority>0.7</priority>"), std::string::npos);
  EXPECT_NE(xml.find("<loc>http://site.test/top.html</loc>\n<priority>1.0</priority>"), std::string::npos);
  EXPECT_NE(xml.find("<loc>http://site.test/minus.html</loc>\n</url>"), std::string::npos);
  // The stored reference &#38; is decoded first and escaped afresh. Escaping the stored form
  // directly would give &amp;#38; instead.
  EXPECT_NE(xml.find("<loc>http://site.test/q?a=1&amp;b=2</loc>"), std::string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 10), "</urlset>\n");
}

TEST(SitemapsTest, EscapesUrlsForXml) {
  EXPECT_EQ(XmlEscapeUrl("http://s/a&b'c\"d\\e<f>"), "http://s/a&amp;b&apos;c&quot;d\\e&lt;f&gt;");
  // Control characters are %-encoded because XML 1.0 cannot carry one such as U+0001 even as a
  // reference.
  EXPECT_EQ(XmlEscapeUrl(std::string("a\tb\x01", 4)), "a%09b%01");
}

TEST(SitemapsTest, NoQualifyingUrlLeavesAnEmptyUrlsetAndWarns) {
  CapturingLog log;
  TempFolder folder;
  Configure(folder, true, false);
  g_config.SITEMAP_USEBASEURL = 1;
  WritePages(folder, {{"http://other.test/x", "", 1, 0, 0}}, false);
  // Has to follow Configure, which sets big heads, and match the small heads just written.
  g_pageRecords.bigHead = false;
  ASSERT_TRUE(WriteSitemaps());
  EXPECT_EQ(Count(ReadFileBytes(folder.File("sitemap.xml")), "<url>"), 0u);
  EXPECT_TRUE(log.Has("Empty XML sitemap created (no valid URLs found). Check if your Sitemap Base URL is incorrect.",
                      kLogWarning));
}

TEST(SitemapsTest, BrokenPageInfoStopsWithAnError) {
  struct Case {
    const char* name;
    std::string info;  // replaces the page-info file
  };
  std::string shortLength(kPageInfoBigHeadSize, '\0');
  PutLittleEndian(reinterpret_cast<uint8_t*>(shortLength.data()), 5, 4);
  std::string pastEnd(kPageInfoBigHeadSize, '\0');
  PutLittleEndian(reinterpret_cast<uint8_t*>(pastEnd.data()), 5000, 4);
  const Case cases[] = {
      {"truncated head", std::string(7, '\1')}, {"length below head", shortLength}, {"record past the end", pastEnd}};
  for (const Case& c : cases) {
    CapturingLog log;
    TempFolder folder;
    Configure(folder);
    WritePages(folder, {{"http://site.test/a", "", 1, 0, 0}, {"http://site.test/b", "", 2, 0, 0}});
    WriteFileBytes(folder.File("vesk_pageinfo.vdat"), c.info);
    // The bad record belongs to the first page, so no URL is written although the page-data file
    // is intact. The call still answers true; the error shows in the log.
    EXPECT_TRUE(WriteSitemaps()) << c.name;
    EXPECT_EQ(Count(ReadFileBytes(folder.File("sitemap.xml")), "<url>"), 0u) << c.name;
    bool error = false;
    for (const auto& l : log.lines) error |= l.type == kLogError;
    EXPECT_TRUE(error) << c.name;
  }
}

TEST(SitemapsTest, MissingSitemapBaseUrl) {
  CapturingLog log;
  TempFolder folder;
  Configure(folder);
  g_config.SITEMAP_BASEURL[0] = '\0';
  // BASEURL stands in for an empty sitemap base URL, but a local path such as /local/ cannot start
  // an absolute URL, so the call fails.
  SetConfigText(g_config.BASEURL, "/local/");
  EXPECT_FALSE(WriteSitemaps());
  SetConfigText(g_config.BASEURL, "http://site.test/");
  WritePages(folder, {{"http://site.test/a", "", 1, 0, 0}});
  EXPECT_TRUE(WriteSitemaps());
  EXPECT_TRUE(log.Has("Sitemap base URL not specified ... using current base URL.", kLogWarning));
  EXPECT_STREQ(g_config.SITEMAP_BASEURL, "http://site.test/");
}

}  // namespace
