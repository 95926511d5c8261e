/*
 * Decides which pages answer a search. FilterPages() prepares the category counters and the date
 * range, then walks PageMatches, zeroes the score of a page that fails a test and gives the sort
 * keys of the others to Histogram, whose walk yields NumResults and KeptThreshold. TestPhrase()
 * checks one hit of a phrase first against the index rows and then against the page text.
 * PickDiverseDomains() reads ResultRecords, NumResults and MatchedPages, so these must be filled
 * before it runs.
 */
#include "search/matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "search/vesk_search.h"

// ---- Pure helpers --------------------------------------------------------------

std::string UrlDomain(const std::string& url) {
  const size_t at = url.find("://");
  if (at == std::string::npos || at == 0 || at + 3 >= url.size()) return "";
  const size_t start = at + 3;
  size_t end = url.find('/', start);
  if (end == std::string::npos) end = url.size();
  const size_t length = end - start;
  if (length < 1 || length > kDomainMaxBytes) return "";
  return url.substr(start, length);
}

namespace {

// Local time of a calendar day and a time of day; -1 when it cannot be converted.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Zero makes mktime read the fields as standard time on every day of the year. mktime also
  // normalizes, so 31 April becomes 1 May instead of failing.
  t.tm_isdst = 0;
  const std::time_t v = std::mktime(&t);
  return v == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(v);
}

bool ParseDate(const std::string& text, bool month_first, int* year, int* month, int* day) {
  int a = 0, b = 0, c = 0;
  // Reading stops after the third number, so text behind it is ignored.
  if (std::sscanf(text.c_str(), "%d/%d/%d", &a, &b, &c) != 3 || a <= 0 || b <= 0 || c <= 0) return false;
  *month = month_first ? a : b;
  *day = month_first ? b : a;
  *year = c;
  return true;
}

}  // namespace

// The outputs are written only when both dates convert; on false the caller's values stay as they
// were.
bool ParseDateRange(const std::string& from, const std::string& to, bool month_first, int64_t* lower, int64_t* upper) {
  int y1, m1, d1, y2, m2, d2;
  if (!ParseDate(from, month_first, &y1, &m1, &d1) || !ParseDate(to, month_first, &y2, &m2, &d2)) return false;
  const int64_t lo = LocalTime(y1, m1, d1, 0, 0, 0);
  const int64_t hi = LocalTime(y2, m2, d2, 23, 59, 59);
  if (lo == -1 || hi == -1) return false;
  *lower = lo;
  *upper = hi;
  return true;
}

uint32_t MetaRequestNumber(const std::string& text, bool money_in_hundredths) {
  if (money_in_hundredths) {
    float f = 0;
    if (std::sscanf(text.c_str(), "%f", &f) != 1) return 0;
    // The product is cut, not rounded: "12.5" gives 1250.5 and then 1250. The range tests below
    // are negated comparisons so that a NaN, which %f can read, fails the first one and never
    // reaches the cast.
    const double v = (static_cast<double>(f) + 0.005) * 100.0;
    // The integer part, kept to what a 32-bit value can hold.
    if (!(v > -2147483648.0)) return static_cast<uint32_t>(INT32_MIN);
    if (!(v < 4294967296.0)) return UINT32_MAX;
    // Going through int64_t keeps a negative amount defined: "-5" gives -499.5, is cut to -499 and
    // wraps to 4294966797.
    return static_cast<uint32_t>(static_cast<int64_t>(v));
  }
  unsigned int u = 0;
  // %u accepts a minus sign and wraps, so "-5" becomes 4294967291; the equality mode of
  // MetaValuePasses() casts it back to -5.
  if (std::sscanf(text.c_str(), "%u", &u) != 1) return 0;
  return u;
}

// ---- Meta fields ---------------------------------------------------------------

bool veskSearch::MetaRequestIsAny(const SearchMetaField& field, const MetaFieldValue& request) {
  if (field.Type == kMetaTypeOptions) {
    return request.choices.empty() ||
           std::find(request.choices.begin(), request.choices.end(), kMetaOptionNone) != request.choices.end();
  }
  if (request.text.empty()) return true;
  return field.Type == kMetaTypeOption && request.text == "-1";
}

