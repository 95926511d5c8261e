// veskSearch: the search program's one engine object, and the request road.
//
// A CGI process answers one request: `main` (search/main.cpp) finds the data
// folder, then `RunSearchRequest` takes the road: `setup1` (buffers, settings),
// `InitializeCGI` (request record), `InitQuery`, then `LoadQuery` and either
// `searchAC` (autocomplete) or `OpenIndexFiles`, `LoadDictionary`, `search`.
// Every step from `LoadQuery` on finishes a failed request itself (message,
// then `FinishRequest`: `ShowTemplate`, `cleanup`) and returns 0; `main` never
// writes the page.
//
// Settings members carry the names of their settings.vdat keys and hold the
// object's default until the reader sees the key (search/settings_reader.cpp).
// The 49 message texts are `Messages`, indexed by `vesk::MessageId`
// (`Str(vesk::STR_NO_QUERY)`).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/index_layout.h"
#include "layout/message_names.h"
#include "search/index_set.h"
#include "search/context_snippets.h"
#include "search/dictionary_lookup.h"
#include "search/dictionary_reader.h"
#include "search/output_sections.h"
#include "search/page_data_reader.h"
#include "search/page_info_offsets.h"
#include "search/page_info_reader.h"
#include "search/page_text_reader.h"
#include "search/recommended_links.h"
#include "search/result_output.h"
#include "search/scoring.h"
#include "search/search_setup.h"
#include "search/spelling.h"

class CGI;
class SearchStemmer;

// One custom meta field as settings.vdat defines it.
struct SearchMetaField {
  int Type = 0;                      // 1 text, 2 drop-down, 3 multiple choice, 4 money, else number
  std::string Name;                  // also the CGI parameter name of the field
  std::string ResultLabel;           // precedes values in results
  std::string FormLabel;             // precedes the field in the search form
  int SearchMethod = 0;              // comparison of the filter
  int OptionCount = 0;               // as written; `Options` holds the lines read
  std::vector<std::string> Options;  // types 2 and 3
};

class veskSearch {
 public:
  veskSearch();
  ~veskSearch();  // frees nothing: `cleanup` does (the end of every request)

  veskSearch(const veskSearch&) = delete;
  veskSearch& operator=(const veskSearch&) = delete;

  // ---- Request road (search/vesk_search.cpp) ------------------------------
  // 0 when the settings are loaded; 1 when the request must end, after the
  // HTTP header and a message have been printed.
  int setup1(veskSearchSetup& setup);
  // Per-query reset; returns 1.
  int InitQuery();

  // ---- Settings reader (search/settings_reader.cpp) -----------------------
  // 0 read; 1 invalid (fewer than 49 message texts, or a broken metafields
  // record); 4 out of memory; 5 DictIDLen above 5; 6 the file cannot be
  // opened. `SettingsMessage` then holds the reader's own message, if any.
  int readSettings();

  const std::string& Str(vesk::MessageId id) const { return Messages[id]; }

  // ---- Later steps of the road (their own files) ---------------------------
  int LoadQuery(veskSearchSetup& setup);
  int searchAC(veskSearchSetup& setup);
  int OpenIndexFiles(veskSearchSetup& setup);
  int LoadDictionary(veskSearchSetup& setup, int unused);
  int search(veskSearchSetup& setup);

  // ---- Files of the data folder -------------------------------------------
  std::string DataFolder;
  IndexSetFiles IndexSet;  // the files of one index set, opened together
  // The path through which a file of the index set is read.
  std::string SetFilePath(const std::string& name) const { return IndexSet.Path(DataFolder, name); }
  std::string SettingsFileName = "settings.vdat";
  std::string LogFileName = ".//logs//searchwords.log";  // also a settings key
  std::string TemplateFileName = "search_template.html";
  std::string PageDataFileName = "vesk_pagedata.vdat";
  std::string PageTextFileName = "vesk_pagetext.vdat";
  std::string PageInfoFileName = "vesk_pageinfo.vdat";
  std::string RecommendedFileName = "vesk_recommended.vdat";
  std::string AutoCompleteFileName = "vesk_autocomplete.vdat";

  // ---- Links --------------------------------------------------------------
  std::string LinkBase;             // the script name, or LinkBackURL
  std::string LinkSeparator = "?";  // "&amp;" when LinkBackURL holds a '?'

