// The engine's one configuration record, g_config.
//
// Every field is named after its configuration key ("#KEY:value" lines),
// with '-' turned into '_': key USE-UTF8 is g_config.USE_UTF8. Word-set keys
// (INDEXOPTIONS, LOGOPTIONS, ...) are small structs whose members are named
// after their words: g_config.INDEXOPTIONS.TITLE. Fields a key fills beside
// its main value carry a suffix (AUTHINFO_PASSWORD, TRUNCATESHOWURL_LENGTH,
// REPORT_DAY_PRESENT) or the USE_ prefix for a limit's in-use flag.
//
// Value types: flag uint8_t (0/1), int int32_t, int64 int64_t, "text N"
// char[N + 1] (UTF-8, zero-terminated, longer values cut), "wide text N"
// char32_t[N + 1]. List entries use std::string / std::u32string cut to the
// same capacities when read.
//
// The record is filled once per process: ClearEngineConfig() at start-up,
// SetDefaultSettings() and the file reader (config_file.h); afterwards it is
// read without locks. It is a plain aggregate; its lists are owned by it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/extension_settings.h"
#include "engine/core/url_list.h"
#include "engine/core/url_util.h"

// Capacities (bytes or characters, without the terminator).
// The platform of the output folder (OUTPUT); the codes are the ones
// configuration files and settings files hold.
enum OutputPlatform : int32_t {
  kOutputPhp = 0,
  kOutputAsp = 1,
  kOutputJavaScript = 2,
  kOutputCgi = 3,
};

inline constexpr int kCfgUrlLen = static_cast<int>(kMaxUrlLength);
inline constexpr int kCfgDirLen = 256;
inline constexpr int kCfgPathLen = 1024;
inline constexpr int kCfgNameLen = 50;
inline constexpr int kCfgPasswordLen = 50;
inline constexpr int kCfgFtpPasswordLen = 40;
inline constexpr int kCfgPdfPasswordLen = 40;
inline constexpr int kCfgWordJoinChars = 15;

inline constexpr int kMaxSkipPages = 1000;
inline constexpr int kSkipPageLen = 1024;
inline constexpr int kMaxSkipWords = 400;
inline constexpr int kSkipWordLen = 35;
inline constexpr int kMaxFilterWords = 400;
inline constexpr int kFilterWordLen = 35;
inline constexpr int kMaxAutocomplete = 5000;
inline constexpr int kAutocompleteLen = 35;
inline constexpr int kMaxDropdownOptions = 254;
inline constexpr int kDropdownOptionLen = 64;

// Length of the folders kept beside the record.
inline constexpr int kProcessFolderLen = 1056;

// Process state beside the record, set by start-up before the file is
// loaded: the program's folder, the user data folder (-udp, else the program
// folder) and the application folder under which converter programs are
// looked up (the program folder, replaced by an existing APPDATAPATH).
extern char g_ProgramFolder[kProcessFolderLen];
extern char g_UserDataFolder[kProcessFolderLen];
extern char g_AppFolder[kProcessFolderLen];

struct IndexOptionSet {
  uint8_t METADESC, TITLE, CONTENT, KEYWORDS, FILENAME, AUTHOR, LINKTEXT, ALTTEXT, DCMETA, PARAM, URLDOMAIN, URLPATH;
};

struct IndexHtml5Set {
  uint8_t HEADER, FOOTER, NAV, ARTICLE, SECTION;
};

struct ResultOptionSet {
  uint8_t NUMBER, TITLE, METADESC, CONTEXT, TERMS, SCORE, DATE, URL, FILESIZE;
};

struct LogOptionSet {
  uint8_t INDEXED, SKIPPED, FILTERED, INIT, DOWNLOAD, UPLOAD, FILEIO, PLUGIN, INFO, ERROR, WARNING, QUEUE, SUMMARY,
      THREAD, BROKEN;
};

// MAPACCENTS: a switch with three sub-options (1 = that mapping is done).
struct MapAccentSet {
  uint8_t enabled;
  uint8_t accents;
  uint8_t umlauts;
  uint8_t ligatures;
};

struct CategoryEntry {
  std::string name;         // text 50
  std::string description;  // text 1000, never holds '|'
  std::string patterns;     // text 2083
  int32_t options = 0;
};

struct SynonymEntry {
  std::u32string word;      // at most MAXWORDLENGTH_LIMIT characters
  std::u32string synonyms;  // at most 100 characters, comma separated
};

struct RecommendedLink {
  std::string keywords;     // text 500
  std::string url;          // text 2083
  std::string title;        // text 512
  std::string description;  // text 300
  std::string imageUrl;     // text 2083
};

struct MetaFieldEntry {
  std::string name;      // text 100, the META name
  int32_t type = 0;      // 0 number, 1 text, 2 drop-down, 3 multiple choice, 4 money
  std::string showName;  // text 100
  std::string formName;  // text 100
  int32_t method = 0;
  std::vector<std::string> options;  // types 2 and 3: up to 254 texts of 64

