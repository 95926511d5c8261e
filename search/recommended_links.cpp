/*
 * Loads the recommended-link table and, during a search, writes the links whose keywords fit the
 * query. Reading fills RecommendedTable; showing walks it in file order, tries each keyword part
 * against the query words and then the whole query, and fetches the page record of a match for
 * display. RecommendedShown and LastRecommendedPage carry state from one link to the next: the
 * first decides when the heading is written and when to stop, the second suppresses a repeat of
 * the link just shown. Matching relies on Query, QueryWords and WildcardFlags, so these must be
 * set before links are shown.
 */
#include "search/recommended_links.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>

#include "search/line_reader.h"
#include "search/query_loader.h"
#include "search/result_output.h"
#include "search/vesk_search.h"

namespace {

bool HoldsWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The pointer is valid only while the string lives and stays unchanged.
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.c_str()); }

}  // namespace

// Returns 1 once the table is loaded, 0 if the file can't be opened, and -1 after a cut file or
// lack of memory, when the request has already been finished. With NumRecommended at 0 no line is
// read and the result is 1.
int veskSearch::readRecommended() {
  const std::string path = SetFilePath(RecommendedFileName);
  FilePtr f(myfopen(path.c_str(), "r"));
  if (!f) {
    PrintStr(
        "Can not find one or more of the Vesk index files.<br />Please make sure the generated index files are "
        "uploaded to the same path as this search script.<br />Also check file permissions have been set to allow "
        "reading.<br />");
    PrintStr("\n");
    return 0;
  }
  try {
    RecommendedTable.clear();
    std::string line;
    int64_t lines = 0;
    bool corrupt = false;
    // Skipped lines add to the line count but not to the table. With three lines expected and one
    // of them without a space, two entries are kept and the count of 3 still passes the check
    // below.
    while (static_cast<int64_t>(RecommendedTable.size()) < NumRecommended && ReadWholeLine(f.get(), line)) {
      ++lines;
      // Every line written ends with LF: one without is a cut file.
      if (line.back() != '\n') {
        corrupt = true;
        break;
      }
      // The last space is the divider because keywords may hold spaces: "new york,big apple 42"
      // gives the keyword text "new york,big apple" and page 42.
      const size_t space = line.rfind(' ');
      if (space == std::string::npos || space == 0) continue;
      RecommendedEntry entry;
      entry.keyword.assign(line, 0, space);
      entry.page = ASCII_to_Int64(line.c_str() + space + 1);
      RecommendedTable.push_back(std::move(entry));
    }
    // The settings count every line written: fewer is a file cut at a line end.
    if (corrupt || lines < NumRecommended) {
      // No partly read table is left behind.
      RecommendedTable = {};
      PrintIndexError(kCorruptIndexMessage, true);
      FinishRequest();
      return -1;
    }
  } catch (const std::bad_alloc&) {
    RecommendedTable = {};
    PrintError("Error: out of memory");
    FinishRequest();
    return -1;
  }
  return 1;
}

// Wildcards work in both directions: a query word with a pattern is tried against the keyword, and
// a keyword holding * or ? against each query word.
bool veskSearch::RecKeywordMatches(const std::string& keyword) {
  const bool case_sensitive = ToLowerSearchWords != 1;
  for (size_t i = 0; i < QueryWords.size(); ++i) {
    const std::string& word = QueryWords[i];
    // A word without an entry in WildcardFlags counts as plain.
    const bool pattern = i < WildcardFlags.size() && WildcardFlags[i] != 0;
    if (pattern) {
      if (WildCardCompare(Bytes(keyword), Bytes(word), case_sensitive, '\0')) return true;
    } else if (SearchAsSubstring == 1) {
      // The query word is sought inside the keyword, not the reverse: "car" finds "cargo", but
      // "cargo" does not find "car".
      if (keyword.size() >= word.size() && iStrStr(keyword.c_str(), word.c_str(), 0) != nullptr) return true;
    } else if (mystrcmp_rightcase(word.c_str(), keyword.c_str()) == 0) {
      return true;
    }
    if (HoldsWildcard(keyword) && WildCardCompare(Bytes(word), Bytes(keyword), case_sensitive, '\0')) return true;
  }
  // A keyword of several words, such as "new york", equals no single word of an unquoted query, so
  // the whole query is compared too.
  return mystrcmp_rightcase(Query.c_str(), keyword.c_str()) == 0;
}

