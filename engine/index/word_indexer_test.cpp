/*
 * Runs short texts through the indexer and checks the page text read back with Tokens() and, for
 * some words, the score and flags of their hit. A test makes an IndexRunFixture first, whose
 * optional lambda changes g_config; Tokens() then returns what the run has added so far, so a
 * second text shows up after the first. The closing 1 in most expected lists is the space token
 * that ends a text.
 */
#include "engine/index/word_indexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/core/current_page.h"
#include "engine/index/index_run_fixture.h"

namespace {

struct TokenCase {
  const char* name;
  std::string text;
  std::string tokens;  // page text read back
};

TEST(WordIndexerTest, TokenizerTable) {
  // The dots of "writer... next" stand before a space, so they leave the word: 125 twice for dots
  // with no white space beside them, then 43 for the last, which has it after. Some literals are
  // split because a hex escape would take a following c, d, e or f as another digit.
  const TokenCase cases[] = {
      {"empty", "", "1"},
      {"comma after a word", "a, b", "a 44 b 1"},
      {"parentheses", "x (y)", "x 99 y 8 1"},
      {"join character inside", "e-mail", "e-mail 1"},
      {"join character before a space", "pre- ", "pre 64 1"},
      {"five join characters", "a.....b", "a... b 1"},
      {"join run ends the word", "writer... next", "writer 125 125 43 next 1"},
      {"join run before punctuation", "end--) x", "end 146 146 49 x 1"},
      {"join run between words joins", "a..b", "a..b 1"},
      {"plus plus", "c++ x", "c++ x 1"},
      {"lone plus", "a+b", "a 22 b 1"},
      {"filler bytes",
       std::string("ab\x02"
                   "cd\x01"
                   "ef"),
       "abcd ef 1"},
      {"soft hyphen joins", "Silben\xC2\xADtrennung", "silbentrennung 1"},
      {"curly quote becomes apostrophe", "it\xE2\x80\x99s", "it's 1"},
      {"digits are word characters", "mp3 2024", "mp3 2024 1"},
      {"invalid byte separates",
       "ab\xFF"
       "cd",
       "ab cd 1"},
  };
  for (const TokenCase& c : cases) {
    // A new run per row, or Tokens() would still hold the rows before.
    IndexRunFixture run;
    std::string text = c.text;
    IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false);
    EXPECT_EQ(run.Tokens(), c.tokens) << c.name;
  }
}

TEST(WordIndexerTest, HashJoinsWhenItIsAJoinCharacter) {
  IndexRunFixture run([] {
    std::u32string_view j = U"._-'#";
    std::copy(j.begin(), j.end(), g_config.WORDJOINCHARS);
  });
  std::string text = "c# and f#";
  IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false);
  EXPECT_EQ(run.Tokens(), "c# and f 16 1");  // a last-byte "#" is punctuation
}

TEST(WordIndexerTest, ClassesFollowAChangeOfJoinCharacters) {
  const std::string text = "c# e-mail a.b it's x_y";
  const auto index = [&](std::u32string_view joins) {
    // Clears the list first: "_" copied over "._-'#" alone would leave "__-'#", with old join
    // characters still in it.
    std::fill(std::begin(g_config.WORDJOINCHARS), std::end(g_config.WORDJOINCHARS), U'\0');
    std::copy(joins.begin(), joins.end(), g_config.WORDJOINCHARS);
    std::string copy = text;
    IndexDocument(copy.data(), static_cast<int64_t>(copy.size()), 0, false);
  };
  // Indexes the text in a run of its own, which ends on return, before the shared run below is
  // made.
  const auto alone = [&](std::u32string_view joins) {
    IndexRunFixture run;
    index(joins);
    return run.Tokens();
  };
  const std::string all = alone(U"._-'#"), few = alone(U"_");
  // If both lists gave the same tokens, the last check would pass even with the first list still
  // in use for the second text.
  EXPECT_NE(all, few);
  // Join characters changed between two texts of one run: the second reads
  // as in a run that had them from the start.
  IndexRunFixture run;
  index(U"._-'#");
  index(U"_");
  EXPECT_EQ(run.Tokens(), all + " " + few);
}

TEST(WordIndexerTest, OverLongWordIsCut) {
  IndexRunFixture run([] { g_config.MAXWORDLENGTH_LIMIT = 5; });
  std::string text = "abcdefghij z";
  IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false);
  // Pieces of four characters; what is past each cut starts the next
  // piece, so no character is lost.
  EXPECT_EQ(run.Tokens(), "abcd efgh ij z 1");
  std::string last = "abcdefghij";
  IndexDocument(last.data(), static_cast<int64_t>(last.size()), 0, false);
  EXPECT_EQ(run.Tokens(), "abcd efgh ij z 1 abcd efgh ij 1");
  // Five characters already reach the limit of 5, so this word is cut into "abcd" and "e".
  std::string exact = "abcde z";
  IndexDocument(exact.data(), static_cast<int64_t>(exact.size()), 0, false);
  EXPECT_EQ(run.Tokens(), "abcd efgh ij z 1 abcd efgh ij 1 abcd e z 1");
}

