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
  EXPECT_EQ(out.substr(out.size() - 17), "</channel>\n</rss>");

  s->OutputMode = 0;
  EXPECT_EQ(Captured([&] { s->PrintError("plain"); }), "plain");
}

TEST(XmlOutput, SettingsListCounts) {
  auto s = MakeSearch();
  s->OutputMode = 1;
  s->SettingsList = 1;
  std::string out = Captured([&] { s->PrintXMLHead(); });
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
  EXPECT_EQ(Count(out, "<vesk:setting "), 40u);
  EXPECT_NE(out.find("<vesk:setting name=\"XMLHighlight\" value=\"0\" />\n<vesk:setting name=\"NumCats\" value=\"3\" />\n"
                     "<vesk:category>a</vesk:category>\n<vesk:category>b</vesk:category>\n"
                     "<vesk:category>c</vesk:category>\n<vesk:setting name=\"MapAccents\" value=\"1\" />\n"
                     "<vesk:setting name=\"AccentChars\">\xc3\xa9\xc3\xbc</vesk:setting>\n"
                     "<vesk:setting name=\"NormalChars\">eu</vesk:setting>\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<?xml-stylesheet type=\"text/xsl\" href=\"r.xsl\"?>\n"), std::string::npos);
}

}  // namespace