  // ---- Settings of settings.vdat (defaults as the object starts) ----------
  int UseUTF8 = 0;
  std::string Charset;
  int Codepage = 0;
  int UseStemming = 0;
  int StemmingAlgo = 2;
  int NoCharset = 0;
  int MinWordLen = 0;
  int Highlighting = 0;
  int HighlightLimit = 30;
  int GotoHighlight = 0;
  int PdfHighlight = 0;
  int FormFormat = 0;
  int DisplayMetaDesc = 0;
  int DisplayMetaFields = 0;
  int DotNetUseFormTags = 1;
  int DotNetUsePostBacks = 0;
  int UseDateTime = 0;
  int DisplayDate = 0;
  int DefaultSort = 0;
  int DateRangeSearch = 0;
  int DateRangeFormat = 0;
  int UseAutoComplete = 0;
  int DisplayContext = 0;
  std::string DatePickerPath;
  int DisplayNumber = 0;
  int DisplayTitle = 0;
  int DisplayTerms = 0;
  int DisplayScore = 0;
  int DisplayURL = 0;
  int TruncateShowURL = 0;
  int DisplayFilesize = 0;
  int UseVeskImage = 0;
  int DisplayCatSummary = 0;
  std::string Version;
  int Logging = 0;
  int MaxKeyWordLineLen = 32;
  int OutputVariantBufferSize = 0;
  int OutputBasewordBufferSize = 0;
  int DictIDLen = 0;
  int DictReservedLimit = 0;
  int DictReservedPrefixes = 0;
  int DictReservedSuffixes = 0;
  int DictReservedNoSpaces = 0;
  int DictReservedSpaces = 0;
  int UseBigPageInfoData = 0;
  int PluginOpenNewWindow = 0;
  int FileTypePluginStart = 4;
  int WordSplit = 0;
  int VeskInfo = 1;
  int Timing = 0;
  int SearchAsSubstring = 0;
  int ToLowerSearchWords = 0;
  int StripDiacritics = 0;  // Arabic harakat are not indexed
  int ContextSize = 0;
  int MaxContextKeywords = 0;
  int MaxResultsPerQuery = 1000;
  int WeightProximity = 0;
  int AllowExactPhrase = 0;
  int MaxContextSeeks = 0;
  int MaxMatches = 0;
  int MaxSearchTime = 30;
  int UseLinkTarget = 0;
  std::string LinkTarget;
  std::string WordJoinChars;
  int Spelling = 0;
  int SpellingWhenLessThan = 0;
  int NumSpellings = 0;
  int Recommended = 0;
  int NumRecommended = 0;
  int RecommendedMax = 0;
  int UseCats = 0;
  int SearchMultiCats = 0;
  int UseDomainDiversity = 0;
  int MaxDomainDiversity = 3;
  int64_t NumKeywords = 0;
  int64_t NumPages = 0;
  int64_t NumVariants = 0;
  int64_t PageInfoSize = 0;
  std::string LinkBackURL;
  int64_t DefaultToAnd = 0;
  int UseXML = 0;
  std::string XMLTitle;
  std::string XMLDesc;
  std::string XMLURL;
  std::string XMLXSLTURL;
  std::string XMLOpenSearchDescURL;
  int XMLHighlight = 0;
  int NumCats = 0;
  int NumCatBytes = 0;
  int64_t UseMetaFields = 0;
  int64_t NumMetaFields = 0;
  int64_t MetaMoneyShowDec = 0;
  std::string MetaMoneyCurrency = "&#36;";
  int MapAccents = 0;

  // Blocks and lists of settings.vdat.
  std::vector<std::string> CatNames;        // NumCats names; names not read empty
  std::vector<SearchMetaField> MetaFields;  // NumMetaFields records
  bool AccentListRead = false;              // MapAccents 1 consumed the two list lines
  std::vector<std::string> AccentChars;     // each at most 9 bytes (one UTF-8 sequence)
  std::vector<std::string> NormalChars;     // as many as AccentChars, each at most 4 bytes
  std::array<std::string, vesk::kMessageCount> Messages;
  std::string SettingsMessage;  // the reader's own message for setup1

