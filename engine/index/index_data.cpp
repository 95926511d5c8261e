/*
 * Prepares the shared state of an index run and releases it afterwards. InitIndexDataTable first
 * settles the limits in g_config, then derives the token width and record forms from them, and
 * only then estimates memory and allocates tables, dictionaries and buffers, so its steps cannot
 * be reordered freely. Temporary files and record sizes live in g_pageRecords, counters in
 * g_runStats. A set-up step that cannot go on throws RunFailure, while the release functions log a
 * failed close and carry on.
 */
#include "engine/index/index_data.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "engine/core/charset_table.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/engine_state.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/threads.h"
#include "engine/core/safe_files.h"
#include "engine/core/shared_memory.h"
#include "engine/index/dictionary.h"
#include "engine/index/hash_history.h"
#include "engine/index/js_index_files.h"
#include "engine/index/page_records.h"
#include "engine/index/stemmer.h"
#include "engine/index/word_adder.h"
#include "engine/index/word_indexer.h"
#include "engine/index/word_normalizer.h"
#include "engine/index/wordmap.h"
#include "layout/index_layout.h"

bool g_cgiOutput = false;
bool g_jsUtf8Output = false;
std::string g_currentBaseURL;
TempFilePaths g_tempPaths;
int32_t g_cgiMaxPages = static_cast<int32_t>(kMaxCgiPageNumber);