  // The field's value on the page being indexed: filled by the page reader,
  // consumed and reset by the page-record writer. Empty after loading.
  bool pageValueNotSet = true;
  uint32_t pageNumber = 0;           // number and money kinds
  std::string pageText;              // text kind
  std::vector<uint8_t> pageOptions;  // drop-down and multiple-choice kinds
};

struct EngineConfig {
  // Folders, start point and mode.
  char STARTDIR[kCfgDirLen + 1];
  char SPIDERURL[kCfgUrlLen + 1];
  char BASEURL[kCfgUrlLen + 1];
  char OUTDIR[kCfgDirLen + 1];
  int32_t SPIDERURLTYPE;
  uint8_t SPIDERURLUSELIMIT;
  int32_t SPIDERURLLIMIT;
  int32_t SPIDERURLBOOST;
  int32_t CURRENTMODE;  // 0 offline, 1 spider

  // Additional start points; each exists only when its block was read.
  std::unique_ptr<StartURLList> ADDSTARTURLS;
  std::unique_ptr<StartURLList> ADDSTARTDIRS;

  // Spider, HTTP and login. Passwords are plain here, scrambled in the file.
  int32_t DLTHREADS;
  uint8_t NOCACHE;
  int32_t THROTTLEDELAY;
  char USERAGENTSTR[191 + 1];
  uint8_t SCAN_ROBOTSTXT;
  uint8_t SCAN_FILELINKS;
  uint8_t PARSEJSLINKS;
  uint8_t SKIPURLCASE;
  uint8_t USE_AUTH;
  char AUTHINFO[kCfgNameLen + 1];  // user name
  char AUTHINFO_PASSWORD[kCfgPasswordLen + 1];
  uint8_t USE_COOKIES;
  uint8_t USE_COOKIELOGIN;
  char COOKIELOGINURL[kCfgUrlLen + 1];
  char COOKIELOGINNAME[kCfgNameLen + 1];
  char COOKIELOGINVALUE[kCfgNameLen + 1];
  char COOKIEPARAMS[kCfgUrlLen + 1];
  char COOKIEPASSNAME[kCfgNameLen + 1];
  char COOKIEPASSNAME_PASSWORD[kCfgPasswordLen + 1];
  uint8_t USEPROXYSERVER;
  char PROXYSERVER[kCfgUrlLen + 1];
  uint8_t REWRITELINKS;
  char REWRITEFIND[kCfgUrlLen + 1];
  char REWRITEWITH[kCfgUrlLen + 1];
  uint8_t USE_CRC;

  // Limits.
  int32_t MAXPAGES_LIMIT;
  int32_t MAXWORDS_LIMIT;
  uint8_t USE_MAXWORDS_LIMIT;
  int64_t MAXFILESIZE_LIMIT;
  int32_t MAXWORDLENGTH_LIMIT;
  int32_t DESCLENGTH_LIMIT;
  int32_t MAXPAGES_PER_STARTPT_LIMIT;
  uint8_t USE_MAXPAGES_PER_STARTPT_LIMIT;
  int32_t MAXURLVISITS_PER_STARTPT_LIMIT;
  uint8_t USE_MAXURLVISITS_PER_STARTPT_LIMIT;
  int32_t MAXWORDS_PER_PAGE_LIMIT;
  uint8_t USE_MAXWORDS_PER_PAGE_LIMIT;
  int32_t TRUNCATE_TITLELEN;
  uint8_t USE_TRUNCATE_TITLELEN;

  // Scanning and binary files.
  uint8_t SCAN_NOEXTENSION;
  uint8_t SCAN_UNKNOWNEXTENSIONS;
  uint8_t SCAN_ALLEMAILATTACHMENTS;
  uint8_t SCAN_USELOCALDESCPATH;
  char SCAN_LOCALDESCPATH[kCfgPathLen + 1];
  uint8_t SCAN_CHECKTHUMBS;
  uint8_t SKIPUNDERSCORE;
  uint8_t BINUSEDESC;
  uint8_t BINEXTRACTSTRINGS;
  uint8_t BINSTRINGSPUNCT;
  uint8_t BINSTRINGSNUMBERS;
  uint8_t BINSTRINGSUSEBIGRAM;
  int32_t BINSTRINGSMINLEN;
  int32_t BINSTRINGSMAXLEN;
  int32_t BINSTRINGSREPEATCHAR;
  int32_t BINSTRINGSCASECHANGE;

