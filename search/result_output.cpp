/*
 * Writes a search's outcome as an XML feed when OutputMode is 1 and as HTML otherwise. Feed text
 * goes out through veskprintf, HTML into section buffers and, for the result blocks, the results
 * buffer. PrintSearchHeading has to run before PrintResultSummary, and that before
 * PrintResultBlocks: the first fills CatLinkParams and the second MetaLinkParams, which the later
 * links repeat. PrintResultBlocks picks the records of the current page, reads each page's fields
 * and hands them to the XML or HTML writer. Unreadable page data finishes the request, and 0 is
 * passed up.
 */
#include "search/result_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "search/output_sections.h"
#include "search/query_loader.h"
#include "search/vesk_search.h"

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes into the caller's struct, so no static buffer is shared. It fails when the year does not
// fit the struct, and the date functions then return an empty text.
bool UtcTime(int64_t date, struct tm* out) {
  const time_t t = static_cast<time_t>(date);
  return gmtime_r(&t, out) != nullptr;
}

// The attribute has the compiler check arguments against the format. That is why 64-bit values are
// cast to long long at the calls: int64_t may be another type than the one %lld expects.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out;
  FormatScratch(out, format, args);
  va_end(args);
  return out;
}

void CutTo(std::string& text, size_t bytes) {
  if (text.size() > bytes) text.resize(bytes);
}

// Appends `piece` unless it would make `params` longer than the limit.
bool AppendParam(std::string& params, const std::string& piece) {
  // A list of exactly the limit is accepted. A refused piece leaves the list untouched, so a link
  // never ends in half a parameter on account of this limit.
  if (params.size() + piece.size() > kLinkParamsMaxBytes) return false;
  params += piece;
  return true;
}

}  // namespace

