/*
 * Runs short texts through the tokenizer and AddWord, then checks the dictionary, word map, page
 * text and run counters they leave in the globals. An IndexRunFixture must exist before anything
 * is indexed: the lambda given to it sets g_config, and the synonyms and skip words from there are
 * already in the dictionary when the first text arrives. The first tests pin down single rules
 * with exact IDs, variants and scores. The last one indexes the same pages with the word fold off
 * and on and compares text snapshots of both runs.
 */
#include "engine/index/word_adder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/run_statistics.h"
#include "engine/core/threads.h"
#include "engine/index/index_run_fixture.h"
#include "engine/index/word_indexer.h"
#include "engine/index/word_normalizer.h"

namespace {

// Takes its own copy because IndexDocument needs a writable buffer: the tokenizer blanks weight
// markers in place. Weight is 0 and no page word limit applies.
void Index(std::string text) { IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false); }

std::vector<std::u32string> VariantsOf(const std::u32string& word) {
  DictEntryRef entry = 0;
  std::vector<std::u32string> out;
  // An unknown word and a word without variants both answer an empty list, so a test that needs
  // the word to exist must check that separately.
  if (g_dictionary->Find(word, &entry, nullptr) < 0) return out;
  for (DictVariantRef v = g_dictionary->Entry(entry).firstVariant; v != 0; v = g_dictionary->NextVariant(v))
    out.emplace_back(g_dictionary->VariantText(v));
  return out;
}

TEST(WordAdderTest, WrittenFormsBecomeVariantsOfTheNormalForm) {
  IndexRunFixture run([] { g_config.MAPACCENTS = {1, 1, 1, 1}; });
  Index("Na\xC3\xAFve naive NAIVE Na\xC3\xAFve");
  int type = -1;
  ASSERT_EQ(g_dictionary->Find(U"naive", nullptr, &type), kFirstWordId);
  // The first occurrence fixes the type: "Naïve" differs from "naive", so the entry is created as
  // normalised, and the plain "naive" that follows leaves it so.
  EXPECT_EQ(type, kDictNormalisedWord);
  EXPECT_EQ(VariantsOf(U"naive"), (std::vector<std::u32string>{U"Na\u00efve", U"NAIVE"}));
  std::vector<int> variants;
  for (const auto& t : run.RawTokens()) variants.push_back(t.variant);
  // The base form is 0, "Naïve" is 1 and "NAIVE" is 2; the repeated "Naïve" finds 1 again. The
  // last 0 belongs to the space token that the tokenizer writes at the end of each text.
  EXPECT_EQ(variants, (std::vector<int>{1, 0, 2, 1, 0}));
  EXPECT_EQ(IndexRunFixture::HitOf(U"naive").score, 6 + 6 + 5 + 5);
}

TEST(WordAdderTest, ShortAndSkippedWordsHaveTokensButNoHits) {
  IndexRunFixture run([] {
    std::u32string_view skip[] = {U"*xyz", U"the end"};
    // Copies no terminator, so the SKIPWORDS slots must be zero-filled beforehand; set-up reads
    // each entry up to its first zero.
    for (size_t i = 0; i < std::size(skip); ++i) std::copy(skip[i].begin(), skip[i].end(), g_config.SKIPWORDS[i]);
  });
  // The skip word with a space went in as two words, ahead of the page.
  EXPECT_EQ(g_dictionary->Find(U"the", nullptr, nullptr), kFirstWordId);
  EXPECT_EQ(g_dictionary->Find(U"end", nullptr, nullptr), kFirstWordId + 1);
  EXPECT_EQ(g_dictionary->Find(U"the end", nullptr, nullptr), -1);
  // Each word loses its hits for its own reason: "a" is too short, "abcXYZ" and "xyzzy" match the
  // pattern, and "the" is already in the dictionary without a row, which AddKnownWord does not
  // create.
  Index("a abcXYZ xyzzy the word");
  EXPECT_EQ(run.Tokens(), "a abcxyz xyzzy the word 1");
  for (const std::u32string w : {U"a", U"abcxyz", U"xyzzy", U"the"})
    EXPECT_FALSE(IndexRunFixture::HasRow(w)) << Utf8Of(w);
  EXPECT_TRUE(IndexRunFixture::HasRow(U"word"));
  // abcXYZ is kept as the variant of its lower-cased form.
  EXPECT_EQ(VariantsOf(U"abcxyz"), (std::vector<std::u32string>{U"abcXYZ"}));
}