namespace {

// Decided at compile time from the pointer width.
constexpr bool kBuild32 = UINTPTR_MAX == 0xFFFFFFFFu;

// This is 2^32 - 1, the largest value an unsigned 32-bit size can hold.
constexpr int64_t kMaxFileSizeCap = 4294967295LL;
// The first number is the test and the second the value set. A limit of 65,520 passes unchanged,
// while 70,000 becomes 65,500.
constexpr int32_t kSmallPlatformMaxPages = 65535;
constexpr int32_t kSmallPlatformPagesSet = 65500;
constexpr int32_t kSmallPlatformMaxWords = 500000;
constexpr int64_t kMaxRamKb32 = 2000000;

const char kTempFilesFailed[] =
    "Failed to write temporary files. Check that files in the output directory are not "
    "currently opened or in use.";

bool SpiderMode() { return g_config.CURRENTMODE == 1; }
bool UpdateRun() { return g_updateRun.load(); }

// Never returns null. The path goes to the log, while the exception carries the general text.
FILE* OpenTempFile(const char* name, const char* mode) {
  std::string path = OutputFilePath(name);
  FILE* f = CreateStreamSafely(path, mode);
  if (f == nullptr) {
    LogFormat(kLogError, "Unable to open or write to %s", path.c_str());
    throw RunFailure(kTempFilesFailed);
  }
  return f;
}

// Takes a history table; the object's own failure is its constructor's text.
std::unique_ptr<HashHistory> NewHistory(const char* failure) {
  // The table is sized by MAXPAGES_LIMIT, so this must run after the platform limits have been
  // applied. The nothrow form covers only the small object; a table that cannot be had is thrown
  // by the constructor as RunFailure.
  std::unique_ptr<HashHistory> h(new (std::nothrow) HashHistory(g_config.MAXPAGES_LIMIT));
  if (!h) throw RunFailure(failure);
  return h;
}

// Changes g_config itself, so the later steps see the lowered limits and the switched-off features
// without asking for the platform again.
void ApplyPlatformLimits() {
  if (g_config.OUTPUT == kOutputJavaScript) {
    g_config.RESULTOPTIONS.CONTEXT = 0;
    g_config.EXACTPHRASE = 0;
    g_config.SPELLING = 0;
    g_config.SITEMAP_TXT = 0;
    g_config.SITEMAP_XML = 0;
    g_config.USESTEMMING = 0;
    const int cp = g_config.CODEPAGE;
    g_jsUtf8Output = cp == 1251 || cp == 28592 || cp == 1256 || cp == 950;
  }
  if (g_config.OUTPUT == kOutputCgi && g_config.MAXPAGES_LIMIT > g_cgiMaxPages) {
    // Pages past it would get records that no word could point to.
    g_config.MAXPAGES_LIMIT = g_cgiMaxPages;
    LogFormat(kLogInfo, "Max files limit forced down to %d, the most pages a CGI index can hold", g_cgiMaxPages);
  }
  if (g_config.OUTPUT == kOutputPhp || g_config.OUTPUT == kOutputAsp || g_config.OUTPUT == kOutputJavaScript) {
    if (g_config.MAXPAGES_LIMIT > kSmallPlatformMaxPages) {
      g_config.MAXPAGES_LIMIT = kSmallPlatformPagesSet;
      LogMessage("Max files limit forced down to 65,500 due to output platform selected", kLogInfo);
    }
    // The word limit is lowered only while it is in use; otherwise its value is left alone.
    if (g_config.USE_MAXWORDS_LIMIT && g_config.MAXWORDS_LIMIT > kSmallPlatformMaxWords) {
      g_config.MAXWORDS_LIMIT = kSmallPlatformMaxWords;
      LogMessage(
          "Max unique words limit of 500,000 applied due to Output Platform selected. Use CGI "
          "if more unique words are needed.",
          kLogInfo);
    }
  }
}

// Returns the token width in bytes. A word limit of 60,000 gives 3 and one of 70,000 gives 4. With
// no word limit, or one above 16,777,215, the page limit decides: up to 49,999 pages give 4, more
// give 5 for CGI and 4 for the other platforms.
int ChooseDictIdLen() {
  if (g_config.USE_MAXWORDS_LIMIT) {
    if (g_config.MAXWORDS_LIMIT <= 65499) return 3;
    if (g_config.MAXWORDS_LIMIT <= 16777215) return 4;
  }
  if (g_config.MAXPAGES_LIMIT <= 49999) return 4;
  return g_config.OUTPUT == kOutputCgi ? 5 : 4;
}

// Limits without which the history tables and the RAM estimate are
// meaningless (they divide by them), and buffers the build cannot address.
void CheckRunLimits() {
  if (g_config.MAXPAGES_LIMIT <= 0)
    throw RunFailure("Max files limit (MAXPAGES_LIMIT) is not set in the configuration. Set a limit above 0.");
  if (g_config.MAXFILESIZE_LIMIT <= 0)
    throw RunFailure(
        "Max file size limit (MAXFILESIZE_LIMIT) is not set in the configuration. Set a limit "
        "above 0.");
  // Both scan buffers of MAXFILESIZE_LIMIT + 2 bytes must fit the address space.
  const uint64_t buffers = 2 * (static_cast<uint64_t>(g_config.MAXFILESIZE_LIMIT) + 2);
  // The sum is done in 64 bits so that it cannot wrap in a 32-bit build. At the highest permitted
  // limit it is 2 x 4,294,967,297 = 8,589,934,594 bytes, too much for 32 bits but not for 64.
  if (buffers > SIZE_MAX)
    throw RunFailure(
        "Max file size limit (MAXFILESIZE_LIMIT) is too large for the 32-bit engine. Switch to "
        "the 64-bit engine or decrease the limit.");
}

void OpenPageTextFile() {
  g_pageRecords.keepPageText = false;
  if (g_config.OUTPUT == kOutputJavaScript) return;
  FILE* f = OpenTempFile(UpdateRun() ? "vesk_pagetext.inc.tmp" : "vesk_pagetext.tmp", "wb");
  // With content indexing on, the stream stays open in g_pageRecords until FreeIndexData closes
  // it. Otherwise the file gets only a placeholder and is closed at once, and pageText stays null.
  if (g_config.INDEXOPTIONS.CONTENT) {
    g_pageRecords.pageText = f;
    g_pageRecords.keepPageText = true;
    return;
  }
  bool ok = std::fwrite(kPageTextPlaceholder, 1, kPageTextPlaceholderSize, f) == kPageTextPlaceholderSize;
  // fclose stands on the left so that it runs even after a failed write. Its result counts as
  // well, because buffered bytes may reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    LogFormat(kLogError, "Unable to open or write to %s",
              OutputFilePath(UpdateRun() ? "vesk_pagetext.inc.tmp" : "vesk_pagetext.tmp").c_str());
    throw RunFailure(kTempFilesFailed);
  }
}