// Names come from the tables above, so the process locale has no effect. Date 0 gives "Thu, 01 Jan
// 1970 00:00:00 UTC"; tm_year counts from 1900 and tm_mon from 0.
std::string RssDate(int64_t date) {
  struct tm t;
  if (!UtcTime(date, &t)) return std::string();
  return Format("%s, %02d %s %04d %02d:%02d:%02d UTC", kWeekdays[t.tm_wday % 7], t.tm_mday, kMonths[t.tm_mon % 12],
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string ResultDate(int64_t date) {
  struct tm t;
  if (!UtcTime(date, &t)) return std::string();
  return Format("%02d %s %04d", t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900);
}

// Rounds down but never below 1, so an empty file shows as 1: 1023 gives 1, 2047 gives 1 and 2048
// gives 2.
int64_t FileSizeKilobytes(int64_t bytes) { return bytes < 1024 ? 1 : bytes / 1024; }

std::string ShownUrl(const std::string& url, int truncate) {
  // Zero or a negative setting means no shortening, and testing that first keeps a negative number
  // out of the unsigned cast. With a setting of 10, a 12-byte address becomes its first 10 bytes
  // and three dots.
  if (truncate <= 0 || url.size() <= static_cast<size_t>(truncate)) return url;
  std::string shown = url.substr(0, static_cast<size_t>(truncate));
  if (shown.size() + 3 <= kLinkMaxBytes) shown += "...";
  return shown;
}

int64_t ResultPageCount(int64_t matched, int64_t per_page) {
  // The first test also guards the division below. The sum rounds up: 25 matches at 10 a page give
  // 34 / 10 = 3 pages, and 30 matches give 39 / 10 = 3.
  if (per_page < 1 || matched < 1) return 0;
  return (matched + per_page - 1) / per_page;
}

// ---- Links ------------------------------------------------------------------

std::string veskSearch::FullLink(const std::string& link_query) {
  std::string base = LinkBase;
  // Just the base is escaped here, on a copy. The callers' query strings already hold "&amp;" and
  // encoded values, and escaping them again would break the links.
  htmlspecialchars(base);
  std::string query = link_query;
  CutTo(query, kLinkMaxBytes);
  std::string link = base + LinkSeparator + query;
  CutTo(link, kLinkMaxBytes);
  return link;
}

// Looking at the first entry is enough because ReadCategories leaves -1 in a list only when it
// stands alone.
bool veskSearch::AllCategoriesChosen() const { return Categories.empty() || Categories.front() == -1; }

void veskSearch::BuildMetaLinkParams() {
  // Cleared before the early return, so that links built without meta fields carry nothing from an
  // earlier call.
  MetaLinkParams.clear();
  if (UseMetaFields != 1 || MetaFieldValues == nullptr) return;
  const size_t n = std::min(MetaFields.size(), MetaFieldValues->size());
  for (size_t i = 0; i < n; ++i) {
    const SearchMetaField& field = MetaFields[i];
    const MetaFieldValue& value = (*MetaFieldValues)[i];
    std::string name = field.Name;
    urlencode(name, kLinkParamsMaxBytes + 1);
    if (field.Type == 3) {
      for (unsigned char choice : value.choices) {
        // The signed cast turns the stored 255 back into -1, which ReadMetaFieldValue reads as 255
        // again, so "any option" survives a click on a link.
        if (!AppendParam(MetaLinkParams, Format("&amp;%s[]=%d", name.c_str(), static_cast<signed char>(choice)))) {
          return;
        }
      }
    } else if (!value.text.empty()) {
      std::string text = value.text;
      urlencode(text, kLinkParamsMaxBytes + 1);
      // At the first value that does not fit, the remaining fields are left out too; those already
      // appended stay whole.
      if (!AppendParam(MetaLinkParams, "&amp;" + name + "=" + text)) return;
    }
  }
}

// ---- Heading and summaries ----------------------------------------------------

void veskSearch::PrintSearchHeading() {
  // Stays empty when all categories are searched: a link without a category parameter is read back
  // as "all". Otherwise the loops below add one parameter for each category they show.
  CatLinkParams.clear();
  const bool all = AllCategoriesChosen();
  // The doubled percent signs print as "%5B%5D", the spelling of the list name that
  // ReadIntegerChoices tries first.
  auto add_param = [this](int c) { AppendParam(CatLinkParams, Format("&amp;vesk_cat%%5B%%5D=%d", c)); };
  if (OutputMode == 1) {
    veskprintf("<vesk:searchquery>%s</vesk:searchquery>\n", DisplayQuery.c_str());
    if (UseCats == 0) return;
    if (all) {
      veskprintf("<vesk:searchcategory>All</vesk:searchcategory>\n");
      return;
    }
    for (int c : Categories) {
      if (c < 0 || c >= NumCats) continue;
      veskprintf("<vesk:searchcategory>%s</vesk:searchcategory>\n", CatName(c));
      add_param(c);
    }
    return;
  }
  const int s = vesk::HEADING;
  OutputBufferPrintf(s, "<div class=\"searchheading\">");
  OutputBufferPrintf(s, "%s %s", Str(vesk::STR_RESULTS_FOR).c_str(), DisplayQuery.c_str());
  if (UseCats != 0) {
    if (all) {
      OutputBufferPrintf(s, " %s", Str(vesk::STR_RESULTS_IN_ALL_CATEGORIES).c_str());
    } else {
      OutputBufferPrintf(s, " %s ", Str(vesk::STR_RESULTS_IN_CATEGORY).c_str());
      int listed = 0;
      for (int c : Categories) {
        // A number outside the settings' range is passed over before it reaches CatName. The comma
        // depends on how many names were printed, not on the loop position, so a skipped number
        // leaves no stray comma.
        if (c < 0 || c >= NumCats) continue;
        OutputBufferPrintf(s, "%s\"%s\"", listed++ > 0 ? ", " : "", CatName(c));
        add_param(c);
      }
    }
  }
  OutputBufferPrintf(s, "<br /><br /></div>\n");
}

// The feed gets one summary element, so the phrase note is added before its closing tag; the page
// gets the note as a line of its own.
void veskSearch::PrintSkippedWords() {
  if (OutputMode == 1) {
    veskprintf("<vesk:summary>%s %s", Str(vesk::STR_SKIPPED_FOLLOWING_WORDS).c_str(), SkippedWords.c_str());
    if (PhraseSkipped) veskprintf(" %s", Str(vesk::STR_SKIPPED_PHRASE).c_str());
    veskprintf("</vesk:summary>\n");
    return;
  }
  OutputBufferPrintf(vesk::SUMMARY, "<div class=\"summary\">%s %s<br />\n",
                     Str(vesk::STR_SKIPPED_FOLLOWING_WORDS).c_str(), SkippedWords.c_str());
  if (PhraseSkipped) OutputBufferPrintf(vesk::SUMMARY, "%s<br />\n", Str(vesk::STR_SKIPPED_PHRASE).c_str());
  OutputBufferPrintf(vesk::SUMMARY, "<br /></div>\n");
}

void veskSearch::PrintResultSummary() {
  // Has to come before the hint and the category summary below, whose links already repeat the
  // meta field parameters.
  BuildMetaLinkParams();
  const int64_t t = MatchedPages;
  const int64_t a = AllWordsCount;
  const size_t q = QueryWords.size();
  if (OutputMode == 1) {
    veskprintf("<opensearch:totalResults>%lld</opensearch:totalResults>\n", static_cast<long long>(t));
    // The index counts from 1: page 3 at 10 a page starts at 21. Without matches it is 1 whatever
    // page was asked for.
    const int64_t start = Page > 1 && t != 0 ? (Page - 1) * ResultsPerPage + 1 : 1;
    veskprintf("<opensearch:startIndex>%lld</opensearch:startIndex>\n", static_cast<long long>(start));
    veskprintf("<opensearch:itemsPerPage>%lld</opensearch:itemsPerPage>\n", static_cast<long long>(ResultsPerPage));
  } else {
    OutputBufferPrintf(vesk::SUMMARY, "<div class=\"summary\">\n");
    // A limit cut short: only a phrase's words can be the common ones.
    if (SearchStopped && HasPhrase) {
      OutputBufferPrintf(vesk::SUMMARY, "%s<br /><br />", Str(vesk::STR_PHRASE_CONTAINS_COMMON_WORDS).c_str());
    }
    if (t != 0) {
      // With several words and the any-word rule the count is split: 12 matches of which 5 hold
      // all words print as 5 and 7. Under the all-words rule the first number stands alone, and
      // other searches print the plain total.
      if (q >= 2 && AllAny == 0) {
        PrintNumResults(static_cast<int>(a), Str(vesk::STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS).c_str());
        if (t - a > 0) {
          PrintNumResults(static_cast<int>(t - a), Str(vesk::STR_SUMMARY_FOUND_CONTAINING_SOME_TERMS).c_str());
        }
      } else if (q >= 2 && AllAny == 1) {
        PrintNumResults(static_cast<int>(a), Str(vesk::STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS).c_str());
      } else {
        PrintNumResults(static_cast<int>(t), Str(vesk::STR_SUMMARY_FOUND).c_str());
      }
    } else {
      OutputBufferPrintf(vesk::SUMMARY, "%s", Str(vesk::STR_SUMMARY_NO_RESULTS_FOUND).c_str());
    }
    OutputBufferPrintf(vesk::SUMMARY, "<br />\n</div>\n");
  }

  // A hint for few results: drop the all-words rule, or the category choice.
  if (t <= 2) {
    std::string link_query;
    const char* text = nullptr;
    // At most one hint is given, and loosening the word rule comes first. Its link sets vesk_and=0
    // and keeps the categories; the other link sets vesk_cat=-1 and keeps the word rule. With
    // neither case the text stays null and nothing is written.
    if (AllAny == 1 && q > 1) {
      link_query = Format(
          "vesk_query=%s%s&amp;vesk_per_page=%lld%s%s&amp;vesk_xml=%lld&amp;vesk_and=0&amp;vesk_sort=%lld",
          EncodedQuery.c_str(), MetaLinkParams.c_str(), static_cast<long long>(ResultsPerPage), CatLinkParams.c_str(),
          DateLinkParams.c_str(), static_cast<long long>(OutputMode), static_cast<long long>(Sort));
      text = Str(vesk::STR_ANY_OF_TERMS).c_str();
    } else if (UseCats != 0 && !AllCategoriesChosen()) {
      link_query = Format(
          "vesk_query=%s%s&amp;vesk_per_page=%lld&amp;vesk_cat=-1%s&amp;vesk_xml=%lld&amp;vesk_and=%lld&amp;vesk_sort=%"
          "lld",
          EncodedQuery.c_str(), MetaLinkParams.c_str(), static_cast<long long>(ResultsPerPage), DateLinkParams.c_str(),
          static_cast<long long>(OutputMode), static_cast<long long>(AllAny), static_cast<long long>(Sort));
      text = Str(vesk::STR_ALL_CATS).c_str();
    }
    if (text != nullptr) {
      OutputBufferPrintf(vesk::SUGGESTION, "<div class=\"suggestion\"><br />%s <a href=\"%s\">%s</a>.</div>",
                         Str(vesk::STR_POSSIBLY_GET_MORE_RESULTS).c_str(), FullLink(link_query).c_str(), text);
    }
  }

  PrintCategorySummary();
}

void veskSearch::PrintCategorySummary() {
  // CatCounted has to be set, as the counts mean nothing before the counting has been done.
  if (UseCats != 1 || DisplayCatSummary != 1 || !CatCounted) return;
  const bool html = OutputMode != 1;
  if (html) {
    OutputBufferPrintf(vesk::CATSUMMARY, "<div class=\"cat_summary\"><br />%s<ul>", Str(vesk::STR_CAT_SUMMARY).c_str());
  }
  int listed = 0;
  const int count = std::min<int>(NumCats, static_cast<int>(CatCounts.size()));
  for (int c = 0; c < count; ++c) {
    const int32_t n = CatCounts[static_cast<size_t>(c)];
    // A category holding all the matches is left out along with the empty ones, since choosing it
    // would not narrow the results. With 8 matches, counts of 8, 3 and 0 list just the second.
    if (n <= 0 || n == MatchedPages) continue;
    ++listed;
    if (OutputMode == 1) {
      veskprintf("<vesk:categorySummary>\n");
      veskprintf("<vesk:categoryName>%s</vesk:categoryName>\n", CatName(c));
      veskprintf("<vesk:categoryCount>%d</vesk:categoryCount>\n", n);
      veskprintf("</vesk:categorySummary>\n");
    } else if (html) {
      const std::string link_query = Format(
          "vesk_query=%s%s&amp;vesk_cat=%d%s&amp;vesk_per_page=%lld&amp;vesk_xml=%lld&amp;vesk_and=%lld&amp;vesk_sort=%"
          "lld",
          EncodedQuery.c_str(), MetaLinkParams.c_str(), c, DateLinkParams.c_str(),
          static_cast<long long>(ResultsPerPage), static_cast<long long>(OutputMode), static_cast<long long>(AllAny),
          static_cast<long long>(Sort));
      OutputBufferPrintf(vesk::CATSUMMARY, "<li><a href=\"%s\">%s</a>", FullLink(link_query).c_str(), CatName(c));
      OutputBufferPrintf(vesk::CATSUMMARY, " (%d)</li>", n);
    }
  }
  if (listed == 0) {
    // The heading was written before it was known whether a category would qualify, so it is taken
    // back when none did.
    OutputBufferClear(vesk::CATSUMMARY);
  } else if (html) {
    OutputBufferPrintf(vesk::CATSUMMARY, "</ul></div>");
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do. The counts are
  // gone after this, so the summary can be printed once per count.
  std::vector<int32_t>().swap(CatCounts);
}

// ---- Result blocks ------------------------------------------------------------

std::string veskSearch::PageLinkQuery(int64_t page) const {
  // Repeats the whole search, because the linked request is read from its own parameters. The meta
  // and category lists bring their own leading "&amp;", which is why no separator stands before
  // them in the format.
  return Format(
      "vesk_query=%s%s&amp;vesk_page=%lld&amp;vesk_per_page=%lld%s%s&amp;vesk_and=%lld&amp;vesk_sort=%lld"
      "&amp;vesk_xml=%lld",
      EncodedQuery.c_str(), MetaLinkParams.c_str(), static_cast<long long>(page),
      static_cast<long long>(ResultsPerPage), CatLinkParams.c_str(), DateLinkParams.c_str(),
      static_cast<long long>(AllAny), static_cast<long long>(Sort), static_cast<long long>(OutputMode));
}

void veskSearch::PrintSortLinks() {
  // Keeps the current page number along with the rest of the search; the sort value alone differs
  // between the links.
  auto sort_link = [this](int64_t sort) {
    return FullLink(
        Format("vesk_query=%s%s&amp;vesk_page=%lld&amp;vesk_per_page=%lld%s%s&amp;vesk_and=%lld&amp;vesk_xml=%lld&amp;"
               "vesk_sort=%lld",
               EncodedQuery.c_str(), MetaLinkParams.c_str(), static_cast<long long>(Page),
               static_cast<long long>(ResultsPerPage), CatLinkParams.c_str(), DateLinkParams.c_str(),
               static_cast<long long>(AllAny), static_cast<long long>(OutputMode), static_cast<long long>(sort)));
  };
  const int s = vesk::SORTING;
  OutputBufferPrintf(s, "<div class=\"sorting\">");
  // Values below 1 mean relevance, shown bold with a link to sort 1. When sorted by date, the date
  // label is itself a link that switches direction: sort 1 links to 2, and other values link to 1.
  if (Sort < 1) {
    OutputBufferPrintf(s, "<b>%s</b> / <a href=\"%s\">%s</a>", Str(vesk::STR_SORTEDBY_RELEVANCE).c_str(),
                       sort_link(1).c_str(), Str(vesk::STR_SORTBY_DATE).c_str());
  } else {
    OutputBufferPrintf(s, "<a href=\"%s\">%s</a> / ", sort_link(0).c_str(), Str(vesk::STR_SORTBY_RELEVANCE).c_str());
    if (Sort == 1) {
      OutputBufferPrintf(s, "<a href=\"%s\">%s</a>", sort_link(2).c_str(), Str(vesk::STR_SORTEDBY_DATE).c_str());
    } else {
      OutputBufferPrintf(s, "<a href=\"%s\">%s</a>", sort_link(1).c_str(), Str(vesk::STR_SORTEDBY_DATE_ASC).c_str());
    }
  }
  OutputBufferPrintf(s, "</div>\n");
}

// Goes through the fields in the order of the settings and picks the form by type: 2 is one
// option, 3 a list of options, 4 an amount, 0 a number, and the rest are text. A value that is not
// set prints nothing, not even its label. The shorter of the two lists bounds the loop, so a page
// with fewer values than fields is not read past its end.
void veskSearch::PrintResultMetaFields(int64_t page) {
  std::vector<PageMetaValue> values;
  if (!GetPageMetaValues(page, values)) return;
  const bool xml = OutputMode == 1;
  const size_t n = std::min(MetaFields.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    const SearchMetaField& field = MetaFields[i];
    const PageMetaValue& v = values[i];
    const char* name = field.Name.c_str();
    const std::string name_class = "result_metaname_" + field.Name;
    const std::string value_class = "result_metavalue_" + field.Name;
    // Opens the outer div and writes the label in a span of its own. The caller adds the value and
    // closes the div, so each HTML path that calls this needs a matching closing tag.
    auto open = [&]() {
      ResultsBufferPrintf("<div class=\"result_custommeta\">");
      ResultsBufferPrintf("<span class=\"%s\">%s: </span>", name_class.c_str(), field.ResultLabel.c_str());
    };
    auto text_value = [&](const std::string& text) {
      if (xml) {
        veskprintf("<vesk:%s>%s</vesk:%s>\n", name, text.c_str(), name);
        return;
      }
      open();
      ResultsBufferPrintf("<span class=\"%s\">%s</span>", value_class.c_str(), text.c_str());
      ResultsBufferPrintf("</div>");
    };
    const size_t options = field.Options.size();
    if (field.Type == 2) {
      // 255 marks an option that was not chosen. The bound is checked as well, because the number
      // comes from the page's data and indexes the list in the settings.
      if (!v.options.empty() && v.options[0] != 255 && v.options[0] < options) text_value(field.Options[v.options[0]]);
    } else if (field.Type == 3) {
      if (v.options.empty()) continue;
      if (!xml) {
        open();
        ResultsBufferPrintf("<span class=\"%s\">", value_class.c_str());
      }
      for (size_t k = 0; k < v.options.size(); ++k) {
        if (v.options[k] >= options) continue;
        const std::string& option = field.Options[v.options[k]];
        if (xml) {
          // The feed repeats the element for each option, whereas the page joins the options
          // inside one span.
          veskprintf("<vesk:%s>%s</vesk:%s>\n", name, option.c_str(), name);
        } else {
          ResultsBufferPrintf("%s%s", k > 0 ? ", " : "", option.c_str());
        }
      }
      if (!xml) ResultsBufferPrintf("</span></div>");
    } else if (field.Type == 4) {
      if (v.number == -1) continue;
      if (!xml) open();
      const char* currency = MetaMoneyCurrency.c_str();
      // With decimals the stored number counts hundredths, so 1999 prints as 19.99. Without them
      // it is printed as stored, undivided.
      if (MetaMoneyShowDec != 0) {
        const double amount = static_cast<double>(v.number) / 100.0;
        if (xml) {
          veskprintf("<vesk:%s>%s%01.2f</vesk:%s>\n", name, currency, amount, name);
        } else {
          ResultsBufferPrintf("<span class=\"%s\">%s%01.2f</span>", value_class.c_str(), currency, amount);
        }
      } else if (xml) {
        veskprintf("<vesk:%s>%s%d</vesk:%s>\n", name, currency, v.number, name);
      } else {
        ResultsBufferPrintf("<span class=\"%s\">%s%d</span>", value_class.c_str(), currency, v.number);
      }
      if (!xml) ResultsBufferPrintf("</div>");
    } else if (field.Type == 0) {
      // -1 stands for "not set", while 0 is a real value and is shown.
      if (v.number == -1) continue;
      if (xml) {
        veskprintf("<vesk:%s>%d</vesk:%s>\n", name, v.number, name);
      } else {
        open();
        ResultsBufferPrintf("<span class=\"%s\">%d</span>", value_class.c_str(), v.number);
        ResultsBufferPrintf("</div>");
      }
    } else if (!v.text.empty()) {
      text_value(v.text);
    }
  }
}

// Returns 1 after printing the block, and 0 when the page's data could not be read and the request
// has been finished. A caller must stop on 0.
int veskSearch::PrintResultBlock(int64_t position, const SearchResultRecord& result) {
  const bool xml = OutputMode == 1;
  ResultBlockFields fields;
  if (!ReadResultBlockFields(result.page, fields)) {
    if (xml) {
      veskprintf("<vesk:error>%s</vesk:error>\n", kCorruptIndexMessage);
    } else {
      PrintStr(kCorruptIndexMessage);
    }
    // FinishRequest shows the template, frees the query and the index data and returns 0. Nothing
    // may be printed from the query's state after this.
    return FinishRequest();
  }
  if (xml) {
    PrintXmlResultBlock(result, fields);
  } else {
    PrintHtmlResultBlock(position, result, fields);
  }
  return 1;
}

bool veskSearch::ReadResultBlockFields(int64_t page, ResultBlockFields& f) {
  // These fields are filled before the call that can fail, so after a false return the struct is
  // half filled and must not be printed.
  f.page = page;
  f.file_type = GetPageInfoFileType(page);
  f.date = GetPageInfoDate(page);
  f.file_size = GetPageInfoFileSize(page);
  if (GetPageData(page, &f.url, kResultUrlSize, &f.title, kResultTitleSize, &f.description, kResultDescriptionSize,
                  &f.image, kResultImageSize) == 0) {
    return false;
  }

  f.link = f.url;
  if (GotoHighlight == 1) {
    AddParamToURL(f.link, f.url,
                  SearchAsSubstring == 1 ? "vesk_highlightsub=" : "vesk_highlight=", EncodedQuery.c_str());
  }
  // For a PDF the link is built again from the plain address, which drops the highlight parameter
  // added above: the words travel in the fragment instead.
  if (PdfHighlight == 1 && iStrStr(f.link.c_str(), ".pdf", 0) != nullptr) {
    // The fragment carries the query URL-encoded, so it cannot leave the link.
    std::string words = Query;
    // The fragment puts the words between encoded quotes, so quotes typed in the query are taken
    // out first. A query of "red car" with its quotes ends as one quoted phrase, not two pairs of
    // quotes.
    words.erase(std::remove(words.begin(), words.end(), '"'), words.end());
    urlencode(words, kLinkParamsMaxBytes + 1);
    f.link = f.url + "#search=%22" + words + "%22";
    CutTo(f.link, kLinkParamsMaxBytes);
  }
  // File types from FileTypePluginStart upward open in a new window when that setting is on; the
  // others keep the configured target.
  f.target = PluginOpenNewWindow == 1 && f.file_type >= FileTypePluginStart ? "target=\"_blank\"" : LinkTargetText;
  f.categories = UseCats != 0 ? GetPageCategories(page) : nullptr;
  return true;
}

bool veskSearch::CarriesCategory(const ResultBlockFields& f, int category) {
  // The pointer is null when categories are off, and the test in front keeps the bit lookup from
  // touching it. The categories are a bit array with the category number as its index.
  return f.categories != nullptr && CheckBitInByteArray(category, f.categories) != 0;
}

void veskSearch::PrintXmlResultBlock(const SearchResultRecord& result, const ResultBlockFields& f) {
  veskprintf("<item>\n");
  if (UseVeskImage == 1 && !f.image.empty()) veskprintf("<vesk:imageURL>%s</vesk:imageURL>", f.image.c_str());

  veskprintf("<title>%s</title>\n", f.title.c_str());
  veskprintf("<link>%s</link>\n", f.link.c_str());
  if (UseCats != 0) {
    for (int c = 0; c < NumCats; ++c) {
      if (CarriesCategory(f, c)) veskprintf("<category>%s</category>\n", CatName(c));
    }
  }
  veskprintf("<vesk:filetype>%d</vesk:filetype>\n", f.file_type);

  if (UseMetaFields == 1 && DisplayMetaFields == 1) PrintResultMetaFields(f.page);
  // A description of one or two bytes is treated as none, here and in the HTML block.
  if (DisplayMetaDesc == 1 && f.description.size() > 2) {
    veskprintf("<description>%s</description>\n", f.description.c_str());
  }
  if (DisplayContext == 1 && !MetaOnlySearch) PrintContext(result.hits, result.context, f.title);

  if (DisplayTerms == 1) {
    veskprintf("<vesk:termsMatched>%llu</vesk:termsMatched>\n", static_cast<unsigned long long>(result.hits));
  }
  if (DisplayScore == 1) veskprintf("<vesk:score>%llu</vesk:score>\n", static_cast<unsigned long long>(result.score));
  // A date of 0 or below counts as unknown and gets no element. The raw number is added for
  // requests that set SettingsList, beside the readable date.
  if (DisplayDate == 1 && f.date > 0) {
    veskprintf("<pubDate>%s</pubDate>\n", RssDate(f.date).c_str());
    if (SettingsList != 0) veskprintf("<vesk:datetime>%lld</vesk:datetime>\n", static_cast<long long>(f.date));
  }
  if (DisplayFilesize == 1) {
    veskprintf("<vesk:fileSize>%lldk</vesk:fileSize>\n", static_cast<long long>(FileSizeKilobytes(f.file_size)));
  }
  veskprintf("</item>\n");
}

void veskSearch::PrintHtmlResultBlock(int64_t position, const SearchResultRecord& result, const ResultBlockFields& f) {
  // Positions count from 0, so the first result has the plain style and the second the alternate
  // one. The position runs on over the pages, so with an odd number per page the second page
  // starts with the alternate style.
  ResultsBufferPrintf(position % 2 == 1 ? "<div class=\"result_altblock\">\n" : "<div class=\"result_block\">\n");
  if (UseVeskImage == 1 && !f.image.empty()) {
    ResultsBufferPrintf("<div class=\"result_image\">");
    ResultsBufferPrintf("<a href=\"%s\" %s>", f.link.c_str(), f.target.c_str());
    ResultsBufferPrintf("<img src=\"%s\" alt=\"\" class=\"result_image\" />", f.image.c_str());
    ResultsBufferPrintf("</a></div>");
  }

  ResultsBufferPrintf("<div class=\"result_title\">");
  // The position is that in the whole result list: at 10 a page, the second page starts with
  // number 11.
  if (DisplayNumber == 1) ResultsBufferPrintf("<b>%lld.</b>&nbsp;", static_cast<long long>(position + 1));
  ResultsBufferPrintf("<a href=\"%s\" %s>", f.link.c_str(), f.target.c_str());
  if (DisplayTitle == 1) {
    PrintHighlightDescription(f.title.c_str(), -1);
  } else {
    ResultsBufferPrintf("%s", f.url.c_str());
  }
  ResultsBufferPrintf("</a>");
  if (UseCats != 0) {
    ResultsBufferPrintf("<span class=\"category\">");
    for (int c = 0; c < NumCats; ++c) {
      if (CarriesCategory(f, c)) ResultsBufferPrintf(" [%s]", CatName(c));
    }
    ResultsBufferPrintf("</span>");
  }
  ResultsBufferPrintf("</div>\n");

  if (UseMetaFields == 1 && DisplayMetaFields == 1) PrintResultMetaFields(f.page);
  if (DisplayMetaDesc == 1 && f.description.size() > 2) {
    ResultsBufferPrintf("<div class=\"description\">");
    PrintHighlightDescription(f.description.c_str(), -1);
    ResultsBufferPrintf("</div>\n");
  }
  if (DisplayContext == 1 && !MetaOnlySearch) PrintContext(result.hits, result.context, f.title);

  // The information line: its parts joined, written even when empty.
  std::string info;
  // The separator is written before a part, and only once something precedes it, so whichever
  // parts are switched off the line neither starts nor ends with one.
  auto add_info = [&info](const std::string& part) {
    if (!info.empty()) info += "&nbsp; - &nbsp;";
    info += part;
  };
  if (DisplayTerms == 1) {
    add_info(Format("%s %llu", Str(vesk::STR_RESULT_TERMS_MATCHED).c_str(),
                    static_cast<unsigned long long>(result.hits)));
  }
  if (DisplayScore == 1) {
    add_info(Format("%s %llu", Str(vesk::STR_RESULT_SCORE).c_str(), static_cast<unsigned long long>(result.score)));
  }
  if (DisplayDate == 1 && f.date > 0) add_info(ResultDate(f.date));
  if (DisplayFilesize == 1) add_info(Format("%lldk", static_cast<long long>(FileSizeKilobytes(f.file_size))));
  if (DisplayURL == 1) {
    add_info(Format("%s %s", Str(vesk::STR_RESULT_URL).c_str(), ShownUrl(f.url, TruncateShowURL).c_str()));
  }
  ResultsBufferPrintf("<div class=\"infoline\">%s</div>\n", info.c_str());
  ResultsBufferPrintf("</div>\n");
}

void veskSearch::PrintPageLinks(int64_t pages) {
  const int s = vesk::PAGENUMBERS;
  const int64_t p = Page;
  // The window reaches kPageLinkSpan pages to either side of the current one and is held between 1
  // and the last page that can be shown. A negative result limit counts as 0, which gives no
  // pages.
  const int64_t first = std::max<int64_t>(p - kPageLinkSpan, 1);
  const int64_t cap = ResultPageCount(std::max(MaxResultsPerQuery, 0), ResultsPerPage);
  const int64_t last = std::min({p + kPageLinkSpan, pages, cap});
  OutputBufferPrintf(s, "<div class=\"result_pages\">%s ", Str(vesk::STR_RESULT_PAGES).c_str());
  if (p > 1) {
    OutputBufferPrintf(s, "<a href=\"%s\">&lt;&lt; %s</a> ", FullLink(PageLinkQuery(p - 1)).c_str(),
                       Str(vesk::STR_RESULT_PAGES_PREVIOUS).c_str());
  }
  for (int64_t i = first; i <= last; ++i) {
    // The current page is a plain number, without a link to itself.
    if (i == p) {
      OutputBufferPrintf(s, "%lld ", static_cast<long long>(i));
    } else {
      OutputBufferPrintf(s, "<a href=\"%s\">%lld</a> ", FullLink(PageLinkQuery(i)).c_str(), static_cast<long long>(i));
    }
  }
  // No next link past the last page that can be shown.
  if (p < last) {
    OutputBufferPrintf(s, "<a href=\"%s\">%s &gt;&gt;</a> ", FullLink(PageLinkQuery(p + 1)).c_str(),
                       Str(vesk::STR_RESULT_PAGES_NEXT).c_str());
  }
  OutputBufferPrintf(s, "</div>");
}

int veskSearch::PrintResultBlocks() {
  const bool xml = OutputMode == 1;
  // Only the pages that hold kept results can be reached.
  const int64_t pages = std::min(ResultPageCount(MatchedPages, ResultsPerPage),
                                 ResultPageCount(std::max(MaxResultsPerQuery, 0), ResultsPerPage));
  if (pages > 1 && !xml) {
    OutputBufferPrintf(vesk::PAGESCOUNT, "<div class=\"result_pagescount\"><br />%lld %s</div>\n",
                       static_cast<long long>(pages), Str(vesk::STR_PAGES_OF_RESULTS).c_str());
  }
  if (MatchedPages > 1 && !xml && UseDateTime == 1) PrintSortLinks();

  // The number of records actually held also bounds the loop, so a larger NumResults cannot lead
  // it past the end.
  const int64_t kept = static_cast<int64_t>(std::min<uint64_t>(NumResults, ResultRecords.size()));
  const int64_t first = Page <= 1 ? 0 : (Page - 1) * ResultsPerPage;
  // Page 3 at 10 a page with 25 results kept covers positions 20 to 24. A page past the end starts
  // at or after its end position, and the loop prints nothing.
  const int64_t end = std::min(first + ResultsPerPage, kept);
  for (int64_t position = first; position < end; ++position) {
    SearchResultRecord result;
    const bool diverse = UseDomainDiversity != 0 && position < static_cast<int64_t>(DiversitySlots.size());
    if (diverse) {
      // The leading positions take their record from the diversity slots, which name a place in
      // the result list. A slot naming no kept record is passed over without a replacement.
      const int64_t at = DiversitySlots[static_cast<size_t>(position)].position;
      if (at < 0 || at >= kept) continue;
      // Copied before the stored score is set to 0, so the block still shows the real score.
      result = ResultRecords[static_cast<size_t>(at)];
      // Shown here first; its own position passes over it.
      ResultRecords[static_cast<size_t>(at)].score = 0;
    } else {
      result = ResultRecords[static_cast<size_t>(position)];
      // A score of 0 marks a record already shown through a slot. Skipping it does not pull up the
      // next one, so a page can hold fewer blocks than ResultsPerPage.
      if (result.score == 0) continue;
    }
    if (PrintResultBlock(position, result) == 0) return 0;
  }

  // Let go after the loop, when the last block has been written.
  if (DisplayContext == 1 || AllowExactPhrase == 1) PageTextFile.reset();
  PageDataFile.reset();

  if (!xml) {
    if (pages > 1) PrintPageLinks(pages);
    if (VeskInfo == 1) {
      OutputBufferPrintf(vesk::PAGENUMBERS,
                         "\n<center><p><small>%s <a href=\"%s\" target=\"_blank\"><b>Vesk Search "
                         "Engine</b></a></small></p></center>\n",
                         Str(vesk::STR_POWEREDBY).c_str(), kHomePageUrl);
    }
    // The HTML writer closes the outer div of its own block, so this tag ends an element that was
    // opened outside this method.
    ResultsBufferPrintf("</div>\n");
  }
  return 1;
}

void veskSearch::PrintSearchTime(double seconds) {
  // Nothing is written unless the setting is on. Both forms show milliseconds: 0.0456 seconds
  // prints as 0.046.
  if (Timing != 1) return;
  if (OutputMode == 1) {
    veskprintf("<vesk:searchtime>%.3f</vesk:searchtime>\n", seconds);
  } else {
    OutputBufferPrintf(vesk::SEARCHTIME, "<div class=\"searchtime\"><br /><br />%s %.3f %s</div>\n",
                       Str(vesk::STR_SEARCH_TOOK).c_str(), seconds, Str(vesk::STR_SECONDS).c_str());
  }
}
