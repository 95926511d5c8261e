// Placeholders for the steps of the request road that are built in their own
// files. Each one is removed from here when its real step lands; the comment
// says what the real step does.
#include "search/vesk_search.h"

// Autocomplete answer from vesk_autocomplete.vdat; 1 when the file was read.
int veskSearch::searchAC(veskSearchSetup&) { return 0; }

// Recommended links from vesk_recommended.vdat into their table.
int veskSearch::readRecommended() { return 1; }

// The spelling table from vesk_spelling.vdat (NumSpellings lines).
int veskSearch::readSpelling() { return 0; }

// The search proper; it finishes the page and frees the request itself.
int veskSearch::search(veskSearchSetup&) {
  // Until the search lands: the page as a search without results leaves it.
  ShowTemplate();
  cleanup();
  return 0;
}
