/*
 * Exercises the converters at two levels: the text and metadata helpers on strings built in the
 * test, and the branches on documents under tests/fixtures. Tests that depend on configuration
 * first create a PipelineRun, whose lambda sets the g_config fields the test needs. A branch's
 * outcome is then read from its return value, from g_primaryScanBuffer and from the log lines of
 * the run. The buffer is shared by the calls of a test, so its contents are checked or copied
 * before the next conversion.
 */
#include "engine/extract/office_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/current_page.h"
#include "engine/extract/office_doc.h"
#include "engine/extract/pipeline_test_support.h"
#include "engine/extract/word_doc.h"

namespace {

std::u32string Wide(const char32_t* s) { return std::u32string(s); }

// The path is absolute from VESK_SOURCE_DIR, so the tests do not depend on the working directory.
std::string OfficeFixture(const char* name) { return std::string(VESK_SOURCE_DIR) + "/tests/fixtures/office/" + name; }

}  // namespace

// The first row is a proper pair: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600,
// four bytes in UTF-8. The same two units in reverse order do not pair, so each becomes its own
// U+FFFD.
TEST(OfficeConversionTest, SurrogatesArePairedOrReplaced) {
  struct Row {
    std::u32string in;
    // The first expected string is split before "b" because b is a hex digit: "\x80b" would be
    // read as one escape.
    std::string out;
  } rows[] = {
      {{U'a', 0xD83D, 0xDE00, U'b'},
       "a\xF0\x9F\x98\x80"
       "b"},
      {{0xD83D, U'x'}, "\xEF\xBF\xBDx"},
      {{0xDE00}, "\xEF\xBF\xBD"},
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD83D}, "\xEF\xBF\xBD"},
      {{U'\u20AC', U'\u2011'}, "\xE2\x82\xAC\xE2\x80\x91"},
      {{}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(OfficeTextToUtf8(r.in), r.out);
}

// The author is left unset, so the expected block goes from description straight to keywords. The
// text already present must stay in front, unescaped.
TEST(OfficeConversionTest, PropertyBlockEndsEachElementWithALineFeed) {
  SummaryInfo s;
  s.title = U"Deck \"one\" <b>";
  s.subject = U"Sub & more";
  s.keywords = U"k1 k2";
  DocSummaryInfo d;
  d.category = U"Cat";
  std::u32string text = U"slides\r\n";
  AppendPropertyMetadata(text, s, d);
  EXPECT_EQ(OfficeTextToUtf8(text),
            "slides\r\n<title>Deck &quot;one&quot; &lt;b&gt;</title>\n<meta name=\"description\" content=\"Sub &amp; "
            "more\">\n<meta name=\"keywords\" content=\"k1 k2\">\n<meta name=\"VESKCATEGORY\" content=\"Cat\">\n");
  // With every property empty nothing may be appended, not even a line feed.
  std::u32string empty;
  AppendPropertyMetadata(empty, SummaryInfo{}, DocSummaryInfo{});
  EXPECT_TRUE(empty.empty());
}

// The joining space may appear only when both parts are present; a lone part must come out with no
// space before or after it.
TEST(OfficeConversionTest, WordBlockJoinsKeywordsAndComments) {
  struct Row {
    const char32_t* keywords;
    const char32_t* comments;
    std::string block;
  } rows[] = {
      {U"two words", U"three", "text<title>T</title><meta name=\"keywords\" content=\"two words three\">"},
      {U"", U"three", "text<title>T</title><meta name=\"keywords\" content=\"three\">"},
      {U"k", U"", "text<title>T</title><meta name=\"keywords\" content=\"k\">"},
      {U"", U"", "text<title>T</title>"},
  };
  for (const Row& r : rows) {
    AssociatedStrings a;
    a.title = U"T";
    a.keywords = r.keywords;
    a.comments = r.comments;
    std::u32string text = U"text";
    AppendWordMetadata(text, a);
    EXPECT_EQ(OfficeTextToUtf8(text), r.block);
  }
}

