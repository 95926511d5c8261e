/*
 * Runs small literal pages through the HTML reader and compares the page fields, word stream, log
 * and blanked buffer with exact expectations. A PipelineRun sets up the engine state, with an
 * optional function that adjusts g_config. Load then places the page in the buffer, where the
 * reader works in place, and the results are read back from g_currentPage, the tokens and the log.
 * Tests of a single pass call it on a local string instead, whose bytes can be compared directly.
 */
#include "engine/extract/html_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/text_util.h"
#include "engine/extract/pipeline_test_support.h"

namespace {

struct PageCase {
  const char* name;
  std::function<void()> configure;
  std::string html;
  std::string title;
  std::string description;
  std::string keywords;
  std::string tokens;  // the body's page text
};

// Some rows show where a rule turns: a META tag in the body is ignored until INDEXMETAOUTSIDEHEAD
// is 1, and the DC title fills the title only when the page has no other, else it joins the
// keywords.
TEST(HtmlReaderTest, PageTable) {
  const PageCase cases[] = {
      {"title element",
       {},
       "<html><head><title>My Page</title></head><body>Hello world</body></html>",
       "My Page",
       "",
       "",
       "hello world 1"},
      {"title with a line break", {}, "<title>Two\nLines </title>x", "Two Lines", "", "", "x 1"},
      // clang-format off
      {"description and keywords", {},
       "<head><meta name=\"description\" content=\"All about cats\">"
       "<meta name='keywords' content='cats, pets'><meta name=\"robots\" content=\"noindex\"></head><body>Body</body>",
       "", "All about cats", "cats, pets", "body 1"},
      {"own title wins over the element", {},
       "<head><title>Element</title><meta name=\"VESKTITLE\" content=\"Own title\"></head>text", "Own title", "", "",
       "text 1"},
      {"own words before keywords", {},
       // clang-format on
       "<meta name=\"keywords\" content=\"second\"><meta name=\"VESKWORDS\" content=\"first\">",
       "",
       "",
       "first second",
       "1"},
      {"DC title only without another title", [] { g_config.INDEXOPTIONS.DCMETA = 1; },
       "<meta name=\"DC.Title\" content=\"Dublin\"><meta name=\"DC.Subject\" content=\"Core\">"
       "<meta name=\"DC.Identifier\" content=\"id-1\">",
       "Dublin", "Core", "id-1", "1"},
      {"DC title goes to the keywords", [] { g_config.INDEXOPTIONS.DCMETA = 1; },
       "<title>Mine</title><meta name=\"DC.Title\" content=\"Dublin\">", "Mine", "", "Dublin", "1"},
      {"author with its option", [] { g_config.INDEXOPTIONS.AUTHOR = 1; },
       "<meta name=\"Author\" content=\"Ann\"><meta name=\"Author\" content=\"Bob\">", "", "", "Ann Bob", "1"},
      {"meta outside the head is not read",
       {},
       "<head></head><body><meta name=\"description\" content=\"late\">body</body>",
       "",
       "",
       "",
       "body 1"},
      {"meta outside the head with its option", [] { g_config.INDEXMETAOUTSIDEHEAD = 1; },
       "<head></head><body><meta name=\"description\" content=\"late\">body</body>", "", "late", "", "body 1"},
      {"inline tags join words", {}, "<b>bold</b>er and s<i>oo</i>n<br>next", "", "", "", "bolder and soon next 1"},
      {"other tags separate words", {}, "one<div>two</div><p class=\"x\">three", "", "", "", "one two three 1"},
      {"comments, scripts and styles",
       {},
       "a<!-- hidden -->b<script>if (x < y) z = '>';</script>c<style>p { }</style>d<?php echo 1; ?>e",
       "",
       "",
       "",
       "a b c d e 1"},
      {"own stop and restart markers",
       {},
       "keep<!--VESKSTOP-->drop me<!--VESKRESTART-->also",
       "",
       "",
       "",
       "keep also 1"},
      {"unclosed comment is blanked by the tag pass", {}, "a <!-- b <i>c</i> d", "", "", "", "a 1"},
      {"unquoted event attribute keeps the text after its tag",
       {},
       "<a onclick=go()>link</a> after",
       "",
       "",
       "",
       "link after 1"},
      {"quoted event attribute may hold '>'", {}, "<a href=\"x\" onmouseover=\"if(a>b)\">t</a>u", "", "", "", "t u 1"},
      {"HTML5 section off", [] { g_config.INDEXHTML5.HEADER = 0; }, "<header>menu</header>x", "", "", "",
       "94 x 1"},  // the end marker leaves its '>'; a punctuation token
      {"HTML5 section on", [] { g_config.INDEXHTML5.HEADER = 1; }, "<header>menu</header>x", "", "", "", "menu x 1"},
      {"content off", [] { g_config.INDEXOPTIONS.CONTENT = 0; }, "<title>T</title>words", "T", "", "", ""},
  };
  for (const PageCase& c : cases) {
    PipelineRun run(c.configure);
    char* text = PipelineRun::Load(c.html);
    // Every row must return true, the one with CONTENT off included: that page is accepted
    // although its token string stays empty.
    EXPECT_TRUE(IndexHTMLPage(text, static_cast<int64_t>(c.html.size()), "/site/page.html", FileType::HTML,
                              FileType::HTML))
        << c.name;
    EXPECT_EQ(PipelineRun::Title(), c.title) << c.name;
    EXPECT_EQ(PipelineRun::Description(), c.description) << c.name;
    EXPECT_EQ(PipelineRun::Keywords(), c.keywords) << c.name;
    EXPECT_EQ(run.Tokens(), c.tokens) << c.name;
    // strlen stops at the first zero byte, so equality also shows that no zero was written inside
    // the page.
    EXPECT_EQ(std::strlen(text), c.html.size()) << c.name << ": blanking keeps the length";
    EXPECT_TRUE(run.Log().Has("Indexing /site/page.html", 0)) << c.name;
  }
}

// The first type decides how the text is read: under FileType::Text the tags reach the word stream
// as words and punctuation although the container is HTML.
TEST(HtmlReaderTest, TextTypesAreNotBlanked) {
  PipelineRun run;
  const std::string page = "plain <b>text</b> here";
  char* text = PipelineRun::Load(page);
  ASSERT_TRUE(IndexHTMLPage(text, static_cast<int64_t>(page.size()), "/a.txt", FileType::Text, FileType::HTML));
  EXPECT_EQ(g_currentPage.blankedBytes, 0);
  EXPECT_EQ(run.Tokens(), "plain 115 b 94 text 156 152 b 12 here 1");
}

TEST(HtmlReaderTest, ConvertedDocumentTexts) {
  {
    PipelineRun run;
    const std::string page = "ab";
    // Two bytes are few enough for the warning about missing text, yet the page is accepted and
    // its word indexed.
    ASSERT_TRUE(IndexHTMLPage(PipelineRun::Load(page), 2, "/d/a.pdf", FileType::Pdf, FileType::Pdf));
    EXPECT_TRUE(run.Log().Has("No text content extracted from PDF file: /d/a.pdf", 9));
    EXPECT_EQ(run.Tokens(), "ab 1");
  }
  {
    // With PDF metadata the content is what stands between <pre> and the last </pre>.
    PipelineRun run([] { g_config.PLUGIN_USEMETA.PDF = 1; });
    // The region runs to the last closing tag, so the first one lies inside it and shows up as the
    // word pre among punctuation. The words head and tail fall outside and must not appear.
    const std::string page = "<meta name=\"Subject\" content=\"S\">head<pre>one</pre>two</pre>tail";
    ASSERT_TRUE(IndexHTMLPage(PipelineRun::Load(page), static_cast<int64_t>(page.size()), "/d/a.pdf", FileType::Pdf,
                              FileType::Pdf));
    EXPECT_EQ(PipelineRun::Description(), "S");
    EXPECT_EQ(run.Tokens(), "one 156 152 pre 135 two 1");
  }
  {
    // An Office text ends where its metadata block begins; only the block is read as META.
    PipelineRun run;
    // Both halves hold tags, to tell them apart: the title Body and the boost of 9 stand before
    // the block and must come out as plain words, while Own is the title that counts.
    const std::string page =
        "<title>Body</title> words <meta name=\"VESKPAGEBOOST\" content=\"9\"> after"
        "<title>Own</title><meta name=\"keywords\" content=\"kw\">";
    const int64_t metaStart = static_cast<int64_t>(page.find("<title>Own"));
    ASSERT_TRUE(IndexHTMLPage(PipelineRun::Load(page), static_cast<int64_t>(page.size()), "/d/a.doc", FileType::Doc,
                              FileType::Doc, metaStart));
    EXPECT_EQ(run.Tokens(),
              "115 title 135 body 156 152 title 53 words 115 meta name 151 153 veskpageboost 71 content 151 153 9 "
              "112 12 after 1");
    EXPECT_STREQ(g_currentPage.title.get(), "Own");
    EXPECT_EQ(g_currentPage.pageBoost, 0);
  }
  for (FileType type : {FileType::Wpd, FileType::OpenDocument, FileType::Xls}) {
    // Converter text without a block: nothing in it is META, no word after a '<' is lost.
    PipelineRun run;
    const std::string page = "a<b and <meta name=\"VESKPAGEBOOST\" content=\"9\"> &amp; c";
    // Without metaStart the whole text is content. The entity is not decoded either: it arrives as
    // the word amp between two punctuation tokens.
    ASSERT_TRUE(IndexHTMLPage(PipelineRun::Load(page), static_cast<int64_t>(page.size()), "/d/a.wpd", type, type));
    EXPECT_EQ(g_currentPage.pageBoost, 0);
    EXPECT_STREQ(g_currentPage.title.get(), "");
    EXPECT_EQ(run.Tokens(),
              "a 156 b and 115 meta name 151 153 veskpageboost 71 content 151 153 9 112 12 109 amp 52 c 1")
        << static_cast<int>(type);
  }
}

TEST(HtmlReaderTest, HeadingsBecomeWeightedRegions) {
  for (int weight : {2, -2}) {
    PipelineRun run;
    std::string page = "<h2 class=\"x\">Big</h2>small";
    // A negative weight is expressed by swapping the two marker bytes, as the weight byte itself
    // is passed positive: for -2 the region starts with kWeightClose and 2.
    BlankHeadings(page.data(), static_cast<int64_t>(page.size()), weight > 0 ? kWeightOpen : kWeightClose,
                  weight > 0 ? kWeightClose : kWeightOpen, weight > 0 ? weight : -weight);
    const char open = weight > 0 ? kWeightOpen : kWeightClose;
    const char close = weight > 0 ? kWeightClose : kWeightOpen;
    // The opening tag has 14 bytes: 2 for marker and weight, then 12 blanks. The end tag has 5, so
    // 2 and 3. The length of the text is kept.
    const std::string expected = std::string{open, 2} + std::string(12, kFillBlank) + "Big" + std::string{close, 2} +
                                 std::string(3, kFillBlank) + "small";
    EXPECT_EQ(page, expected) << weight;
    EXPECT_EQ(g_currentPage.blankedBytes, 0);
  }

  // Through the reader, the heading's words score above the body's.
  PipelineRun run;
  const std::string page = "<h1>Big</h1> small";
  ASSERT_TRUE(IndexHTMLPage(PipelineRun::Load(page), static_cast<int64_t>(page.size()), "/p.html", FileType::HTML,
                            FileType::HTML));
  EXPECT_EQ(run.Tokens(), "big small 1");
  EXPECT_GT(IndexRunFixture::HitOf(U"big").score, IndexRunFixture::HitOf(U"small").score);
}

TEST(HtmlReaderTest, UnclosedMarkersStayLinearAndLaterBlocksAreStillBlanked) {
  std::string page;
  // Gives 550,000 bytes with 100,000 start markers that have no end. Searching the rest of the
  // text for each of them would make the time grow with the square of the page size.
  for (int i = 0; i < 50000; ++i) page += "<script<!--";
  page += "<style>x</style>end";
  PipelineRun run;
  const char* starts[] = {"<!--", "<script", "<style"};
  const char* ends[] = {"-->", "/script>", "/style>"};
  // prefixOnly has to be true here: each script marker is followed by '<', which would not count
  // as the end of a tag name.
  BlankTagPairs(page.data(), static_cast<int64_t>(page.size()), starts, ends, 3, kFillBlank, true);
  // The last 19 bytes are the style block, 7 + 1 + 8 = 16 with its tags, and the 3 of the word
  // end. Failed searches for the other two markers must not keep it from being blanked.
  EXPECT_EQ(page.substr(page.size() - 19), std::string(16, kFillBlank) + "end");
  EXPECT_EQ(page.compare(0, 11, "<script<!--"), 0);
  EXPECT_EQ(g_currentPage.blankedBytes, 16);
}

TEST(HtmlReaderTest, TagBlocksKeepOwnMarkerComments) {
  PipelineRun run;
  // Both comments match the marker pair, but only the second may go; its 10 bytes, markers
  // included, become fill.
  std::string page = "a<!--VESKSEARCH-->b<!-- c -->d";
  const char* starts[] = {"<!--"};
  const char* ends[] = {"-->"};
  BlankTagBlocks(page.data(), static_cast<int64_t>(page.size()), starts, ends, 1, kFillBlank, true);
  EXPECT_EQ(page, "a<!--VESKSEARCH-->b" + std::string(10, kFillBlank) + "d");
}

TEST(HtmlReaderTest, TagPassReportsSuspectedUnmatchedQuotes) {
  const struct {
    std::string html;
    bool valid;
    int32_t line;
  } cases[] = {
      {"<a href=\"x\">y</a>", true, 0},
      {"one\ntwo <img alt=\"x>three\nfour", false, 2},
      {"<a title='open", false, 0},
  };
  for (const auto& c : cases) {
    PipelineRun run;
    std::string text = c.html;
    // Starts at a value no row expects, so a 0 proves that the function wrote it.
    int32_t line = -1;
    EXPECT_EQ(BlankHTMLTags(text.data(), kFillBlank, &line), c.valid) << c.html;
    EXPECT_EQ(line, c.line) << c.html;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(c.html.begin(), c.html.end(), '\n'));
  }