void OpenPageDataFile() {
  const char* name = UpdateRun() ? "vesk_pagedata.inc.tmp" : "vesk_pagedata.tmp";
  FILE* f = OpenTempFile(name, "w");
  // Stored before the header is written, so that FreeIndexData can still close the stream if the
  // write below throws.
  g_pageRecords.pageData = f;
  // JavaScript output starts an array literal in every run. The other platforms get their header
  // in a full run only, so an update file starts directly with its data.
  const char* head = nullptr;
  if (g_config.OUTPUT == kOutputJavaScript)
    head = "pagedata = [ ";
  else if (!UpdateRun())
    head = kPageDataHeader;
  if (head != nullptr && std::fputs(head, f) == EOF) {
    LogFormat(kLogError, "Unable to open or write to %s", OutputFilePath(name).c_str());
    throw RunFailure(kTempFilesFailed);
  }
}

int64_t Round(double v) { return std::llround(v); }

// Works in kilobytes. If sysinfo fails, both totals are logged as 0 and the run is still refused.
// The out-of-memory state is set before the throw, since nothing after it would run.
void CheckRamEstimate32(int64_t estimateKb) {
  if (estimateKb <= kMaxRamKb32) return;
  struct sysinfo info {};
  long long totalKb = 0, freeKb = 0;
  if (sysinfo(&info) == 0) {
    totalKb = static_cast<long long>(info.totalram) * info.mem_unit / 1024;
    freeKb = static_cast<long long>(info.freeram + info.bufferram) * info.mem_unit / 1024;
  }
  LogFormat(kLogInfo, "Total RAM: %lld KB", totalKb);
  LogFormat(kLogInfo, "Available RAM: %lld KB", freeKb);
  SetProgressState(0, kStateOutOfMemory);
  throw RunFailure(
      "Unable to use more than 2GB of RAM in 32-bit application space. You will need to switch "
      "to the 64-bit engine or decrease your limits.");
}

// The control loop reads the word counts from g_dictionary under lock word
// 0, so the pointer changes under it; the old dictionary is freed after.
void ReplaceDictionary(std::unique_ptr<Dictionary> dictionary) {
  // After the swap the parameter owns the old dictionary and frees it when the function returns,
  // outside the lock, so readers do not wait for the release.
  LockStatusBlock();
  g_dictionary.swap(dictionary);
  UnlockStatusBlock();
}

void CreateDictionaries() {
  // Needs the token width from step 6. Between the two ReplaceDictionary calls the global pointer
  // is null, so code that reads it under the lock must allow for that.
  const int64_t expected = g_pageRecords.dictIdLen < 5 ? 16777216 : 200000000;
  ReplaceDictionary(nullptr);  // the old one goes before the new one takes its memory
  std::unique_ptr<Dictionary> dictionary(new (std::nothrow) Dictionary(expected, g_config.MAXWORDLENGTH_LIMIT));
  if (!dictionary) throw RunFailure("Unable to allocate memory for dictionary");
  ReplaceDictionary(std::move(dictionary));
  if (g_config.USEAUTOCOMPLETE) {
    // The old dictionary is freed first here too, so that the two never occupy memory together.
    g_autocompleteDictionary.reset();
    g_autocompleteDictionary.reset(new (std::nothrow) Dictionary(16777216, g_config.MAXWORDLENGTH_LIMIT));
    if (!g_autocompleteDictionary) throw RunFailure("Unable to allocate memory for autocomplete dictionary");
  }
}

