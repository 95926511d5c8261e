/*
 * Holds the process-wide counters of an indexing run and the flags and widths that go with them.
 * Threads add to g_runStats through the small counting functions, and each store is a single
 * atomic step. SetSkipReason keeps a reason per thread and mirrors it into the shared record, and
 * MaxFilesReached raises its flag before it logs the reason.
 */
#include "engine/core/run_statistics.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"

RunStatistics g_runStats;
std::atomic<bool> g_maxFilesReached{false};
RunStatisticsSources g_runStatsSources;
// These defaults equal what SetIndexRecordSizes picks for a platform other than CGI.
int32_t g_wordmapEntrySize = 8;
int32_t g_wordmapCountSize = 2;

// Each store is atomic but the whole reset is not, so a concurrent reader may see fresh zeros
// beside old totals. g_maxFilesReached is not part of the record and keeps its value here.
void RunStatistics::ResetRun() {
  filesIndexed = 0;
  errors = 0;
  warnings = 0;
  brokenLinks = 0;
  urlsVisited = 0;
  urlsInQueue = 0;
  bytesScanned = 0;
  for (auto& count : extensionCounts) count = 0;
  filesNoExtension = 0;
  emailsIndexed = 0;
  uniqueWords = 0;
  startPointsIndexed = 0;
  startPointsTotal = 0;
  startTime = 0;
  reserved = 0;
  pagesProcessed = 0;
  variantWarnings = 0;
  filesSkipped = 0;
  filesFiltered = 0;
  filesDownloaded = 0;
  wordsAdded = 0;
  dictionaryWordsAtSetup = 0;
  startPointPages = 0;
  pageWords = 0;
  recommendedLinks = 0;
  redirectsQueued = 0;
}

void CountPage(bool recommendedLinkPage) {
  ++g_runStats.pagesProcessed;
  ++g_runStats.startPointPages;
  if (!recommendedLinkPage) ++g_runStats.filesIndexed;
}

void CountFileSkipped() { ++g_runStats.filesSkipped; }

namespace {
thread_local uint32_t t_skipReason = 0;
}  // namespace

uint32_t SkipReason() { return t_skipReason; }

void SetSkipReason(uint32_t reason) {
  t_skipReason = reason;
  // With several threads the shared copy holds whichever reason was stored last; SkipReason
  // answers from the thread's own copy instead.
  g_runStats.skipReason = reason;
}

void CountEmailIndexed() { ++g_runStats.emailsIndexed; }

int ConfiguredExtensionCount() {
  int count = g_config.EXTENSIONS_COUNT;
  // A negative setting counts as none, and 150 configured extensions give 100, so an index below
  // the result always fits extensionCounts.
  if (count < 0) return 0;
  return count < kStatExtensionSlots ? count : kStatExtensionSlots;
}

void CountFileExtension(const char* path) {
  std::string extension = GetFileExtension(path, 1);
  if (!extension.empty()) {
    int count = ConfiguredExtensionCount();
    for (int i = 0; i < count; ++i) {
      if (strcasecmp(extension.c_str(), g_config.EXTENSIONS[i].extension) == 0) {
        ++g_runStats.extensionCounts[i];
        return;
      }
    }
  }
  // A path whose extension matches no configured entry also ends here, not only a path without
  // one.
  if (g_config.SCAN_NOEXTENSION) ++g_runStats.filesNoExtension;
}

void SetIndexRecordSizes() {
  bool cgi = g_config.OUTPUT == kOutputCgi;
  g_wordmapEntrySize = cgi ? 10 : 8;
  g_wordmapCountSize = cgi ? 4 : 2;
}

void MaxFilesReached() {
  g_maxFilesReached = true;
  LogMessage("The maximum number of files to be indexed has been reached", kLogError);
  LogMessage("You will need to adjust the limits in Indexer Configuration to index a bigger site", kLogWarning);
}

void LogEngineVersion() {
  LogFormat(kLogInfoBox, "Core Engine: %s (Build: %s)%s on %s", kEngineVersionText, kEngineBuildText,
            kEngineBitnessText, kEngineSystemName);
}
