// Placeholders for the steps of the request road that are built in their own
// files. Each one is removed from here when its real step lands; the comment
// says what the real step does.
#include <vector>

#include "search/vesk_search.h"

// The search proper; it finishes the page and frees the request itself.
// Until the lookup lands it finds nothing, but runs the steps that are
// built in their order: recommended links (after the words are prepared),
// spelling suggestions (every word has no hits), the search log.
int veskSearch::search(veskSearchSetup&) {
  WildcardFlags.assign(QueryWords.size(), 0);
  for (size_t i = 0; i < QueryWords.size(); ++i) {
    WildcardFlags[i] = QueryWords[i].find_first_of("*?") != std::string::npos || SearchAsSubstring == 1;
  }
  if (Recommended == 1 && ShowRecommendedLinks() == 0) return 0;
  SpellingSuggestions(std::vector<int32_t>(QueryWords.size(), 0));
  endtime = GetTimeNow();
  WriteSearchLog(0, GetTimeDifference(starttime, endtime));
  ShowTemplate();
  cleanup();
  return 0;
}
