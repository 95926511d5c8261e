/*
 * Brings the run statistics up to date and logs the closing summary. RefreshRunStatistics pulls
 * figures kept elsewhere (dictionary counts, URL queue length, extension count, peak memory) into
 * g_runStats. LogIndexSummary prints from g_runStats but asks the dictionary and the queue source
 * directly when they are present. It does not read peak memory itself, so a refresh has to come
 * first for those two lines to be current.
 */
#include "engine/index/run_summary.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/index/dictionary.h"

namespace {

// Peak resident ("VmHWM") and peak virtual ("VmPeak") sizes in whole MB.
void ReadPeakMemory(int64_t* physicalMB, int64_t* virtualMB) {
  // If the file cannot be opened, both results stay as the caller set them.
  FILE* status = fopen("/proc/self/status", "re");
  if (status == nullptr) return;
  char line[256];
  long long kb = 0;
  while (fgets(line, sizeof line, status) != nullptr) {
    // Integer division drops the fraction: 7900 kB becomes 7 MB. Lines that begin otherwise leave
    // the results alone.
    if (sscanf(line, "VmHWM: %lld kB", &kb) == 1) *physicalMB = kb / 1024;
    if (sscanf(line, "VmPeak: %lld kB", &kb) == 1) *virtualMB = kb / 1024;
  }
  fclose(status);
}

}  // namespace

void RefreshRunStatistics() {
  if (const Dictionary* dictionary = g_dictionary.get()) {
    g_runStats.uniqueWords = dictionary->WordCount();
    g_runStats.variantWords = dictionary->VariantCount();
  }
  if (g_runStatsSources.urlQueueLength != nullptr) {
    g_runStats.urlsInQueue = g_runStatsSources.urlQueueLength();
  }
  // The extension table's count is the one source of "configured extensions".
  g_runStats.configuredExtensions = ConfiguredExtensionCount();
  // Seeded with the stored peaks, so a failed read writes the old figures back.
  int64_t physicalMB = g_runStats.peakPhysicalMB;
  int64_t virtualMB = g_runStats.peakVirtualMB;
  ReadPeakMemory(&physicalMB, &virtualMB);
  g_runStats.peakPhysicalMB = physicalMB;
  g_runStats.peakVirtualMB = virtualMB;
}

void LogIndexSummary() {
  RunStatistics& st = g_runStats;
  const Dictionary* dictionary = g_dictionary.get();
  if (dictionary != nullptr) st.uniqueWords = dictionary->WordCount();
  // The variant count is printed but not stored, unlike the unique count above.
  int32_t variants = dictionary != nullptr ? dictionary->VariantCount() : st.variantWords.load();
  int32_t indexed = st.filesIndexed;
  int32_t unique = st.uniqueWords;
  // Both parts are cut to 32 bits and the sum wraps: a wordsAdded of 2^32 + 100 counts as 100.
  uint32_t totalWords = static_cast<uint32_t>(st.dictionaryWordsAtSetup) + static_cast<uint32_t>(st.wordsAdded.load());
  LogMessage("INDEX SUMMARY", kLogSummary);
  LogFormat(kLogSummary, "Files indexed: %d", indexed);
  LogFormat(kLogSummary, "Files skipped: %d", st.filesSkipped.load());
  LogFormat(kLogSummary, "Files filtered: %d", st.filesFiltered.load());
  if (g_config.CURRENTMODE == 1) LogFormat(kLogSummary, "Files downloaded: %d", st.filesDownloaded.load());
  LogFormat(kLogSummary, "Emails indexed: %d", st.emailsIndexed.load());
  LogFormat(kLogSummary, "Unique words found: %d", unique);
  LogFormat(kLogSummary, "Variant words found: %d", variants);
  LogFormat(kLogSummary, "Total words found: %u", totalWords);
  // Guards the integer division by indexed, which also truncates: 500 words in 3 files print as
  // 166.
  if (indexed > 0) {
    LogFormat(kLogSummary, "Avg. unique words per page: %.2f",
              static_cast<double>(static_cast<float>(unique) / static_cast<float>(indexed)));
    LogFormat(kLogSummary, "Avg. words per page: %u", totalWords / static_cast<uint32_t>(indexed));
  }
  LogFormat(kLogSummary, "Peak physical memory used: %d MB", static_cast<int>(st.peakPhysicalMB.load()));
  LogFormat(kLogSummary, "Peak virtual memory used: %d MB", static_cast<int>(st.peakVirtualMB.load()));
  LogFormat(kLogSummary, "Errors: %d", st.errors.load());
  // A queue source stands for a spider run here, while the downloaded line above depends on
  // CURRENTMODE.
  if (g_runStatsSources.urlQueueLength != nullptr) {
    LogFormat(kLogSummary, "URLs visited by spider: %d", st.urlsVisited.load());
    LogFormat(kLogSummary, "URLs in spider queue: %d", g_runStatsSources.urlQueueLength());
    if (g_config.ADDSTARTURLS) {
      LogFormat(kLogSummary, "Start points indexed: %d / %d", st.startPointsIndexed.load(), st.startPointsTotal.load());
    } else if (g_config.ADDSTARTDIRS) {
      LogFormat(kLogSummary, "Start directories indexed: %d / %d", st.startPointsIndexed.load(),
                st.startPointsTotal.load());
    }
  }
  LogFormat(kLogSummary, "Total bytes scanned/downloaded: %" PRIu64, st.bytesScanned.load());
  LogMessage("File extensions: ", kLogSummary);
  // Index i pairs an extension with its counter, so this count bounds both arrays.
  int count = ConfiguredExtensionCount();
  for (int i = 0; i < count; ++i) {
    LogFormat(kLogSummary, "    %s indexed: %d", g_config.EXTENSIONS[i].extension,
              static_cast<int32_t>(st.extensionCounts[i].load()));
  }
  if (g_config.SCAN_NOEXTENSION) {
    LogFormat(kLogSummary, "    No extensions indexed: %d", st.filesNoExtension.load());
  }
}