bool veskSearch::MetaValuePasses(const SearchMetaField& field, const MetaFieldValue& request,
                                 const PageMetaValue& value) {
  switch (field.Type) {
    case kMetaTypeText: {
      const std::string& page = value.text;
      const std::string& want = request.text;
      if (page.empty()) return false;
      if (field.SearchMethod == kMetaModeContains) {
        return page.size() >= want.size() && iStrStr(page.c_str(), want.c_str(), page.size()) != nullptr;
      }
      return page.size() == want.size() && mystrnicmp(page.c_str(), want.c_str(), page.size()) == 0;
    }
    case kMetaTypeOption: {
      // Only the first option byte counts, and a page without an option fails whatever the request
      // holds.
      const uint8_t page = value.options.empty() ? kMetaOptionNone : value.options[0];
      if (page == kMetaOptionNone) return false;
      return MetaRequestNumber(request.text, false) == page;
    }
    case kMetaTypeOptions:
      // One shared option is enough: choices 1 and 4 pass a page that has 4 and 7.
      for (uint8_t want : request.choices) {
        if (std::find(value.options.begin(), value.options.end(), want) != value.options.end()) return true;
      }
      return false;
    default: {
      const int32_t v = value.number;
      if (v == kMetaNumberNone) return false;
      // Only type 4 with both settings on is compared in hundredths, so a request of "12.5" is
      // tested as 1250.
      const bool hundredths = field.Type == 4 && UseMetaFields == 1 && MetaMoneyShowDec == 1;
      const uint32_t r = MetaRequestNumber(request.text, hundredths);
      const uint32_t uv = static_cast<uint32_t>(v);
      switch (field.SearchMethod) {
        case kMetaModeLess: return uv < r;
        case kMetaModeAtMost: return uv <= r;
        case kMetaModeGreater: return uv > r;
        case kMetaModeAtLeast: return uv >= r;
        default: return v == static_cast<int32_t>(r);
      }
    }
  }
}

bool veskSearch::MetaFieldsPass(int64_t page, bool filter_only, PageMatchRecord& m) {
  static const MetaFieldValue kAny;
  auto request_of = [this](size_t k) -> const MetaFieldValue& {
    // A missing or short request list reads as an empty value, which counts as "any".
    return MetaFieldValues != nullptr && k < MetaFieldValues->size() ? (*MetaFieldValues)[k] : kAny;
  };
  bool tested = false;
  for (size_t k = 0; k < MetaFields.size() && !tested; ++k) tested = !MetaRequestIsAny(MetaFields[k], request_of(k));
  // With nothing to test, the page's meta record need not be read. A filter-only search goes on,
  // because the loop below also gives the page its score.
  if (!tested && !filter_only) return true;
  std::vector<PageMetaValue> values;
  // A record cut short gives its missing fields no value.
  GetPageMetaValues(page, values);
  for (size_t k = 0; k < MetaFields.size(); ++k) {
    const SearchMetaField& field = MetaFields[k];
    const MetaFieldValue& request = request_of(k);
    if (!MetaRequestIsAny(field, request)) {
      PageMetaValue none;
      none.type = field.Type;
      if (!MetaValuePasses(field, request, k < values.size() ? values[k] : none)) return false;
    }
    // Each field that is passed or not tested adds one, so a page with two fields gains 2 in score
    // and hits. If a later field fails, the caller zeroes the score.
    if (filter_only) {
      ++m.score;
      ++m.hits;
    }
  }
  return true;
}

// ---- Categories and dates ---------------------------------------------------------

namespace {

// A lone -1 means no category filter. Beside other choices it does not, and CategoriesPass() skips
// it as negative.
bool AllCategories(const std::vector<int>& chosen) { return chosen.empty() || (chosen.size() == 1 && chosen[0] == -1); }

}  // namespace

// The loop does not stop at the first match, because a page in two chosen categories must raise
// both counters. CatCounts is empty when no summary is wanted, hence the size test.
bool veskSearch::CategoriesPass(int64_t page) {
  const uint8_t* bytes = GetPageCategories(page);
  bool carried = false;
  for (int c : Categories) {
    if (c < 0) continue;
    if (CheckBitInByteArray(c, bytes) == 0) continue;
    carried = true;
    if (static_cast<size_t>(c) < CatCounts.size()) {
      ++CatCounts[static_cast<size_t>(c)];
      CatCounted = true;
    }
  }
  return carried;
}

