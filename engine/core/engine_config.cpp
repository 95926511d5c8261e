/*
 * Holds the process-wide configuration record with the folder texts beside it, and brings the
 * record to one of two states: all zero, or the built-in defaults. Clearing destroys and rebuilds
 * the record in its own storage. Setting defaults assigns field by field, so a field it does not
 * name keeps what it held; start from a clear when old values must not survive. g_UserDataFolder
 * has to be filled before the defaults are set, because the default log path is built from it.
 * Neither function takes a lock.
 */
#include "engine/core/engine_config.h"

#include <new>

#include "layout/url_limits.h"

EngineConfig g_config;

char g_ProgramFolder[kProcessFolderLen];
char g_UserDataFolder[kProcessFolderLen];
char g_AppFolder[kProcessFolderLen];

void ClearEngineConfig() {
  // Rebuilt in place: the record is several megabytes, too big for a
  // temporary on a thread's stack.
  g_config.~EngineConfig();
  // The empty parentheses matter: they zero the plain numbers and arrays before the members are
  // constructed, where a bare EngineConfig would leave them indeterminate. The address of g_config
  // stays the same, but pointers into its former lists are no longer valid.
  new (&g_config) EngineConfig();
}

void SetDefaultSettings() {
  EngineConfig& c = g_config;
  ClearExtensionTable();

  // Folders, start point and mode (OUTDIR has no default).
  c.STARTDIR[0] = '\0';
  // A zero in the first byte is enough to empty a text; the bytes behind it keep their old content
  // and must not be read.
  c.SPIDERURL[0] = '\0';
  c.BASEURL[0] = '\0';
  c.SPIDERURLTYPE = 0;
  c.SPIDERURLUSELIMIT = 0;
  c.SPIDERURLLIMIT = 0;
  c.SPIDERURLBOOST = 0;
  c.CURRENTMODE = 1;

  // Spider, HTTP and login (COOKIEPARAMS, USEPROXYSERVER and PROXYSERVER
  // have no default).
  c.DLTHREADS = 2;
  c.NOCACHE = 0;
  c.THROTTLEDELAY = 0;
  c.USERAGENTSTR[0] = '\0';
  c.SCAN_ROBOTSTXT = 1;
  c.SCAN_FILELINKS = 0;
  c.PARSEJSLINKS = 1;
  c.SKIPURLCASE = 0;
  c.USE_AUTH = 0;
  c.AUTHINFO[0] = '\0';
  c.AUTHINFO_PASSWORD[0] = '\0';
  c.USE_COOKIES = 1;
  c.USE_COOKIELOGIN = 0;
  c.COOKIELOGINURL[0] = '\0';
  c.COOKIELOGINNAME[0] = '\0';
  c.COOKIELOGINVALUE[0] = '\0';
  c.COOKIEPASSNAME[0] = '\0';
  c.COOKIEPASSNAME_PASSWORD[0] = '\0';
  c.REWRITELINKS = 0;
  c.REWRITEFIND[0] = '\0';
  c.REWRITEWITH[0] = '\0';
  c.USE_CRC = 0;

  // Limits: the run limits and the per-start-point values have no default;
  // only the in-use flags are reset.
  c.USE_MAXWORDS_LIMIT = 0;
  c.MAXWORDLENGTH_LIMIT = 35;
  c.USE_MAXPAGES_PER_STARTPT_LIMIT = 0;
  c.USE_MAXURLVISITS_PER_STARTPT_LIMIT = 0;
  c.USE_MAXWORDS_PER_PAGE_LIMIT = 0;
  c.TRUNCATE_TITLELEN = 512;
  c.USE_TRUNCATE_TITLELEN = 0;

  // Scanning and binary files.
  c.SCAN_NOEXTENSION = 0;
  c.SCAN_UNKNOWNEXTENSIONS = 0;
  c.SCAN_ALLEMAILATTACHMENTS = 0;
  c.SCAN_USELOCALDESCPATH = 0;
  c.SCAN_LOCALDESCPATH[0] = '\0';
  c.SCAN_CHECKTHUMBS = 0;
  c.SKIPUNDERSCORE = 1;
  c.BINUSEDESC = 0;
  c.BINEXTRACTSTRINGS = 0;
  c.BINSTRINGSPUNCT = 0;
  c.BINSTRINGSNUMBERS = 0;
  c.BINSTRINGSUSEBIGRAM = 1;
  c.BINSTRINGSMINLEN = 5;
  c.BINSTRINGSMAXLEN = 1024;
  c.BINSTRINGSREPEATCHAR = 5;
  c.BINSTRINGSCASECHANGE = 5;

  // Indexing and word options.
  c.INDEXOPTIONS = IndexOptionSet{};
  // The empty set assigned above has switched every word off, so FILENAME, AUTHOR, DCMETA, PARAM
  // and URLDOMAIN end at 0 whatever they held before.
  c.INDEXOPTIONS.METADESC = 1;
  c.INDEXOPTIONS.TITLE = 1;
  c.INDEXOPTIONS.CONTENT = 1;
  c.INDEXOPTIONS.KEYWORDS = 1;
  c.INDEXOPTIONS.LINKTEXT = 1;
  c.INDEXOPTIONS.ALTTEXT = 1;
  c.INDEXOPTIONS.URLPATH = 1;
  c.INDEXHTML5 = IndexHtml5Set{};
  c.INDEXHTML5.ARTICLE = 1;
  c.INDEXHTML5.SECTION = 1;
  c.INDEXMETAOUTSIDEHEAD = 0;
  c.WORDWEIGHT_TITLE = 3;
  c.WORDWEIGHT_DESC = 0;
  c.WORDWEIGHT_KEYWORDS = 1;
  c.WORDWEIGHT_FILENAME = 0;
  c.WORDWEIGHT_HEADINGS = 2;
  c.WORDWEIGHT_LINKTEXT = 0;
  c.WORDWEIGHT_CONTENT = -1;
  c.WORDWEIGHT_DENSITY = 1;
  c.WORDWEIGHT_SHORTURLS = 1;
  c.WORDWEIGHT_PROXIMITY = 1;
  c.USE_UTF8 = 0;
  c.CODEPAGE = 1252;
  c.USESTEMMING = 1;
  c.STEMALGO = 2;
  // The values follow the member order: enabled is 0 while accents, umlauts and ligatures are 1,
  // so setting enabled alone later selects all three mappings.
  c.MAPACCENTS = MapAccentSet{0, 1, 1, 1};
  c.DIGRAPHS = 0;
  c.MAPLATINLIGATURES = 0;
  c.MINWORDLEN = 2;
  const char32_t kJoin[] = U"._-'";
  // The array size includes the terminator: four characters plus the zero make five passes, so the
  // copy also ends the text. The field has room for 16 elements.
  for (size_t i = 0; i < sizeof kJoin / sizeof kJoin[0]; ++i) c.WORDJOINCHARS[i] = kJoin[i];
  c.NO_TOLOWER = 0;
  c.STRIPDIACRITICS = 0;
  c.SEARCHASSUBSTRING = 0;

  // Output platform, search page and search options.
  c.OUTPUT = kOutputPhp;
  c.OUTPUT_OS = 0;
  c.ISDOTNET = 0;
  c.DOTNETUSEFORMTAGS = 0;
  c.DOTNETUSEPOSTBACKS = 1;
  SetConfigText(c.VLANGFILE, "English.vlang");
  c.FORMFORMAT = 2;
  // One value for each of the nine members, in declaration order. A member added to
  // ResultOptionSet would be 0 here until this list grows too.
  c.RESULTOPTIONS = ResultOptionSet{1, 1, 1, 1, 1, 1, 1, 1, 1};
  c.HIGHLIGHTING = 1;
  c.GOTOHIGHLIGHT = 0;
  c.LINKTARGET[0] = '\0';
  c.TRUNCATESHOWURL = 0;
  c.TRUNCATESHOWURL_LENGTH = kMaxUrlLength;
  c.CONTEXTSIZE = 30;
  c.MAXRESULTSPERQUERY = 1000;
  c.EXACTPHRASE = 1;
  c.EXACTPHRASE_VALUE = 500;
  c.DEFAULT_TO_AND = 0;
  c.DEFAULTSORT = 0;
  c.USEDATETIME = 0;
  c.DATERANGESEARCH = 0;
  c.DATERANGEFORMAT = 0;
  c.VESKINFO = 1;
  c.VESKIMAGE = 0;
  c.USEDOMAINDIVERSITY = 1;
  c.NOCHARSET = 0;
  c.TIMING = 0;
  c.SPELLING = 0;
  c.SPELLINGWHENLESSTHAN = 5;
  c.USEXML = 0;
  c.XMLTITLE[0] = '\0';
  c.XMLDESC[0] = '\0';
  c.XMLURL[0] = '\0';
  c.XMLXSLTURL[0] = '\0';
  c.XML_OPENSEARCH_DESCURL[0] = '\0';
  c.XMLHIGHLIGHT = 0;
  c.LOGGING = 0;
  SetConfigText(c.LOGGING_FILE, "./logs/searchwords.log");
  c.LINKBACKURL[0] = '\0';
  c.PLUGINOPENNEWWINDOW = 0;
  c.OPTIMIZE_SETTING = 3;
  c.USESRCPATH = 0;  // the two paths themselves have no default

  // Categories, custom meta fields and the content filter.
  c.USECATS = 0;
  c.USEDEFCATNAME = 0;
  c.SEARCHMULTICATS = 0;
  c.DISPLAYCATSUMMARY = 1;
  SetConfigText(c.CATEGORIES_DEFAULTNAME, "Misc.");
  c.CATEGORIES.clear();
  // reset() returns to "no block", which differs from a block with no entries; CATEGORIES has no
  // such state and is just emptied.
  c.METAFIELDS.reset();
  c.METAFIELD_MONEY_CURRENCY = 0;
  c.METAFIELD_MONEY_SHOWDEC = 1;
  c.USEFILTER = 0;
  // Every entry is emptied, not only the first: the table ends at its first empty entry, so a
  // shorter new list would otherwise run on into old words.
  for (auto& entry : c.FILTER) entry[0] = '\0';
  c.FILTER_POSITIVE = 0;

  // Synonyms, recommended links, autocomplete and sitemaps (the skip-page
  // and skip-word lists and AUTOCOMPLETE_IMPORTURL have no default).
  c.SYNONYMS.reset();
  c.RECOMMENDED.reset();
  c.RECOMMENDED_MAX = 3;
  c.USEAUTOCOMPLETE = 0;
  for (auto& entry : c.AUTOCOMPLETE) entry[0] = '\0';
  c.USEAUTOCOMPLETE_IMPORT = 0;
  c.AUTOCOMPLETE_IMPORTNUM = 500;
  c.AUTOCOMPLETE_USEPAGETITLE = 0;
  c.AUTOCOMPLETE_USEMETADESC = 0;
  c.SITEMAP_TXT = 0;
  c.SITEMAP_XML = 0;
  c.SITEMAP_USEPAGEBOOST = 1;
  c.SITEMAP_USEBASEURL = 1;
  c.SITEMAP_BASEURL[0] = '\0';
  c.SITEMAP_UPLOAD = 0;
  c.SITEMAP_UPLOADPATH[0] = '\0';

  // Logging, reports, uploads and converter time-out (the SUMMARY option,
  // LOGAPPENDDATETIME and PLUGINTIMEOUTVALUE have no default).
  c.LOGWRITETOFILE = 0;
  // With g_UserDataFolder "/data" this gives "/data/temp/indexlog.txt". The path is fixed at this
  // moment; changing the folder later does not move it.
  std::string logPath = std::string(g_UserDataFolder) + "/temp/indexlog.txt";
  SetConfigText(c.LOGWRITETOFILENAME, logPath);
  c.LOGDEBUGMODE = 0;
  c.LOGHTMLERRORS = 1;
  c.LOGMODE = 1;
  // SUMMARY has no default, yet the set is replaced as a whole below, so its value is saved here
  // and put back afterwards. SKIPPED, QUEUE and THREAD stay 0.
  const uint8_t summary = c.LOGOPTIONS.SUMMARY;
  c.LOGOPTIONS = LogOptionSet{};
  c.LOGOPTIONS.INDEXED = 1;
  c.LOGOPTIONS.FILTERED = 1;
  c.LOGOPTIONS.INIT = 1;
  c.LOGOPTIONS.DOWNLOAD = 1;
  c.LOGOPTIONS.UPLOAD = 1;
  c.LOGOPTIONS.FILEIO = 1;
  c.LOGOPTIONS.PLUGIN = 1;
  c.LOGOPTIONS.INFO = 1;
  c.LOGOPTIONS.ERROR = 1;
  c.LOGOPTIONS.WARNING = 1;
  c.LOGOPTIONS.BROKEN = 1;
  c.LOGOPTIONS.SUMMARY = summary;
  c.VERBOSE = 0;
  c.BEEP_ON_FINISH = 0;
  c.PLUGINUSETIMEOUT = 0;
  c.REPORTLOGFILE[0] = '\0';
  c.REPORTOUTDIR[0] = '\0';
  c.REPORTUSEDATES = 0;
  c.REPORT_TOP10 = 3;
  // The value beside it is usable although the flag is 0, so code that needs to know whether a
  // report was given must test the flag, not the number.
  c.REPORT_TOP10_PRESENT = 0;
  c.REPORT_TOPNR = 3;
  c.REPORT_TOPNR_PRESENT = 0;
  c.REPORT_DAY = 3;
  c.REPORT_DAY_PRESENT = 0;
  c.REPORT_DAY_TYPE = 0;
  c.REPORT_WEEK = 2;
  c.REPORT_WEEK_PRESENT = 0;
  c.REPORT_WEEK_TYPE = 0;
  c.REPORT_MONTH = 3;
  c.REPORT_MONTH_PRESENT = 0;
  c.REPORT_MONTH_TYPE = 0;
  c.REPORT_LISTALL = 100;
  c.REPORT_LISTALL_PRESENT = 0;
  c.WIZARD_UPLOADREQD = 1;
  c.ESCAPEURLSUTF8 = 1;
  c.USEUTCTIME = 0;
  c.FTPINFO_SERVER[0] = '\0';
  // 21 is the standard FTP control port.
  c.FTPINFO_PORT = 21;
  c.FTPINFO_LOGIN[0] = '\0';
  c.FTPINFO_PASSWORD[0] = '\0';
  c.FTPINFO_PATH[0] = '\0';
  c.FTPAUTO = 0;
  c.FTPNOTEMPLATE = 0;
  c.FTPRENAMETMP = 0;
  c.FTPSETPERMISSIONS = 1;
  c.FTPUSEPASV = 0;
}