// Returns 1 when the link was written, 0 when nothing matched or the page was the one just shown,
// and -1 when the page record couldn't be read and the request has been finished.
int veskSearch::RecLinkWordMatch(const char* keyword, int64_t page) {
  if (page == LastRecommendedPage) return 0;
  if (!RecKeywordMatches(keyword)) return 0;
  LastRecommendedPage = page;

  const bool html = OutputMode == 0;
  bool block_open = false;
  // Every write after the heading reports a section that could not grow.
  auto put = [this, &block_open](const char* format, auto... args) {
    if (OutputBufferPrintf(vesk::RECOMMENDED, format, args...) < 0 && block_open) {
      PrintStr("recommended buffer could not be realloc'ed<br>");
    }
  };
  // Opens the outer block once, before the first link; ShowRecommendedLinks closes it after the
  // last.
  if (RecommendedShown == 0 && html) {
    put("%s", "<div class=\"recommended\">\n");
    put("<div class=\"recommended_heading\">%s</div>\n", Str(vesk::STR_RECOMMENDED).c_str());
  }
  block_open = true;

  std::string url, title, description, image;
  if (GetPageData(page, &url, kRecUrlSize, &title, kRecTitleSize, &description, kRecDescriptionSize, &image,
                  kRecImageSize) == 0) {
    PrintIndexError("Error: Corrupted or invalid index files. Please re-index your and try again.", true);
    FinishRequest();
    return -1;
  }

  std::string target = url;
  if (GotoHighlight == 1) {
    std::string encoded = Query;
    urlencode(encoded, kDisplayQuerySize);
    std::string base = url;
    RecLinkAddParamToURL(target, base,
                         SearchAsSubstring == 1 ? "vesk_highlightsub=" : "vesk_highlight=", encoded.c_str());
  }
  if (PdfHighlight == 1 && iStrStr(target.c_str(), ".pdf", 0) != nullptr) {
    std::string terms = Query;
    terms.erase(std::remove(terms.begin(), terms.end(), '"'), terms.end());
    // URL-encoded as on result links: the query stays inside the fragment.
    urlencode(terms, kDisplayQuerySize);
    // Built from url again, so a PDF link carries only this fragment and drops any highlight
    // parameter added above. The quotes were removed from the terms because the %22 pair puts the
    // whole text in one pair of quotes.
    target = url + "#search=%22" + terms + "%22";
  }

  if (!html) {
    PrintStr("<vesk:recommended>\n");
    if (UseVeskImage == 1 && !image.empty()) {
      PrintStr("<vesk:imageURL>");
      PrintStr(image.c_str());
      PrintStr("</vesk:imageURL>");
    }
    for (const auto& [open, text, close] :
         {std::tuple{"<title>", &title, "</title>\n"}, std::tuple{"<link>", &target, "</link>\n"},
          std::tuple{"<description>", &description, "</description>\n"}}) {
      PrintStr(open);
      PrintStr(text->c_str());
      PrintStr(close);
    }
    PrintStr("</vesk:recommended>\n");
  } else {
    put("%s", "<div class=\"recommend_block\">\n");
    if (UseVeskImage == 1 && !image.empty()) {
      put("%s", "<div class=\"recommend_image\">");
      put("<a href=\"%s\" %s>", target.c_str(), LinkTargetText.c_str());
      put("<img src=\"%s\" alt=\"\" class=\"recommend_image\">", image.c_str());
      put("%s", "</a></div>");
    }
    put("%s", "<div class=\"recommend_title\">");
    put("<a href=\"%s\" %s>", target.c_str(), LinkTargetText.c_str());
    // A page without a title shows its URL as the link text.
    PrintHighlightDescription(title.empty() ? url.c_str() : title.c_str(), vesk::RECOMMENDED);
    put("%s", "</a></div>\n");
    put("%s", "<div class=\"recommend_description\">");
    PrintHighlightDescription(description.c_str(), vesk::RECOMMENDED);
    put("%s", "</div>\n");
    put("<div class=\"recommend_infoline\">%s</div>\n", url.c_str());
    put("%s", "</div>");
  }
  // Counted only once the link is fully written, since the heading test above relies on 0 meaning
  // no link yet.
  ++RecommendedShown;
  return 1;
}

// Returns 0 when a link ended the request, otherwise 1, even if no link matched.
int veskSearch::ShowRecommendedLinks() {
  RecommendedShown = 0;
  LastRecommendedPage = -1;
  for (const RecommendedEntry& entry : RecommendedTable) {
    if (RecommendedShown >= RecommendedMax) break;
    std::string_view rest(entry.keyword);
    int result = 0;
    if (rest.find(',') == std::string_view::npos) {
      result = RecLinkWordMatch(entry.keyword.c_str(), entry.page);
    } else {
      // Takes the parts from left to right: "car,auto" tries "car", then drops four characters and
      // tries "auto". The first part that shows the link, or fails, ends the loop, so one entry
      // yields at most one link.
      for (;;) {
        const size_t comma = rest.find(',');
        const std::string part(rest.substr(0, comma));
        result = RecLinkWordMatch(part.c_str(), entry.page);
        if (result != 0 || comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    if (result < 0) return 0;
  }
  // XML output has no outer element to close, and without a shown link the block was never opened.
  if (RecommendedShown > 0 && OutputMode == 0) OutputBufferPrintf(vesk::RECOMMENDED, "%s", "</div>\n");
  return 1;
}