TEST(OfficeConversionTest, LimitCountsUtf8Bytes) {
  PipelineRun run([] { g_config.MAXFILESIZE_LIMIT = 10; });
  // Ten bytes are accepted; eleven are refused although only six characters.
  EXPECT_TRUE(StoreOfficeText(Wide(U"0123456789"), {}, OfficeTextKind::Word));
  EXPECT_STREQ(g_primaryScanBuffer.data.get(), "0123456789");
  // Each euro sign takes three bytes in UTF-8, so this is 3 * 3 + 2 = 11 bytes from five
  // characters. A limit counted in characters would let it through.
  EXPECT_FALSE(StoreOfficeText(Wide(U"\u20AC\u20AC\u20AC12"), {}, OfficeTextKind::Word));
  EXPECT_TRUE(run.Log().Has("[DOC plugin error] Extracted content (11 bytes) exceeds max file size (10 bytes)",
                            kLogError));
  // The same overflow is repeated for the other kinds because each has its own message prefix.
  EXPECT_FALSE(StoreOfficeText(Wide(U"0123456789A"), {}, OfficeTextKind::PowerPoint));
  EXPECT_TRUE(run.Log().Has("[PPT plugin error] Extracted content (11 bytes) exceeds max file size (10 bytes)",
                            kLogError));
  EXPECT_FALSE(StoreOfficeText(Wide(U"0123456789A"), {}, OfficeTextKind::Excel));
  EXPECT_TRUE(run.Log().Has("[XLS error] Extracted content (11 bytes) exceeds max file size (10 bytes)", kLogError));
}