  // Choices of the results-per-page list of the advanced form.
  std::vector<int> ResultsPerPageChoices = {10, 20, 50, 100};

  // ---- The copy of the request and the query state ------------------------
  // Reset by `InitQuery`; filled by `LoadQuery` from the request record.
  int64_t OutputMode = 0;    // 0 HTML, 1 XML (other non-zero: XML content type)
  int64_t SettingsList = 0;  // masternode
  std::string ClientAddress;
  bool QueryPresent = false;
  std::string Query;
  std::string WordSource;    // the normalised query that is split
  std::string DisplayQuery;  // the query escaped for HTML
  std::vector<std::string> QueryWords;
  int64_t ResultsPerPage = 10;
  int64_t Page = 1;
  bool PageAbsent = false;
  int64_t AllAny = 0;
  int64_t Sort = 0;
  std::string ScriptPath;
  std::string DateFrom;
  std::string DateTo;
  std::vector<int> Categories;
  const std::vector<MetaFieldValue>* MetaFieldValues = nullptr;  // owned by the request record
  bool MetaOnlySearch = false;                                   // a search on meta fields alone
  bool MoreThanLimit = false;                                    // more results than MaxResultsPerQuery

  // ---- Members added by later steps ----------------------------------------
  // Output sections, template and XML output, text helpers, stemming, index
  // readers and the search add their members below this line (and reset
  // their per-query state in `InitQuery`).

  // ---- Query loading (search/query_loader.cpp) ----------------------------
  std::string ContentType;                  // "text/xml" or "text/html"
  std::string LinkTargetText;               // "target=\"...\"" or empty
  std::vector<std::string> HighlightWords;  // the search's own copies, one per word
  bool InPhrase = false;
  bool HasPhrase = false;
  // Normalises `Query` in place for splitting (accents, case, join
  // characters; at most kQueryMaxBytes bytes).
  void NormaliseQuery();
  // Splits `WordSource` into `QueryWords` (phrases kept whole, excluded words
  // last) and sizes `HighlightWords`.
  void SplitQueryWords();

  // ---- Index files (search/index_files.cpp) -------------------------------
  FilePtr PageDataFile;
  FilePtr PageTextFile;
  int64_t DictionaryBaseLines = 0;  // base lines the dictionary file held
  int64_t PageTextSize = -1;        // bytes of the open page text file; -1 unknown
  FilePtr WordmapFile;
  FilePtr SpellingFile;
  std::string IndexPath;  // the path buffer of the opened files
  // Prints an index reader's message, inside "<vesk:error>" in XML mode.
  void PrintIndexError(const char* text, bool line_end_after);
  // Frees the loaded index data and closes the index streams (for `cleanup`).
  void FreeIndexData();
  // Recommended links: 1 loaded, 0 no file (the opening goes on), -1 out of
  // memory (the page is finished).
  int readRecommended();
  // The spelling file, opened with the other index files (0, or 1 after
  // printing its message); its table is read from it (0 loaded, 1 failed,
  // a failure after printing its message) only when a suggestion is due.
  int OpenSpelling();
  int readSpelling();

  // ---- Dictionary (search/dictionary_reader.cpp) --------------------------
  DictionaryTable Dictionary;
  DictionaryPool BasewordPool;  // counts the base words' bytes against its size
  DictionaryPool VariantPool;   // counts the variant records' bytes against its size
  int readDictionary();
  // Loads the dictionary from the file's bytes (`filled` of them, NUL after
  // the last): 0 when loaded, 1 after printing the failure. The pools'
  // sizes and the room for the entries are set already.
  int ParseDictionary(std::unique_ptr<char[]> text, size_t filled, size_t entries);
  // Reads and loads the whole file from `fd`'s offset (0, or 1 after printing).
  int ReadWholeDictionary(int fd, size_t entries);
  // Set while the entries are read through the dictionary's lookup file;
  // a failed check there loads the whole file instead (which then answers).
  mutable DictionaryLookup DictLookup;
  void LeaveDictionaryLookup() const;
  // For a request that walks every entry.
  void UseWholeDictionary();
  // Entries 0 .. DictSize() - 1 the file filled.
  uint64_t DictSize() const;
  // The lowest ID in [from, to) whose base word is `word`, or DictionaryLookup::kNone.
  uint64_t FindBaseWord(const char* word, uint64_t from, uint64_t to) const;
  // The table that holds entry *id, with *id its place there; null beyond the dictionary.
  const DictionaryTable* DictEntry(uint64_t* id) const;
  // The word-map offset of entry `id` (0 beyond the dictionary or when its line gives none).
  int64_t DictWordmapOffset(uint64_t id) const;
  uint32_t GetDictID(const char* word) const;
  // The word of entry `id`; "" for an entry the file never filled or an ID
  // beyond the dictionary.
  const char* DictWord(uint64_t id) const;
  // Variant `n` (1-based) of entry `id`, or null when the entry has none
  // such. Never goes past the entry's count, NumVariants or the last record.
  const char* DictVariant(uint64_t id, uint32_t n) const;
  static int32_t ASCII_to_Integer(const char* text);
  static int64_t ASCII_to_Int64(const char* text);

