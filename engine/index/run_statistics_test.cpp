/*
 * Checks the run counters, their refresh from the dictionary and the URL queue, the index record
 * sizes and the exact text of the closing summary. The code under test works on process-wide
 * state, so the fixture puts the configuration, statistics, sources and dictionary back to a known
 * start and routes the log into a capture object. A test then sets counters or builds a small
 * dictionary, calls the function and compares counters or captured lines. Whole summaries are
 * compared as ordered lists, so adding, dropping or moving a summary line means changing the lists
 * here.
 */
#include "engine/core/run_statistics.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/index/dictionary.h"
#include "engine/index/run_summary.h"

namespace {

// Collects what reaches the log sink.
class CaptureLogger : public LoggerInterface {
 public:
  int Log(const char* text, uint32_t type) override {
    // The text is copied, so a captured line outlives the caller's buffer.
    lines.emplace_back(type, text);
    return 0;
  }
  void Clear() override {}
  void WriteShared(const char*, uint32_t, time_t) override {}
  bool SetLogFile(const char*) override { return true; }
  bool EnableFileLog(bool) override { return true; }
  void SetConsoleEcho(bool) override {}
  void SetReserved(bool) override {}
  void AttachBuffer(unsigned char*, int32_t, int32_t) override {}

  std::vector<std::string> Texts(uint32_t type) const {
    std::vector<std::string> out;
    for (const auto& [t, text] : lines) {
      if (t == type) out.push_back(text);
    }
    return out;
  }

  std::vector<std::pair<uint32_t, std::string>> lines;
};

void SetExtension(int i, const char* extension) {
  // strncpy pads a shorter extension with zeros, which ends the string; the last byte of the array
  // is not written. The test sets EXTENSIONS_COUNT itself.
  strncpy(g_config.EXTENSIONS[i].extension, extension, sizeof g_config.EXTENSIONS[i].extension - 1);
}

// A dictionary of `words` words, the first holding `variants` variants.
std::unique_ptr<Dictionary> MakeDictionary(int words, int variants) {
  auto dictionary = std::make_unique<Dictionary>(4096, 35);
  DictEntryRef first = 0;
  for (int i = 0; i < words; ++i) {
    std::string digits = "w" + std::to_string(i);
    std::u32string word(digits.begin(), digits.end());
    DictEntryRef entry = 0;
    EXPECT_LT(dictionary->Find(word, nullptr, nullptr), 0);
    dictionary->Add(word, 0, &entry);
    if (i == 0) first = entry;
  }
  DictVariantRef last = 0;
  for (int v = 0; v < variants; ++v) {
    // Each call gets the variant added before it, 0 for the first. The words run "Va", "Vb" and
    // on; 30 of them end at "V~", still one character each after the V.
    last = dictionary->AddVariant(first, std::u32string(U"V") + static_cast<char32_t>(U'a' + v), last);
  }
  return dictionary;
}

class RunStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEngineConfig();
    // ResetRun keeps what outlives a run; a test starts with none of it.
    g_runStats.ResetRun();
    g_runStats.configuredExtensions = 0;
    g_runStats.variantWords = 0;
    g_runStats.spellingEntries = 0;
    g_runStats.peakPhysicalMB = 0;
    g_runStats.peakVirtualMB = 0;
    g_runStats.skipReason = 0;
    g_runStatsSources = {};
    g_dictionary.reset();
    SetLogSink(&capture_);
  }
  void TearDown() override {
    // The sink points at a member of this fixture, so it is detached before that member is
    // destroyed.
    SetLogSink(nullptr);
    g_runStatsSources = {};
    g_dictionary.reset();
    ClearEngineConfig();
  }

  CaptureLogger capture_;
};

TEST_F(RunStatisticsTest, CountPageCountsRecommendedLinkPagesAsProcessedOnly) {
  // Three calls, one of them flagged: 3 pages processed and 3 start-point pages, but 3 - 1 = 2
  // files indexed.
  CountPage(false);
  CountPage(true);
  CountPage(false);
  EXPECT_EQ(g_runStats.pagesProcessed, 3);
  EXPECT_EQ(g_runStats.startPointPages, 3);
  EXPECT_EQ(g_runStats.filesIndexed, 2);
  CountFileSkipped();
  CountEmailIndexed();
  EXPECT_EQ(g_runStats.filesSkipped, 1);
  EXPECT_EQ(g_runStats.emailsIndexed, 1);
}

