// veskSearchSetup: the record of one search request.
//
// `main` fills the script name and data folder, `veskSearch::setup1` clears
// the autocomplete flag and sets the default sort, `InitializeCGI` fills the
// rest from the form data and the environment once, after the settings are
// read (categories and meta fields depend on them). `veskSearch::LoadQuery`
// copies it into the object; nothing changes it afterwards.
//
// Texts keep the widths of the request: the query at most 2085 bytes, the
// client address 39, the script path 2047, each date 10.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Marks an integer parameter that was not given; the settings decide later
// (`vesk_xml` by `UseXML`, `vesk_and` by `DefaultToAnd`).
inline constexpr int64_t kParamNotGiven = -1001;

// The value of one custom meta field, in the settings' field order.
struct MetaFieldValue {
  // Multiple choice (type 3): the chosen option numbers 0 to 254, 255 for the
  // choice -1 (any option); at most 255 entries.
  std::vector<unsigned char> choices;
  // Every other type: the field's text, at most 65,535 bytes, empty when not
  // given.
  std::string text;
};

struct veskSearchSetup {
  std::string ScriptName;     // program file name without its folder
  std::string DataFolder;     // folder of the settings and index files
  std::string ScriptPath;     // SCRIPT_NAME from the web server
  int64_t OutputMode = 0;     // vesk_xml: 1 XML, 0 HTML, kParamNotGiven
  std::string ClientAddress;  // REMOTE_ADDR, "unknown" when unset
  bool QueryPresent = false;  // a query parameter was sent (even empty)
  std::string Query;          // vesk_query
  int64_t ResultsPerPage = 0;
  bool PageAbsent = false;  // vesk_page not given or not a number
  int64_t Page = 0;
  int64_t AllAny = 0;        // vesk_and: 1 all, 0 any, kParamNotGiven
  int64_t SettingsList = 0;  // masternode
  int64_t Sort = 0;          // vesk_sort
  int64_t TimeFrom = 0;      // vesk_ltimefrom
  int64_t TimeTo = 0;        // vesk_ltimeto
  std::string DateFrom;      // vesk_datefrom
  std::string DateTo;        // vesk_dateto
  // Chosen category numbers, each 0 to NumCats - 1, or the one entry -1 (all).
  // Filled only when the settings use categories.
  std::vector<int> Categories;
  int DefaultSort = 0;       // the DefaultSort setting
  int64_t AutoComplete = 0;  // vesk_ac: non-zero = autocomplete request
  // One entry per custom meta field when the settings use meta fields.
  std::vector<MetaFieldValue> MetaFieldValues;
};
