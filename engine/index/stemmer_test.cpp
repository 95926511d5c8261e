/*
 * Runs known words through both engines and compares the stems, then pins the rules around them:
 * guarded words, refused construction, buffers that are too small, and the cache. StemOf gives
 * back the word itself when Stem answers false, so it cannot tell a refusal from a stem equal to
 * the word; tests that need the difference call Stem directly. The Snowball table is walked twice,
 * in UTF-8 and in each language's code page, and has to give the same stems.
 */
#include "engine/index/stemmer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/run_failure.h"

namespace {

// Stems word with the stemmer; returns the word itself when it stays unchanged.
std::u32string StemOf(Stemmer& stemmer, const std::u32string& word, size_t capacity = 64) {
  std::u32string out(capacity + 1, U'\0');
  if (!stemmer.Stem(word.c_str(), word.size(), out.data(), capacity)) return word;
  // Cut at the first zero, because the Porter engine leaves the word's old letters behind it.
  return std::u32string(out.c_str());
}

TEST(PorterStemmerTest, StemsTheReferenceExamples) {
  Stemmer porter(false, 0, nullptr);
  // The last two rows go past lower-case ASCII: the capital of "Running" is kept, and the accented
  // word loses its s with the other letters untouched.
  const struct {
    std::u32string word, stem;
    // clang-format off
  } cases[] = {
      {U"caresses", U"caress"},     {U"ponies", U"poni"},         {U"relational", U"relat"},
      {U"is", U"is"},               {U"as", U"as"},               {U"sky", U"sky"},
      {U"hopping", U"hop"},         {U"filing", U"file"},         {U"generalizations", U"gener"},
      {U"oscillators", U"oscil"},   {U"agreed", U"agre"},         {U"happy", U"happi"},
      {U"conditional", U"condit"},  {U"sensibiliti", U"sensibl"}, {U"archaeologi", U"archaeolog"},
      {U"possibli", U"possibl"},    {U"adoption", U"adopt"},      {U"controlling", U"control"},
      {U"rolling", U"roll"},        {U"Running", U"Run"},         {U"\u00e9t\u00e9s", U"\u00e9t\u00e9"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(StemOf(porter, c.word), c.stem) << std::string(c.word.begin(), c.word.end());
}

TEST(StemmerTest, GuardedWordsAreNotStemmed) {
  Stemmer porter(false, 0, nullptr);
  Stemmer snowball(true, 2, "UTF_8");
  char32_t out[64];
  // These words are far shorter than 63 characters, so with Porter a false answer can come from
  // the guard alone.
  for (const std::u32string word : {U"mp3", U"e-mail", U"o'connors", U"walking_fast", U"ab?cd"}) {
    EXPECT_FALSE(porter.Stem(word.c_str(), word.size(), out, 63));
    EXPECT_FALSE(snowball.Stem(word.c_str(), word.size(), out, 63));
  }
}

TEST(StemmerTest, ConstructionFailures) {
  try {
    // Algorithms run from 0 to 15, so 16 is the first number past the end; -1 below checks the
    // other side.
    Stemmer s(true, 16, "UTF_8");
    FAIL() << "algorithm 16 accepted";
  } catch (const RunFailure& e) {
    EXPECT_STREQ(e.what(), "Invalid stemming algorithm selected");
  }
  try {
    // The algorithm is valid here, so the refusal comes from the encoding.
    Stemmer s(true, 2, "EBCDIC");
    FAIL() << "unknown encoding accepted";
  } catch (const RunFailure& e) {
    EXPECT_STREQ(e.what(), "Unable to initialize stemmer");
  }
  EXPECT_THROW(Stemmer(true, -1, "UTF_8"), RunFailure);
}

struct SnowballCase {
  int algorithm;
  const char* name;
  std::u32string word, stem;
};

// The words have to exist in their code page as well, unless the stemmer falls back to UTF-8. The
// Romanian one is spelled with U+0163, which ISO-8859-2 holds; with U+021B it would not convert
// and would stay unchanged.
const SnowballCase kSnowball[] = {
    {0, "danish", U"unders\u00f8gelsen", U"unders\u00f8g"},
    {1, "dutch", U"lichamelijke", U"licham"},
    {2, "english", U"generously", U"generous"},
    {3, "finnish", U"taloissa", U"talo"},
    {4, "french", U"continuellement", U"continuel"},
    {5, "german", U"h\u00e4user", U"haus"},
    {6, "hungarian", U"h\u00e1zakban", U"h\u00e1z"},
    {7, "italian", U"abbandonata", U"abbandon"},
    {8, "norwegian", U"b\u00f8kene", U"b\u00f8k"},
    {9, "porter", U"generalizations", U"gener"},
    {10, "portuguese", U"bibliotecas", U"bibliotec"},
    {11, "romanian", U"b\u0103rba\u0163ilor", U"b\u0103rb"},
    {12, "russian", U"\u043a\u043d\u0438\u0433\u0430\u043c\u0438", U"\u043a\u043d\u0438\u0433"},
    {13, "spanish", U"ni\u00f1os", U"ni\u00f1"},
    {14, "swedish", U"flickornas", U"flick"},
    {15, "turkish", U"kitaplar\u0131m\u0131zdan", U"kitap"},
};

TEST(SnowballStemmerTest, EveryAlgorithmInUtf8) {
  for (const auto& c : kSnowball) {
    EXPECT_STREQ(StemAlgorithmName(c.algorithm), c.name);
    EXPECT_STREQ(StemEncodingFor(c.algorithm, true), "UTF_8");
    Stemmer stemmer(true, c.algorithm, "UTF_8");
    EXPECT_EQ(StemOf(stemmer, c.word), c.stem) << c.name;
  }
}

TEST(SnowballStemmerTest, EveryAlgorithmInItsCodePage) {
  for (const auto& c : kSnowball) {
    const char* encoding = StemEncodingFor(c.algorithm, false);
    Stemmer stemmer(true, c.algorithm, encoding);
    // Hungarian and Turkish exist only in UTF-8; the stemmer falls back.
    bool utf8Only = c.algorithm == 6 || c.algorithm == 15;
    // Encoding() reports what was opened, not what was asked for.
    EXPECT_EQ(stemmer.Encoding(), utf8Only ? "UTF_8" : encoding) << c.name;
    EXPECT_EQ(StemOf(stemmer, c.word), c.stem) << c.name;
  }
  EXPECT_STREQ(StemEncodingFor(11, false), "ISO_8859_2");
  EXPECT_STREQ(StemEncodingFor(12, false), "KOI8_R");
  EXPECT_STREQ(StemEncodingFor(2, false), "ISO_8859_1");
}

TEST(SnowballStemmerTest, WordOutsideTheCodePageStaysUnchanged) {
  Stemmer german(true, 5, "ISO_8859_1");
  // One letter outside ISO-8859-1 is enough: the conversion is all or nothing, so the final s is
  // not stemmed off.
  std::u32string greek = U"\u03bb\u03cc\u03b3\u03bf\u03c2s";
  char32_t out[64];
  EXPECT_FALSE(german.Stem(greek.c_str(), greek.size(), out, 63));
}

TEST(SnowballStemmerTest, StemLongerThanTheBufferIsNotTaken) {
  Stemmer english(true, 2, "UTF_8");
  std::u32string word = U"generously";
  char32_t out[16];
  EXPECT_FALSE(english.Stem(word.c_str(), word.size(), out, 7));  // "generous" is 8
  // The refusal kept for capacity 7 must not answer this call.
  ASSERT_TRUE(english.Stem(word.c_str(), word.size(), out, 8));
  EXPECT_EQ(std::u32string(out), U"generous");
}

// Words met again are answered from the Stemmer's own record; every answer
// (stem, unchanged, too long for the buffer) must be the first one's.
TEST(SnowballStemmerTest, RepeatedWordsAnswerAsTheFirstTime) {
  Stemmer english(true, 2, "UTF_8");
  Stemmer porter(false, 0, nullptr);
  const std::u32string words[] = {U"generously", U"mp3", U"caresses", U"\u00e9t\u00e9s", U"a", U"walking"};
  for (Stemmer* stemmer : {&english, &porter}) {
    // Capacity 5 is too small for several of the words, so refusals are repeated too. The change
    // of capacity empties the cache, so the first answer comes from the engine and the two repeats
    // from the cache.
    for (size_t capacity : {64u, 5u}) {
      for (const std::u32string& word : words) {
        const std::u32string first = StemOf(*stemmer, word, capacity);
        for (int again = 0; again < 2; ++again) EXPECT_EQ(StemOf(*stemmer, word, capacity), first);
      }
    }
  }
  char32_t out[16];
  const std::u32string word = U"generously";
  // The reverse order of the test above: a stem kept for 8 must not be copied into a buffer of 7.
  ASSERT_TRUE(english.Stem(word.c_str(), word.size(), out, 8));
  EXPECT_FALSE(english.Stem(word.c_str(), word.size(), out, 7));
}

TEST(StemCacheTest, KeepsAnswersUpToItsBound) {
  StemCache cache;
  std::u32string_view stem;
  EXPECT_EQ(cache.Find(U"walking", &stem), StemCache::Answer::kNone);
  cache.Add(U"walking", true, U"walk");
  cache.Add(U"mp3", false, U"");
  cache.Add(std::u32string(256, U'a'), true, U"a");  // too long to keep
  ASSERT_EQ(cache.Find(U"walking", &stem), StemCache::Answer::kStemmed);
  EXPECT_EQ(stem, U"walk");
  EXPECT_EQ(cache.Find(U"mp3", &stem), StemCache::Answer::kUnchanged);
  EXPECT_EQ(cache.Find(U"walkin", &stem), StemCache::Answer::kNone);
  EXPECT_EQ(cache.Find(std::u32string(256, U'a'), &stem), StemCache::Answer::kNone);
  // Past the bound nothing more is kept, and what was kept stays (the
  // table grew many times on the way).
  for (size_t n = 0; cache.size() < kMaxCachedStems + 10 && n < kMaxCachedStems + 10; ++n) {
    // Add does not look for repeats, so each word has to be new: n = 25000 takes character 5000 of
    // the range second and character 1 third, where n = 5000 has character 0.
    const std::u32string word = U"w" + std::u32string(1, static_cast<char32_t>(0x4E00 + n % 20000)) +
                                std::u32string(1, static_cast<char32_t>(0x4E00 + n / 20000));
    cache.Add(word, true, word.substr(0, 2));
  }
  // Two places were taken before the loop, so 32766 of its 32778 words are kept and the last 12
  // are dropped.
  EXPECT_EQ(cache.size(), kMaxCachedStems);
  ASSERT_EQ(cache.Find(U"walking", &stem), StemCache::Answer::kStemmed);
  EXPECT_EQ(stem, U"walk");
  cache.Add(U"latecomer", true, U"late");
  EXPECT_EQ(cache.Find(U"latecomer", &stem), StemCache::Answer::kNone);
}

// UTF-8 words skip iconv: they must stem as the code-page road does, and
// what is no character (a surrogate, a value past U+10FFFF) stays as it is.
TEST(SnowballStemmerTest, Utf8RoadMatchesTheCodePageRoad) {
  Stemmer utf8(true, 4, "UTF_8");
  Stemmer latin1(true, 4, "ISO_8859_1");
  for (const char32_t* word :
       {U"continuellement", U"\u00e9l\u00e9gantes", U"na\u00efvet\u00e9s", U"\u00e0", U"fran\u00e7aises"}) {
    EXPECT_EQ(StemOf(utf8, word), StemOf(latin1, word));
  }
  Stemmer russian(true, 12, "UTF_8");
  EXPECT_EQ(StemOf(russian, U"\u043a\u043d\u0438\u0433\u0430\u043c\u0438"), U"\u043a\u043d\u0438\u0433");
  char32_t out[64];
  // Neither word has a guard character, so the refusal comes from the UTF-8 encoder: 0xD800 is the
  // first surrogate and 0x110000 is one past the last code point.
  const std::u32string noCharacters[] = {std::u32string(U"ab") + char32_t(0xD800) + U"cs",
                                         std::u32string(U"ab") + char32_t(0x110000) + U"s"};
  for (const std::u32string& word : noCharacters) EXPECT_FALSE(utf8.Stem(word.c_str(), word.size(), out, 63));
}

}  // namespace