// Weight 3 gives "plain" 9; the pair 3, 2 raises "loud" to 11, and 4, 2 brings "calm" back to 9.
TEST(WordIndexerTest, WeightMarkersChangeTheScoreAndBecomeFillers) {
  IndexRunFixture run;
  std::string text = std::string(
      "plain \x03\x02"
      "loud\x04\x02 calm");
  IndexTitleText(text.data(), static_cast<int64_t>(text.size()), 3, false);
  EXPECT_EQ(run.Tokens(), "plain loud calm 1");
  EXPECT_EQ(IndexRunFixture::HitOf(U"plain").score, 9);
  EXPECT_EQ(IndexRunFixture::HitOf(U"loud").score, 11);
  EXPECT_EQ(IndexRunFixture::HitOf(U"calm").score, 9);
  EXPECT_EQ(IndexRunFixture::HitOf(U"loud").flags, 0x80);
  // Both bytes of a marker are overwritten, so the text keeps its length.
  EXPECT_EQ(text, std::string("plain \x01\x01"
                              "loud\x01\x01 calm"));
}

TEST(WordIndexerTest, ContextsSetTheFlagBits) {
  IndexRunFixture run;
  std::string title = "alpha", meta = "beta", body = "gamma alpha";
  IndexTitleText(title.data(), 5, 0, false);
  IndexMetaText(meta.data(), 4, 0, false);
  IndexDocument(body.data(), 11, 0, false);
  EXPECT_EQ(IndexRunFixture::HitOf(U"beta").flags, 0x40);
  // One hit gathers the flags of both places: 0x80 from the title and a position bit within 0x3F
  // from the body.
  const uint8_t alpha = IndexRunFixture::HitOf(U"alpha").flags;
  EXPECT_EQ(alpha & 0x80, 0x80);
  EXPECT_NE(alpha & 0x3F, 0);  // and a body bit
  EXPECT_EQ(g_wordIndexer.wordContext, -1);
}

// The text stops once the count is above the limit, so a limit of 2 lets in three words, and the
// space token still follows.
TEST(WordIndexerTest, PageWordLimitStopsTheText) {
  IndexRunFixture run([] {
    g_config.USE_MAXWORDS_PER_PAGE_LIMIT = 1;
    g_config.MAXWORDS_PER_PAGE_LIMIT = 2;
  });
  std::string text = "one two three four five";
  IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, true);
  EXPECT_EQ(run.Tokens(), "one two three 1");
  std::string more = "six";
  IndexDocument(more.data(), 3, 0, true);  // already over: nothing at all
  EXPECT_EQ(run.Tokens(), "one two three 1");
}

struct UrlCase {
  bool domain, path;
  const char* url;
  const char* words;  // word:weight in order, as page text shows them
};

TEST(WordIndexerTest, UrlWords) {
  const UrlCase cases[] = {
      {false, true, "http://www.example.com/docs/user-guide.html", "docs 1 user guide 1"},
      {true, true, "http://www.example.com/docs/user-guide.html", "example 1 docs 1 user guide 1"},
      {false, true, "http://www.example.com/page.html", ""},
      {true, false, "http://www.example.co.uk/a/b.html", "example.co 1"},
      {false, false, "http://www.example.com/docs/x.html", ""},
      {true, true, "not a url", ""},
  };
  for (const UrlCase& c : cases) {
    IndexRunFixture run([&] {
      g_config.INDEXOPTIONS.URLDOMAIN = c.domain;
      g_config.INDEXOPTIONS.URLPATH = c.path;
    });
    IndexUrlWords(c.url);
    EXPECT_EQ(run.Tokens(), c.words) << c.url;
  }
}

TEST(WordIndexerTest, UrlPiecesAreWeightedByTheirNumber) {
  IndexRunFixture run([] {
    g_config.INDEXOPTIONS.URLDOMAIN = 1;
    g_config.INDEXOPTIONS.URLPATH = 1;
  });
  IndexUrlWords("http://www.example.com/docs/user-guide.html");
  EXPECT_EQ(IndexRunFixture::HitOf(U"example").score, 6);
  EXPECT_EQ(IndexRunFixture::HitOf(U"docs").score, 7);
  EXPECT_EQ(IndexRunFixture::HitOf(U"guide").score, 8);
  EXPECT_EQ(IndexRunFixture::HitOf(U"guide").flags, 0x40);
}

}  // namespace

namespace {

// The position bits run from 0x20 at the start of a text to 0x01 at its end; with nothing blanked,
// each of the six words is one step further. The text has 27 bytes, so 13 blanked ones leave the
// 14 named below.
TEST(WordIndexerTest, BodyPositionBucketsFollowTheCharactersRead) {
  const struct {
    int32_t blanked;
    std::vector<uint8_t> flags;  // of one two three four five six
  } cases[] = {
      {0, {0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
      // Blanked bytes shorten the text: "one" is at 4 / 14; once the bucket
      // would jump by more than one step it stays where it is.
      {13, {0x10, 0x08, 0x08, 0x08, 0x08, 0x08}},
  };
  for (const auto& c : cases) {
    IndexRunFixture run;
    g_currentPage.blankedBytes = c.blanked;
    std::string text = "one two three four five six";
    IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false);
    std::vector<uint8_t> flags;
    for (const std::u32string w : {U"one", U"two", U"three", U"four", U"five", U"six"})
      flags.push_back(IndexRunFixture::HitOf(w).flags);
    EXPECT_EQ(flags, c.flags) << c.blanked;
  }
}

}  // namespace
