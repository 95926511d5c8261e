// The counters of one indexing run, g_runStats, and the index summary.
//
// Fields are in the order the status block publishes them. Every counter is
// atomic: the run thread, the download threads and the logger change them
// while the control loop reads them for publishing; a value read while it
// changes may be one behind. Run set-up zeroes the record with ResetRun()
// (configured extensions, variant words, spelling entries, the peak memory
// figures and the skip reason survive).
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int kStatExtensionSlots = 100;

struct RunStatistics {
  std::atomic<int32_t> filesIndexed{0};
  std::atomic<int32_t> errors{0};
  std::atomic<int32_t> warnings{0};
  std::atomic<int32_t> brokenLinks{0};
  std::atomic<int32_t> urlsVisited{0};
  std::atomic<int32_t> urlsInQueue{0};
  std::atomic<uint64_t> bytesScanned{0};
  std::atomic<uint32_t> extensionCounts[kStatExtensionSlots]{};
  std::atomic<int32_t> filesNoExtension{0};
  std::atomic<int32_t> emailsIndexed{0};
  std::atomic<int32_t> uniqueWords{0};
  std::atomic<int32_t> startPointsIndexed{0};
  std::atomic<int32_t> startPointsTotal{0};
  std::atomic<int64_t> startTime{0};  // seconds since 1970; 0 before any run
  std::atomic<int64_t> peakPhysicalMB{0};
  std::atomic<int64_t> peakVirtualMB{0};
  std::atomic<int32_t> reserved{0};
  std::atomic<int32_t> pagesProcessed{0};
  std::atomic<int32_t> variantWords{0};
  std::atomic<int32_t> variantWarnings{0};
  std::atomic<int32_t> filesSkipped{0};
  std::atomic<int32_t> filesFiltered{0};
  std::atomic<int32_t> filesDownloaded{0};
  std::atomic<uint64_t> wordsAdded{0};
  std::atomic<int32_t> dictionaryWordsAtSetup{0};
  std::atomic<int32_t> startPointPages{0};
  std::atomic<int32_t> pageWords{0};
  std::atomic<int32_t> spellingEntries{0};
  std::atomic<int32_t> configuredExtensions{0};
  std::atomic<int32_t> recommendedLinks{0};
  std::atomic<uint32_t> skipReason{0};
  std::atomic<int32_t> redirectsQueued{0};  // redirect targets handed to the queue

  // Zeroes the run's counters, keeping the fields that outlive a run.
  void ResetRun();
};

extern RunStatistics g_runStats;

// The skip reason of the calling thread's current file (a SkipReasonCode, 0
// for none). Each thread keeps its own, so a download thread's filter never
// overwrites the run thread's reason; setting it also publishes it in
// g_runStats.skipReason for the front end.
uint32_t SkipReason();
void SetSkipReason(uint32_t reason);

// Set by MaxFilesReached; the runs take no further file or URL while it is
// set; run set-up clears it.
extern std::atomic<bool> g_maxFilesReached;

// Where RefreshRunStatistics and LogIndexSummary (engine/index/run_summary.h) take the spider queue's
// length from: the spider run sets it while its URL queue exists; null means
// there is no queue. The word counts come from g_dictionary, which the
// control loop reads under lock word 0: whoever destroys the dictionary
// while the loop runs holds that lock.
struct RunStatisticsSources {
  int32_t (*urlQueueLength)() = nullptr;
};
extern RunStatisticsSources g_runStatsSources;

// pages processed +1, pages of the current start point +1, and files indexed
// +1 unless the page is a recommended-link page.
void CountPage(bool recommendedLinkPage);
void CountFileSkipped();
void CountEmailIndexed();
// Counts the path's extension against the configured extensions (first match,
// ignoring case), else under "no extension" when SCAN_NOEXTENSION is on.
void CountFileExtension(const char* path);

// The configured extensions the statistics count: EXTENSIONS_COUNT, at most
// kStatExtensionSlots.
int ConfiguredExtensionCount();

// Word-map entry and count widths of the output platform: 10/4 for CGI,
// 8/2 for the others.
extern int32_t g_wordmapEntrySize;
extern int32_t g_wordmapCountSize;
void SetIndexRecordSizes();

// Sets g_maxFilesReached and logs the limit error and the advice warning.
void MaxFilesReached();

// "Core Engine: Version 7.1 (Build: 1004 for Linux) 64-bit on Linux", type 7.
void LogEngineVersion();

inline constexpr const char kEngineVersionText[] = "Version 7.1";
inline constexpr const char kEngineBuildText[] = "1004 for Linux";
#if UINTPTR_MAX == 0xFFFFFFFFu
inline constexpr const char kEngineBitnessText[] = "";
#else
inline constexpr const char kEngineBitnessText[] = " 64-bit";
#endif
inline constexpr const char kEngineSystemName[] = "Linux";