void veskSearch::PrepareDateRange(const veskSearchSetup& setup) {
  DateRangeValid = false;
  DateLinkParams.clear();
  if (DateRangeSearch != 1) return;
  // Times given in the setup win over the request's texts, and the link parameters then stay
  // empty.
  if (setup.TimeFrom >= 1 && setup.TimeTo >= 1) {
    DateLower = setup.TimeFrom;
    DateUpper = setup.TimeTo;
    DateRangeValid = true;
    return;
  }
  // Parsing must come before the encoding below, which overwrites DateFrom and DateTo. When it
  // fails, DateRangeValid stays false and FilterPages() applies no date limit.
  if (!ParseDateRange(DateFrom, DateTo, DateRangeFormat == 1, &DateLower, &DateUpper)) return;
  DateRangeValid = true;
  urlencode(DateFrom, kDateTextEncodedSize);
  urlencode(DateTo, kDateTextEncodedSize);
  DateLinkParams = "&amp;vesk_datefrom=" + DateFrom + "&amp;vesk_dateto=" + DateTo;
}

// ---- The filter pass ---------------------------------------------------------------

int veskSearch::FilterPages(const veskSearchSetup& setup) {
  const bool all_cats = AllCategories(Categories);
  CatCounts.clear();
  CatCounted = false;
  // A summary needs several categories to compare, so a single chosen one turns it off. When all
  // are searched, this pass never calls CategoriesPass(), and CatCounted stays false.
  if (UseCats == 1 && DisplayCatSummary == 1 && (all_cats || Categories.size() > 1)) {
    CatCounts.assign(static_cast<size_t>(std::max(NumCats, 0)), 0);
  } else {
    DisplayCatSummary = 0;
  }
  PrepareDateRange(setup);
  NumResults = 0;
  if (MatchedPages == 0 && !MetaOnlySearch) return 1;

  try {
    Histogram = std::make_unique<KeyHistogram>();
  } catch (const std::bad_alloc&) {
    PrintIndexError("Error: Out of memory", true);
    PageMatches.Release();
    return FinishRequest();
  }
  Histogram->Init(SortKeyLower, SortKeyUpper, Sort >= 1);
  const bool filter_only = MetaOnlySearch;
  // The number of words a page must match: four query words with one skipped and one excluded
  // leave 2. The arithmetic is signed so that the difference cannot wrap.
  const int64_t effective = static_cast<int64_t>(QueryWords.size()) - static_cast<int64_t>(NumSkipped) - ExcludedCount;
  MatchedPages = 0;
  AllWordsCount = 0;
  std::string url;
  // Only pages the lookup touched can pass, unless the search is filter-only.
  const bool all = filter_only || PageMatches.Dense();
  const size_t pages = PageMatches.size();
  for (size_t page = PageMatches.First(all); page < pages; page = PageMatches.Next(page, all)) {
    PageMatchRecord& m = PageMatches[page];
    if (!filter_only && (m.score == 0 || m.hits == 0)) {
      m.score = 0;
      continue;
    }
    const int64_t p = static_cast<int64_t>(page);
    bool keep = true;
    if (!SiteText.empty() && GetUrlFromPageData(p, &url) != 0) {
      if (iStrStr(url.c_str(), SiteText.c_str(), 0) == nullptr) {
        keep = false;
      } else if (filter_only) {
        ++m.score;
        ++m.hits;
      }
    }
    if (keep && UseMetaFields == 1) keep = MetaFieldsPass(p, filter_only, m);
    if (keep && AllAny == 1 && static_cast<int64_t>(m.matchedWords) < effective) keep = false;
    if (keep && UseCats == 1 && !all_cats) keep = CategoriesPass(p);
    if (keep && DateRangeSearch == 1 && DateRangeValid) {
      // Both ends belong to the range.
      const int64_t date = GetPageInfoDate(p);
      if (date < DateLower || date > DateUpper) keep = false;
    }
    if (!keep) {
      m.score = 0;
      continue;
    }
    ++MatchedPages;
    if (static_cast<int64_t>(m.matchedWords) >= effective) ++AllWordsCount;
    uint64_t key;
    if (Sort < 1) {
      // In relevance order the key replaces the raw score in the record; in date order the raw
      // score stays.
      key = RelevanceKey(m.score, m.hits, MaxPageScore);
      m.score = key;
    } else {
      key = DateSortKey(GetPageInfoDate(p));
    }
    Histogram->Add(key);
  }
  NumResults = Histogram->Walk(static_cast<uint64_t>(std::max(MaxResultsPerQuery, 0)), Sort == 2);
  KeptThreshold = Histogram->threshold();
  return 1;
}

// ---- Exact phrases -------------------------------------------------------------------