  PipelineRun run([] { g_config.LOGHTMLERRORS = 1; });
  const std::string page = "a\n<img alt=\"x>b";
  ASSERT_TRUE(IndexHTMLPage(PipelineRun::Load(page), static_cast<int64_t>(page.size()), "/p.html", FileType::HTML,
                            FileType::HTML));
  EXPECT_TRUE(
      run.Log().Has("Suspected invalid HTML (possible unmatched quote characters) after line 2 on page: "
                    "/p.html (content may not be correctly indexed)",
                    9));
}

// Words match whole and without regard to case: Casino trips the rule, casinos does not. When word
// rules of both signs match, the later one decides, as the two orders of news and sport show. In
// the last two rows a rule on a tag decides, although a matching word rule of the other sign
// follows it.
TEST(HtmlReaderTest, ContentFilter) {
  const struct {
    const char* rules[3];
    const char* page;
    bool passes;
  } cases[] = {
      {{"-casino"}, "Visit the Casino today", false},
      {{"-casino"}, "Many casinos here", true},
      {{"+news"}, "no match here", false},
      {{"+news", "-sport"}, "news about sport", false},
      {{"-sport", "+news"}, "news about sport", true},
      {{"-<iframe", "+news"}, "news <IFRAME src=x>", false},
      {{"+<b>", "-bold"}, "<b>bold</b>", true},
  };
  for (const auto& c : cases) {
    PipelineRun run([&] {
      g_config.USEFILTER = 1;
      g_config.FILTER_POSITIVE = 0;
      for (int i = 0; i < 3 && c.rules[i] != nullptr; ++i) {
        SetConfigText(g_config.FILTER[i], c.rules[i]);
        // The flag has to agree with the rules: one rule without a leading '-' is enough to raise
        // it.
        if (c.rules[i][0] != '-') g_config.FILTER_POSITIVE = 1;
      }
    });
    const std::string page = c.page;
    EXPECT_EQ(IndexHTMLPage(PipelineRun::Load(page), static_cast<int64_t>(page.size()), "/f.html", FileType::HTML,
                            FileType::HTML),
              c.passes)
        << c.page;
    if (!c.passes) {
      EXPECT_TRUE(run.Log().Has("Filtered out file: /f.html", 15)) << c.page;
      EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipContentFilter));
      // Exactly 1 in each failing row, which also requires that a new PipelineRun starts the
      // counter afresh.
      EXPECT_EQ(g_runStats.filesFiltered, 1);
    }
  }
}