void CreateStemmer() {
  // Dropped before the switch is tested, so a run without stemming does not keep the stemmer of an
  // earlier run. Platform limits and single-case mode can both clear USESTEMMING, so they have to
  // be applied first.
  g_stemmer.reset();
  if (!g_config.USESTEMMING) return;
  const bool snowball = g_config.OUTPUT == kOutputCgi;
  g_stemmer.reset(new (std::nothrow)
                      Stemmer(snowball, g_config.STEMALGO, StemEncodingFor(g_config.STEMALGO, g_config.USE_UTF8 != 0)));
  if (!g_stemmer) throw RunFailure("Unable to initialize stemmer for dictionary");
}

void SetUpCategories() {
  if (!g_config.USECATS) return;
  int32_t count = 0;
  // The default category counts only beside real ones: three categories and a default name give 4,
  // a default name alone gives 0 and switches categories off for the run.
  if (!g_config.CATEGORIES.empty())
    count = static_cast<int32_t>(g_config.CATEGORIES.size()) + (g_config.USEDEFCATNAME ? 1 : 0);
  if (count > 0)
    AllocateCategoryFlags(count);
  else
    g_config.USECATS = 0;
}

void EndWithSlash(char* folder, size_t capacity) {
  size_t n = std::strlen(folder);
  // Adding the slash takes two bytes, one for it and one for the terminator. With a capacity of 8,
  // a path of 6 characters gets its slash and one of 7 stays as it is. An empty path stays empty
  // and does not turn into the root folder.
  if (n == 0 || folder[n - 1] == '/' || n + 1 >= capacity) return;
  folder[n] = '/';
  folder[n + 1] = '\0';
}

// Takes the pointer by reference so that the caller's copy is cleared. A failed close is logged
// and not thrown, so that the rest of the cleanup still runs.
void CloseStream(FILE*& stream, const char* failure) {
  if (stream == nullptr) return;
  if (std::fclose(stream) != 0) LogMessage(failure, kLogError);
  // fclose releases the stream even when it fails: never close it twice.
  stream = nullptr;
}

}  // namespace

std::string OutputFilePath(const char* name) {
  std::string path = g_config.OUTDIR;
  path += '/';
  path += name;
  return path;
}

// The first row with the code page wins; a code page that the table lacks falls back to UTF-8.
const char* RunCharsetName() {
  if (g_config.USE_UTF8) return "UTF-8";
  // iconv knows every name of the charset table but this one.
  if (g_config.CODEPAGE == 850) return "CP850";
  for (const CharsetRow& row : CharsetTable)
    if (row.codePage == g_config.CODEPAGE) return row.name;
  return "UTF-8";
}

double LogBase(double x, double base) { return std::log(x) / std::log(base); }

