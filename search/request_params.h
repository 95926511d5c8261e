// Request parameters: the form data and environment into `vsSetup`.
//
// Read once a request, after the settings (categories and meta fields depend
// on them). Missing or invalid parameters are never errors: each gets its
// fallback (vesk_xml and vesk_and kParamNotGiven, vesk_per_page 10, vesk_page
// 1 with PageAbsent, vesk_sort the default sort, the rest 0 or empty).
// Results per page below 1 count as not given and pages below 1 as page 1.
// Categories: "vesk_cat%5B%5D", else "vesk_cat[]", else the single
// `vesk_cat`; numbers outside 0 to NumCats - 1 are dropped (-1 stays "all"),
// and nothing left means all.
#pragma once

#include "search/search_setup.h"

class CGI;
class veskSearch;

// Opens the form data into the global `cgi` and fills `vsSetup` from it with
// the settings of `vs`. When the form data cannot be opened it prints the
// header and the state message and ends the process with status 1. False
// after an allocation failure (already reported).
bool InitializeCGI();
// Frees what InitializeCGI allocated and closes the form data; returns 1.
int CloseCGI();

// The parameter reading of InitializeCGI over an open handle; false after an
// allocation failure (the memory message printed).
bool ReadRequestParams(CGI* cgi, const veskSearch& settings, veskSearchSetup& setup);