// With setting 1 the weight drops from 5 at 19,999 bytes to -1 at 20,000, so these rows pin the
// boundary from both sides.
TEST(HtmlReaderTest, DensityWeight) {
  const struct {
    int32_t setting;
    int64_t length;
    int64_t blanked;
    int32_t weight;
  } cases[] = {
      {0, 100, 0, 0},    {1, 19999, 0, 5}, {1, 30000, 5000, -1}, {2, 25000, 0, -3},
      {1, 20000, 0, -1}, {3, 50000, 0, 0}, {1, 10000000, 0, -3}, {2, 10000000, 0, -4},
  };
  for (const auto& c : cases) {
    g_config.WORDWEIGHT_DENSITY = c.setting;
    EXPECT_EQ(DensityWeight(c.length, c.blanked), c.weight) << c.setting << " " << c.length;
  }
}

TEST(HtmlReaderTest, PageFieldsIndexTitleDescriptionFileNameAndKeywords) {
  PipelineRun run([] { g_config.INDEXOPTIONS.FILENAME = 1; });
  // The title must lose both its program prefix and its .DOC ending, and the entity in the
  // description is decoded for the index as well as for the stored field.
  std::strcpy(g_currentPage.title.get(), "Microsoft Word - Report.DOC");
  std::strcpy(g_currentPage.description.get(), "Fish &amp; chips");
  // The literal is split because a hex escape takes all the hex digits that follow: in one piece,
  // the b and e of beta would belong to it. The 0x01 byte must vanish, leaving alphabeta as one
  // word.
  SetConfigText(g_currentPage.keywords,
                "alpha\x01"
                "beta");
  IndexPageFields(FileType::Pdf, "/docs/my%20file.pdf", "link words", false, nullptr);
  EXPECT_EQ(PipelineRun::Title(), "Report");
  EXPECT_EQ(PipelineRun::Description(), "Fish & chips");
  EXPECT_EQ(PipelineRun::Keywords(), "");
  // The token string fixes the order of the fields: description, title, file name with its %20
  // decoded, keywords, link text.
  EXPECT_EQ(run.Tokens(), "fish 27 chips 1 report 1 my file.pdf 1 alphabeta 1 0 link words 1");
}

TEST(HtmlReaderTest, PageFieldsMakeADescriptionWithoutContext) {
  PipelineRun run([] { g_config.RESULTOPTIONS.CONTEXT = 0; });
  PipelineRun::Load("<p>Some <b>page</b>\n text</p>");
  IndexPageFields(FileType::HTML, "/p.html", nullptr, true, nullptr);
  // The inline tag leaves no gap, the line feed and the space after it become one space, and the
  // closing paragraph tag leaves the space at the end.
  EXPECT_EQ(PipelineRun::Description(), "Some page text ");

  // A text file of type 1 with no title takes its file name.
  PipelineRun text([] {
    g_config.RESULTOPTIONS.CONTEXT = 0;
    g_config.INDEXOPTIONS.FILENAME = 1;
  });
  PipelineRun::Load("a <b> c");
  IndexPageFields(FileType::Text, "/d/notes.txt", nullptr, true, nullptr);
  EXPECT_EQ(PipelineRun::Description(), "a <b> c");
  EXPECT_EQ(PipelineRun::Title(), "notes.txt");
}

}  // namespace