// Returns bytes for F pages, W words and files of up to S bytes. It reads dictIdLen and several
// g_config switches, so the result is right only after the limits and the token width are settled.
int64_t EstimateRamRequiredFor(int64_t F, int64_t W, int64_t S, bool build32) {
  const bool cgi = g_config.OUTPUT == kOutputCgi;
  int64_t e = (static_cast<int64_t>(g_config.DESCLENGTH_LIMIT) + 1) + 2624813 +
              1600 * static_cast<int64_t>(g_config.MAXWORDLENGTH_LIMIT) + (build32 ? 98 : 126) * W + 2 * S +
              (g_pageRecords.dictIdLen < 5 ? 8388608 : 100000000) + std::min<int64_t>(S, 10485760);
  if (SpiderMode()) {
    // Counts the two URL histories with the sizing that HashHistory uses, 1.45 slots of 8 bytes
    // per expected key: 10,000 pages give 116,000 bytes a table.
    e += (S + 1) * (static_cast<int64_t>(g_config.DLTHREADS) + 2) + 2 * Round(static_cast<double>(F) * 1.45 * 8) +
         (build32 ? 44 : 72) * (F / 2);
  }
  const float perPage = cgi ? 3900.0f : 3100.0f;
  float r = 0.0f;
  // Words per page, with the page count capped at 100,000. For 800,000 words and 100,000 pages the
  // ratio is 8 and its base-2 logarithm 3, so a CGI page is put at 3 x 3,900 = 11,700 bytes. The
  // floor of 1 also catches a ratio of 0, whose logarithm is minus infinity.
  if (F > 0) r = static_cast<float>(W) / static_cast<float>(F <= 100000 ? F : 100000);
  const float k = std::max(static_cast<float>(LogBase(r, 2)), 1.0f) * perPage;
  if (F <= 100000) {
    e += Round(static_cast<double>(F) * k);
  } else {
    // The first 100,000 pages are charged at the full rate and the rest at 80 bytes times their
    // own factor. With 1,600,000 words and 200,000 pages, r2 is 16 and k2 is 4, so each further
    // page adds 320 bytes.
    const float r2 = static_cast<float>(W) / static_cast<float>(F - 100000);
    const float k2 = std::max(static_cast<float>(LogBase(r2, 2)), 1.0f);
    e += Round(static_cast<double>(k) * 100000) + Round(static_cast<double>(k2) * 80 * static_cast<double>(F - 100000));
  }
  e += build32 ? 1024 : 2048;
  if (g_config.USE_CRC) e += 2 * Round(static_cast<double>(F) * 1.45 * 8);
  if (g_config.USECATS) e += 4 * F;
  if (g_config.MAPACCENTS.enabled) e += 4384;
  return e;
}

// Fixes the build width to the running one; the function above takes it as a parameter, so both
// forms can be computed in either build.
int64_t EstimateRamRequired(int64_t maxFiles, int64_t maxWords, int64_t maxFileSize) {
  return EstimateRamRequiredFor(maxFiles, maxWords, maxFileSize, kBuild32);
}

