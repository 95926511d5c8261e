/*
 * Fills a setup object from the form data and two environment variables, bounding each value as it
 * is read. InitializeCGI opens the global handle and passes it to ReadRequestParams, and CloseCGI
 * releases the lists and the handle at the end. Plain values are read straight into the setup,
 * while categories and meta fields go through helpers that turn the possible spellings of a list
 * into one vector. Those two lists are where a failed allocation is caught, reported and turned
 * into a false return.
 */
#include "search/request_params.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "search/cgi_form.h"
#include "search/text_helpers.h"
#include "search/vesk_search.h"
#include "textkeys/char_table.h"

namespace {

constexpr size_t kQueryMax = 2085;
constexpr size_t kClientAddressMax = 39;
constexpr size_t kScriptPathWidth = 2048;
constexpr size_t kDateMax = 10;
constexpr size_t kMetaTextMax = 65535;
constexpr int64_t kDefaultResultsPerPage = 10;

// A request value as the page and the feed may carry it: control bytes
// other than TAB, LF and CR dropped, and in a UTF-8 index every byte that
// starts no well-formed character replaced by U+FFFD.
std::string CleanRequestText(const std::string& text, bool utf8) {
  // The result can be longer than the input, since one bad byte becomes the three bytes of U+FFFD.
  // After a bad byte the scan moves on by one byte only, so a good character right behind it is
  // kept: in UTF-8, a lone E9 followed by "a" gives U+FFFD and "a".
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      ++i;
      continue;
    }
    const size_t own = utf8 ? WellFormedUtf8(p + i, n - i) : 1;
    if (own == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text, i, own);
    i += own;
  }
  return out;
}

// Both list readers can fail in one request. The flag keeps the header from being printed a second
// time, where it would land in the body.
void ReportNoMemory(bool& reported) {
  if (!reported) std::printf("Content-type: text/html\n\n");
  std::printf("Error: Memory Allocation Error");
  reported = true;
}

// Values of an integer list: "<base>%5B%5D", else "<base>[]" (both as sent
// by forms that name the field with brackets), else the single "<base>"
// (its value, or -1 when invalid). `capacity` bounds the list forms.
std::vector<int> ReadIntegerChoices(CGI* cgi, const std::string& base, int capacity, int max) {
  // At least one element is allocated even for capacity 0, so element access in the callee has
  // something to refer to.
  std::vector<int> values(static_cast<size_t>(std::max(capacity, 1)));
  for (const char* suffix : {"%5B%5D", "[]"}) {
    // The count goes in as the room available and is read back as the number stored, so it has to
    // be set afresh for each spelling.
    int count = capacity;
    std::string name = base + suffix;
    if (cgiValueIntegerArray(cgi, name.c_str(), values, count, max) == CGI_OK) {
      values.resize(static_cast<size_t>(count));
      return values;
    }
  }
  int64_t single = 0;
  cgiValueInteger(cgi, base.c_str(), single, -1);
  // The range is checked before the narrowing cast: 5000000000 becomes -1 instead of some wrapped
  // category number. The braces in the return build a vector holding that one value, not a vector
  // of that size.
  bool fits = single >= std::numeric_limits<int>::min() && single <= std::numeric_limits<int>::max();
  return {fits ? static_cast<int>(single) : -1};
}

std::vector<int> ReadCategories(CGI* cgi, int num_cats) {
  std::vector<int> chosen;
  if (num_cats > 0) {
    // Only as many numbers as were sent can be stored: the settings' count
    // alone never sizes an allocation.
    int capacity = static_cast<int>(std::min<size_t>(static_cast<size_t>(num_cats),
                                                     cgi != nullptr ? cgi->pairs.size() : 0));
    for (int c : ReadIntegerChoices(cgi, "vesk_cat", capacity, 0)) {
      if (c == -1 || (c >= 0 && c < num_cats)) chosen.push_back(c);
    }
  }
  // "All" (-1) is ticked by default on the multi-category form: a category
  // ticked beside it is the visitor's choice.
  if (std::any_of(chosen.begin(), chosen.end(), [](int c) { return c != -1; })) {
    // With -1 and 2 both ticked, {-1, 2} becomes {2}. AllCategoriesChosen looks at the first
    // element alone, so a -1 left in front would hide the choice.
    chosen.erase(std::remove(chosen.begin(), chosen.end(), -1), chosen.end());
  }
  if (chosen.empty()) chosen.push_back(-1);
  return chosen;
}

MetaFieldValue ReadMetaFieldValue(CGI* cgi, const SearchMetaField& field) {
  MetaFieldValue value;
  if (field.Type == 3) {
    for (int option : ReadIntegerChoices(cgi, field.Name, 255, 255)) {
      // The mask stores -1 as 255, the mark for "any option". A sent 255 is refused by the test
      // above it, as it would be taken for that mark.
      if (option <= 254) value.choices.push_back(static_cast<unsigned char>(option & 0xFF));
    }
  } else if (cgiValueString(cgi, field.Name.c_str(), value.text, kMetaTextMax) != CGI_OK) {
    value.text.clear();
  }
  return value;
}

}  // namespace

