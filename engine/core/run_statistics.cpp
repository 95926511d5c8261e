#include "engine/core/run_statistics.h"

#include <cstdio>
#include <cstring>

// Provided by the logger.
int LogMessage(const char* text, int type);
int LogFormat(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));

RunStatistics g_runStats;
std::atomic<bool> g_maxFilesReached{false};
RunStatisticsSources g_runStatsSources;
int32_t g_wordmapEntrySize = 8;
int32_t g_wordmapCountSize = 2;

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
}

void CountPage(bool recommendedLinkPage) {
  ++g_runStats.pagesProcessed;
  ++g_runStats.startPointPages;
  if (!recommendedLinkPage) ++g_runStats.filesIndexed;
}

void CountFileSkipped() { ++g_runStats.filesSkipped; }

void CountEmailIndexed() { ++g_runStats.emailsIndexed; }

void CountFileExtension(const char* /*path*/) {}

void RefreshRunStatistics() {
  if (g_runStatsSources.dictionaryWordCount != nullptr) {
    g_runStats.uniqueWords = g_runStatsSources.dictionaryWordCount();
  }
  if (g_runStatsSources.dictionaryVariantCount != nullptr) {
    g_runStats.variantWords = g_runStatsSources.dictionaryVariantCount();
  }
  if (g_runStatsSources.urlQueueLength != nullptr) {
    g_runStats.urlsInQueue = g_runStatsSources.urlQueueLength();
  }
}

void SetIndexRecordSizes() {}

void MaxFilesReached() {
  g_maxFilesReached = true;
  LogMessage("The maximum number of files to be indexed has been reached", 8);
  LogMessage("You will need to adjust the limits in Indexer Configuration to index a bigger site",
             9);
}

void LogEngineVersion() {
  LogFormat(7, "Core Engine: %s (Build: %s)%s on %s", kEngineVersionText, kEngineBuildText,
            kEngineBitnessText, kEngineSystemName);
}

void LogIndexSummary() { LogMessage("INDEX SUMMARY", 12); }