  // Extension table, disabled extensions and converter section.
  ExtensionRecord EXTENSIONS[kMaxExtensions];
  int32_t EXTENSIONS_COUNT;
  char DISABLED_EXTENSIONS[kMaxDisabledExtensions][kExtensionLen + 1];
  int32_t DISABLED_EXTENSIONS_COUNT;
  PluginTypeSwitches PLUGIN_DESCFILES;
  PluginTypeSwitches PLUGIN_USEMETA;
  PluginTypeSwitches PLUGIN_USETECHNICAL;
  PluginTypeSwitches PLUGIN_TEXTONLY;
  uint8_t PLUGIN_PDF_USEPASSWORD;
  char PLUGIN_PDF_PASSWORD[kCfgPdfPasswordLen + 1];
  int32_t PLUGIN_PDF_METHOD;
  uint8_t PLUGIN_PDF_HIGHLIGHT;
  int32_t PLUGIN_ZIP_EXTRACT;
  int32_t PLUGIN_IMG_MINFILESIZE;

  // Indexing and word options.
  IndexOptionSet INDEXOPTIONS;
  IndexHtml5Set INDEXHTML5;
  uint8_t INDEXMETAOUTSIDEHEAD;
  int32_t WORDWEIGHT_TITLE;
  int32_t WORDWEIGHT_DESC;
  int32_t WORDWEIGHT_KEYWORDS;
  int32_t WORDWEIGHT_FILENAME;
  int32_t WORDWEIGHT_HEADINGS;
  int32_t WORDWEIGHT_LINKTEXT;
  int32_t WORDWEIGHT_CONTENT;
  int32_t WORDWEIGHT_DENSITY;
  int32_t WORDWEIGHT_SHORTURLS;
  int32_t WORDWEIGHT_PROXIMITY;
  uint8_t USE_UTF8;
  int32_t CODEPAGE;
  uint8_t USESTEMMING;
  int32_t STEMALGO;
  MapAccentSet MAPACCENTS;
  uint8_t DIGRAPHS;
  uint8_t MAPLATINLIGATURES;
  int32_t MINWORDLEN;
  char32_t WORDJOINCHARS[kCfgWordJoinChars + 1];
  uint8_t NO_TOLOWER;
  uint8_t STRIPDIACRITICS;
  uint8_t SEARCHASSUBSTRING;

  // Output platform, search page and search options.
  int32_t OUTPUT;     // OutputPlatform: 0 PHP, 1 ASP, 2 JavaScript, 3 CGI
  int32_t OUTPUT_OS;  // CgiPlatform 0..5
  uint8_t ISDOTNET;
  uint8_t DOTNETUSEFORMTAGS;
  uint8_t DOTNETUSEPOSTBACKS;
  char VLANGFILE[kCfgPathLen + 1];
  int32_t FORMFORMAT;
  ResultOptionSet RESULTOPTIONS;
  uint8_t HIGHLIGHTING;
  uint8_t GOTOHIGHLIGHT;
  char LINKTARGET[kCfgUrlLen + 1];
  uint8_t TRUNCATESHOWURL;
  int32_t TRUNCATESHOWURL_LENGTH;
  int32_t CONTEXTSIZE;
  int32_t MAXRESULTSPERQUERY;
  uint8_t EXACTPHRASE;
  int32_t EXACTPHRASE_VALUE;
  uint8_t DEFAULT_TO_AND;
  int32_t DEFAULTSORT;
  uint8_t USEDATETIME;
  uint8_t DATERANGESEARCH;
  int32_t DATERANGEFORMAT;
  uint8_t VESKINFO;
  uint8_t VESKIMAGE;
  uint8_t USEDOMAINDIVERSITY;
  uint8_t NOCHARSET;
  uint8_t TIMING;
  uint8_t SPELLING;
  int32_t SPELLINGWHENLESSTHAN;
  uint8_t USEXML;
  char XMLTITLE[512 + 1];
  char XMLDESC[2000 + 1];
  char XMLURL[kCfgUrlLen + 1];
  char XMLXSLTURL[kCfgUrlLen + 1];
  char XML_OPENSEARCH_DESCURL[kCfgUrlLen + 1];
  uint8_t XMLHIGHLIGHT;
  uint8_t LOGGING;
  char LOGGING_FILE[kCfgPathLen + 1];
  char LINKBACKURL[kCfgUrlLen + 1];
  uint8_t PLUGINOPENNEWWINDOW;
  int32_t OPTIMIZE_SETTING;
  uint8_t USESRCPATH;  // copy the search script from USESRCPATH_SCRIPT
  char USESRCPATH_SCRIPT[kCfgPathLen + 1];
  char USESRCPATH_TEMPLATE[kCfgPathLen + 1];

