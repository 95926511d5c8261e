/*
 * Checks the character filter directly with a table of inputs, and the head, settings list and
 * errors as text captured from a search object. Two of the tests change fields of one object
 * between captures, so what an earlier part sets still holds in the later one unless it is set
 * again.
 */
#include "search/xml_output.h"

#include <gtest/gtest.h>

#include <string>

#include "search/search_test_support.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The control-character row gives its length, 6, since the NUL in it would otherwise end the
// string. In the last UTF-8 row each of the four bytes C0 AF E2 82 is replaced singly, as the
// filter steps over one bad byte at a time.
TEST(XmlOutput, SafeTextKeepsOnlyWhatXmlAllows) {
  const struct {
    std::string in;
    bool utf8;
    std::string out;
  } cases[] = {
      {"a\tb\nc\rd", true, "a\tb\nc\rd"},
      {std::string("x\0\x01\x0B\x1Fy", 6), true, "xy"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"caf\xE9!", true, "caf\xEF\xBF\xBD!"},                                          // a Latin-1 byte
      {"\xEF\xBF\xBE\xEF\xBF\xBF|\xEF\xBF\xBD", true, "|\xEF\xBF\xBD"},                // non-characters go
      {"\xED\xA0\x80", true, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xC0\xAF\xE2\x82", true, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // over-long, cut
      {"caf\xE9\x01", false, "caf\xE9"},  // single-byte text keeps its bytes
  };
  for (const auto& c : cases) EXPECT_EQ(XmlSafeText(c.in, c.utf8), c.out) << c.in;
}

TEST(XmlOutput, ErrorIsWrappedOnceAndTheDocumentClosed) {
  auto s = MakeSearch();
  s->OutputMode = 1;
  s->Charset = "UTF-8";
  std::string out = Captured([&] {
    s->PrintXMLHead();
    s->PrintError("%s", s->Str(vesk::STR_MAX_RESULTS).c_str());
    s->ShowTemplate();
  });
  EXPECT_EQ(Count(out, "<vesk:error>"), 1u);
  EXPECT_NE(out.find("<vesk:error><STR_MAX_RESULTS></vesk:error></channel>\n</rss>"), std::string::npos) << out;
  // 17 is the length of the closing text: 10 for the channel tag, 1 for the line feed and 6 for
  // the rss tag.
  EXPECT_EQ(out.substr(out.size() - 17), "</channel>\n</rss>");

  s->OutputMode = 0;
  EXPECT_EQ(Captured([&] { s->PrintError("plain"); }), "plain");
}

TEST(XmlOutput, SettingsListCounts) {
  auto s = MakeSearch();
  s->OutputMode = 1;
  s->SettingsList = 1;
  std::string out = Captured([&] { s->PrintXMLHead(); });
  // 17 + 8 + 7 table rows, plus LinkTarget, UseVeskImage, Version, WordJoinChars and MapAccents.
  EXPECT_EQ(Count(out, "<vesk:setting "), 37u);
  EXPECT_EQ(Count(out, "<vesk:category>"), 0u);
  EXPECT_EQ(out.find("xml-stylesheet"), std::string::npos);
  EXPECT_EQ(out.find("opensearch:link"), std::string::npos);

  s->UseCats = 1;
  s->NumCats = 3;
  s->CatNames = {"a", "b", "c"};
  s->MapAccents = 1;
  s->AccentListRead = true;
  s->AccentChars = {"\xc3\xa9", "\xc3\xbc"};
  s->NormalChars = {"e", "u"};
  s->XMLXSLTURL = "r.xsl";
  out = Captured([&] { s->PrintXMLHead(); });
  // Three more than before: NumCats, AccentChars and NormalChars. Categories have an element name
  // of their own and do not count.
  EXPECT_EQ(Count(out, "<vesk:setting "), 40u);
  EXPECT_NE(
      out.find("<vesk:setting name=\"XMLHighlight\" value=\"0\" />\n<vesk:setting name=\"NumCats\" value=\"3\" />\n"
               "<vesk:category>a</vesk:category>\n<vesk:category>b</vesk:category>\n"
               "<vesk:category>c</vesk:category>\n<vesk:setting name=\"MapAccents\" value=\"1\" />\n"
               "<vesk:setting name=\"AccentChars\">\xc3\xa9\xc3\xbc</vesk:setting>\n"
               "<vesk:setting name=\"NormalChars\">eu</vesk:setting>\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("<?xml-stylesheet type=\"text/xsl\" href=\"r.xsl\"?>\n"), std::string::npos);
}

}  // namespace