TEST(WordAdderTest, SynonymsTakeTheFirstIdsAndShareTheirBaseRow) {
  IndexRunFixture run([] {
    g_config.SYNONYMS.emplace();
    g_config.SYNONYMS->push_back({U"car", U"auto, automobile"});
    g_config.SYNONYMS->push_back({U"big", U"large"});
  });
  // IDs follow list order from 166: car, auto, automobile, big, large. That makes five set-up
  // words, and the page's first new word would get 171.
  int type = -1;
  EXPECT_EQ(g_dictionary->Find(U"car", nullptr, &type), 166);
  EXPECT_EQ(type, kDictSynonymBase);
  EXPECT_EQ(g_dictionary->Find(U"auto", nullptr, &type), 167);
  EXPECT_EQ(type, kDictSynonym);
  EXPECT_EQ(g_dictionary->Find(U"automobile", nullptr, nullptr), 168);
  EXPECT_EQ(g_dictionary->Find(U"large", nullptr, nullptr), 170);
  EXPECT_TRUE(g_wordmap.IsSynonym(167));
  EXPECT_EQ(g_wordmap.GetSynonymBase(170), 169);
  Index("auto");
  // The page holds only "auto", yet the hit is read through "car", since a synonym shares the row
  // of its base.
  EXPECT_EQ(IndexRunFixture::HitOf(U"car").score, 6);
  EXPECT_EQ(g_runStats.dictionaryWordsAtSetup, 5);
}

TEST(WordAdderTest, PunctuationBecomesReservedTokens) {
  IndexRunFixture run;
  const char32_t comma = U',', space = U' ', x = U'x';
  // Calls AddWord directly, so no closing space token follows; the 1 in the expected text comes
  // from the explicit space.
  AddWord(&comma, 1, 0, 1);
  AddWord(&space, 1, 0, 0);
  AddWord(&x, 1, 0, 0);  // an ordinary, too short word
  EXPECT_EQ(run.Tokens(), "44 1 x");
  EXPECT_FALSE(IndexRunFixture::HasRow(U"x"));
}

TEST(WordAdderTest, UniqueWordLimitStopsAddingWords) {
  IndexRunFixture run([] {
    g_config.USE_MAXWORDS_LIMIT = 1;
    g_config.MAXWORDS_LIMIT = 170;
  });
  // Fixture set-up clears g_stopAddingWords through ResetWordAdder, but that does not touch
  // StopFlag. Clearing it here makes the later check prove that this run raised it.
  StopFlag = false;
  Index("one two three four five six");
  EXPECT_TRUE(g_stopAddingWords);
  EXPECT_EQ(g_wordAddingResult, 1);
  EXPECT_TRUE(StopFlag.load());
  // "one" to "four" take 166 to 169. The check after "four" sees the next ID at 170, equal to the
  // limit, and stops before "five".
  EXPECT_EQ(g_dictionary->NextId(), 170);
  EXPECT_EQ(run.Tokens(), "one two three four 1");
  // IndexDocument returns at once when adding has stopped, so not even another closing space token
  // is written.
  Index("seven");
  EXPECT_EQ(run.Tokens(), "one two three four 1");
}

TEST(WordAdderTest, VariantLimitReusesTheFirstVariant) {
  IndexRunFixture run;
  // 9 letters give 511 capitalisations besides the lower-case base.
  std::string text;
  const std::string base = "abcdefghi";
  for (int mask = 0; mask < 300; ++mask) {
    std::string w = base;
    // Each mask bit capitalises one letter, so mask 0 is the base form and masks 1 to 255 take
    // variants 1 to 255 in order.
    for (int b = 0; b < 9; ++b)
      if (mask & (1 << b)) w[b] = static_cast<char>(w[b] - 32);
    text += w + " ";
  }
  Index(text);
  EXPECT_EQ(VariantsOf(U"abcdefghi").size(), 255u);
  const auto tokens = run.RawTokens();
  EXPECT_EQ(tokens[0].variant, 0);
  EXPECT_EQ(tokens[255].variant, 255);
  // Mask 256 would need variant 256, which a token's byte cannot hold, so it falls back to variant
  // 1 and counts a warning. Masks 256 to 299 give 44 of them.
  EXPECT_EQ(tokens[256].variant, 1);
  EXPECT_EQ(tokens[299].variant, 1);
  EXPECT_EQ(g_runStats.variantWarnings, 300 - 256);
}

}  // namespace