  // Categories, custom meta fields and the content filter.
  uint8_t USECATS;
  uint8_t USEDEFCATNAME;
  uint8_t SEARCHMULTICATS;
  uint8_t DISPLAYCATSUMMARY;
  char CATEGORIES_DEFAULTNAME[kCfgNameLen + 1];
  std::vector<CategoryEntry> CATEGORIES;
  std::optional<std::vector<MetaFieldEntry>> METAFIELDS;  // none: no block
  int32_t METAFIELD_MONEY_CURRENCY;
  uint8_t METAFIELD_MONEY_SHOWDEC;
  uint8_t USEFILTER;
  char FILTER[kMaxFilterWords][kFilterWordLen + 1];  // ends at its first empty entry
  uint8_t FILTER_POSITIVE;                           // some entry does not begin with '-'

  // Skip lists, synonyms, recommended links, autocomplete and sitemaps.
  // Fixed tables end at their first empty entry.
  char SKIPPAGES[kMaxSkipPages][kSkipPageLen + 1];
  char32_t SKIPWORDS[kMaxSkipWords][kSkipWordLen + 1];
  std::optional<std::vector<SynonymEntry>> SYNONYMS;        // none: no block
  std::optional<std::vector<RecommendedLink>> RECOMMENDED;  // none: no block
  int32_t RECOMMENDED_MAX;
  uint8_t USEAUTOCOMPLETE;
  char AUTOCOMPLETE[kMaxAutocomplete][kAutocompleteLen + 1];
  uint8_t USEAUTOCOMPLETE_IMPORT;
  int32_t AUTOCOMPLETE_IMPORTNUM;
  char AUTOCOMPLETE_IMPORTURL[kCfgUrlLen + 1];
  uint8_t AUTOCOMPLETE_USEPAGETITLE;
  uint8_t AUTOCOMPLETE_USEMETADESC;
  uint8_t SITEMAP_TXT;
  uint8_t SITEMAP_XML;
  uint8_t SITEMAP_USEPAGEBOOST;
  uint8_t SITEMAP_USEBASEURL;
  char SITEMAP_BASEURL[kCfgPathLen + 1];
  uint8_t SITEMAP_UPLOAD;
  char SITEMAP_UPLOADPATH[kCfgPathLen + 1];

  // Logging, reports, uploads and converter time-out.
  uint8_t LOGWRITETOFILE;
  char LOGWRITETOFILENAME[kCfgPathLen + 1];
  uint8_t LOGDEBUGMODE;
  uint8_t LOGHTMLERRORS;
  int32_t LOGMODE;
  LogOptionSet LOGOPTIONS;
  uint8_t LOGAPPENDDATETIME;
  uint8_t VERBOSE;
  uint8_t BEEP_ON_FINISH;
  uint8_t PLUGINUSETIMEOUT;
  int32_t PLUGINTIMEOUTVALUE;  // milliseconds
  char REPORTLOGFILE[kCfgPathLen + 1];
  char REPORTOUTDIR[kCfgDirLen + 1];
  int32_t REPORTUSEDATES;
  int32_t REPORT_TOP10;
  uint8_t REPORT_TOP10_PRESENT;
  int32_t REPORT_TOPNR;
  uint8_t REPORT_TOPNR_PRESENT;
  int32_t REPORT_DAY;
  uint8_t REPORT_DAY_PRESENT;
  int32_t REPORT_DAY_TYPE;
  int32_t REPORT_WEEK;
  uint8_t REPORT_WEEK_PRESENT;
  int32_t REPORT_WEEK_TYPE;
  int32_t REPORT_MONTH;
  uint8_t REPORT_MONTH_PRESENT;
  int32_t REPORT_MONTH_TYPE;
  int32_t REPORT_LISTALL;
  uint8_t REPORT_LISTALL_PRESENT;
  uint8_t WIZARD_UPLOADREQD;
  uint8_t ESCAPEURLSUTF8;
  uint8_t USEUTCTIME;
  char FTPINFO_SERVER[kCfgUrlLen + 1];  // FTPINFO_START block
  int32_t FTPINFO_PORT;
  char FTPINFO_LOGIN[100 + 1];
  char FTPINFO_PASSWORD[kCfgFtpPasswordLen + 1];
  char FTPINFO_PATH[kCfgPathLen + 1];
  uint8_t FTPAUTO;
  uint8_t FTPNOTEMPLATE;
  uint8_t FTPRENAMETMP;
  uint8_t FTPSETPERMISSIONS;
  uint8_t FTPUSEPASV;
};

extern EngineConfig g_config;

// Clears the whole record to zero and frees its lists (start-up state).
void ClearEngineConfig();

// Gives every setting its default; settings without one (OUTDIR, the run
// limits, the skip lists, start points, converter section, ...) keep their
// value. Empties the extension table; frees the synonym, recommended-link and
// meta-field lists and leaves an empty category list.
void SetDefaultSettings();

// Stores value in a "text N" field, cut to the field's capacity.
template <size_t N>
void SetConfigText(char (&field)[N], std::string_view value) {
  size_t n = value.size() < N - 1 ? value.size() : N - 1;
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}
