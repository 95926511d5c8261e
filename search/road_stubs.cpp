// Placeholders for the steps of the request road that are built in their own
// files. Each one is removed from here when its real step lands; the comment
// says what the real step does.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "search/vesk_search.h"

// Output sections: allocate the 19 section buffers (100 bytes each) and the
// results buffer (results per page x 7261 bytes); 0, or 1 on failure.
int veskSearch::InitBuffers() { return 0; }

// Query loading: copy the request, settle its open values, print the HTTP
// header, start the XML document or the page, fill the form sections and
// split the query into words; 1 to go on, 0 when the request is finished.
// Page and results per page arrive as at least 1 (int64): the test of
// (page - 1) x results per page against MaxResultsPerQuery must not
// overflow either. Until then: the header alone, and the request ends.
int veskSearch::LoadQuery(veskSearchSetup& setup) {
  if (starttime == 0) starttime = GetTimeNow();
  OutputMode = setup.OutputMode;
  if (OutputMode == kParamNotGiven) OutputMode = UseXML == 1 ? 1 : 0;
  const char* content_type = OutputMode != 0 ? "text/xml" : "text/html";
  if (NoCharset != 0) {
    veskprintf("Content-type: %s;\n\n", content_type);
  } else {
    veskprintf("Content-type: %s; charset=%s\n\n", content_type, Charset.c_str());
  }
  return 0;
}

// Autocomplete answer from vesk_autocomplete.vdat; 1 when the file was read.
int veskSearch::searchAC(veskSearchSetup&) { return 0; }

// Recommended links from vesk_recommended.vdat into their table.
int veskSearch::readRecommended() { return 1; }

// The spelling table from vesk_spelling.vdat (NumSpellings lines).
int veskSearch::readSpelling() { return 0; }

// The search proper; it finishes the page and frees the request itself.
int veskSearch::search(veskSearchSetup&) { return 0; }

// Write search_template.html with the sections in place (or close the XML
// document).
void veskSearch::ShowTemplate() {}

// Free every block of the request.
void veskSearch::cleanup() { FreeIndexData(); }

// Text straight to standard output.
int veskSearch::PrintStr(const char* text) { return std::fputs(text, stdout) < 0 ? 0 : static_cast<int>(std::strlen(text)); }

// Formatted text straight to standard output.
int veskSearch::veskprintf(const char* format, ...) {
  if (format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vprintf(format, args);
  va_end(args);
  return n;
}