  // ---- Page info (search/page_info_reader.cpp) ----------------------------
  std::unique_ptr<uint8_t[]> PageInfoImage;
  PageInfoStarts PageInfoTable;
  // The record starts of vesk_pageoffsets.vdat while they describe the
  // image; PageInfoTable stays empty then.
  PageOffsetsReader PageOffsets;
  int readPageinfo();
  // Fills PageInfoTable by walking the image's records; 1, after its
  // message, when they do not make NumPages records of PageInfoSize bytes.
  int WalkPageInfo();
  // Pages the loaded image holds (NumPages once loaded, else 0).
  size_t PageInfoPages() const {
    if (PageOffsets.IsOpen()) return static_cast<size_t>(NumPages);
    return PageInfoTable.empty() ? 0 : PageInfoTable.size() - 1;
  }
  // Page `page`'s record in the image and its length, or null for a page
  // beyond the table.
  const uint8_t* PageInfoRecord(int64_t page, size_t* length = nullptr) {
    if (page < 0) return nullptr;
    const size_t p = static_cast<size_t>(page);
    if (PageOffsets.IsOpen()) {
      if (static_cast<uint64_t>(page) >= PageOffsets.Records()) return nullptr;
      if (!PageOffsets.Describes(p)) return PageInfoRecordByOffsets(p, length);
      const size_t start = static_cast<size_t>(PageOffsets.Start(p));
      if (length != nullptr) *length = static_cast<size_t>(PageOffsets.Start(p + 1)) - start;
      return PageInfoImage.get() + start;
    }
    if (static_cast<uint64_t>(page) >= PageInfoPages()) return nullptr;
    if (length != nullptr) *length = PageInfoTable[p + 1] - PageInfoTable[p];
    return PageInfoImage.get() + PageInfoTable[p];
  }
  // The record of a page whose block of offsets has not been taken yet:
  // takes it when each of its records lies where its offsets say, else
  // walks the image as without offsets.
  const uint8_t* PageInfoRecordByOffsets(size_t page, size_t* length);
  bool OffsetsDescribeBlock(uint64_t block);
  bool GetPageInfoHead(int64_t page, PageInfoHead* head);
  // The page's category bytes (NumCatBytes), or null without categories.
  const uint8_t* GetPageCategories(int64_t page);
  // The page's meta-field values in the settings' field order, read inside
  // the record; false when the record ends before them.
  bool GetPageMetaValues(int64_t page, std::vector<PageMetaValue>& values);
  int CheckBitInByteArray(int n, const uint8_t* bytes);
  static uint64_t ExpandBytesToInt64(const uint8_t* bytes, int n);
  static void endianAware_memcpy(void* target, const void* source, size_t length, size_t target_width);

  // ---- Page data (search/page_data_reader.cpp) ----------------------------
  static FILE* myfopen(const char* path, const char* mode);
  int myfseek(FILE* stream, int64_t offset);
  int GetPageData(int64_t page, std::string* url, size_t url_size, std::string* title, size_t title_size,
                  std::string* description, size_t description_size, std::string* image, size_t image_size);
  int GetUrlFromPageData(int64_t page, std::string* url);

  // ---- Word map (search/wordmap_reader.cpp) -------------------------------
  // The row at `offset` of the open word map; false when the file does not
  // hold it whole (the caller reports kWordmapDataError).
  bool ReadWordmapRow(int64_t offset, std::vector<WordmapEntryValue>& entries);
  int64_t WordmapFileSize();