int veskSearch::TestPhrase(size_t word, const std::vector<std::vector<WordmapEntryValue>>& rows,
                           const WordmapEntryValue& e, uint32_t* score, uint64_t* at, int64_t* seeks) {
  // Must hold at least as many ids as there are rows, since expected indexes it up to n - 1. The
  // result is 1 when the phrase is found, with its offset in *at, 0 when not, -1 when a limit
  // stops the search and -2 when the seek fails. *score grows row by row, so it is complete only
  // with 1.
  const std::vector<uint32_t>& ids = PhraseIds[word];
  const size_t n = rows.size();
  uint64_t largest = e.position;
  size_t moved = 0;
  for (size_t m = 1; m < n; ++m) {
    const std::vector<WordmapEntryValue>& row = rows[m];
    // A word without a row is not tested here, but the text scan still requires its id.
    if (row.empty()) continue;
    // The binary search needs each row sorted by page.
    auto it = std::lower_bound(row.begin(), row.end(), e.page,
                               [](const WordmapEntryValue& x, uint32_t page) { return x.page < page; });
    if (it == row.end() || it->page != e.page) return 0;
    // The shift lets a context match the next higher bit too: flags 2 meet a first word with flags
    // 2 or 4. The top bit drops out in the cast.
    const uint8_t shifted = static_cast<uint8_t>(it->flags << 1);
    if ((it->flags & e.flags) == 0 && (shifted & e.flags) == 0) return 0;
    *score += it->score;
    if (it->position > largest) {
      largest = it->position;
      moved = m;
    }
  }
  // The count runs through the caller's pointer, so the limit covers all calls that share it.
  if (++*seeks > MaxContextSeeks) {
    SearchStopped = true;
    return -1;
  }
  if (GetTimeDifference(starttime, GetTimeNow()) > MaxSearchTime) {
    SearchStopped = true;
    return -1;
  }
  if (!PageTextFile) return 0;
  // The scan starts a few ids before the furthest word instead of at the page's first hit. With
  // 4-byte ids, moved 2 and largest 1000, back is 20 and start 980; a first-word hit at 990 raises
  // start to 990.
  const uint64_t back = static_cast<uint64_t>(moved + 3) * static_cast<uint64_t>(std::max(DictIDLen, 0));
  uint64_t start = largest > back ? largest - back : 0;
  if (start < e.position) start = e.position;
  if (myfseek(PageTextFile.get(), static_cast<int64_t>(start)) != 0) return -2;
  TextWindow.Reset();

  uint64_t position = start;
  uint64_t found_at = 0;
  size_t expected = 0;
  const uint64_t keywords = static_cast<uint64_t>(std::max<int64_t>(NumKeywords, 0));
  const uint64_t reserved = static_cast<uint64_t>(std::max(DictReservedLimit, 0));
  for (;;) {
    uint64_t id = 0;
    uint32_t variant = 0;
    const size_t got = GetNextDictWord(PageTextFile.get(), &id, &variant);
    if (got == 0 || id == 0) return 0;  // the end of the page's field
    // Taken before the id's bytes are added, so found_at points to the start of the word.
    const uint64_t before = position;
    position += got;
    // Such an id breaks the phrase, unlike the reserved ids below.
    if (id == 1 || id >= keywords) {
      expected = 0;
    } else if (id == ids[expected]) {
      if (expected == 0) found_at = before;
      if (++expected == n) {
        *at = found_at;
        return 1;
      }
    } else if (id <= reserved) {
      // Punctuation between the words of a phrase.
    } else if (expected > 0 && id == ids[0]) {
      // A repeated first word begins a new attempt: for the phrase A B in the text A A B, the
      // second A becomes the start and B completes it.
      expected = 1;
      found_at = before;
    } else {
      expected = 0;
    }
  }
}

// ---- Domain diversity -----------------------------------------------------------------

int veskSearch::PickDiverseDomains() {
  DiversitySlots.clear();
  if (UseDomainDiversity == 0) return 1;
  // Switching the flag off here tells later code that no diversity was applied.
  if (Page != 1 || MatchedPages <= 5) {
    UseDomainDiversity = 0;
    return 1;
  }
  std::string url;
  for (uint64_t i = 0; i < NumResults && static_cast<int>(DiversitySlots.size()) < MaxDomainDiversity; ++i) {
    if (GetUrlFromPageData(ResultRecords[i].page, &url) == 0) continue;
    std::string domain = UrlDomain(url);
    bool seen = false;
    for (const DiversitySlot& slot : DiversitySlots) {
      // Domains differing only in case share a slot, and so do all URLs for which UrlDomain()
      // gives an empty text.
      if (_stricmp(slot.domain.c_str(), domain.c_str()) == 0) {
        seen = true;
        break;
      }
    }
    // The slot keeps the index of the domain's first result in ResultRecords.
    if (!seen) DiversitySlots.push_back({static_cast<int64_t>(i), std::move(domain)});
  }
  return 1;
}
