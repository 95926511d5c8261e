/*
 * Runs the META reader over small pages held in memory and checks both what it stored and what it
 * did to the text. Wherever Parse is called, a PipelineRun stands in the scope first, with a
 * lambda where the case needs its own settings in g_config. Parse hands back the edited text, so
 * blanked tags and the restored cut can be compared byte by byte.
 */
#include "engine/extract/meta_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/text_util.h"
#include "engine/extract/pipeline_test_support.h"

namespace {

// Works on a copy, since ParseMetaTags writes into its buffer, and returns that copy. The string's
// length is fixed by then, so a cut that was not undone would show as a zero byte inside the
// result.
std::string Parse(const std::string& head, bool useSubject = false) {
  std::string text = head;
  ParseMetaTags(text.data(), useSubject);
  return text;
}

TEST(MetaReaderTest, OddQuotesDropTheRestOfTheHeadButKeepTheTitle) {
  PipelineRun run([] { g_config.LOGHTMLERRORS = 1; });
  // The first tag has three double quotes up to its '>', two round the name and one before broken,
  // so its count is odd. The title stands before it and must survive.
  const std::string head =
      "<head><title>Kept</title><meta name=\"description\" content=\"broken>"
      "<meta name=\"keywords\" content=\"lost\"></head><body>body</body>";
  const std::string text = Parse(head);
  EXPECT_EQ(PipelineRun::Title(), "Kept");
  EXPECT_EQ(PipelineRun::Description(), "");
  EXPECT_EQ(PipelineRun::Keywords(), "");
  const size_t name = head.find("\"description\"");
  const size_t end = head.find("</head>");
  EXPECT_EQ(text.substr(name, end - name), std::string(end - name, kFillBlank));
  EXPECT_EQ(text.substr(end), "</head><body>body</body>");  // the cut is undone
  EXPECT_EQ(g_currentPage.blankedBytes, static_cast<int32_t>(end - name));
  EXPECT_TRUE(
      run.Log().Has("Invalid HTML found near META \"description\" tag on page: /site/page.html (meta "
                    "content may not be correctly indexed)",
                    9));
}

TEST(MetaReaderTest, HeadCutIsRestoredOnEveryPath) {
  const std::string heads[] = {
      "<title>x</title></head>rest",                            // no meta
      "<meta name=\"a\" content=\"b\"></HEAD>rest",             // meta read
      "<meta name=\"description\" content=\"open></head>rest",  // invalid quotes
      "<meta name=\"VESKCATEGORY\" content=\"c\"></head>rest",  // category loop
  };
  for (const std::string& head : heads) {
    PipelineRun run([] { g_config.USECATS = 1; });
    const std::string text = Parse(head);
    EXPECT_EQ(text.size(), head.size()) << head;
    // The closing head tag and rest make 7 + 4 = 11 characters. A zero byte left among them would
    // end the c_str() early and fail the comparison.
    EXPECT_EQ(CompareNoCase(text.substr(text.size() - 11).c_str(), "</head>rest"), 0) << head;
  }
}

TEST(MetaReaderTest, PageBoostIsAddedAndClamped) {
  const struct {
    int32_t before;
    const char* value;
    int32_t after;
  } cases[] = {{0, "15", 9}, {-3, "2", -1}, {0, "-40", -9}, {4, "junk", 4}, {0, "99999999999999999999", 9}};
  // The value is added before the limits apply: -3 with 2 gives -1, 0 with 15 stops at 9. The
  // number of twenty digits is too large for 64 bits and must still end at 9, not wrap round.
  for (const auto& c : cases) {
    PipelineRun run;
    g_currentPage.pageBoost = c.before;
    Parse(std::string("<meta name=\"VESKPAGEBOOST\" content=\"") + c.value + "\">");
    EXPECT_EQ(g_currentPage.pageBoost, c.after) << c.value;
  }
}

TEST(MetaReaderTest, DescriptionDotsOnlyForTheStandardField) {
  const std::string full(19, 'd');  // DESCLENGTH_LIMIT 20 leaves 19 characters
  {
    PipelineRun run([] { g_config.DESCLENGTH_LIMIT = 20; });
    Parse("<meta name=\"description\" content=\"" + full + "\">");
    // The text fills the 19 characters exactly, yet the standard field still gives up its last
    // three for the dots: 16 + 3 = 19.
    EXPECT_EQ(PipelineRun::Description(), std::string(16, 'd') + "...");
  }
  {
    PipelineRun run([] { g_config.DESCLENGTH_LIMIT = 20; });
    Parse("<meta name=\"VESKDESCRIPTION\" content=\"" + full + "xyz\">");
    EXPECT_EQ(PipelineRun::Description(), full);
  }
  {
    PipelineRun run;
    Parse("<meta name=\"Subject\" content=\"From PDF\">", true);
    EXPECT_EQ(PipelineRun::Description(), "From PDF");
  }
}

TEST(MetaReaderTest, ImageDateAndContentTypeFields) {
  PipelineRun run;
  std::string head =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "<meta name=\"VESKIMAGE\" content=\"/img/a.png\"><meta name=\"last-modified\" content=\"Tue, 15 Nov 1994\">";
  char type[100];
  // Found through http-equiv, as the search goes by the quoted name and not by the attribute it
  // belongs to. The last argument keeps the tag, so head reaches Parse below unblanked.
  ASSERT_TRUE(GetMetaContent(head.data(), "content-type", type, sizeof type, true));
  EXPECT_STREQ(type, "text/html; charset=utf-8");
  Parse(head);
  EXPECT_STREQ(g_currentPage.imageUrl, "/img/a.png");
  EXPECT_NE(g_currentPage.date, 0);
}

TEST(MetaReaderTest, GetMetaContentForms) {
  const struct {
    const char* name;
    std::string text;
    bool found;
    std::string value;
  } cases[] = {
      {"content after name", "<meta name=\"x\" content=\"v\">", true, "v"},
      {"content before name", "<meta content='v' name='x'>", true, "v"},
      {"line breaks become spaces", "<meta name=\"x\" content=\"a\r\nb\">", true, "a  b"},
      {"empty value", "<meta name=\"x\" content=\"\">", true, ""},
      {"quoted name outside a tag", "text \"x\" > <meta name=\"y\" content=\"v\">", false, ""},
      {"no content attribute", "<meta name=\"x\" value=\"v\">", false, ""},
      {"apostrophe inside double quotes", "<meta name=\"x\" content=\"it's\">", true, "it's"},
  };
  for (const auto& c : cases) {
    PipelineRun run;
    std::string text = c.text;
    // The preset text tells an untouched buffer from an empty value: the empty value case must
    // clear it, the failing cases must leave it.
    char out[64] = "unchanged";
    EXPECT_EQ(GetMetaContent(text.data(), "x", out, sizeof out, false), c.found) << c.name;
    EXPECT_EQ(std::string(out), c.found ? c.value : "unchanged") << c.name;
  }
  std::string longName(98, 'n');
  std::string text = "<meta name=\"" + longName + "\" content=\"v\">";
  char out[8];
  EXPECT_FALSE(GetMetaContent(text.data(), longName.c_str(), out, sizeof out, false));
}

TEST(MetaReaderTest, CustomMetaFields) {
  PipelineRun run([] {
    g_config.METAFIELD_MONEY_SHOWDEC = 1;
    g_config.METAFIELDS.emplace();
    auto add = [](const char* name, int32_t type, std::vector<std::string> options = {}) {
      MetaFieldEntry field;
      field.name = name;
      field.type = type;
      field.options = std::move(options);
      g_config.METAFIELDS->push_back(field);
    };
    add("count", 0);
    add("brand", 1);
    add("colour", 2, {"Red", "Green"});
    add("tags", 3, {"a", "b", "c"});
    add("price", 4);
    add("bad", 0);
    add("cost", 4);
    add("fee", 4);
  });
  Parse(
      "<meta name=\"count\" content=\"42\"><meta name=\"brand\" content=\"A|B &quot;x\">"
      "<meta name=\"colour\" content=\"green\"><meta name=\"tags\" content=\"c\"><meta name=\"tags\" content=\"z\">"
      "<meta name=\"tags\" content=\"a\"><meta name=\"price\" content=\"12.345\"><meta name=\"bad\" content=\"-1\">"
      "<meta name=\"cost\" content=\"$1,234.50\"><meta name=\"fee\" content=\"19.99\">");
  const auto& f = *g_config.METAFIELDS;
  EXPECT_EQ(f[0].pageNumber, 42u);
  EXPECT_EQ(f[1].pageText, "A B &quot;x");
  // Options are kept as indexes into the configured list, matched without regard to case: green is
  // entry 1.
  EXPECT_EQ(f[2].pageOptions, (std::vector<uint8_t>{1}));
  // Indexes follow the order of the tags on the page, c before a, and the unknown z adds nothing.
  EXPECT_EQ(f[3].pageOptions, (std::vector<uint8_t>{2, 0}));
  // Amounts are held in hundredths: 12.345 is 1234.5 of them, rounded up.
  EXPECT_EQ(f[4].pageNumber, 1235u);
  EXPECT_TRUE(f[5].pageValueNotSet);
  EXPECT_EQ(f[6].pageNumber, 100u);
  // In binary floating point 19.99 times 100 falls just short of 1999, so plain truncation would
  // give 1998.
  EXPECT_EQ(f[7].pageNumber, 1999u);
  for (size_t i : {0, 1, 2, 3, 4, 6, 7}) EXPECT_FALSE(f[i].pageValueNotSet) << i;
  EXPECT_TRUE(run.Log().Has("Error: Custom meta field numeric value is invalid. This tag is ignored.", 8));
}

TEST(MetaReaderTest, SpiderHelpers) {
  PipelineRun run;
  std::string page = "<meta name=\"robots\" content=\"noindex, nofollow\">";
  char robots[100];
  ASSERT_TRUE(ExtractQuotedMetaContent(page.data(), "robots", robots, sizeof robots));
  EXPECT_STREQ(robots, "noindex, nofollow");
  // The 17 characters of the value and its two quotes are blanked; the name stays readable.
  EXPECT_EQ(page, "<meta name=\"robots\" content=" + std::string(19, kFillBlank) + ">");

  std::string link = "<a href=\"x\">Click <b>here</b>  </a>";
  char text[64];
  ASSERT_TRUE(GetTextBetweenTags(link.data(), "<a", "</a>", text, sizeof text));
  EXPECT_STREQ(text, "Click here");
  EXPECT_EQ(link.substr(link.size() - 4), "</a>");
  char tiny[4] = "old";
  EXPECT_FALSE(GetTextBetweenTags(link.data(), "<a", "</a>", tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "old");

  std::string params = "<param name=\"movie\" value=\"intro clip\"><param name=\"x\">";
  std::strcpy(g_currentPage.keywords, "k");
  CollectParamValues(params.data());
  EXPECT_EQ(PipelineRun::Keywords(), "k intro clip");
  // 39 bytes are the whole first tag, brackets included. The second tag has no value and adds no
  // keyword.
  EXPECT_EQ(params.substr(0, 39), std::string(39, kFillBlank));

  int dq = 0;
  int sq = 0;
  char quotes[] = "a \"it's\" 'b' >";
  // The '>' is at index 13. The apostrophe in it's lies inside double quotes and is not counted,
  // which leaves the two round b.
  EXPECT_EQ(FindCharCountingQuotes(quotes, '>', &dq, &sq), quotes + 13);
  EXPECT_EQ(dq, 2);
  EXPECT_EQ(sq, 2);
}

}  // namespace
