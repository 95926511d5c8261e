/*
 * Checks the link extractors on small hand-written pages, then on malformed, huge and randomly
 * altered ones. A test opens a SpiderRun, which holds the settings, queue and log for its scope,
 * loads the page with PipelineRun::Load and hands the returned buffer to an extractor, which edits
 * it in place. SpiderRun::Drain then empties the queue into a list that is compared link by link,
 * order included. Page links are tested both with and without a LinkPreview, and the two ways must
 * agree. The resolver and the attribute readers are called directly, with no queue between.
 */
#include "engine/crawl/link_extraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/crawl/spider_test_support.h"
#include "engine/index/hash_history.h"

namespace {

// The page sits one folder below the root, so a link resolved against the folder
// ("/dir/next.html") can be told from one resolved against the parent ("/up.html").
constexpr char kPage[] = "http://site.test/dir/page.html";

// Both schemes of the host are base URLs, so an https link from an http page still counts as
// inside the site. Debug logging is switched on because one test looks for a line written at that
// level.
void BothSchemes() {
  SetConfigText(g_config.BASEURL, "http://site.test/;https://site.test/");
  g_config.LOGDEBUGMODE = 1;
}

// The text has to be loaded before each call: extraction blanks parts of the buffer, so the same
// buffer read twice would not give the same links.
std::vector<QueuedLink> LinksOf(const std::string& html, const char* pageUrl = kPage) {
  char* text = PipelineRun::Load(html);
  ExtractLinks(text, pageUrl);
  return SpiderRun::Drain();
}

// As a download thread previews the page and the run thread then reads it.
std::vector<QueuedLink> PreviewedLinksOf(const std::string& html, const char* pageUrl, size_t* answers) {
  LinkPreview preview;
  // The preview reads the untouched string, not the loaded buffer. Its answers are found by the
  // text of a value, so it does not matter that the run thread reads another copy.
  preview.Prepare(html.c_str(), pageUrl);
  *answers = preview.Size();
  char* text = PipelineRun::Load(html);
  ExtractLinks(text, pageUrl, &preview);
  return SpiderRun::Drain();
}

QueuedLink Link(const char* url, const char* text, uint32_t kind, const char* ref = kPage) {
  return {url, 0, text, kind, ref};
}

TEST(ExtractLinks, LinkTable) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<QueuedLink> expected;
    const char* pageUrl = kPage;
  };
  // The value has 22 + 3000 = 3022 characters, over the 2,082 that a link value may have. It must
  // be dropped without losing the place in the page: the anchor behind it is still read, and the
  // alt text "Pic" does not end up on that anchor.
  const std::string longData = "<img src=\"data:image/png;base64," + std::string(3000, 'A') +
                               "\" alt=\"Pic\"><a href=\"after.html\">After</a>";
  // Fits as written, too long once "https:" is put before it.
  const std::string longBase = "<base href=\"//site.test/" + std::string(2074, 'b') + "/\"><a href=\"n.html\">N</a>";
  // In the first case the base has 12 + 2074 + 1 = 2087 characters and would have 2093 with its
  // scheme. It is then given up as a whole, and "n.html" resolves against the page URL instead.
  // Cases that name no page URL use kPage, which is also the referrer that Link fills in.
  const Case cases[] = {
      {"protocol-relative base too long to complete",
       longBase,
       {Link("https://site.test/dir/n.html", "N", kLinkPage, "https://site.test/dir/p.html")},
       "https://site.test/dir/p.html"},
      {"relative", "<a href=\"next.html\">Next</a>", {Link("http://site.test/dir/next.html", "Next", kLinkPage)}},
      {"parent", "<A HREF='../up.html'>Up</A>", {Link("http://site.test/up.html", "Up", kLinkPage)}},
      {"base href",
       "<base href=\"http://site.test/other/\"><a href=\"x.html\">X</a>",
       {Link("http://site.test/other/x.html", "X", kLinkPage)}},
      {"unquoted base ignored",
       "<base href=http://site.test/other/><a href=\"x.html\">X</a>",
       {Link("http://site.test/dir/x.html", "X", kLinkPage)}},
      {"protocol-relative base on https",
       "<base href=\"//site.test/b/\"><a href=\"c.html\">C</a>",
       {Link("https://site.test/b/c.html", "C", kLinkPage, "https://site.test/dir/p.html")},
       "https://site.test/dir/p.html"},
      {"fragment only",
       "<a href=\"#top\">Top</a><a href=\"t.html#s\">T</a>",
       {Link("http://site.test/dir/t.html", "T", kLinkPage)}},
      {"opaque schemes", "<a href=\"mailto:me@site.test\">M</a><a href=\"javascript:go()\">J</a>", {}},
      {"abbr is no link, area is",
       "<abbr title=\"x\">A</abbr><map><area shape=rect href=\"map.html\"></map>",
       {Link("http://site.test/dir/map.html", "", kLinkPage)}},
      {"data-href counts as href",
       "<a data-href=\"d.html\">D</a>",
       {Link("http://site.test/dir/d.html", "D", kLinkPage)}},
      {"alt and anchor text",
       "<a href=\"pic.html\"><img src=\"p.jpg\" alt=\"Photo\">Caption</a>",
       {Link("http://site.test/dir/pic.html", "Photo. Caption", kLinkPage),
        Link("http://site.test/dir/p.jpg", "Photo", kLinkEmbedded)}},
      {"alt beyond the anchor is not its text",
       "<a href=\"x.html\">X</a><img src=\"y.jpg\" alt=\"Y\">",
       {Link("http://site.test/dir/x.html", "X", kLinkPage), Link("http://site.test/dir/y.jpg", "Y", kLinkEmbedded)}},
      {"click here",
       "<a href=\"c.html\">CLICK HERE</a><a href=\"d.html\">Download</a>"
       "<a href=\"e.html\">click here for more</a>",
       {Link("http://site.test/dir/c.html", "", kLinkPage), Link("http://site.test/dir/d.html", "", kLinkPage),
        Link("http://site.test/dir/e.html", "click here for more", kLinkPage)}},
      {"frames",
       "<frameset><frame src=\"f.html\"><iframe src=\"i.html\"></iframe><embed src=\"e.pdf\">",
       {Link("http://site.test/dir/f.html", "", kLinkEmbedded), Link("http://site.test/dir/i.html", "", kLinkEmbedded),
        Link("http://site.test/dir/e.pdf", "", kLinkEmbedded)}},
      {"stop follow with restart",
       "<!--VESKSTOPFOLLOW--><a href=\"hidden.html\">H</a><!--VESKRESTARTFOLLOW-->"
       "<a href=\"shown.html\">S</a>",
       {Link("http://site.test/dir/shown.html", "S", kLinkPage)}},
      {"stop follow without restart",
       "<!--VESKSTOPFOLLOW--><a href=\"hidden.html\">H</a><a href=\"shown.html\">S</a>",
       {Link("http://site.test/dir/hidden.html", "H", kLinkPage),
        Link("http://site.test/dir/shown.html", "S", kLinkPage)}},
      {"comments and scripts are not read",
       "<!-- <a href=\"c.html\">C</a> --><script>x='<a href=\"s.html\">'</script>"
       "<style> a{} </style><a href=\"v.html\">V</a>",
       {Link("http://site.test/dir/v.html", "V", kLinkPage)}},
      {"unterminated quote",
       "<a href=\"broken.html>B</a><a href='ok.html'>O</a>",
       {Link("http://site.test/dir/ok.html", "O", kLinkPage)}},
      {"long data uri", longData, {Link("http://site.test/dir/after.html", "After", kLinkPage)}},
      {"dot inside a name stays",
       "<a href=\"dotdir./dot.html\">D</a><a href=\"v1../x.html\">V</a>",
       {Link("http://site.test/dir/dotdir./dot.html", "D", kLinkPage),
        Link("http://site.test/dir/v1../x.html", "V", kLinkPage)}},
      {"dot segments",
       "<a href=\"./a.html\">A</a><a href=\"b/./c.html\">B</a><a href=\"e/f/../g.html\">G</a>",
       {Link("http://site.test/dir/a.html", "A", kLinkPage), Link("http://site.test/dir/b/c.html", "B", kLinkPage),
        Link("http://site.test/dir/e/g.html", "G", kLinkPage)}},
      {"comment without a space",
       "<!--<a href=\"c.html\">C</a>--><!----><a href=\"v.html\">V</a>",
       {Link("http://site.test/dir/v.html", "V", kLinkPage)}},
      {"fragment of an absolute link",
       "<a href=\"http://site.test/dir/f.html#sec\">F</a>",
       {Link("http://site.test/dir/f.html", "F", kLinkPage)}},
      {"entities and cleaning",
       "<a href=\"a.html?x=1&amp;y=2\">A</a><a href=\"b//c.html\">B</a>",
       {Link("http://site.test/dir/a.html?x=1&y=2", "A", kLinkPage),
        Link("http://site.test/dir/b/c.html", "B", kLinkPage)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected list is the same for both passes: a preview may save work but must not change a
    // link, its text or its order.
    for (const bool previewed : {false, true}) {
      // A new run for each pass starts with an empty history. In a shared one the second pass
      // would find its links already known and queue nothing.
      SpiderRun run(BothSchemes);
      // This is what keeps "#top" out of the queue: with the fragment cut it resolves to the
      // page's own URL, which is already known.
      AddToURLHistory(c.pageUrl);  // the spider queued the page itself before
      size_t answers = 0;
      EXPECT_EQ(previewed ? PreviewedLinksOf(c.html, c.pageUrl, &answers) : LinksOf(c.html, c.pageUrl), c.expected)
          << run.LogText() << (previewed ? " (previewed)" : "");
      // Links with an opaque scheme are left out silently, without a line in the log.
      EXPECT_EQ(run.CountPrefix("Skipping mailto"), 0);
      // A page with a "<base" tag gets no preview answers by design. The other cases each hold at
      // least one href or src value, so an empty preview there would mean that the previewed pass
      // had tested nothing.
      if (previewed && c.html.find("<base") == std::string::npos) {
        EXPECT_GT(answers, 0u);
      }
    }
  }
}

// The preview's answers are the ones the run thread would give: the same
// queue, in the same order, with the same skip lines, over a page of links
// in many forms, once with no answers used and once with all of them.
TEST(ExtractLinks, PreviewAnswersAsTheRunThreadWould) {
  // The page mixes quoted, unquoted and single-quoted values, spaces, entities, bytes beyond
  // ASCII, backslashes, a blank value and foreign schemes, so that resolved, empty and refused
  // answers are all taken from the preview.
  const std::string html =
      "<html><head><meta name=\"robots\" content=\"follow\"></head><body>"
      "<a href=\"a.html\">A</a><a href=a.html>again</a><a href='../b.html#x'>B</a>"
      "<a href=\"/c d.html?q=1 2&amp;r=3\">C</a><a href=\"caf\xc3\xa9.html\">Caf</a>"
      "<a href=\"https://site.test/e/./f/../g.html\">G</a><a href=\"http://other.test/x.html\">X</a>"
      "<a href=\"mailto:me@site.test\">M</a><a href=\"\\win\\path.html\">W</a>"
      "<img src=\"p.jpg\" alt=\"P\"><a href=\"\xff.html\">bad</a><a href=\"   \">blank</a>"
      "<a href=\"x.unknown\">U</a><area href=\"dir/\"><a href=\"#top\">T</a>"
      "<!-- <a href=\"hidden.html\">H</a> --><a href=\"file:///etc/passwd\">F</a>"
      "</body></html>";
  std::vector<QueuedLink> plain;
  std::string plainLog;
  {
    // The plain run ends with this block, before the previewed one begins, so that the two do not
    // share a history or a log.
    SpiderRun run(BothSchemes);
    AddToURLHistory(kPage);
    plain = LinksOf(html);
    plainLog = run.LogText();
  }
  // Guards the comparison below, which two empty queues would also pass.
  EXPECT_GE(plain.size(), 8u);
  SpiderRun run(BothSchemes);
  AddToURLHistory(kPage);
  size_t answers = 0;
  EXPECT_EQ(PreviewedLinksOf(html, kPage, &answers), plain);
  EXPECT_EQ(run.LogText(), plainLog);
  // A value that the preview does not hold is resolved on the run thread, so the equality above
  // would hold with an empty preview too. This count shows that the answers were there to be used.
  EXPECT_GE(answers, 15u);

  LinkPreview preview;
  preview.Prepare(html.c_str(), kPage);
  EXPECT_TRUE(preview.IsFor(kPage));
  EXPECT_FALSE(preview.IsFor("http://site.test/dir/other.html"));
  // Find is given a pointer into page text, not a value cut to length: it starts at the opening
  // quote and text follows the closing one.
  const char value[] = "\"../b.html#x\">";
  ASSERT_NE(preview.Find(value), nullptr);
  EXPECT_TRUE(preview.Find(value)->resolved);
  EXPECT_EQ(preview.Find(value)->url, "http://site.test/b.html");
  EXPECT_EQ(preview.Find("\"never.html\""), nullptr);
  // Preparing the same object again must also drop the answers of the page before, or the size
  // would not come out as 0.
  preview.Prepare("<base href=\"http://site.test/\"><a href=\"a.html\">", kPage);
  EXPECT_EQ(preview.Size(), 0u) << "links under a base resolve against it";
}

TEST(ExtractLinks, LogsWhatItCannotRead) {
  SpiderRun run(BothSchemes);
  // The quote opened before broken.html is not closed anywhere in the text, so no end of the value
  // can be found and the page gets a warning.
  LinksOf("<a href=\"broken.html>B</a>");
  EXPECT_TRUE(run.Logged(std::string("Invalid HTML found while spidering ") + kPage, kLogWarning));
  // With "data:" the value has 2105 characters, over the limit of 2,082. An overlong data URI is
  // reported at debug level and not as invalid HTML.
  LinksOf("<img src=\"data:" + std::string(2100, 'x') + "\">");
  EXPECT_TRUE(run.Logged(std::string("Data URI skipped on page: ") + kPage, kLogDebug));
}

TEST(ExtractLinks, LinkTextOptions) {
  SpiderRun run([] {
    BothSchemes();
    // Without LINKTEXT the words between the tags ("Caption") are lost, but the alt text of an
    // image inside the anchor still becomes the link's text.
    g_config.INDEXOPTIONS.LINKTEXT = 0;
  });
  EXPECT_EQ(LinksOf("<a href=\"pic.html\"><img src=\"p.jpg\" alt=\"Photo\">Caption</a>"),
            (std::vector<QueuedLink>{Link("http://site.test/dir/pic.html", "Photo", kLinkPage),
                                     Link("http://site.test/dir/p.jpg", "Photo", kLinkEmbedded)}));
  // Now neither source of text is left. The file names differ from the first page because both
  // pages belong to one run, where a URL queued before would not be queued again.
  g_config.INDEXOPTIONS.ALTTEXT = 0;
  EXPECT_EQ(LinksOf("<a href=\"q.html\"><img src=\"q.jpg\" alt=\"Photo\">Caption</a>"),
            (std::vector<QueuedLink>{Link("http://site.test/dir/q.html", "", kLinkPage),
                                     Link("http://site.test/dir/q.jpg", "", kLinkEmbedded)}));
}

TEST(ExtractLinks, BlanksWhatItHandledAndKeepsTheLength) {
  SpiderRun run(BothSchemes);
  // Three kinds of comment meet here: a plain one, which is blanked, the pair that encloses links
  // not to be followed, and a VESKWORDS marker, which must survive extraction.
  const std::string html =
      "<p>keep</p><!-- gone --><!--VESKSTOPFOLLOW--><a href=\"h.html\">stays</a>"
      "<!--VESKRESTARTFOLLOW--><!--VESKWORDS-->";
  char* text = PipelineRun::Load(html);
  // Reset after loading, so that the count compared below comes from this extraction alone.
  g_currentPage.blankedBytes = 0;
  ExtractLinks(text, kPage);
  // Blanking writes 0x01 and not zero, so the text keeps its length and positions in it stay
  // valid.
  EXPECT_EQ(std::strlen(text), html.size());
  std::string visible;
  for (const char* p = text; *p; ++p)
    if (*p != kFillBlank) visible += *p;
  // Inside the stop-follow block the anchor's tags are blanked but its words stay, so "stays" can
  // still be indexed although its link is not followed.
  EXPECT_EQ(visible, "<p>keep</p>stays<!--VESKWORDS-->");
  // The counter must match the bytes that were really replaced: a byte counted twice or missed
  // would show here.
  EXPECT_EQ(static_cast<size_t>(g_currentPage.blankedBytes), html.size() - visible.size());
}

TEST(ExtractTextLinks, AbsoluteAndExtensionPasses) {
  SpiderRun run([] {
    BothSchemes();
    g_config.SPIDERURLTYPE = 3;  // queue the outside ones too
  });
  char* text = PipelineRun::Load(
      "see http://site.test/t.html here, www.other.test/x.html and "
      "HTTPS://site.test/s.php\n var u = 'script.html'; go(\"../up.htm\")");
  ExtractTextLinks(text, kPage);
  const std::vector<QueuedLink> expected = {
      {"http://site.test/t.html", 0, "", kLinkScript, kPage},
      {"HTTPS://site.test/s.php", 0, "", kLinkScript, kPage},
      {"http://www.other.test/x.html", 1, "", kLinkScript, kPage},
      {"http://site.test/dir/script.html", 0, "", kLinkScript, kPage},
      {"http://site.test/up.htm", 0, "", kLinkScript, kPage},
  };
  EXPECT_EQ(SpiderRun::Drain(), expected) << run.LogText();
  // A token that was taken is blanked, but the script text around it is left as it was.
  EXPECT_EQ(FindNoCase(text, "script.html"), nullptr);
  EXPECT_NE(std::strstr(text, "var u = "), nullptr);
}

TEST(ExtractScriptLinks, ReadsTheFirstScriptBlockOrTheWholeText) {
  SpiderRun run(BothSchemes);
  // The quoted names before and after the script block are valid tokens too, so their absence from
  // the queue shows that the search stays within the block.
  char* text = PipelineRun::Load("<p>'outside.html'</p><script>var u = 'page2.html';</script><p>'after.html'</p>");
  ExtractScriptLinks(text, kPage);
  EXPECT_EQ(SpiderRun::DrainUrls(), std::vector<std::string>{"http://site.test/dir/page2.html"});
  // Checks the text itself: the end of the block is restored or untouched, and nothing behind it
  // has been blanked.
  EXPECT_NE(std::strstr(text, "</script><p>'after.html'</p>"), nullptr);

  // With no script block the whole text is searched. Quotes and brackets bound a token, so
  // "(b.htm)" yields b.htm.
  text = PipelineRun::Load("<p>'a.html' (b.htm)</p>");
  ExtractScriptLinks(text, kPage);
  EXPECT_EQ(SpiderRun::DrainUrls(),
            (std::vector<std::string>{"http://site.test/dir/a.html", "http://site.test/dir/b.htm"}));
}

// The spider's road for a page: the tag pass, then the text pass over what
// remains. Links inside tags are the tag pass's alone.
TEST(ExtractScriptLinks, AfterTheTagPassReadsOnlyTextBetweenTags) {
  SpiderRun run(BothSchemes);
  char* text = PipelineRun::Load(
      "<html><head><base href=\"http://site.test/other/\"></head><body>"
      "<a href=unquoted.html>U</a> <a href=\"with space.html\">W</a>"
      "<img src='pic.jpg' alt=\"see www.site.test/alt.html\"> text 'plain.html' and http://site.test/abs.html"
      "<p title=\"x.php\">y</p></body></html>");
  ExtractLinks(text, kPage);
  ExtractScriptLinks(text, kPage);
  // The two passes use different bases: pic.jpg resolves against the "<base" folder /other/,
  // plain.html against the page's own /dir/. The absolute URL comes before plain.html because the
  // text pass takes absolute URLs first. The www address in the alt text and x.php in a title are
  // missing, as they stand inside tags.
  EXPECT_EQ(SpiderRun::DrainUrls(),
            (std::vector<std::string>{"http://site.test/other/unquoted.html",
                                      "http://site.test/other/with%20space.html", "http://site.test/other/pic.jpg",
                                      "http://site.test/abs.html", "http://site.test/dir/plain.html"}))
      << run.LogText();
}

TEST(ResolveLinkURL, Values) {
  SpiderRun run;
  struct Case {
    std::string value;
    bool ok;
    std::string url;
  };
  const Case cases[] = {
      {"\"\"", true, ""},
      {"\" a.html\"", true, ""},
      {">", true, ""},
      {"\"open.html", false, ""},
      {"a.html other", true, "http://site.test/dir/a.html"},
      {"'q.html?a=b c'", true, "http://site.test/dir/q.html?a=b+c"},
      {"a//b/../c.html?x=//y#f", true, "http://site.test/dir/a/c.html?x=//y"},
      {std::string(2082, 'a'), false, ""},
      {"data:" + std::string(2100, 'x'), false, "data:"},
      {"HTTP://site.test/A.html", true, "HTTP://site.test/A.html"},
      {"./x/./y/../z.html", true, "http://site.test/dir/x/z.html"},
      {"sub/.", true, "http://site.test/dir/sub/"},
      {"../../../top.html", true, "http://site.test/top.html"},
      {"name./.hidden/a..b.html", true, "http://site.test/dir/name./.hidden/a..b.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 40));
    // Set up anew for each case and given its full size, because the resolver may write into the
    // base.
    char base[kUrlBufferSize] = "http://site.test/dir/page.html";
    char out[kUrlBufferSize];
    EXPECT_EQ(ResolveLinkURL(c.value.c_str(), base, out, nullptr), c.ok);
    // The output is checked for failures as well: it must be empty, or "data:" for an overlong
    // data URI, and not hold a half-made URL.
    EXPECT_EQ(out, c.url);
  }
  char base[kUrlBufferSize] = "//cdn.test/x/";
  char out[kUrlBufferSize];
  EXPECT_TRUE(ResolveLinkURL("y.html", base, out, "https://site.test/"));
  // The caller's base itself has changed, so later links of the same page find it complete.
  EXPECT_STREQ(base, "https://cdn.test/x/");
  EXPECT_STREQ(out, "https://cdn.test/x/y.html");
}

TEST(TagAttributes, FindAndCopy) {
  char text[] = "<input type=hidden name=tok value=abc><input name='b' value=\"x y\"><input value='open>";
  char out[16];
  // The result points into the text and is not cut at the end of the value, so the comparison runs
  // on to the end of the page. The names are given in capitals to show that case is ignored.
  EXPECT_STREQ(FindTagAttribute(text, "<INPUT", "NAME", false),
               "tok value=abc><input name='b' value=\"x y\"><input value='open>");
  EXPECT_EQ(FindTagAttribute(text, "<input", "missing", true), nullptr);
  // The returned '>' closes the first tag, which makes it the right place to start looking for the
  // next one, as the calls below do.
  char* gt = GetTagAttribute(text, "<input", "value", nullptr, out, 15, false);
  EXPECT_STREQ(out, "abc");
  ASSERT_NE(gt, nullptr);
  GetTagAttribute(gt, "<input", "value", nullptr, out, 15, false);
  EXPECT_STREQ(out, "x y");
  // Unlike a link value, an attribute copied here is cut to the size given: "x y" with room for 2
  // becomes "x ".
  GetTagAttribute(gt, "<input", "value", nullptr, out, 2, false);
  EXPECT_STREQ(out, "x ");
  std::strcpy(out, "kept");
  // The value lies behind the limit, which is only 5 characters into the text, so the call fails
  // and the earlier contents of out remain.
  EXPECT_EQ(GetTagAttribute(text, "<input", "value", text + 5, out, 15, false), nullptr);
  EXPECT_STREQ(out, "kept");
  char* last = std::strrchr(text, '<');
  // A result that is not null does not prove that a value was copied: with an unclosed quote the
  // call still answers the next '>' but leaves out alone. A caller that must know has to clear out
  // first.
  EXPECT_NE(GetTagAttribute(last, "<input", "value", nullptr, out, 15, false), nullptr);
  EXPECT_STREQ(out, "kept");  // unclosed quote: nothing copied
  char end[] = "<input name=last>";
  GetTagAttribute(end, "<input", "name", nullptr, out, 15, false);
  EXPECT_STREQ(out, "last");
  char far[] = "<base target=x><base href='h/'>";
  // The first "<base" tag has no href, so the search has to go on to the second one.
  EXPECT_STREQ(FindTagAttribute(far, "<base", "href", true), "'h/'>");
  EXPECT_EQ(SkipSpaces(static_cast<char*>(nullptr)), nullptr);
}

// Nothing here may read outside the text or take long.
// clang-format off
TEST(LinkExtractionHostile, MalformedAndHugeTexts) {
  // The texts below reach a little over 5 MB, so the file size limit is raised to leave room for
  // them.
  SpiderRun run([] {
    BothSchemes();
    g_config.MAXFILESIZE_LIMIT = 6 * 1024 * 1024;
  });
  // Most of these end in the middle of a tag, each a little further on: after the name, the
  // attribute, the '=', the quote. The last has 300 characters of anchor text, more than the 200
  // that a link text may hold.
  const std::string tails[] = {"<a", "<a href", "<a href=", "<a href=\"", "<a href='x", "<img src=",
                               "<base href=\"", "<a href=x>text", "<!--VESKSTOPFOLLOW--><a href=a>",
                               "<a href=\"x.html\">" + std::string(300, 'w') + "</a>"};
  for (const std::string& tail : tails) {
    char* text = PipelineRun::Load("<p>x</p>" + tail);
    ExtractLinks(text, kPage);
    ExtractScriptLinks(text, kPage);
    ExtractTextLinks(text, kPage);
  }
  // Each of about a million '<' could begin a tag. A search that ran to the end of the text from
  // each of them would take quadratic time.
  ExtractLinks(PipelineRun::Load(std::string(1 << 20, '<')), kPage);
  ExtractLinks(PipelineRun::Load(std::string(200000, '<') + "a href=x.html>"), kPage);
  std::string open;
  while (open.size() < (1 << 20)) open += "<a <img <a title=x ";
  // There is no '>' before the very end, so all the tag openings in this text reach the same far
  // href. Looking it up afresh for each would be just as slow.
  ExtractLinks(PipelineRun::Load(open + "href=far.html>"), kPage);
  ExtractLinks(PipelineRun::Load(open + "href=\"unclosed.html><img alt=x>"), kPage);
  // The texts are all read under one page URL, and the warning is expected once for them, however
  // many tags run into an unclosed quote.
  EXPECT_EQ(run.CountPrefix("Invalid HTML found while spidering"), 1);
  std::string anchors;
  while (anchors.size() < (1 << 20)) anchors += "<a href=n.html>";
  // About 70,000 anchors and not one "</a>", so the search for the end of each anchor text finds
  // nothing.
  ExtractLinks(PipelineRun::Load(anchors), kPage);

  std::string www;
  while (www.size() < 5 * 1024 * 1024) www += "www.a.test/ ";
  ExtractTextLinks(PipelineRun::Load(www), kPage);
  ExtractTextLinks(PipelineRun::Load(std::string(5 * 1024 * 1024, 'w') + "www." + std::string(4000, 'x') + ".html "), kPage);
  std::string dots;
  while (dots.size() < 5 * 1024 * 1024) dots += "www.";
  ExtractTextLinks(PipelineRun::Load(dots + " x.html"), kPage);
  std::vector<QueuedLink> queued = SpiderRun::Drain();
  // The queue was not drained before this, so the bound covers all the texts above: a link
  // repeated thousands of times must not be queued thousands of times.
  EXPECT_LE(queued.size(), 5u);
}
// clang-format on

TEST(LinkExtractionHostile, ByteFlippedPages) {
  SpiderRun run(BothSchemes);
  const std::string page = ReadFileBytes(std::string(VESK_SOURCE_DIR) + "/tests/fixtures/spider/links.html");
  ASSERT_FALSE(page.empty());
  // The seed is fixed, so a round that fails can be run again with the same bytes.
  std::mt19937 random(20261226);
  for (int round = 0; round < 200; ++round) {
    std::string copy = page;
    for (int flips = 0; flips < 12; ++flips) {
      // The new byte may be zero, which ends the page text at that place, or may open or close a
      // quote or tag.
      copy[random() % copy.size()] = static_cast<char>(random() % 256);
    }
    char* text = PipelineRun::Load(copy);
    ExtractLinks(text, kPage);
    ExtractScriptLinks(text, kPage);
    // The links are thrown away unread, since a damaged page has no expected result. The test
    // passes when each round returns.
    SpiderRun::Drain();
  }
}

}  // namespace