// When a step throws, what the earlier steps opened or allocated stays in the globals, where
// CleanupIndexMemory can release it.
void InitIndexDataTable() {
  g_runFailed = false;
  // 1. Start time, stop request, converter and archive paths.
  const int64_t startTime = static_cast<int64_t>(std::time(nullptr));
  g_runStats.startTime = startTime;
  UserStopFlag = false;
  g_tempPaths = {OutputFilePath("vesk_plugin.in"), OutputFilePath("vesk_plugin.out"), OutputFilePath("vesk_zip.in"),
                 OutputFilePath("vesk_zip.out")};

  // 2. Limits.
  if (g_config.MAXFILESIZE_LIMIT > kMaxFileSizeCap) g_config.MAXFILESIZE_LIMIT = kMaxFileSizeCap;
  // Comes after the cap above, so that an oversized setting is lowered before it is judged, and
  // before the first file is opened, so that a refused configuration leaves no temporary behind.
  CheckRunLimits();

  // 3. Limits of the output platform.
  g_jsUtf8Output = false;
  ApplyPlatformLimits();

  // 4. Page text file.
  g_pageRecords = PageRecordFiles{};
  // The reset above must come first, since this call stores its stream and flag in the same
  // record.
  OpenPageTextFile();

  // 5. Single-case languages have no stemming.
  if (g_config.NO_TOLOWER && g_config.USESTEMMING) {
    g_config.USESTEMMING = 0;
    LogMessage(
        "Stemming is not available when 'Support single-case languages' is enabled. See the "
        "Languages section of the Configure tab for more information.",
        kLogWarning);
  }

  // 6. Token width.
  g_pageRecords.dictIdLen = ChooseDictIdLen();
  LogFormat(kLogDebug, "Dictionary ID format: %d bytes", g_pageRecords.dictIdLen);

  // 7. Record forms.
  g_cgiOutput = g_config.OUTPUT == kOutputCgi;
  g_pageRecords.bigHead = g_cgiOutput;
  SetIndexRecordSizes();
  if (kBuild32) {
    // The limit is 2 GB or 4 GB, and is set in 32-bit builds only; a 64-bit build keeps the
    // default of the record.
    const bool small = g_cgiOutput && g_config.OUTPUT_OS >= 1 && g_config.OUTPUT_OS <= 3;
    g_pageRecords.addressSpaceLimit = small ? 2147483648ull : 4294967296ull;
  }

  // 8. Page data file.
  OpenPageDataFile();

  // 9. URL histories.
  if (SpiderMode()) {
    g_URLHistory = NewHistory("Could not allocate memory for URL history");
    g_SkippedURLHistory = NewHistory("Could not allocate memory for skipped URL history");
  }

  // 10. Memory estimate.
  const int64_t estimate = EstimateRamRequired(g_config.MAXPAGES_LIMIT, g_config.MAXWORDS_LIMIT,
                                               g_config.MAXFILESIZE_LIMIT);
  LogFormat(kLogInfo, "Estimated RAM required during index process: %d KB", static_cast<int>(estimate / 1024));
  if (kBuild32) CheckRamEstimate32(estimate / 1024);

  // 11. Base URL and counters.
  g_currentBaseURL = g_config.BASEURL;
  g_runStats.ResetRun();
  // Written again after ResetRun, so that the time taken in step 1 holds whatever that reset
  // clears.
  g_runStats.startTime = startTime;
  g_dlThreadCount = 0;
  SetProgressState(0, kStateReady);
  g_maxFilesReached = false;
  ResetWordAdder();
  g_wordIndexer = WordIndexerState{};

  // 12. Dictionaries, the content-type detector, stemmer.
  CreateDictionaries();
  // The hook is optional, so a null pointer simply means there is no detector.
  if (g_config.SCAN_UNKNOWNEXTENSIONS && g_engineHooks.createContentDetector) g_engineHooks.createContentDetector();
  CreateStemmer();

  // 13. Page info file.
  if (g_config.OUTPUT != kOutputJavaScript) {
    g_pageRecords.pageInfo = OpenTempFile("vesk_pageinfo.tmp", "wb");
    g_pageRecords.pageInfoSize = 0;
  } else {
    // JavaScript output keeps page info in an array instead of a stream. 65001 is the Windows code
    // page number for UTF-8.
    OpenPageInfoArray(g_config.OUTDIR, g_config.USE_UTF8 ? 65001 : g_config.CODEPAGE);
  }

  // 14. Page record, word map, scan buffers.
  AllocatePageRecord(g_config.DESCLENGTH_LIMIT);
  // Without a word limit the map starts from 65,535 words.
  g_wordmap.Init(g_config.USE_MAXWORDS_LIMIT ? static_cast<uint64_t>(g_config.MAXWORDS_LIMIT) : 65535, g_cgiOutput,
                 g_config.MAXPAGES_LIMIT);
  g_currentPage.keywords[0] = '\0';
  g_currentPage.pageBoost = 0;
  AllocateScanBuffers(g_config.MAXFILESIZE_LIMIT);

  // 15. Duplicate histories.
  if (g_config.USE_CRC) {
    g_DuplicatePageHistory = NewHistory("Could not allocate memory for duplicate page history table");
    g_BinaryDuplicateHistory = NewHistory("Could not allocate memory for duplicate page history table");
  }

  // 16. Categories; 17. accent tables.
  SetUpCategories();
  // Freeing in the other branch keeps the tables of an earlier run from lasting into one with
  // accent mapping off.
  if (g_config.MAPACCENTS.enabled)
    InitAccentTable();
  else
    FreeAccentTables();

  // 18. Code-page runs convert with iconv by RunCharsetName(); the process
  // locale stays as it is, since other threads convert text too.

  // 19. Description folder ends with '/'.
  EndWithSlash(g_config.SCAN_LOCALDESCPATH, sizeof(g_config.SCAN_LOCALDESCPATH));

  // 20. Synonyms and skip words.
  IndexSynonymsAndSkipWords(UpdateRun());

  // 21. The other run counters.
  g_runStats.filesIndexed = 0;
  // Zeroed at the end of set-up, so warnings logged by the steps above, such as the one about
  // stemming, do not count towards the run.
  g_runStats.errors = 0;
  g_runStats.warnings = 0;
  g_runStats.brokenLinks = 0;
  g_runStats.urlsVisited = 0;
  g_runStats.urlsInQueue = 0;
  g_runStats.uniqueWords = 0;
  g_runStats.bytesScanned = 0;
  g_runStats.startPointsIndexed = 1;
  // Read after step 20, so that words which that step added count as set-up words and not as words
  // found in pages.
  g_runStats.dictionaryWordsAtSetup = g_dictionary->WordCount();
  const auto& extra = SpiderMode() ? g_config.ADDSTARTURLS : g_config.ADDSTARTDIRS;
  // The main start point counts in a full run only. With three additional ones the total is 4, or
  // 3 in an update run. A missing list counts as 0.
  g_runStats.startPointsTotal = (extra ? extra->count.load() : 0) + (UpdateRun() ? 0 : 1);

  LogMessage("End InitIndexDataTable", kLogDebug);
}

