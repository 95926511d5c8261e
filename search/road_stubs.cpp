// Placeholders for the steps of the request road that are built in their own
// files. Each one is removed from here when its real step lands; the comment
// says what the real step does.
#include "search/vesk_search.h"

// Query loading: copy the request, settle its open values, print the HTTP
// header, start the XML document or the page, fill the form sections and
// split the query into words; 1 to go on, 0 when the request is finished.
// Page and results per page arrive as at least 1 (int64): the test of
// (page - 1) x results per page against MaxResultsPerQuery must not
// overflow either. Until then: the header, the XML head or the page comment
// and the form sections, then the page is finished (no query is run).
int veskSearch::LoadQuery(veskSearchSetup& setup) {
  if (starttime == 0) starttime = GetTimeNow();
  OutputMode = setup.OutputMode;
  if (OutputMode == kParamNotGiven) OutputMode = UseXML == 1 ? 1 : 0;
  SettingsList = setup.SettingsList;
  Query = setup.Query;
  ResultsPerPage = setup.ResultsPerPage > 0 ? setup.ResultsPerPage : ResultsPerPage;
  if (ResultsPerPage > MaxResultsPerQuery) ResultsPerPage = MaxResultsPerQuery;
  AllAny = setup.AllAny == kParamNotGiven ? (DefaultToAnd == 1 ? 1 : 0) : setup.AllAny;
  Sort = setup.Sort;
  ScriptPath = setup.ScriptPath;
  DateFrom = setup.DateFrom;
  DateTo = setup.DateTo;
  Categories = setup.Categories;
  MetaFieldValues = &setup.MetaFieldValues;
  const char* content_type = OutputMode != 0 ? "text/xml" : "text/html";
  if (NoCharset != 0) {
    veskprintf("Content-type: %s;\n\n", content_type);
  } else {
    veskprintf("Content-type: %s; charset=%s\n\n", content_type, Charset.c_str());
  }
  if (OutputMode == 1) {
    PrintXMLHead();
  } else {
    ResultsBufferPrintf("<!--Vesk Search Engine %s-->\n", Version.c_str());
  }
  DisplayQuery = Query;
  htmlspecialchars(DisplayQuery, 2135);
  FillFormSections();
  ShowTemplate();
  cleanup();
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
