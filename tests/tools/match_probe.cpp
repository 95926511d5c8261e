// A test tool: runs a search request's road through the lookup, filters,
// kept results, order and domain diversity (`veskSearch::FindResults`) and
// prints what the search found, one "name=value" line each, instead of the
// result page:
//   matched, allwords, stopped, excluded, site, skipped
//   word.<i>=word|first dictionary ID|hit total|wildcard|phrase IDs
//   result.<k>=page:score:hits:context 1:context 2:context 3   (sorted order)
//   diversity=position,position,...
// A request that the road finished prints what the program printed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "search/request_params.h"
#include "search/vesk_search.h"

int main(int argc, char** argv) {
  FindDataFolder(argc, argv, std::getenv("QUERY_STRING"), vsSetup);
  if (vs.setup1(vsSetup) == 1) return 0;
  if (!InitializeCGI()) return 0;
  vs.InitQuery();
  if (vs.LoadQuery(vsSetup) == 0 || vs.OpenIndexFiles(vsSetup) == 0 || vs.LoadDictionary(vsSetup, 0) == 0) {
    std::printf("\nfailed=road\n");
    return 0;
  }
  std::printf("\nprobe\n");
  std::fflush(stdout);
  const int found = vs.FindResults(vsSetup);
  std::fflush(stdout);
  if (found != 1) {
    std::printf("\nfailed=search %d\n", found);
    return 0;
  }
  std::printf("matched=%lld\nallwords=%lld\nstopped=%d\nexcluded=%d\nsite=%s\nskipped=%s\n",
              static_cast<long long>(vs.MatchedPages), static_cast<long long>(vs.AllWordsCount),
              vs.SearchStopped ? 1 : 0, vs.ExcludedCount, vs.SiteText.c_str(), vs.SkippedWords.c_str());
  for (size_t i = 0; i < vs.QueryWords.size(); ++i) {
    std::string ids;
    for (uint32_t id : vs.PhraseIds[i]) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    std::printf("word.%zu=%s|%u|%lld|%d|%s\n", i, vs.QueryWords[i].c_str(), vs.WordFirstIds[i],
                static_cast<long long>(vs.WordHitTotals[i]), vs.WildcardFlags[i], ids.c_str());
  }
  for (size_t k = 0; k < vs.ResultRecords.size(); ++k) {
    const SearchResultRecord& r = vs.ResultRecords[k];
    std::printf("result.%zu=%lld:%llu:%llu:%lld:%lld:%lld\n", k, static_cast<long long>(r.page),
                static_cast<unsigned long long>(r.score), static_cast<unsigned long long>(r.hits),
                static_cast<long long>(r.context[0]), static_cast<long long>(r.context[1]),
                static_cast<long long>(r.context[2]));
  }
  std::string picks;
  for (const auto& slot : vs.DiversitySlots) picks += (picks.empty() ? "" : ",") + std::to_string(slot.position);
  std::printf("diversity=%s\n", picks.c_str());
  std::string cats;
  for (int32_t c : vs.CatCounts) cats += (cats.empty() ? "" : ",") + std::to_string(c);
  std::printf("catcounts=%s\n", cats.c_str());
  return 0;
}
