/*
 * Checks how a raw query turns into the ordered word list, by running normalisation and splitting
 * directly on a search object instead of through LoadQuery. The fixture loads the case data and
 * then drives both steps in the order they need, since splitting reads the text that normalising
 * leaves in Query. A table covers the character rules, and separate tests cover phrase state,
 * single-byte text, the length limit and the sort order.
 */
#include "search/query_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/vesk_search.h"
#include "textkeys/ucdata.h"

namespace {

using Words = std::vector<std::string>;

// One row: the settings that vary between cases, the raw query and the words expected in their
// final order, with excluded words last.
struct QueryCase {
  const char* what;
  const char* join;
  int exact_phrase;
  int codepage;
  std::string query;
  Words words;
};

class QuerySplit : public testing::Test {
 protected:
  // LoadQuery, which loads this data in a real request, is bypassed here, and UTF-8 lower-casing
  // depends on it. A failed load ends the test before its body runs.
  void SetUp() override { ASSERT_EQ(ucdata_load(".", UCDATA_CASE | UCDATA_CTYPE), 0); }

  Words Split(veskSearch& s, const std::string& query) {
    s.Query = query;
    s.NormaliseQuery();
    s.SplitQueryWords();
    return s.QueryWords;
  }
};

// Some rows depend on scan direction. Dashes are scanned left to right, so in "a--b" the first
// becomes a space, which makes the second a word start that stays: "a", "-b". Pluses are scanned
// from the end: "c++" keeps both, while the single plus of "c+" follows a letter and is blanked.
TEST_F(QuerySplit, NormalisationTable) {
  const char* kEngineJoin = "._-'";
  // clang-format off
  const QueryCase cases[] = {
      {"pluses, hashes, dashes", "", 1, 1252, "x++ and x# e-mail -spam", {"x++", "and", "x#", "e", "mail", "-spam"}},
      {"hash before a comma", "", 1, 1252, "x#,", {"x"}},
      {"joined characters stay", kEngineJoin, 1, 1252, "e-mail o'neil www.site.com", {"e-mail", "o'neil", "www.site.com"}},
      {"plus inside and at the end", "", 1, 1252, "a+b c+ c++ +d", {"a", "b", "c", "c++", "d"}},
      {"double dash", "", 1, 1252, "a--b", {"a", "-b"}},
      {"phrases", "", 1, 1252, "\"new york\" -\"old town\" city", {"new york", "city", "-old town"}},
      {"no phrases", "", 0, 1252, "\"new york\"", {"new", "york"}},
      {"open phrase", "", 1, 1252, "a \"b c", {"a", "b c"}},
      {"site and url terms", "", 1, 1252, "site:example.com url:x a:b", {"site:example", "com", "url:x", "a", "b"}},
      {"bar with code page 932", "", 1, 932, "a|b", {"a|b"}},
      {"bar with code page 1252", "", 1, 1252, "a|b", {"a", "b"}},
      {"patterns", "", 1, 1252, "app* te?t", {"app*", "te?t"}},
      {"always blanked", kEngineJoin, 1, 1252, "(a) [b] {c} 50% wow! x^y", {"a", "b", "c", "50", "wow", "x", "y"}},
      {"joined before a space", kEngineJoin, 1, 1252, "a. b, c: d_ e", {"a", "b", "c", "d", "e"}},
      {"joined at the end", kEngineJoin, 1, 1252, "abc.", {"abc"}},
      {"splitters outside ASCII", kEngineJoin, 1, 65001,
       "\xC2\xABmise \xC3\xA0 jour\xC2\xBB a\xE3\x80\x80" "b c\xE2\x80\x94" "d e\xE2\x80\xA6 f\xE3\x80\x81g \xE6\xBC\xA2\xE5\xAD\x97",
       {"mise", "\xC3\xA0", "jour", "a", "b", "c", "d", "e", "f", "g", "\xE6\xBC\xA2\xE5\xAD\x97"}},
      {"join runs end words", kEngineJoin, 1, 1252, "writer... e-- \"x..\" a..b -c", {"writer", "e", "x", "a..b", "-c"}},
      {"separators", "", 1, 1252, "a&b/c\\d@e_f$g", {"a", "b", "c", "d", "e", "f", "g"}},
      // Trim leaves a blanks-only text alone: one empty word, passed over by the search.
      {"blanks only", "", 1, 1252, "  ()  ", {""}},
      {"empty", "", 1, 1252, "", {}},
      {"pound sign keeps other letters", "", 1, 1252, "\xC3\xA3 \xC2\xA3" "5", {"\xC3\xA3", "5"}},
      // Accents are mapped before lower-casing: an upper-case accented letter keeps its accent.
      {"lower case and accents", "", 1, 1252, "\xC3\x89" "COLE Stra\xC3\x9F" "e Caf\xC3\xA9",
       {"\xC3\xA9" "cole", "strasse", "cafe"}},
  };
  // clang-format on
  for (const QueryCase& c : cases) {
    // A fresh object per row keeps one row's settings out of the next.
    veskSearch s;
    s.UseUTF8 = 1;
    s.ToLowerSearchWords = 1;
    s.MapAccents = 1;
    // Entries pair up by position with NormalChars; the second shows a replacement by two letters.
    s.AccentChars = {"\xC3\xA9", "\xC3\x9F"};
    s.NormalChars = {"e", "ss"};
    s.WordJoinChars = c.join;
    s.AllowExactPhrase = c.exact_phrase;
    s.Codepage = c.codepage;
    EXPECT_EQ(Split(s, c.query), c.words) << c.what;
    // Splitting sizes HighlightWords to match the words, one slot for each.
    EXPECT_EQ(s.HighlightWords.size(), s.QueryWords.size()) << c.what;
  }
}

TEST_F(QuerySplit, PhraseFlagAndSingleByteText) {
  veskSearch s;
  s.AllowExactPhrase = 1;
  Split(s, "a \"b c\"");
  EXPECT_TRUE(s.HasPhrase);
  // The same object is used again to show that the phrase flag is cleared for each query.
  Split(s, "a b");
  EXPECT_FALSE(s.HasPhrase);

  // A single-byte code page: ASCII letters lowered, the byte 0xA3 blanked.
  veskSearch b;
  b.ToLowerSearchWords = 1;
  b.Codepage = 1252;
  // The blanked byte splits the text in two; 0xC9 is no ASCII letter and comes through unchanged.
  EXPECT_EQ(Split(b, "ABC\xA3\xC9"), (Words{"abc", "\xC9"}));
}

TEST_F(QuerySplit, OverLongQueriesStayWithinTheirBuffer) {
  veskSearch s;
  s.UseUTF8 = 1;
  s.ToLowerSearchWords = 1;
  // A text of exactly the limit must come through whole, with no byte cut.
  Words words = Split(s, std::string(kQueryMaxBytes, 'A'));
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], std::string(kQueryMaxBytes, 'a'));
  // U+023A lowers to a longer sequence: the text still ends within bounds.
  std::string grows;
  while (grows.size() + 2 <= kQueryMaxBytes) grows += "\xC8\xBA";
  // The loop stops at 2084 bytes, or 1042 characters; at three bytes each in lower case they would
  // need 3126, so the result has to be cut.
  words = Split(s, grows);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_LE(words[0].size(), kQueryMaxBytes);
}

// Words of the same group compare equal whatever their letters, which lets the stable sort keep
// query order within each group.
TEST(QueryOrder, ExcludedWordsSortLast) {
  EXPECT_EQ(sw_compare("-a", "b"), 1);
  EXPECT_EQ(sw_compare("b", "-a"), -1);
  EXPECT_EQ(sw_compare("a", "b"), 0);
  EXPECT_EQ(sw_compare("-a", "-b"), 0);
}

}  // namespace
