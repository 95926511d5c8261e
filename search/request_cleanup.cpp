// Freeing at the end of a query and of a request, and the request's end. Every container is emptied
// and released, so a second call frees nothing twice.
#include "search/search_stemmer.h"
#include "search/vesk_search.h"
#include "textkeys/ucdata.h"

namespace {

template <typename T>
void Release(T& container) {
  T().swap(container);
}

}  // namespace

void veskSearch::cleanupQuery() {
  Release(QueryWords);
  Release(WildcardFlags);
  Release(PhraseHighlightWords);
  Release(HighlightWords);
  for (OutputText& section : Sections) section.Release();
  Results.Release();
  StemmerHandle.reset();
}

void veskSearch::cleanup() {
  cleanupQuery();
  Release(CatNames);
  FreeIndexData();
  IndexSet.Close();
  Release(MetaFields);
  Release(AccentChars);
  Release(NormalChars);
  for (std::string& text : Messages) Release(text);
  if (UseUTF8 == 1) ucdata_unload(255);
}

int veskSearch::FinishRequest() {
  ShowTemplate();
  cleanup();
  return 0;
}