TEST(OfficeConversionTest, WordBranchLeavesTheTextInThePrimaryBuffer) {
  PipelineRun run([] { g_config.PLUGIN_USEMETA.DOC = 1; });
  // Comparing with a count taken here keeps the later checks independent of lines logged while the
  // run was set up.
  const size_t before = run.Log().lines.size();
  EXPECT_EQ(ConvertWordBranch(OfficeFixture("report.doc").c_str(), "report.doc"), WordBranchResult::Converted);
  // Copied into a string because the later branch calls in this test may reuse the buffer. The
  // copy ends at the terminating zero, so its size is the stored length in bytes.
  const std::string text = g_primaryScanBuffer.data.get();
  EXPECT_NE(text.find("zanzibarite heron"), std::string::npos);
  EXPECT_NE(text.find("caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos);
  // LibreOffice writes no associated strings: the block comes from the summary set, after the text.
  const size_t block = text.find(
      "<title>Quarterly Heronfield Report</title><meta name=\"description\" "
      "content=\"Wetland survey results\"><meta name=\"author\" content=\"Ada Lovegood\">");
  ASSERT_NE(block, std::string::npos);
  EXPECT_GT(block, text.find("zanzibarite heron"));
  // The length passed must match the stored text, and the answer must be the byte offset at which
  // the title element was found.
  EXPECT_EQ(TakeOfficeMetadataStart(static_cast<int64_t>(text.size())), static_cast<int64_t>(block));
  EXPECT_EQ(TakeOfficeMetadataStart(static_cast<int64_t>(text.size())), -1);  // answered once
  EXPECT_EQ(run.Log().lines.size(), before);

  // An existing file of another kind and a missing file must give the same answer, both without a
  // log line.
  EXPECT_EQ(ConvertWordBranch(OfficeFixture("slides.ppt").c_str(), "slides.ppt"), WordBranchResult::NotWord);
  EXPECT_EQ(ConvertWordBranch(OfficeFixture("missing.doc").c_str(), "missing.doc"), WordBranchResult::NotWord);
  EXPECT_EQ(run.Log().lines.size(), before);
}

TEST(OfficeConversionTest, WordBranchRefusesTextOverTheLimit) {
  PipelineRun run([] { g_config.MAXFILESIZE_LIMIT = 50; });
  const size_t before = run.Log().lines.size();
  // The limit of 50 bytes is smaller than the fixture's text, so the branch opens the document and
  // then fails while storing it.
  EXPECT_EQ(ConvertWordBranch(OfficeFixture("report.doc").c_str(), "report.doc"), WordBranchResult::Failed);
  ASSERT_EQ(run.Log().lines.size(), before + 1);
  EXPECT_EQ(run.Log().lines.back().type, kLogError);
  // rfind with position 0 tests for a prefix; the byte count after it depends on the fixture and
  // is not pinned.
  EXPECT_EQ(run.Log().lines.back().text.rfind("[DOC plugin error] Extracted content (", 0), 0u);
}

TEST(OfficeConversionTest, PowerPointBranchAppendsThePropertyBlock) {
  PipelineRun run([] { g_config.PLUGIN_USEMETA.PPT = 1; });
  const size_t before = run.Log().lines.size();
  EXPECT_TRUE(ConvertPowerPointBranch(OfficeFixture("slides.ppt").c_str(), "slides.ppt"));
  const std::string text = g_primaryScanBuffer.data.get();
  EXPECT_NE(text.find("Keeping the quillonwick lamp lit\r\n"), std::string::npos);
  // The leading line break ties the block to the end of a text line, and the line feed after each
  // element is part of the match.
  EXPECT_NE(text.find("\r\n<title>Lighthouse Keeping Basics</title>\n<meta name=\"description\" content=\"Training "
                      "deck\">\n"),
            std::string::npos);
  EXPECT_EQ(run.Log().lines.size(), before);

  // Unlike the Word branch, this one logs its own error for a foreign document.
  EXPECT_FALSE(ConvertPowerPointBranch(OfficeFixture("report.doc").c_str(), "report.doc"));
  EXPECT_TRUE(run.Log().Has("[PPT plugin error] Failed to scan report.doc (Unrecognized format)", kLogError));
}

// The same fixture yields a title element when the flag is on, so its absence here comes from the
// flag alone.
TEST(OfficeConversionTest, PowerPointBranchWithoutMetadata) {
  PipelineRun run([] { g_config.PLUGIN_USEMETA.PPT = 0; });
  EXPECT_TRUE(ConvertPowerPointBranch(OfficeFixture("slides.ppt").c_str(), "slides.ppt"));
  EXPECT_EQ(std::string(g_primaryScanBuffer.data.get()).find("<title>"), std::string::npos);
}

TEST(OfficeConversionTest, Mp3BranchMapsTheCodes) {
  PipelineRun run([] {
    g_config.PLUGIN_USEMETA.MP3 = 1;
    g_config.PLUGIN_USETECHNICAL.MP3 = 1;
  });
  EXPECT_TRUE(ConvertMp3Branch(OfficeFixture("tone_cbr.mp3").c_str(), "tone_cbr.mp3"));
  EXPECT_NE(std::string(g_primaryScanBuffer.data.get()).find("<title>Harbour Quinsomble Song</title>"),
            std::string::npos);

  // The length 16 is needed because the literal holds zeros: without it the string would end after
  // "RIFF". 4 + 4 + 8 bytes make the 16, and 40 zeros follow.
  const std::string wave = run.WriteFixture("wave.mp3",
                                            std::string("RIFF\0\0\0\0WAVEfmt ", 16) + std::string(40, '\0'));
  EXPECT_FALSE(ConvertMp3Branch(wave.c_str(), "wave.mp3"));
  EXPECT_TRUE(run.Log().Has("[MP3 plugin error] Invalid or corrupted MP3 file (Cannot find any audio frame) (wave.mp3)",
                            kLogError));
  // This file is never created. The expected message carries the display name in both places, not
  // the path.
  EXPECT_FALSE(ConvertMp3Branch(run.Run().PathOf("none.mp3").c_str(), "none.mp3"));
  EXPECT_TRUE(run.Log().Has(
      "[MP3 plugin error] Failed to open file for reading (Error reading from: none.mp3) (none.mp3)", kLogError));

  // Frames without a tag and only the metadata part asked for: a warning.
  g_config.PLUGIN_USETECHNICAL.MP3 = 0;
  const std::string frames = run.WriteFixture("frames.mp3", std::string(4000, '\0'));
  // Finding no metadata is only a warning, so the branch still answers true.
  EXPECT_TRUE(ConvertMp3Branch(frames.c_str(), "frames.mp3"));
  EXPECT_TRUE(run.Log().Has("[MP3 plugin warning] Could not find meta information. (frames.mp3)", kLogWarning));

  // With both parts switched off there is nothing to produce: the answer is false and no line is
  // logged.
  g_config.PLUGIN_USEMETA.MP3 = 0;
  const size_t before = run.Log().lines.size();
  EXPECT_FALSE(ConvertMp3Branch(frames.c_str(), "frames.mp3"));
  EXPECT_EQ(run.Log().lines.size(), before);
}
