/*
 * Checks the text helpers for dates, sizes, URLs and page counts against fixed values, then the
 * links a search builds. The page-link test prints into the PAGENUMBERS section and reads the
 * labels back out of the HTML, so it pins which links appear and in what order, but not their
 * targets. The last test sets hostile request values and checks their encoded form.
 */
#include <gtest/gtest.h>

#include <string>

#include "search/result_output.h"
#include "search/search_test_support.h"

namespace {

TEST(ResultOutput, DatesSizesAndUrls) {
  EXPECT_EQ(RssDate(1700000000), "Tue, 14 Nov 2023 22:13:20 UTC");
  EXPECT_EQ(RssDate(951782400), "Tue, 29 Feb 2000 00:00:00 UTC");
  EXPECT_EQ(ResultDate(1700000000), "14 Nov 2023");

  struct Size {
    int64_t bytes, shown;
  };
  // Sizes round down but never below 1: 10239 bytes are one short of 10 x 1024 and show as 9,
  // while 0 still shows as 1.
  for (Size c : {Size{0, 1}, Size{500, 1}, Size{1023, 1}, Size{1024, 1}, Size{10240, 10}, Size{10239, 9}}) {
    EXPECT_EQ(FileSizeKilobytes(c.bytes), c.shown) << c.bytes;
  }

  const std::string url40 = "http://www.example.test/a/b/c/d/e/ff.htm";  // 40 bytes
  ASSERT_EQ(url40.size(), 40u);
  EXPECT_EQ(ShownUrl(url40, 20), url40.substr(0, 20) + "...");
  EXPECT_EQ(ShownUrl(url40, 40), url40);
  EXPECT_EQ(ShownUrl(url40, 0), url40);
  // The cut text plus the dots would take 2083 bytes, over the link limit, so the bare 2080-byte
  // cut is expected.
  EXPECT_EQ(ShownUrl(std::string(2082, 'x'), 2080), std::string(2080, 'x'));  // no room for "..."

  struct Pages {
    int64_t matched, per_page, pages;
  };
  for (Pages c : {Pages{35, 10, 4}, Pages{40, 10, 4}, Pages{1, 10, 1}, Pages{0, 10, 0}, Pages{5, 0, 0}}) {
    EXPECT_EQ(ResultPageCount(c.matched, c.per_page), c.pages) << c.matched << "/" << c.per_page;
  }
}

// The page links of page p of `pages` as the labels they show.
std::string PageLinks(int64_t p, int64_t pages, int max_results) {
  auto s = MakeSearch();
  s->LinkBase = "s.cgi";
  s->EncodedQuery = "q";
  s->Page = p;
  s->ResultsPerPage = 10;
  s->MaxResultsPerQuery = max_results;
  s->PrintPageLinks(pages);
  const std::string text = s->Sections[vesk::PAGENUMBERS].text();
  // Linked labels in order, then the unlinked current page.
  std::string labels, plain;
  size_t at = 0;
  for (;;) {
    // A failed search passes npos down the chain, so no later find starts from npos plus an
    // offset, and one test of `close` ends the loop.
    const size_t open = text.find("<a href=\"", at);
    const size_t label = open == std::string::npos ? open : text.find("\">", open + 9);
    const size_t close = label == std::string::npos ? label : text.find("</a>", label + 2);
    if (close == std::string::npos) break;
    labels += text.substr(label + 2, close - label - 2) + " ";
    plain += text.substr(at, open - at);
    at = close + 4;
  }
  plain += text.substr(at);
  // The current page must stand outside any link with a space on both sides; otherwise "current"
  // is missing and the comparison fails.
  return labels + (plain.find(" " + std::to_string(p) + " ") != std::string::npos ? "current" : "");
}

TEST(ResultOutput, PageLinks) {
  struct Case {
    int64_t page, pages;
    int max_results;
    std::string labels;
  };
  // Page 15 of 40 reaches ten pages each way, 5 to 25. In the last case 100 results at 10 per page
  // stop the links at page 10, although 40 pages are passed in.
  const Case cases[] = {
      {1, 4, 1000, "2 3 4 <STR_RESULT_PAGES_NEXT> &gt;&gt; current"},
      {4, 4, 1000, "&lt;&lt; <STR_RESULT_PAGES_PREVIOUS> 1 2 3 current"},
      {15, 40, 1000,
       "&lt;&lt; <STR_RESULT_PAGES_PREVIOUS> 5 6 7 8 9 10 11 12 13 14 16 17 18 19 20 21 22 23 24 25 "
       "<STR_RESULT_PAGES_NEXT> &gt;&gt; current"},
      {1, 40, 100, "2 3 4 5 6 7 8 9 10 <STR_RESULT_PAGES_NEXT> &gt;&gt; current"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageLinks(c.page, c.pages, c.max_results), c.labels) << c.page;
}

TEST(ResultOutput, LinksEscapeTheBaseAndEncodeRequestValues) {
  auto s = MakeSearch();
  s->LinkBase = "s.cgi\"><x";
  s->UseMetaFields = 1;
  SearchMetaField text_field;
  text_field.Type = 1;
  text_field.Name = "author";
  SearchMetaField choice_field;
  choice_field.Type = 3;
  choice_field.Name = "colour";
  s->MetaFields = {text_field, choice_field};
  std::vector<MetaFieldValue> values(2);
  values[0].text = "x\"><script>";
  // Every choice repeats the parameter with "[]", and 255 is expected to come out as -1.
  values[1].choices = {2, 255};
  s->MetaFieldValues = &values;
  s->BuildMetaLinkParams();
  EXPECT_EQ(s->MetaLinkParams, "&amp;author=x%22%3E%3Cscript%3E&amp;colour[]=2&amp;colour[]=-1");
  EXPECT_EQ(s->FullLink("vesk_query=a"), "s.cgi&#34;&#62;&#60;x?vesk_query=a");
}

}  // namespace
