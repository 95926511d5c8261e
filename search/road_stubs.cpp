// Placeholders for the steps of the request road that are built in their own
// files. Each one is removed from here when its real step lands; the comment
// says what the real step does.
#include "search/vesk_search.h"

// ---- Output steps of the search (search/search_run.cpp calls them) ----------

// The heading: "Search results for" the display query and the categories.
void veskSearch::PrintSearchHeading() {}

// The skipped-words summary (SkippedWords, PhraseSkipped).
void veskSearch::PrintSkippedWords() {}

// The meta-field link parameters, the result summary, the hint for few
// results and the category summary (CatCounts).
void veskSearch::PrintResultSummary() {}

// The page count, sort links, result blocks (ResultRecords, DiversitySlots)
// with their context, the page links and the powered-by line, then the end
// of the results division; 0 when a page's data could not be read and the
// page was finished. Until then: the end of the results division.
int veskSearch::PrintResultBlocks() {
  if (OutputMode != 1) ResultsBufferPrintf("</div>\n");
  return 1;
}

// The search time (Timing), `seconds` since the request started.
void veskSearch::PrintSearchTime(double) {}
