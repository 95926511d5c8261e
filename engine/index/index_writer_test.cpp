/*
 * Runs small indexing jobs and compares the files they leave with expected text, line positions or
 * byte sizes. Apart from the code page test, a test builds the fixture, passing any configuration
 * changes as a lambda, feeds in pages, calls WriteIndexFiles and then reads the .tmp files back.
 * Pages have to be indexed before the write, since the write-out takes its input from global state
 * such as g_dictionary, g_wordmap and g_config. Sizes and counts come back through
 * g_indexWriteResults and g_runStats.
 */
#include "engine/index/index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/index/writeout_test_support.h"

namespace {

std::vector<std::string> DictionaryLines(const IndexRunFixture& run) {
  return LinesOf(ReadFileBytes(run.PathOf("vesk_dictionary.tmp")));
}

TEST(IndexWriterTest, AnEmptyRunWritesTheReservedLinesAndAnEmptyWordmap) {
  IndexRunFixture run;
  WriteIndexFiles(run.Folder().c_str());
  const std::vector<std::string> lines = DictionaryLines(run);
  ASSERT_EQ(lines.size(), 166u);
  EXPECT_EQ(lines[0], "  -1");
  EXPECT_EQ(lines[1], "  -1");
  EXPECT_EQ(lines[2], ". -1");
  EXPECT_EQ(lines[2 + 28], "&#34; -1");         // the double quote
  EXPECT_EQ(lines[2 + 29], "&#39; -1");         // the apostrophe
  EXPECT_EQ(lines[2 + 32], "\xE2\x84\xA2 -1");  // the trade mark sign as itself
  EXPECT_EQ(lines[2 + 35], "&#8364; -1");       // the euro sign
  EXPECT_EQ(lines[43], ". -1");                 // group 1 starts again
  EXPECT_EQ(lines[165], "&#8221; -1");
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_wordmap.tmp")), "");
  // The base buffer holds the first word of every line (as the search
  // program splits it at spaces) and its terminator.
  int64_t base = 0;
  for (const std::string& line : lines) {
    // Skipping leading spaces matters for IDs 0 and 1: "  -1" has its first word at 2 to 4, so it
    // adds 2 + 1 = 3 bytes, while ". -1" adds 1 + 1 = 2.
    const size_t start = line.find_first_not_of(' ');
    const size_t end = std::min(line.find(' ', start), line.size());
    base += static_cast<int64_t>(end - start) + 1;
  }
  EXPECT_EQ(g_indexWriteResults.basewordBufferSize, base);
  EXPECT_EQ(g_indexWriteResults.variantBufferSize, 0);
  // No line comes near 256 bytes here, so the result stays at its floor.
  EXPECT_EQ(g_indexWriteResults.maxKeyWordLineLen, 256);
}

TEST(IndexWriterTest, ANormalisedWordIsFollowedByItsVariantsAndItsRowIsWritten) {
  IndexRunFixture run;
  IndexTestPage("http://a/1", "Apple APPLE");
  WriteIndexFiles(run.Folder().c_str());
  const std::vector<std::string> lines = DictionaryLines(run);
  // 166 reserved lines, one for the base word and two for its variants. Variant lines carry no ID,
  // so after them a line number no longer equals a word ID.
  ASSERT_EQ(lines.size(), 169u);
  EXPECT_EQ(lines[166], "apple 0 2");
  EXPECT_EQ(lines[167], "Apple");
  EXPECT_EQ(lines[168], "APPLE");
  // Each variant needs its bytes, a length byte and a terminator.
  EXPECT_EQ(g_indexWriteResults.variantBufferSize, 7 + 7);
  const std::string wordmap = ReadFileBytes(run.PathOf("vesk_wordmap.tmp"));
  // A row is a 4-byte little-endian entry count followed by 10 bytes an entry. Both spellings are
  // on one page and share one entry.
  ASSERT_EQ(wordmap.size(), 4u + 10u);
  EXPECT_EQ(wordmap.substr(0, 4), std::string("\x01\0\0\0", 4));
}

TEST(IndexWriterTest, SynonymsCarryTheirBaseRowOffset) {
  IndexRunFixture run([] {
    g_config.SYNONYMS.emplace();
    g_config.SYNONYMS->push_back({U"car", U"auto, automobile"});
    g_config.SYNONYMS->push_back({U"big", U"large"});
  });
  IndexTestPage("http://a/1", "plain auto");
  WriteIndexFiles(run.Folder().c_str());
  const std::vector<std::string> lines = DictionaryLines(run);
  // 166 reserved lines, three for the first synonym group, two for the second and one for "plain".
  ASSERT_GE(lines.size(), 172u);
  // The base's row comes first (one entry: 14 bytes), then the plain word's.
  EXPECT_EQ(lines[166], "car 0 0");
  EXPECT_EQ(lines[167], "auto 0 0");
  EXPECT_EQ(lines[168], "automobile 0 0");
  EXPECT_EQ(lines[169], "big -1 0");
  EXPECT_EQ(lines[170], "large -1 0");
  EXPECT_EQ(lines[171], "plain 14 0");
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_wordmap.tmp")).size(), 28u);
}

TEST(IndexWriterTest, SpellingRowsKeepTheWordsWithMostPages) {
  IndexRunFixture run([] { g_config.SPELLING = 1; });
  // smith, smyth and smithe share the primary key SM0 and come in that ID
  // order; their weights are their pages: 10, 5, then 20.
  for (int page = 0; page < 20; ++page) {
    // Pages 0 to 4 hold the three words, pages 5 to 9 hold smith and smithe, and pages 10 to 19
    // hold smithe alone.
    std::string text;
    if (page < 10) text += "smith ";
    if (page < 5) text += "smyth ";
    text += "smithe";
    IndexTestPage("http://a/" + std::to_string(page), text);
  }
  IndexTestPage("http://a/x", "xylophone");
  // Pins the IDs used in the expected text: smith 166, smyth 167, smithe 168 and xylophone 169.
  const int32_t smith = g_dictionary->Find(U"smith", nullptr, nullptr);
  ASSERT_EQ(smith, kFirstWordId);
  WriteIndexFiles(run.Folder().c_str());
  // The third word takes the first slot; the first word is dropped; the
  // empty third slot is not written. Rows are sorted by key.
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_spelling.tmp")), "SLFN 169\nSM0 168 167\n");
  EXPECT_EQ(g_indexWriteResults.numSpellings, 2);
}

TEST(IndexWriterTest, RecommendedLinksTakeThePageNumbersAfterTheIndexedPages) {
  IndexRunFixture run([] {
    g_config.RECOMMENDED.emplace();
    // The semicolon separates two keywords of one link, so they give two lines but share one page
    // number.
    g_config.RECOMMENDED->push_back({"a;b", "http://site/offer.pdf", "Offer", "The offer", ""});
  });
  for (int page = 0; page < 12; ++page) IndexTestPage("http://a/" + std::to_string(page), "word");
  WriteIndexFiles(run.Folder().c_str());
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_recommended.tmp")), "a 12\nb 12\n");
  EXPECT_EQ(g_indexWriteResults.numRecommended, 2);
  // The link counts as a processed page but not as an indexed file: 12 + 1 = 13 against 12. Page
  // numbers start at 0, so the link gets 12.
  EXPECT_EQ(g_runStats.pagesProcessed.load(), 13);
  EXPECT_EQ(g_runStats.filesIndexed.load(), 12);
  const std::vector<std::string> data = LinesOf(ReadFileBytes(run.PathOf("vesk_pagedata.tmp")));
  EXPECT_EQ(data.back(), "http://site/offer.pdf|Offer|The offer||");
  // 13 records of the 19-byte head.
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_pageinfo.tmp")).size(), 13u * 19u);
}

TEST(IndexWriterTest, LongLinesRaiseTheLineBuffer) {
  IndexRunFixture run([] {
    // Leaves room for the 280-letter word below.
    g_config.MAXWORDLENGTH_LIMIT = 300;
    g_config.RECOMMENDED.emplace();
    g_config.RECOMMENDED->push_back({std::string(400, 'k'), "http://site/x", "X", "", ""});
  });
  IndexTestPage("http://a/1", std::string(280, 'w'));
  WriteIndexFiles(run.Folder().c_str());
  // "k...k 1" is 402 bytes: with its LF and terminator 404.
  EXPECT_GE(g_indexWriteResults.maxKeyWordLineLen, 404);
  // A line needs its bytes, an LF and a terminator, so its size plus 1 has to stay below the
  // buffer size.
  for (const std::string& line : DictionaryLines(run))
    EXPECT_LT(line.size() + 1, static_cast<size_t>(g_indexWriteResults.maxKeyWordLineLen));
}

uint32_t RowCountAt(const std::string& wordmap, int64_t offset) {
  EXPECT_GE(offset, 0);
  EXPECT_LE(static_cast<size_t>(offset) + 4, wordmap.size());
  // The EXPECT checks above record a failure but let the function go on, so the range is tested
  // again to keep a bad offset from reading outside the string.
  if (offset < 0 || static_cast<size_t>(offset) + 4 > wordmap.size()) return 0;
  return static_cast<uint32_t>(GetLittleEndianUnchecked(reinterpret_cast<const uint8_t*>(wordmap.data()) + offset, 4));
}

TEST(IndexWriterTest, AFlushedRunTakesItsOffsetsFromTheMerge) {
  IndexRunFixture run;
  g_wordmap.SetFlushInterval(2);
  for (int page = 0; page < 5; ++page) {
    IndexTestPage("http://a/" + std::to_string(page), page % 2 == 0 ? "even all" : "odd all");
    // Called after each page, with the interval of 2 set above, so the five pages are spread over
    // more than one stretch of the word map.
    g_wordmap.Flush(run.Folder(), false, g_runStats.pagesProcessed.load(), g_dictionary->NextId());
  }
  // Without this check the test could pass on the path that does no merge.
  ASSERT_TRUE(g_wordmap.Flushed());
  WriteIndexFiles(run.Folder().c_str());
  const std::vector<std::string> lines = DictionaryLines(run);
  ASSERT_EQ(lines.size(), 169u);
  const std::string wordmap = ReadFileBytes(run.PathOf("vesk_wordmap.tmp"));
  // Pages 0, 2 and 4 say "even" and pages 1 and 3 say "odd". The words are listed in the order
  // they were first met, which is their line order.
  const std::pair<const char*, uint32_t> expected[] = {{"even", 3}, {"all", 5}, {"odd", 2}};
  for (size_t i = 0; i < 3; ++i) {
    std::istringstream line(lines[166 + i]);
    std::string word;
    long long offset = -1;
    int variants = -1;
    line >> word >> offset >> variants;
    EXPECT_EQ(word, expected[i].first);
    EXPECT_EQ(variants, 0);
    // The offset is followed into the word map instead of being compared with a fixed number, so
    // the test does not depend on where the merge places a row.
    EXPECT_EQ(RowCountAt(wordmap, offset), expected[i].second) << word;
  }
}

TEST(IndexWriterTest, CodePageIndex) {
  // There is no fixture in this test, so the configuration is cleared by hand.
  ClearEngineConfig();
  g_config.CODEPAGE = 1252;
  EXPECT_EQ(GetCodePageIndex(), 6);
  g_config.CODEPAGE = 850;
  EXPECT_EQ(GetCodePageIndex(), 0);
  g_config.CODEPAGE = 12345;
  EXPECT_EQ(GetCodePageIndex(), 21);
}

}  // namespace
