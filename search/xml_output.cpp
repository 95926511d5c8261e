/*
 * Writes the parts of an XML response that do not depend on the hits found: the head, an optional
 * list of settings, and error messages. A separate filter drops or replaces characters that XML
 * does not allow. The head leaves rss and channel open, so whatever is printed next lands inside
 * the channel, and both must be closed at the end. The settings list is written from within the
 * head and thus comes before errors and results.
 */
#include "search/xml_output.h"

#include <cstdarg>
#include <string>

#include "search/output_sections.h"
#include "search/text_helpers.h"
#include "search/vesk_search.h"
#include "textkeys/char_table.h"

void veskSearch::PrintXMLHead() {
  veskprintf("<?xml version=\"1.0\" encoding=\"%s\"?>\n", Charset.c_str());
  if (!XMLXSLTURL.empty()) {
    veskprintf("<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\n", Escaped(XMLXSLTURL).c_str());
  }
  veskprintf("<!--Vesk Search Engine %s-->\n", Version.c_str());
  veskprintf("<rss version=\"2.0\" xmlns:opensearch=\"%s\" xmlns:atom=\"%s\" xmlns:vesk=\"%s\">\n",
             vesk::kOpenSearchNamespace, vesk::kAtomNamespace, vesk::kResponseNamespace);
  PrintStr("<channel>\n");
  veskprintf("<title>%s</title>\n", Escaped(XMLTitle).c_str());
  veskprintf("<description>%s</description>\n", Escaped(XMLDesc).c_str());
  veskprintf("<link>%s</link>\n", Escaped(XMLURL).c_str());
  if (!XMLOpenSearchDescURL.empty()) {
    veskprintf("<opensearch:link rel=\"search\" href=\"%s\" type=\"application/opensearchdescription+xml\" />\n",
               Escaped(XMLOpenSearchDescURL).c_str());
  }
  if (SettingsList == 1) DisplayXMLSettings();
}

// Each table row pairs a published name with a pointer to the int member holding its value, and
// rows are written in table order. The tables are split where other settings fall between them, so
// moving a row or a call changes the order of the output.
void veskSearch::DisplayXMLSettings() {
  struct IntSetting {
    const char* name;
    int veskSearch::*field;
  };
  static const IntSetting kBeforeTarget[] = {
      {"UseUTF8", &veskSearch::UseUTF8},
      {"MinWordLen", &veskSearch::MinWordLen},
      {"Highlighting", &veskSearch::Highlighting},
      {"HighlightLimit", &veskSearch::HighlightLimit},
      {"GotoHighlight", &veskSearch::GotoHighlight},
      {"PdfHighlight", &veskSearch::PdfHighlight},
      {"PluginOpenNewWindow", &veskSearch::PluginOpenNewWindow},
      {"DisplayMetaDesc", &veskSearch::DisplayMetaDesc},
      {"DisplayCatSummary", &veskSearch::DisplayCatSummary},
      {"UseDateTime", &veskSearch::UseDateTime},
      {"DisplayDate", &veskSearch::DisplayDate},
      {"DisplayContext", &veskSearch::DisplayContext},
      {"DisplayTitle", &veskSearch::DisplayTitle},
      {"DisplayTerms", &veskSearch::DisplayTerms},
      {"DisplayScore", &veskSearch::DisplayScore},
      {"DisplayURL", &veskSearch::DisplayURL},
      {"DisplayFilesize", &veskSearch::DisplayFilesize},
  };
  static const IntSetting kAfterVersion[] = {
      {"WordSplit", &veskSearch::WordSplit},
      {"SearchAsSubstring", &veskSearch::SearchAsSubstring},
      {"ToLowerSearchWords", &veskSearch::ToLowerSearchWords},
      {"ContextSize", &veskSearch::ContextSize},
      {"MaxContextKeywords", &veskSearch::MaxContextKeywords},
      {"AllowExactPhrase", &veskSearch::AllowExactPhrase},
      {"MaxContextSeeks", &veskSearch::MaxContextSeeks},
      {"MaxSearchTime", &veskSearch::MaxSearchTime},
  };
  static const IntSetting kAfterJoinChars[] = {
      {"Spelling", &veskSearch::Spelling},         {"SpellingWhenLessThan", &veskSearch::SpellingWhenLessThan},
      {"Recommended", &veskSearch::Recommended},   {"RecommendedMax", &veskSearch::RecommendedMax},
      {"UseCats", &veskSearch::UseCats},           {"SearchMultiCats", &veskSearch::SearchMultiCats},
      {"XMLHighlight", &veskSearch::XMLHighlight},
  };
  auto ints = [this](const auto& list) {
    for (const IntSetting& s : list) veskprintf("<vesk:setting name=\"%s\" value=\"%d\" />\n", s.name, this->*s.field);
  };
  auto text = [this](const char* name, const std::string& value) {
    veskprintf("<vesk:setting name=\"%s\" value=\"%s\" />\n", name, Escaped(value).c_str());
  };
  ints(kBeforeTarget);
  text("LinkTarget", LinkTarget);
  veskprintf("<vesk:setting name=\"%s\" value=\"%d\" />\n", "UseVeskImage", UseVeskImage);
  text("Version", Version);
  ints(kAfterVersion);
  text("WordJoinChars", WordJoinChars);
  ints(kAfterJoinChars);
  if (UseCats == 1) {
    veskprintf("<vesk:setting name=\"%s\" value=\"%d\" />\n", "NumCats", NumCats);
    // Both bounds are needed, as NumCats is held apart from the list: with NumCats 3 and two
    // names, two category elements follow a NumCats value of 3.
    for (int i = 0; i < NumCats && static_cast<size_t>(i) < CatNames.size(); ++i) {
      veskprintf("<vesk:category>%s</vesk:category>\n", Escaped(CatNames[i]).c_str());
    }
  }
  veskprintf("<vesk:setting name=\"%s\" value=\"%d\" />\n", "MapAccents", MapAccents);
  // The lists depend on AccentListRead and not on MapAccents. Their items are joined with no
  // separator, so the items e and u are written as eu.
  if (AccentListRead) {
    PrintStr("<vesk:setting name=\"AccentChars\">");
    for (const std::string& item : AccentChars) PrintStr(Escaped(item).c_str());
    PrintStr("</vesk:setting>\n");
    PrintStr("<vesk:setting name=\"NormalChars\">");
    for (const std::string& item : NormalChars) PrintStr(Escaped(item).c_str());
    PrintStr("</vesk:setting>\n");
  }
}

// Formats the whole message before writing, so a failed format returns -1 with nothing printed.
// Any OutputMode other than 0 wraps the message in an element.
int veskSearch::PrintError(const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  bool ok = FormatScratch(message, format, args);
  va_end(args);
  if (!ok) return -1;
  if (OutputMode != 0) return veskprintf("<vesk:error>%s</vesk:error>", message.c_str());
  return PrintStr(message.c_str());
}

std::string XmlSafeText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = p[i];
    // Single-byte text takes this branch for all its bytes, so 0x80 and above pass unchanged and
    // only control characters are lost.
    if (c < 0x80 || !utf8) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t n = WellFormedUtf8(p + i, text.size() - i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a good character right after a bad byte is still read: E9 21
      // gives U+FFFD and then '!'.
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    const bool noncharacter = n == 3 && c == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE;
    // The test for n == 3 comes first, so the two bytes after c are known to lie within the text.
    // U+FFFD itself, EF BF BD, ends below BE and is kept.
    if (!noncharacter) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}