TEST_F(RunStatisticsTest, FileExtensionsCountAgainstTheConfiguredList) {
  SetExtension(0, ".html");
  SetExtension(1, ".pdf");
  SetExtension(2, ".tar.gz");
  SetExtension(3, ".HTML");  // never reached: the first match counts
  g_config.EXTENSIONS_COUNT = 4;
  // The paths show that case is ignored, that "?" and ";" end the path, so page.html?x=1.pdf
  // counts as .html, and that a dot in a directory name is no extension.
  struct Case {
    const char* path;
    int slot;  // -1: not configured
  } cases[] = {
      {"/site/a.html", 0},
      {"/site/A.HTML", 0},
      {"http://x/page.html?x=1.pdf", 0},
      {"http://x/get.pdf;jsessionid=1", 1},
      {"/files/backup.TAR.GZ", 2},
      {"/files/readme", -1},
      {"/dir.d/readme", -1},
      {"/site/image.png", -1},
      {"", -1},
  };
  for (bool scanNoExtension : {false, true}) {
    g_config.SCAN_NOEXTENSION = scanNoExtension;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      // Counters are cleared per path, so a slot of -1 must leave all four at 0 and a match
      // exactly one at 1.
      g_runStats.ResetRun();
      CountFileExtension(c.path);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(g_runStats.extensionCounts[i], i == c.slot ? 1u : 0u);
      // image.png lands here too: with the scan option on, a path whose extension is not
      // configured counts as having none.
      EXPECT_EQ(g_runStats.filesNoExtension, c.slot < 0 && scanNoExtension ? 1 : 0);
    }
  }
}

TEST_F(RunStatisticsTest, ResetKeepsWhatOutlivesARun) {
  g_runStats.filesIndexed = 5;
  g_runStats.bytesScanned = 99;
  // This test configures no extension, so the reset must clear the array beyond the configured
  // count.
  g_runStats.extensionCounts[7] = 3;
  g_runStats.configuredExtensions = 12;
  g_runStats.variantWords = 4;
  g_runStats.spellingEntries = 8;
  g_runStats.peakPhysicalMB = 10;
  g_runStats.peakVirtualMB = 20;
  g_runStats.skipReason = 3;
  g_runStats.ResetRun();
  EXPECT_EQ(g_runStats.filesIndexed, 0);
  EXPECT_EQ(g_runStats.bytesScanned, 0u);
  EXPECT_EQ(g_runStats.extensionCounts[7], 0u);
  EXPECT_EQ(g_runStats.configuredExtensions, 12);
  EXPECT_EQ(g_runStats.variantWords, 4);
  EXPECT_EQ(g_runStats.spellingEntries, 8);
  EXPECT_EQ(g_runStats.peakPhysicalMB, 10);
  EXPECT_EQ(g_runStats.peakVirtualMB, 20);
  EXPECT_EQ(g_runStats.skipReason, 3u);
}

TEST_F(RunStatisticsTest, RefreshCopiesTheSourcesAndReadsPeakMemory) {
  // A marker value: without a dictionary the refresh must not overwrite it.
  g_runStats.uniqueWords = 1;
  RefreshRunStatistics();
  EXPECT_EQ(g_runStats.uniqueWords, 1);  // no dictionary: left alone
  EXPECT_GT(g_runStats.peakPhysicalMB, 0);
  EXPECT_GE(g_runStats.peakVirtualMB, g_runStats.peakPhysicalMB);

  g_dictionary = MakeDictionary(3, 2);
  g_runStatsSources.urlQueueLength = [] { return 6; };
  g_config.EXTENSIONS_COUNT = 9;
  RefreshRunStatistics();
  EXPECT_EQ(g_runStats.configuredExtensions, 9);
  EXPECT_EQ(g_runStats.uniqueWords, 3);
  EXPECT_EQ(g_runStats.variantWords, 2);
  EXPECT_EQ(g_runStats.urlsInQueue, 6);
}

TEST_F(RunStatisticsTest, RecordSizesFollowTheOutputPlatform) {
  for (int platform : {0, 1, 2, 3}) {
    g_config.OUTPUT = platform;
    SetIndexRecordSizes();
    // Output 3 alone has the wider sizes; the other three share 8 and 2.
    EXPECT_EQ(g_wordmapEntrySize, platform == 3 ? 10 : 8);
    EXPECT_EQ(g_wordmapCountSize, platform == 3 ? 4 : 2);
  }
}

TEST_F(RunStatisticsTest, MaxFilesAndVersionLines) {
  // SetUp does not touch this flag, so the test clears it before and after.
  g_maxFilesReached = false;
  MaxFilesReached();
  EXPECT_TRUE(g_maxFilesReached);
  g_maxFilesReached = false;
  LogEngineVersion();
  std::vector<std::pair<uint32_t, std::string>> expected = {
      {8, "The maximum number of files to be indexed has been reached"},
      {9, "You will need to adjust the limits in Indexer Configuration to index a bigger site"},
      {7, std::string("Core Engine: Version 7.1 (Build: 1004 for Linux)") + (sizeof(void*) == 8 ? " 64-bit" : "") +
              " on Linux"},
  };
  EXPECT_EQ(capture_.lines, expected);
}