namespace {

TEST(WordAdderTest, TitleWordsFeedTheAutocompleteDictionary) {
  IndexRunFixture run([] {
    g_config.USEAUTOCOMPLETE = 1;
    g_config.AUTOCOMPLETE_USEPAGETITLE = 1;
  });
  std::string title = "Hello World", body = "body words";
  IndexTitleText(title.data(), static_cast<int64_t>(title.size()), 3, false);
  IndexDocument(body.data(), static_cast<int64_t>(body.size()), 0, false);
  int type = -1;
  EXPECT_GE(g_autocompleteDictionary->Find(U"hello", nullptr, &type), kFirstWordId);
  EXPECT_EQ(type, kDictNormalisedWord);  // "Hello" is its first variant
  EXPECT_GE(g_autocompleteDictionary->Find(U"world", nullptr, nullptr), kFirstWordId);
  // IndexTitleText raises autocompleteMark only around its own text, so body words are not offered
  // to the autocomplete dictionary.
  EXPECT_EQ(g_autocompleteDictionary->Find(U"body", nullptr, nullptr), -1);
  EXPECT_FALSE(g_wordIndexer.autocompleteMark);
}

TEST(WordAdderTest, WithoutPageTextNoTokensAndNoNewVariants) {
  IndexRunFixture run([] { g_config.INDEXOPTIONS.CONTENT = 0; });
  Index("word Word <<x");
  EXPECT_EQ(g_pageRecords.pageTextOffset, 0u);
  // "Word" still gets its hit under "word", but its written form is not stored: variants serve
  // page-text tokens, and none are kept here.
  EXPECT_TRUE(VariantsOf(U"word").empty());
  EXPECT_EQ(IndexRunFixture::HitOf(U"word").score, 6 + 6);
  EXPECT_EQ(IndexRunFixture::HitOf(U"word").position, 0u);
}

}  // namespace

namespace {

TEST(WordAdderTest, WordsLedByPunctuationLiveOnlyInThePageText) {
  IndexRunFixture run;
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  Index(
      "a\xC2\x91"
      "b");  // U+0091 is punctuation outside the reserved tokens
  EXPECT_EQ(run.Tokens(), "a \xC2\x91 b 1");
  EXPECT_FALSE(IndexRunFixture::HasRow(U"\u0091"));
  EXPECT_GE(g_dictionary->Find(U"\u0091", nullptr, nullptr), kFirstWordId);
}

}  // namespace