bool ReadRequestParams(CGI* cgi, const veskSearch& settings, veskSearchSetup& setup) {
  cgiValueInteger(cgi, "vesk_xml", setup.OutputMode, kParamNotGiven);

  const char* remote = std::getenv("REMOTE_ADDR");
  setup.ClientAddress = remote != nullptr ? std::string(remote).substr(0, kClientAddressMax) : "unknown";

  const char* query = cgiValueFirst(cgi, "vesk_query");
  if (query == nullptr) query = cgiValueFirst(cgi, "vesk%5Fquery");
  setup.QueryPresent = query != nullptr;
  const bool utf8 = settings.UseUTF8 == 1;
  // The cut comes before the cleaning, so a UTF-8 character split at the limit is replaced and not
  // passed on in pieces. The limit therefore counts bytes as received, not bytes of the cleaned
  // query.
  setup.Query = query != nullptr ? CleanRequestText(std::string(query).substr(0, kQueryMax), utf8) : std::string();

  cgiValueInteger(cgi, "vesk_per_page", setup.ResultsPerPage, kDefaultResultsPerPage);
  if (setup.ResultsPerPage < 1) setup.ResultsPerPage = kDefaultResultsPerPage;
  // Absence is taken from the return code before the page is raised to 1: "-3" counts as sent and
  // "abc" as absent, though both end as page 1.
  setup.PageAbsent = cgiValueInteger(cgi, "vesk_page", setup.Page, 1) != CGI_OK;
  if (setup.Page < 1) setup.Page = 1;
  cgiValueInteger(cgi, "vesk_ac", setup.AutoComplete, 0);
  cgiValueInteger(cgi, "vesk_and", setup.AllAny, kParamNotGiven);
  // The fallback is read from the setup itself, so DefaultSort has to be set before this function
  // is called.
  cgiValueInteger(cgi, "vesk_sort", setup.Sort, setup.DefaultSort);

  if (cgiValueString(cgi, "vesk_datefrom", setup.DateFrom, kDateMax) != CGI_OK) setup.DateFrom.clear();
  if (cgiValueString(cgi, "vesk_dateto", setup.DateTo, kDateMax) != CGI_OK) setup.DateTo.clear();
  setup.DateFrom = CleanRequestText(setup.DateFrom, utf8);
  setup.DateTo = CleanRequestText(setup.DateTo, utf8);

  cgiValueInteger(cgi, "vesk_ltimefrom", setup.TimeFrom, 0);
  cgiValueInteger(cgi, "vesk_ltimeto", setup.TimeTo, 0);
  cgiValueInteger(cgi, "masternode", setup.SettingsList, 0);

  const char* script = std::getenv("SCRIPT_NAME");
  std::string script_path = script != nullptr ? script : "";
  // A path of 2048 bytes or more is dropped whole, since a shortened path would point somewhere
  // else.
  setup.ScriptPath = script_path.size() < kScriptPathWidth ? script_path : std::string();

  bool ok = true;
  bool reported = false;
  if (settings.UseCats != 0) {
    try {
      setup.Categories = ReadCategories(cgi, settings.NumCats);
    } catch (const std::bad_alloc&) {
      setup.Categories.clear();
      ReportNoMemory(reported);
      ok = false;
    }
  }
  if (settings.UseMetaFields != 0) {
    try {
      setup.MetaFieldValues.clear();
      setup.MetaFieldValues.reserve(settings.MetaFields.size());
      for (const SearchMetaField& field : settings.MetaFields) {
        setup.MetaFieldValues.push_back(ReadMetaFieldValue(cgi, field));
        setup.MetaFieldValues.back().text = CleanRequestText(setup.MetaFieldValues.back().text, utf8);
      }
    } catch (const std::bad_alloc&) {
      // Fields read before the failure stay in the list, so it can be shorter than the settings'
      // list; BuildMetaLinkParams goes by the shorter of the two.
      ReportNoMemory(reported);
      ok = false;
    }
  }
  return ok;
}

bool InitializeCGI() {
  cgi = cgiOpen();
  if (!cgi) {
    std::printf("Content-type: text/html\n\n");
    std::printf("<H3>%s</H3>\n", cgiStateMsg());
    std::fflush(stdout);
    std::exit(1);
  }
  return ReadRequestParams(cgi.get(), vs, vsSetup);
}

int CloseCGI() {
  vsSetup.Categories.clear();
  vsSetup.Categories.shrink_to_fit();
  vsSetup.MetaFieldValues.clear();
  vsSetup.MetaFieldValues.shrink_to_fit();
  cgiClose(cgi);
  return 1;
}
