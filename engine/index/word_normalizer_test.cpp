/*
 * Checks the run's word normalisation through its public functions, with the options set directly
 * in g_config. The fixture calls TestRunDefaults before a test and afterwards drops the stemmer
 * and the accent tables, which are globals that would otherwise reach into the next test. Options
 * changed inside a test stay in force for its later checks, so the order of the checks matters.
 */
#include "engine/index/word_normalizer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/index/index_run_fixture.h"
#include "engine/index/stemmer.h"

namespace {

class WordNormalizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRunDefaults("/tmp");
    g_config.MAXWORDLENGTH_LIMIT = 35;
  }
  void TearDown() override {
    g_stemmer.reset();
    FreeAccentTables();
  }
  static std::u32string Normal(std::u32string word) {
    NormalizeWord(word);
    return word;
  }
  // Starts with every group on, switches off those named in options (found as substrings), then
  // rebuilds the tables. Call it again after changing DIGRAPHS or MAPLATINLIGATURES, which take
  // effect when the tables are built.
  static void MapAccents(const char* options) {
    g_config.MAPACCENTS = {1, 1, 1, 1};
    if (std::string(options).find("NOACCENTS") != std::string::npos) g_config.MAPACCENTS.accents = 0;
    if (std::string(options).find("NOUMLAUTS") != std::string::npos) g_config.MAPACCENTS.umlauts = 0;
    if (std::string(options).find("NOLIGATURES") != std::string::npos) g_config.MAPACCENTS.ligatures = 0;
    InitAccentTable();
  }
};

TEST_F(WordNormalizerTest, AccentTableGroups) {
  MapAccents("");
  EXPECT_EQ(AccentTable().size(), 111u + 12 + 11);
  MapAccents("NOACCENTS NOLIGATURES");
  EXPECT_EQ(AccentTable().size(), 12u);
  g_config.MAPLATINLIGATURES = 1;
  MapAccents("");
  ASSERT_EQ(AccentTable().size(), 135u);
  EXPECT_EQ(std::u32string(AccentTable().back().accent), U"ij");
}

TEST_F(WordNormalizerTest, AccentsUmlautsAndLigatures) {
  MapAccents("");
  const struct {
    std::u32string word, normal;
  } cases[] = {
      {U"Na\u00efve", U"naive"},    {U"M\u00fcller", U"muller"},
      {U"Stra\u00dfe", U"strasse"}, {U"\u00c6ther", U"aether"},
      {U"\u0160koda", U"skoda"},    {U"\u03ac\u03bb\u03c6\u03b1", U"\u03b1\u03bb\u03c6\u03b1"},
      {U"\ufb01le", U"file"},       {U"caf\u00e9", U"cafe"},
  };
  for (const auto& c : cases) EXPECT_EQ(Normal(c.word), c.normal) << Utf8Of(c.word);

  // With DIGRAPHS ü becomes ue rather than u. The option is still on for the NOUMLAUTS case below,
  // where ü is not mapped at all and stays.
  g_config.DIGRAPHS = 1;
  MapAccents("");
  EXPECT_EQ(Normal(U"M\u00fcller"), U"mueller");
  MapAccents("NOUMLAUTS");
  EXPECT_EQ(Normal(U"M\u00fcller"), U"m\u00fcller");
}

TEST_F(WordNormalizerTest, MappingStopsBeforeTheWordLengthLimit) {
  g_config.MAXWORDLENGTH_LIMIT = 6;
  MapAccents("");
  std::u32string word = U"\u00df\u00df\u00df";  // each ß doubles
  // The word grows from 3 to 4 to 5 characters before mapping stops.
  EXPECT_FALSE(MapAccentedWord(word));
  EXPECT_EQ(word, U"ssss\u00df");  // the third would reach 6 characters
  std::u32string plain = U"abc";
  // A word with nothing to replace answers false too, so false alone does not prove that the limit
  // was met.
  EXPECT_FALSE(MapAccentedWord(plain));
  std::u32string one = U"\u00e9t\u00e9";
  EXPECT_TRUE(MapAccentedWord(one));
  EXPECT_EQ(one, U"ete");
}

TEST_F(WordNormalizerTest, ArabicDiacriticsAndCase) {
  g_config.STRIPDIACRITICS = 1;
  EXPECT_EQ(Normal(U"\u0643\u064e\u062a\u064e\u0628"), U"\u0643\u062a\u0628");
  std::u32string onlyMarks = U"\u064b\u0652";
  EXPECT_EQ(NormalizeWord(onlyMarks), 0u);
  // No accent table is built in this test, so Ä is just lower-cased.
  EXPECT_EQ(Normal(U"\u00c4RGER"), U"\u00e4rger");
  EXPECT_EQ(Normal(U"\u03a3\u039f\u03a6"), U"\u03c3\u03bf\u03c6");
  EXPECT_EQ(Normal(U"'Quoted"), U"'quoted");  // a join character first
  EXPECT_EQ(Normal(U"(Paren"), U"(Paren");    // punctuation first: kept
  g_config.NO_TOLOWER = 1;
  EXPECT_EQ(Normal(U"Naive"), U"Naive");
}

TEST_F(WordNormalizerTest, StemmingComesLast) {
  MapAccents("");
  g_stemmer = std::make_unique<Stemmer>(false, 0, nullptr);
  EXPECT_EQ(Normal(U"Relational"), U"relat");
  // Accent mapping and lower-casing give cafes first, and the stemmer then takes off the s.
  EXPECT_EQ(Normal(U"Caf\u00e9s"), U"cafe");
  EXPECT_EQ(Normal(U"e-mails"), U"e-mails");
}

TEST_F(WordNormalizerTest, LowerCasingFollowsTheUnicodeCaseTable) {
  std::u32string text = U"ABC\u00c9\u0414\u212a\u0130\U00010400\u21b6";
  WcsToLower(text);
  EXPECT_EQ(text, U"abc\u00e9\u0434ki\U00010428\u21b6");
  char bytes[] = "HeLLo W\xC3\x89";
  StrToLowerAscii(bytes);
  EXPECT_STREQ(bytes, "hello w\xC3\x89");  // ASCII letters only
}

TEST_F(WordNormalizerTest, WildcardSkipWords) {
  std::u32string_view entries[] = {U"plain", U"*xyz", U"*Q"};
  for (size_t i = 0; i < std::size(entries); ++i)
    std::copy(entries[i].begin(), entries[i].end(), g_config.SKIPWORDS[i]);
  EXPECT_TRUE(IsWildcardSkipWord(U"abcXYZ"));
  EXPECT_TRUE(IsWildcardSkipWord(U"xyzzy"));
  EXPECT_TRUE(IsWildcardSkipWord(U"quiet"));
  EXPECT_FALSE(IsWildcardSkipWord(U"plain"));
  EXPECT_FALSE(IsWildcardSkipWord(U"xy"));
}

}  // namespace