namespace {

// Everything a run's words leave behind: page text, dictionary, word map,
// autocomplete words and the counters.
std::string RunSnapshot(const IndexRunFixture& run) {
  // Entries and variants are listed in dictionary order with IDs, so a word added at another
  // moment changes the snapshot even if the set of words is the same.
  std::string out = run.ReadFile("vesk_pagetext.tmp") + "\n";
  for (DictEntryRef e = g_dictionary->FirstEntry(); e != 0; e = g_dictionary->NextEntry(e)) {
    const DictEntryView v = g_dictionary->Entry(e);
    out += std::to_string(v.id) + " " + std::to_string(v.type) + " " + Utf8Of(v.text) + ":";
    for (DictVariantRef variant = v.firstVariant; variant != 0; variant = g_dictionary->NextVariant(variant))
      out += " " + Utf8Of(g_dictionary->VariantText(variant));
    if (const WordmapRow* row = g_wordmap.GetRow(v.id, v.type)) {
      for (uint64_t i = 0; i < row->count; ++i) {
        const WordmapEntryValue hit = g_wordmap.EntryAt(row, i);
        out += " [" + std::to_string(hit.page) + " " + std::to_string(hit.score) + " " + std::to_string(hit.flags) +
               " " + std::to_string(hit.position) + "]";
      }
    }
    out += "\n";
  }
  if (g_autocompleteDictionary)
    for (DictEntryRef e = g_autocompleteDictionary->FirstEntry(); e != 0; e = g_autocompleteDictionary->NextEntry(e))
      out += "ac " + Utf8Of(g_autocompleteDictionary->Entry(e).text) + "\n";
  // The fold has its own path through AddWord, with its own counting, so the counters are compared
  // as well as the stored data.
  out += std::to_string(g_runStats.wordsAdded) + " " + std::to_string(g_runStats.variantWarnings) + " " +
         std::to_string(g_wordAddingResult) + "\n";
  return out;
}

struct FoldPage {
  std::string title, body, heading;  // a heading is title text after the body
};

// Indexes all pages in one run and answers its snapshot. The fold switch outlives the fixture,
// because ResetWordAdder empties the fold but leaves the switch alone; hence it is set before and
// turned back on after.
std::string IndexPages(const std::function<void()>& configure, const std::vector<FoldPage>& pages, bool fold) {
  SetWordFold(fold);
  IndexRunFixture run(configure);
  StopFlag = false;
  for (size_t p = 0; p < pages.size(); ++p) {
    // RecordHit takes the page number of a hit from this counter, so each page needs its own
    // value.
    g_runStats.pagesProcessed = static_cast<int32_t>(p);
    g_runStats.pageWords = 0;
    // Fresh copies keep the weight markers in the shared pages intact for the second run, since
    // indexing overwrites them.
    std::string title = pages[p].title, body = pages[p].body, heading = pages[p].heading;
    IndexTitleText(title.data(), static_cast<int64_t>(title.size()), 4, false);
    IndexDocument(body.data(), static_cast<int64_t>(body.size()), 0, g_config.USE_MAXWORDS_PER_PAGE_LIMIT != 0);
    if (!heading.empty()) IndexTitleText(heading.data(), static_cast<int64_t>(heading.size()), 2, false);
  }
  // Must be taken while the fixture is alive, as it reads the run's files and globals.
  std::string snapshot = RunSnapshot(run);
  SetWordFold(true);
  return snapshot;
}

// 300 spellings of one word: past 255 variants every new one warns.
std::string ManySpellings(int count) {
  std::string text;
  for (int mask = 0; mask < count; ++mask) {
    std::string w = "abcdefghi";
    for (int b = 0; b < 9; ++b)
      if (mask & (1 << b)) w[b] = static_cast<char>(w[b] - 32);
    // Written twice because a repeat past the variant limit warns again, so such a word must stay
    // out of the fold. With 300 spellings that is 88 warnings a page.
    text += w + " " + w + " ";
  }
  return text;
}

// count distinct letter words, then the first ones again.
std::string ManyWords(int count) {
  std::string text;
  for (int n = 0; n < count + 100; ++n) {
    std::string w = "q";
    // Base-26 digits, lowest first, keep the words distinct: 26 gives "qab" and 27 gives "qbb".
    for (int v = n % count; v > 0; v /= 26) w += static_cast<char>('a' + v % 26);
    // Since 20000 is not a multiple of 7, the closing repeats change case: word 6 is first
    // "Qg"-less "qg", then "Qg" at 20006.
    text += (n % 7 == 0 ? "Q" + w.substr(1) : w) + " ";
  }
  return text;
}

// The fold may only save time. The cases cover outcomes it must not keep or must reproduce:
// unindexed words, synonyms, missing page text, both word limits, the variant limit, and 20000
// words against the 16384 it holds, which makes it empty itself midway.
TEST(WordAdderTest, RepeatedWordsLeaveWhatTheLongWayLeaves) {
  const std::vector<FoldPage> pages = {
      {"Hello hello World",
       "Na\xC3\xAFve naive NAIVE Na\xC3\xAFve naive NAIVE hello, Hello world. a a x x "
       "abcXYZ abcXYZ xyzzy xyzzy auto Auto car automobile auto "
       "\xC2\x91"
       "b \xC2\x91"
       "b \xC2\x91"
       "b the end the",
       "Naive world automobile"},
      {"naive Naive",
       "\x03\x02 heavy Heavy \x04\x02 heavy HEAVY heavy naive NAIVE Hello world world world "
       "c++ c++ e-mail e-mail E-mail",
       "Heavy heavy"},
      {"", "world naive heavy Heavy one two three four five six seven seven six", ""},
  };
  struct Case {
    const char* name;
    std::function<void()> configure;
    std::vector<FoldPage> pages;
  };
  const std::vector<Case> cases = {
      {"plain", [] {}, pages},
      {"accents, short and skipped words, synonyms, autocomplete",
       [] {
         g_config.MAPACCENTS = {1, 1, 1, 1};
         g_config.MINWORDLEN = 2;
         std::u32string_view skip[] = {U"*xyz", U"the end"};
         for (size_t i = 0; i < std::size(skip); ++i) std::copy(skip[i].begin(), skip[i].end(), g_config.SKIPWORDS[i]);
         g_config.SYNONYMS.emplace();
         g_config.SYNONYMS->push_back({U"car", U"auto, automobile"});
         g_config.USEAUTOCOMPLETE = 1;
         g_config.AUTOCOMPLETE_USEPAGETITLE = 1;
       },
       pages},
      {"no page text", [] { g_config.INDEXOPTIONS.CONTENT = 0; }, pages},
      {"unique-word limit",
       [] {
         g_config.USE_MAXWORDS_LIMIT = 1;
         g_config.MAXWORDS_LIMIT = 185;
       },
       pages},
      {"page word limit",
       [] {
         g_config.USE_MAXWORDS_PER_PAGE_LIMIT = 1;
         g_config.MAXWORDS_PER_PAGE_LIMIT = 12;
       },
       pages},
      {"variant limit", [] {}, {{"", ManySpellings(300), ""}, {"", ManySpellings(300), ""}}},
      {"more words than the fold keeps", [] {}, {{"", ManyWords(20000), ""}, {"", ManyWords(20000), ""}}},
  };
  for (const Case& c : cases) {
    // The run without the fold is the reference; no expected values are written down.
    const std::string longWay = IndexPages(c.configure, c.pages, false);
    EXPECT_EQ(IndexPages(c.configure, c.pages, true), longWay) << c.name;
  }
}

}  // namespace