  // ---- Page text (search/page_text_reader.cpp) ----------------------------
  PageTextWindow TextWindow;
  size_t GetNextDictWord(FILE* stream, uint64_t* id, uint32_t* variant);

  // ---- Output sections (search/output_sections.cpp) -----------------------
  // The 19 sections by vesk::OutputSection index, and the results text.
  std::array<OutputText, vesk::kSectionCount> Sections;
  OutputText Results;
  // 0, or 1 when a buffer cannot be allocated. Sections start at 100 bytes,
  // the results at ResultsPerPage x 7261 bytes.
  int InitBuffers();
  void OutputBufferClear(int index);
  // Bytes appended, or -1 (no format, formatting error, growth failed).
  int OutputBufferPrintf(int index, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int ResultsBufferPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Straight to standard output; the count written (veskprintf: -1 for no
  // format or a formatting error; at most 10,239 bytes a call).
  int PrintStr(const char* text);
  int veskprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The count line of the summary ("N results text ").
  void PrintNumResults(int count, const char* text);
  // JAVASCRIPTS, FORMSTART ... DATERANGE, FORMEND to standard output.
  void ShowDefaultForm();
  // out = url + ("&amp;" when url holds a '?', else "?") + param + value.
  void AddParamToURL(std::string& out, const std::string& url, const char* param, const char* value);
  // The same with a fragment kept last: url is cut at its '#'.
  void RecLinkAddParamToURL(std::string& out, std::string& url, const char* param, const char* value);

  // ---- Form sections (search/form_pieces.cpp) -----------------------------
  // Fills the form sections for an HTML request when FormFormat > 0.
  void FillFormSections();

  // ---- Template and XML output (search/template_output.cpp, xml_output.cpp)
  // Writes the page through search_template.html, or closes the XML document.
  void ShowTemplate();
  void IncludeAdditionalJS();
  // Copies a file of the data folder to standard output; 1, or 0 after an
  // error line.
  int IncludeFile(const char* name);
  // The XML document from its declaration to the OpenSearch link, then the
  // settings list when masternode is 1.
  void PrintXMLHead();
  void DisplayXMLSettings();
  // A message that ends the request: wrapped once in "<vesk:error>" and
  // "</vesk:error>" in XML mode, as it is otherwise; straight to standard
  // output.
  int PrintError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ---- Text helpers (search/text_helpers.cpp) -----------------------------
  // Lower-cases UTF-8 text by whole characters through the case table into a
  // new text; with size > 0 the result keeps the characters that fit in
  // size - 1 bytes (a lower-case form may be longer than its character).
  std::string& utf8_strlwr(std::string& text, size_t size = 0);
  // A to Z become a to z; answers the length.
  size_t _strlwr(std::string& text);
  // Case-insensitive comparisons (UTF-8 case table when UseUTF8 is 1, ASCII
  // otherwise); 0 when equal, else the sign of the first difference.
  int _stricmp(const char* a, const char* b);
  int _strnicmp(const char* a, const char* b, size_t n);
  // The query's case rule (ToLowerSearchWords); the query word is already
  // lower-case.
  int mystrcmp_rightcase(const char* query_word, const char* word);
  int mystrnicmp(const char* a, const char* b, size_t n);
  // Where pattern occurs in text (its first n bytes when n > 0) without
  // regard to case, or nullptr.
  const char* iStrStr(const char* text, const char* pattern, size_t n);
  // Letters, digits, '-' and '_' stay, a space becomes '+', every other byte
  // %XX; the result is cut to whole pieces within size - 1 bytes.
  void urlencode(std::string& text, size_t size);
  // & < > " ' become &#38; &#60; &#62; &#34; &#39;. Never fails: with size > 0
  // the input is cut at whole characters so that the result is shorter
  // than size; with size 0 all of it is escaped.
  void htmlspecialchars(std::string& text, size_t size = 0);
  // The text with htmlspecialchars applied, the text itself unchanged.
  std::string Escaped(const std::string& text);
  // Character mode: find[k] becomes replacement[k]. String mode: every
  // occurrence, left to right; 0 (text unchanged) when the result would not
  // be shorter than limit.
  int strReplace(const char* find, const char* replacement, std::string& text, bool char_mode, size_t limit);
  // AccentChars[i] -> NormalChars[i]; 0 when a replacement would reach size.
  int ConvertAccentedWord(std::string& word, size_t size);
  // Adds query word `index` to the skipped words and empties it; the new
  // number of skipped words.
  int SkipSearchWord(size_t index);
  // Blanks (space, tab, CR, LF) off both ends; a text of blanks only stays.
  int Trim(std::string& text);
  // '*' any run, '?' one UTF-8 character; letters A to Z folded unless
  // case_sensitive. Text and pattern end at 0 or the terminator.
  static bool WildCardCompare(const unsigned char* text, const unsigned char* pattern, bool case_sensitive,
                              char terminator);
  // Highlights the query words in text into a section (-1: the results).
  void PrintHighlightDescription(const char* text, int section);
  // Freeing at the end of a query and of the request (search/request_cleanup.cpp).
  void cleanupQuery();
  void cleanup();
  // The end of a request from `LoadQuery` on, finished or failed: the page
  // (`ShowTemplate`), then `cleanup`. Answers 0, what those steps return.
  int FinishRequest();

  std::string SkippedWords;  // "\"<b>word</b>\"", joined by ", "
  int NumSkipped = 0;
  // Per query word, filled by the search: the pattern flag and the words of
  // an exact phrase (HighlightWords, above, are the forms compared).
  std::vector<char> WildcardFlags;
  std::vector<std::vector<std::string>> PhraseHighlightWords;

  // ---- Recommended links (search/recommended_links.cpp) -------------------
  std::vector<RecommendedEntry> RecommendedTable;  // at most NumRecommended, file order
  int64_t LastRecommendedPage = -1;                // the page of the link shown last
  int RecommendedShown = 0;                        // links shown in this request (logged)
  // The recommended step of the search: shows the matching links; 1 to go
  // on, 0 when a link's page data failed and the request has been finished.
  int ShowRecommendedLinks();
  // Shows the link when `keyword` matches the query and the link is not the
  // one shown last: 1 shown, 0 nothing shown, -1 failed (page finished).
  int RecLinkWordMatch(const char* keyword, int64_t page);
  bool RecKeywordMatches(const std::string& keyword);

  // ---- Spelling (search/spelling.cpp) -------------------------------------
  std::vector<SpellingEntry> SpellingTable;
  bool SpellingLoaded = false;
  // The form of dictionary entry `id` shown in a suggestion: its first
  // variant, else its base word ("" for an ID the dictionary lacks).
  const char* GetSpellingWord(uint64_t id) const;
  // The suggestion step of the search; hit_totals[i] is the number of
  // word-map entries read for query word i. Frees the spelling table.
  void SpellingSuggestions(const std::vector<int32_t>& hit_totals, const SuggestionLinkParams& params = {});
  bool SameAfterStemming(const char* candidate, const std::string& word);

  // ---- Search log (search/search_log.cpp) ---------------------------------
  // The log line of this search at local time `when`; "" when the doubled
  // query does not fit. Sets Page to 0 when the request named no page.
  std::string BuildSearchLogLine(const std::tm& when, long long matches, double seconds);
  // Appends the line when Logging is 1; 0 after the cannot-open message
  // (the caller finishes the page as after any search), else 1.
  int WriteSearchLog(long long matches, double seconds);

  // ---- Stemming (search/search_stemmer.cpp) -------------------------------
  // Creates the stemmer when UseStemming is 1; 1 to go on, 0 after the
  // request was finished with its message.
  int CreateStemmer();
  // Stems the first `length` bytes of word in place; 1 when replaced.
  int GetStem(std::string& word, size_t length);
  int ToLowerAndStem(std::string& word);
  std::unique_ptr<SearchStemmer> StemmerHandle;
  std::string LastStem;

  // ---- The search (search/search_run.cpp, word_lookup.cpp, matching.cpp,
  // scoring.cpp) -------------------------------------------------------------
  // Variant n (1-based) of entry id, else its base word ("" for an ID beyond
  // the dictionary).
  const char* GetDictionaryWord(uint64_t id, uint32_t variant) const;
  // Page-info fields of page `page`; 0 (date -1) for a page beyond the table.
  uint64_t PageInfoField(int64_t page, const size_t (&at)[2], size_t bytes, uint64_t none);
  int32_t GetPageInfoDate(int64_t page);
  int32_t GetPageInfoFileSize(int64_t page);
  uint8_t GetPageInfoBoost(int64_t page);
  uint8_t GetPageInfoFileType(int64_t page);
  // Result comparators for myqsort over SearchResultRecord items.
  int SortCompare(void const* a, void const* b);
  int SortByDate(void const* a, void const* b);
  int SortByDateAsc(void const* a, void const* b);

  // Per query word (index as in QueryWords), for the output and suggestions.
  std::vector<int32_t> WordHitTotals;                 // word-map entries read for the word
  std::vector<uint32_t> WordFirstIds;                 // first matching dictionary ID, 0 none
  std::vector<char> PhraseFlags;                      // 1: the word is an exact phrase
  std::vector<std::vector<std::string>> PhraseWords;  // its words, stemmed
  std::vector<std::vector<uint32_t>> PhraseIds;       // their IDs, then 0

  // Search-wide state, reset by each search.
  bool SearchStopped = false;  // a limit cut the lookup short
  bool PhraseSkipped = false;  // a phrase word had no hits
  int ExcludedCount = 0;       // excluded words and site terms
  std::string SiteText;        // the site term's text, empty when none
  std::string EncodedQuery;    // the query URL-encoded, for links
  int64_t TotalMatches = 0;    // dictionary entries matched by all words
  int64_t MatchedPages = 0;    // pages matched (after the filters: results)
  int64_t AllWordsCount = 0;   // pages that matched every counted word
  uint64_t MaxPageScore = 0;   // the largest page score of the lookup
  uint64_t MaxPageHits = 0;    // the largest page hit count of the lookup
  uint64_t SortKeyLower = 0;
  uint64_t SortKeyUpper = 0;
  bool SortKeyBoundsSet = false;
  PageMatchTable PageMatches;  // NumPages records
  std::vector<SearchResultRecord> ResultRecords;
  uint64_t NumResults = 0;     // kept results, in ResultRecords (sorted)
  uint64_t KeptThreshold = 0;  // sort-key threshold of the kept results
  // Date range of the request.
  int64_t DateLower = 0;
  int64_t DateUpper = 0;
  bool DateRangeValid = false;
  std::string DateLinkParams;  // "&amp;vesk_datefrom=..." or empty
  // Category counters for the category summary (empty when not kept).
  std::vector<int32_t> CatCounts;
  bool CatCounted = false;
  // Domain diversity: result positions shown first on page 1.
  struct DiversitySlot {
    int64_t position = 0;
    std::string domain;
  };
  std::vector<DiversitySlot> DiversitySlots;
  std::unique_ptr<KeyHistogram> Histogram;  // from the filter pass to the scoring
  // Whether a page's value of one meta field passes the request's value.
  // REQUIRES: the field is tested (its request value is not "any").
  bool MetaValuePasses(const SearchMetaField& field, const MetaFieldValue& request, const PageMetaValue& value);
  // Whether the request's value of a field is "any" (the field is not tested).
  static bool MetaRequestIsAny(const SearchMetaField& field, const MetaFieldValue& request);

  // The search up to the sorted results and the diversity picks: 1 ready
  // for the output; 0 the request was finished; -1 finished, and the search
  // answers 1 (a phrase word's row could not be read).
  int FindResults(veskSearchSetup& setup);
  // Steps of the search (0 = the request was finished by the step).
  void PrepareQueryWords();
  int LookupQueryWords();
  int FilterPages(const veskSearchSetup& setup);
  int ScoreAndSortResults();
  int PickDiverseDomains();
  void PrepareDateRange(const veskSearchSetup& setup);
  // Frees the search's tables (the output is done with them).
  void ReleaseSearchData();

  // Output steps after the search (search/result_output.cpp).
  void PrintSearchHeading();
  void PrintSkippedWords();
  void PrintResultSummary();  // link parameters, summary, hint, categories
  int PrintResultBlocks();    // page count to page links; 0 when finished
  void PrintSearchTime(double seconds);

  // ---- Result output (search/result_output.cpp) ---------------------------
  // Link pieces of every result-page link (see search/result_output.h).
  std::string MetaLinkParams;  // "&amp;name=value" per chosen meta value
  std::string CatLinkParams;   // "&amp;vesk_cat%5B%5D=n" per category in the heading
  // link base + link separator + link query, the base HTML-escaped, cut at
  // kLinkMaxBytes.
  std::string FullLink(const std::string& link_query);
  std::string PageLinkQuery(int64_t page) const;
  bool AllCategoriesChosen() const;
  void BuildMetaLinkParams();
  void PrintCategorySummary();
  void PrintSortLinks();
  void PrintPageLinks(int64_t pages);
  // One result block; 0 when the page's data could not be read (the page
  // was finished).
  int PrintResultBlock(int64_t position, const SearchResultRecord& result);
  // The page's fields and link; false when its page data cannot be read.
  bool ReadResultBlockFields(int64_t page, ResultBlockFields& fields);
  // Each output's block, from "<item>" to "</item>" or from the block's
  // division to its close.
  void PrintXmlResultBlock(const SearchResultRecord& result, const ResultBlockFields& fields);
  void PrintHtmlResultBlock(int64_t position, const SearchResultRecord& result, const ResultBlockFields& fields);
  // Whether the page carries the category; an impossible category number
  // ends the request (CheckBitInByteArray).
  bool CarriesCategory(const ResultBlockFields& fields, int category);
  void PrintResultMetaFields(int64_t page);

  // ---- Context snippets (search/context_snippets.cpp) ---------------------
  // The context of one result from the open page-text stream; the first
  // piece is dropped when it equals the title.
  void PrintContext(uint64_t hits, const int64_t context[3], const std::string& title);
  // Marks the query words in the current window; answers the window size.
  int HighlightContextArray();
  // The current window as text, spaced by punctuation groups; with
  // `marked` the highlight markup and the page-text error are added.
  std::string BuildContextPiece(bool marked);
  uint32_t ContextWindowSize = 0;
  std::vector<ContextSlot> ContextSlots;
  std::vector<uint8_t> ContextMarks;  // one per slot when Highlighting is 1

 private:
  int LookupWord(size_t index, bool excluded, int64_t per_word_limit);
  int PreparePhrase(size_t index, std::vector<std::vector<WordmapEntryValue>>& rows);
  // Folds one entry into its page; s the (boosted) score, o the position.
  void FoldEntry(uint32_t page, uint32_t s, uint8_t flags, uint64_t position, size_t word, bool excluded);
  // 1 found (phrase position in *at), 0 not found, -1 stop the row, -2 the
  // request has ended (failed seek).
  int TestPhrase(size_t word, const std::vector<std::vector<WordmapEntryValue>>& rows, const WordmapEntryValue& e,
                 uint32_t* score, uint64_t* at, int64_t* seeks);
  bool MetaFieldsPass(int64_t page, bool filter_only, PageMatchRecord& m);
  bool CategoriesPass(int64_t page);

  bool LowerCopy(const char* text, size_t n, std::string& out) const;
  size_t WriteMarker(std::string_view rest);
  void FillHiddenSortAndOutput();
  void FillResultsPerPage();
  void FillCategories();
  void FillMetaFields();
  void FillMetaOptions(const SearchMetaField& field, const std::function<bool(size_t)>& selected);
  void FillMatchOptions();
  void FillDateRange();
  const char* CatName(int j) const;
};

// The one engine object, the request record and the form data of the process.
extern veskSearch vs;
extern veskSearchSetup vsSetup;
extern std::unique_ptr<CGI> cgi;
// Time stamps of the search timing (seconds).
extern double starttime;
extern double endtime;

// The current time: whole seconds plus microseconds / 1,000,000.
double GetTimeNow();
// `end` minus `start`, in seconds.
double GetTimeDifference(double start, double end);

// The data folder rule of `main`: the script name and data folder from the
// program path, then the folder option ("/I" or "/i" followed by a folder of
// at most 259 bytes that exists as a directory). When `query_string` is not
// empty and holds no '=', a web server has turned it into the arguments, so
// all arguments are ignored.
void FindDataFolder(int argc, char** argv, const char* query_string, veskSearchSetup& setup);

// One whole request from `main`'s step 3 on; returns the exit status.
int RunSearchRequest();
