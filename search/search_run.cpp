// The search of one request, from the prepared query words to the finished
// page: lookup, filters, kept results, scores and order, then the output
// steps. Every way out finishes the page once (message, template, cleanup),
// except a failed seek of an index stream, which ends it where it stands.
#include <new>

#include "search/vesk_search.h"
#include "search/word_lookup.h"

void veskSearch::ReleaseSearchData() {
  PageMatches.Release();
  std::vector<SearchResultRecord>().swap(ResultRecords);
  Histogram.reset();
  std::vector<std::vector<uint32_t>>().swap(PhraseIds);
  std::vector<std::vector<std::string>>().swap(PhraseWords);
}

int veskSearch::FindResults(veskSearchSetup& setup) {
  // Only 0, 1 and 2 order results; any other value asks for relevance.
  if (Sort < 0 || Sort > 2) Sort = 0;
  if (UseDomainDiversity != 0) MaxDomainDiversity = 3;
  TextWindow.buffer.assign(static_cast<size_t>(DictIDLen > 0 ? DictIDLen : 1) * kPageTextWindowRead, 0);
  TextWindow.Reset();
  if (CreateStemmer() == 0) return 0;

  PrintSearchHeading();
  if (OutputMode != 1) ResultsBufferPrintf("<div class=\"results\">\n");

  if (!PageMatches.Reset(static_cast<size_t>(NumPages > 0 ? NumPages : 0))) {
    PrintIndexError("Out of memory", false);
    return FinishRequest();
  }
  DiversitySlots.clear();
  SearchStopped = false;
  PhraseSkipped = false;
  ExcludedCount = 0;
  SiteText.clear();
  TotalMatches = 0;
  MatchedPages = 0;
  AllWordsCount = 0;
  MaxPageScore = 0;
  MaxPageHits = 0;
  SortKeyLower = 0;
  SortKeyUpper = 0;
  SortKeyBoundsSet = false;
  NumResults = 0;
  KeptThreshold = 0;
  PrepareQueryWords();

  EncodedQuery = Query;
  urlencode(EncodedQuery, kEncodedQuerySize);
  RecommendedShown = 0;
  if (Recommended == 1 && ShowRecommendedLinks() == 0) return 0;

  const int looked_up = LookupQueryWords();
  if (looked_up == -1) return -1;
  if (looked_up != 1) return 0;
  // A limit cut the lookup short: the counts are lower bounds.
  MoreThanLimit = SearchStopped;
  WordmapFile.reset();

  if (NumSkipped > 0) PrintSkippedWords();
  if (FilterPages(setup) == 0) return 0;
  if (ScoreAndSortResults() == 0) return 0;
  PickDiverseDomains();
  return 1;
}

int veskSearch::search(veskSearchSetup& setup) {
  const int found = FindResults(setup);
  if (found != 1) return found < 0 ? 1 : 0;
  PrintResultSummary();
  SuggestionLinkParams links;
  links.meta = MetaLinkParams;
  links.categories = CatLinkParams;
  links.dates = DateLinkParams;
  SpellingSuggestions(WordHitTotals, links);
  if (PrintResultBlocks() == 0) return 0;
  ReleaseSearchData();
  endtime = GetTimeNow();
  const double seconds = GetTimeDifference(starttime, endtime);
  PrintSearchTime(seconds);
  // A log that cannot be opened has printed its message; the page follows.
  WriteSearchLog(MatchedPages, seconds);
  return FinishRequest();
}