void CleanupIndexMemory() {
  LogMessage("Cleaning up memory used for index data... please wait.", kLogInfo);
  SetProgressState(0, kStateReleasingMemory);
  // Goes first because it saves the word count to g_runStats before the dictionary is gone.
  if (g_dictionary) FreeDictionary();
  g_stemmer.reset();
  if (g_engineHooks.destroyContentDetector) g_engineHooks.destroyContentDetector();
  FreeAccentTables();
  if (PageCategoriesInUse()) FreeCategoryFlags();
  FreeIndexData();
  // FreeDictionary has already freed the word map if there was a dictionary; this call covers a
  // run that failed before creating one. Free therefore has to tolerate a second call.
  g_wordmap.Free();
  g_wordmap.FreeMergeTable();
  SetStopFlag(true);
  ClearPausedFlag();
  // Set only after everything is released, so whoever sees this state finds the memory already
  // given back.
  SetProgressState(0, kStateMemoryReleased);
  LogMessage("Finished cleaning up memory.", kLogInfo);
}

void FreeIndexData() {
  LogMessage("Deleting presaved index data...", kLogDebug);
  CloseStream(g_pageRecords.pageData, "Failed to close pagedata data file (vesk_pagedata.vdat)");
  CloseStream(g_pageRecords.pageText, "Failed to close pagetext data file (vesk_pagetext.vdat)");
  CloseStream(g_pageRecords.pageInfo, "Failed to close pageinfo data file (vesk_pageinfo.vdat)");
  LogMessage("Deleting pageinfo data...", kLogDebug);
  FreePageInfoArray();
  LogMessage("Deleting miscellaneous buffers...", kLogDebug);
  FreeScanBuffers();
  FreePageRecord();
  // The tables are chosen by the current settings, so mode and USE_CRC must still be as they were
  // at set-up, or the tables stay allocated.
  if (SpiderMode()) {
    LogMessage("Deleting URL history...", kLogDebug);
    g_URLHistory.reset();
    g_SkippedURLHistory.reset();
  }
  if (g_config.USE_CRC) {
    LogMessage("Deleting duplicate page history...", kLogDebug);
    g_DuplicatePageHistory.reset();
    g_BinaryDuplicateHistory.reset();
  }
}

void FreeWordmapData() {
  LogMessage("Deleting wordmap data...", kLogDebug);
  g_wordmap.Free();
}

// The word map is freed even when there is no dictionary. The count has to be read before
// ReplaceDictionary, which destroys the object.
void FreeDictionary() {
  FreeWordmapData();
  if (!g_dictionary) return;
  g_runStats.uniqueWords = g_dictionary->WordCount();
  ReplaceDictionary(nullptr);
}