TEST_F(RunStatisticsTest, OfflineSummaryWithoutFilesHasNoAveragesNorSpiderLines) {
  SetExtension(0, ".html");
  g_config.EXTENSIONS_COUNT = 1;
  g_config.CURRENTMODE = 0;
  g_runStats.dictionaryWordsAtSetup = 166;
  // The peaks are set by hand because the summary prints the stored figures without reading the
  // process again.
  g_runStats.peakPhysicalMB = 7;
  g_runStats.peakVirtualMB = 70;
  LogIndexSummary();
  std::vector<std::string> expected = {
      "INDEX SUMMARY",
      "Files indexed: 0",
      "Files skipped: 0",
      "Files filtered: 0",
      "Emails indexed: 0",
      "Unique words found: 0",
      "Variant words found: 0",
      "Total words found: 166",
      "Peak physical memory used: 7 MB",
      "Peak virtual memory used: 70 MB",
      "Errors: 0",
      "Total bytes scanned/downloaded: 0",
      "File extensions: ",
      "    .html indexed: 0",
  };
  EXPECT_EQ(capture_.Texts(12), expected);
  // Equal counts prove that no line was logged under another type.
  EXPECT_EQ(capture_.lines.size(), expected.size());
}

TEST_F(RunStatisticsTest, SpiderSummaryHasEveryLineAndFullByteTotals) {
  SetExtension(0, ".html");
  SetExtension(1, ".pdf");
  g_config.EXTENSIONS_COUNT = 2;
  g_config.CURRENTMODE = 1;
  g_config.SCAN_NOEXTENSION = 1;
  g_config.ADDSTARTURLS = std::make_unique<StartURLList>();
  g_dictionary = MakeDictionary(1000, 30);
  g_runStatsSources.urlQueueLength = [] { return 12; };
  g_runStats.filesIndexed = 3;
  g_runStats.filesSkipped = 4;
  g_runStats.filesFiltered = 5;
  g_runStats.filesDownloaded = 9;
  g_runStats.emailsIndexed = 1;
  // 200 words at set-up plus the 100 left of wordsAdded after the 32-bit cut make 300, or 100 per
  // page for 3 files; 1000 unique words give 333.33.
  g_runStats.dictionaryWordsAtSetup = 200;
  g_runStats.wordsAdded = 4294967396ull;  // 2^32 + 100: the total is 32-bit
  g_runStats.errors = 2;
  g_runStats.urlsVisited = 20;
  g_runStats.startPointsIndexed = 2;
  g_runStats.startPointsTotal = 3;
  // Above the 32-bit range, so a narrowed byte total would print a different number.
  g_runStats.bytesScanned = 6000000000ull;
  g_runStats.extensionCounts[0] = 2;
  g_runStats.extensionCounts[1] = 1;
  g_runStats.filesNoExtension = 6;
  LogIndexSummary();
  std::vector<std::string> expected = {
      "INDEX SUMMARY",
      "Files indexed: 3",
      "Files skipped: 4",
      "Files filtered: 5",
      "Files downloaded: 9",
      "Emails indexed: 1",
      "Unique words found: 1000",
      "Variant words found: 30",
      "Total words found: 300",
      "Avg. unique words per page: 333.33",
      "Avg. words per page: 100",
      "Peak physical memory used: 0 MB",
      "Peak virtual memory used: 0 MB",
      "Errors: 2",
      "URLs visited by spider: 20",
      "URLs in spider queue: 12",
      "Start points indexed: 2 / 3",
      "Total bytes scanned/downloaded: 6000000000",
      "File extensions: ",
      "    .html indexed: 2",
      "    .pdf indexed: 1",
      "    No extensions indexed: 6",
  };
  EXPECT_EQ(capture_.Texts(12), expected);
  // The summary also stores the dictionary's word count in the statistics.
  EXPECT_EQ(g_runStats.uniqueWords, 1000);

  // With start folders instead of start URLs the start-point line says so.
  capture_.lines.clear();
  // The summary tests for start URLs first, so they must go or the folder line would not appear.
  g_config.ADDSTARTURLS.reset();
  g_config.ADDSTARTDIRS = std::make_unique<StartURLList>();
  LogIndexSummary();
  std::vector<std::string> texts = capture_.Texts(12);
  // Stops the test before index 16 is read from a list that is too short.
  ASSERT_GT(texts.size(), 16u);
  EXPECT_EQ(texts[16], "Start directories indexed: 2 / 3");
}

}  // namespace
