/*
 * Checks the text helpers of the engine object, plus GetToken, utf8decode and WildCardCompare,
 * which need no engine. Most tests walk a table of inputs and expected outputs, while the others
 * set members of the engine and look at the text, list or answer a helper leaves. The fixture
 * makes a new engine and loads the character table for each test, so a setting changed in one does
 * not reach the next. The sizes near 2086 repeat the query's buffer limit, where growing or
 * shrinking characters meet the cut.
 */
#include "search/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search_test_support.h"
#include "textkeys/ucdata.h"

namespace {

class TextHelpers : public testing::Test {
 protected:
  // A non-zero answer is a fatal failure here, and gtest then skips the test body, so no folding
  // test runs without its table.
  void SetUp() override { ASSERT_EQ(ucdata_load(".", 0xC0), 0); }
  std::unique_ptr<veskSearch> s = MakeSearch(1);
};

TEST_F(TextHelpers, UrlEncode) {
  // With size 5, four bytes fit. "ab" takes two and "%2F" would make five, so the output ends
  // there, and the "c" behind it is dropped although it would fit alone. Size 6 has room for the
  // piece but not for the "c".
  struct Case {
    std::string text;
    size_t size;
    const char* expected;
  } const cases[] = {
      {"a b-c/d", 100, "a+b-c%2Fd"}, {"\n", 100, "%0A"},
      {"\xe9_x", 100, "%E9_x"},      {"ab/c", 5, "ab"},  // "%2F" would pass size - 1 bytes
      {"ab/c", 6, "ab%2F"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    s->urlencode(text, c.size);
    EXPECT_EQ(text, c.expected);
  }
}

// Each special byte is escaped exactly once. If the '&' of an entity just written were escaped
// again, "<" would end as "&#38;#60;".
TEST_F(TextHelpers, HtmlEscaping) {
  std::string text = "<a href=\"x\">Tom & Jerry's</a>";
  s->htmlspecialchars(text);
  EXPECT_EQ(text, "&#60;a href=&#34;x&#34;&#62;Tom &#38; Jerry&#39;s&#60;/a&#62;");
}

TEST_F(TextHelpers, HtmlEscapingOfAFullLengthQueryOfQuotes) {
  const std::string query(2085, '"');
  std::string whole = query;
  s->htmlspecialchars(whole);
  EXPECT_EQ(whole.size(), 2085u * 5);
  EXPECT_EQ(whole.find('"'), std::string::npos);

  // Bounded to the display query's width: cut, never left unescaped.
  std::string bounded = query;
  s->htmlspecialchars(bounded, 2135);
  // 2134 bytes may stay. 426 entities of 5 bytes make 2130, and one more would make 2135, which is
  // no longer shorter than the size.
  EXPECT_LT(bounded.size(), 2135u);
  EXPECT_EQ(bounded.find('"'), std::string::npos);
  EXPECT_EQ(bounded.size() % 5, 0u);  // whole entities only
  EXPECT_EQ(bounded, whole.substr(0, bounded.size()));

  // A UTF-8 character is never split by the cut.
  std::string utf8 = std::string(2133, 'a') + "\xc3\xa9";
  // The text is 2133 + 2 = 2135 bytes, one too many. A cut by bytes would keep a lone 0xC3, so the
  // whole character has to go.
  s->htmlspecialchars(utf8, 2135);
  EXPECT_EQ(utf8, std::string(2133, 'a'));
}

TEST_F(TextHelpers, Replacing) {
  std::string text = "a.b_c.d";
  // Character mode pairs the two strings by position, here '.' with a space and '_' with a space,
  // and works with a limit of 0.
  EXPECT_EQ(s->strReplace("._", "  ", text, true, 0), 1);
  EXPECT_EQ(text, "a b c d");

  text = "aXbXXc";
  EXPECT_EQ(s->strReplace("X", "yy", text, false, 100), 1);
  EXPECT_EQ(text, "ayybyyyyc");
  text = "aaaa";
  EXPECT_EQ(s->strReplace("aa", "b", text, false, 100), 1);  // no overlap
  EXPECT_EQ(text, "bb");
  text = "abc";
  EXPECT_EQ(s->strReplace("b", "12345", text, false, 7), 0);  // 7 bytes would not be shorter than 7
  EXPECT_EQ(text, "abc");
  // A limit of 0 must not refuse the replacement, though no result can be shorter than 0 bytes.
  EXPECT_EQ(s->strReplace("b", "b", text, false, 0), 1);
}

// A text of blanks only comes back unchanged instead of empty, and the answer is 0 whether or not
// something was cut.
TEST_F(TextHelpers, Trimming) {
  struct Case {
    const char* text;
    const char* expected;
  } const cases[] = {{"  x\t", "x"}, {"   ", "   "}, {"", ""}, {"\r\n a b \n", "a b"}, {"x", "x"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(s->Trim(text), 0);
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(TextHelpers, AccentMapping) {
  s->AccentChars = {"\xc3\xa9", "\xc3\xbc", "x"};
  s->NormalChars = {"e", "u", "x"};
  std::string word = "caf\xc3\xa9 \xc3\xa9t\xc3\xa9";
  EXPECT_EQ(s->ConvertAccentedWord(word, 2086), 1);
  EXPECT_EQ(word, "cafe ete");
  // The replacement holds the accent itself, so every step makes a new match: "ab" grows from 2
  // bytes to 3, 4 and 5, and the next step would reach 6. Without the size check this would not
  // end.
  s->AccentChars = {"a"};
  s->NormalChars = {"aa"};
  word = "ab";
  EXPECT_EQ(s->ConvertAccentedWord(word, 6), 0);  // stops when the word would reach the size
}

TEST_F(TextHelpers, SkippedWords) {
  s->QueryWords = {"a", "", "of"};
  EXPECT_EQ(s->SkipSearchWord(0), 1);
  EXPECT_EQ(s->SkipSearchWord(1), 2);  // an empty slot is counted, not listed
  EXPECT_EQ(s->SkipSearchWord(2), 3);
  EXPECT_EQ(s->SkippedWords, "\"<b>a</b>\", \"<b>of</b>\"");
  // The word is emptied but its slot stays, so the indexes of later words, and of lists kept per
  // word, still fit.
  EXPECT_TRUE(s->QueryWords[0].empty());
}

// Only the first call passes the text; later calls pass nullptr to go on. The scan state is shared
// by the process, so two of these loops cannot be interleaved.
std::vector<std::pair<int, std::string>> AllTokens(const char* text, const char* join) {
  std::vector<std::pair<int, std::string>> out;
  char token[kTokenBufferSize];
  for (int r = GetToken(text, token, " ", join); r != 0; r = GetToken(nullptr, token, " ", join)) {
    out.emplace_back(r, token);
  }
  return out;
}

TEST(GetTokenTest, Tables) {
  using Tokens = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(AllTokens("don't stop", "'"), (Tokens{{1, "don't"}, {2, " "}, {1, "stop"}}));
  EXPECT_EQ(AllTokens("don't stop", ""), (Tokens{{1, "don"}, {2, "'"}, {1, "t"}, {2, " "}, {1, "stop"}}));
  EXPECT_EQ(AllTokens("it&#39;s", ""), (Tokens{{1, "it"}, {2, "&#39;"}, {1, "s"}}));
  // The first '.' is followed by a letter and joins. The second is followed by a space, so it
  // comes out as a separator of its own.
  EXPECT_EQ(AllTokens("a.b. c", "."), (Tokens{{1, "a.b"}, {2, "."}, {2, " "}, {1, "c"}}));
  EXPECT_EQ(AllTokens("c a.b.", "."), (Tokens{{1, "c"}, {2, " "}, {1, "a.b."}}));  // a join character may end the text
  EXPECT_EQ(AllTokens("x- y", "-"), (Tokens{{1, "x"}, {2, "-"}, {2, " "}, {1, "y"}}));
  EXPECT_EQ(AllTokens("caf\xc3\xa9, ok", ""), (Tokens{{1, "caf\xc3\xa9"}, {2, ","}, {2, " "}, {1, "ok"}}));
  // Even an empty text gives one word, so a non-zero answer does not promise a token with bytes in
  // it.
  EXPECT_EQ(AllTokens("", ""), (Tokens{{1, ""}}));

  // The 50 bytes past the limit are lost, not handed out by a next call.
  std::string long_word(450, 'w');
  EXPECT_EQ(AllTokens(long_word.c_str(), ""), (Tokens{{1, std::string(400, 'w')}}));
  char token[kTokenBufferSize];
  // Going on after a finished scan answers 0. This relies on the scan above having run to its end.
  EXPECT_EQ(GetToken(nullptr, token, nullptr, ""), 0);
}

TEST_F(TextHelpers, CaseFoldingByCharacter) {
  struct Case {
    std::string text, expected;
  } const cases[] = {
      {"ABC \xc3\x84\xc3\x96", "abc \xc3\xa4\xc3\xb6"},  // ÄÖ
      {"\xc8\xba", "\xe2\xb1\xa5"},                      // U+023A: 2 bytes -> 3
      {"\xe2\x84\xaa", "k"},                             // KELVIN SIGN: 3 bytes -> 1
      {"\xc4\xb0", "i"},                                 // U+0130 -> i
      {"\xcf\x80\xd1\x80", "\xcf\x80\xd1\x80"},          // pi and er stay
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(s->utf8_strlwr(text), c.expected);
  }
  // Only the three ASCII letters change. The two bytes of the upper-case umlaut stay and count
  // towards the length of 5.
  std::string ascii = "ABC\xc3\x84";
  EXPECT_EQ(s->_strlwr(ascii), 5u);
  EXPECT_EQ(ascii, "abc\xc3\x84");
}

TEST_F(TextHelpers, CaseFoldingAtTheEndOfAFullLengthQuery) {
  // A query fills its 2086-byte buffer; its last character's lower-case form
  // may need more bytes than the character itself.
  for (const std::string last : {"\xc8\xba", "\xe2\x84\xaa", "\xc4\xb0"}) {
    // The query is exactly 2085 bytes. U+023A would grow from 2 to 3 bytes and make 2086, so it is
    // dropped; the other two shrink to one byte and stay.
    std::string query = std::string(2085 - last.size(), 'Q') + last;
    ASSERT_EQ(query.size(), 2085u);
    s->utf8_strlwr(query, 2086);
    EXPECT_LE(query.size(), 2085u);
    EXPECT_EQ(query.substr(0, 2085 - last.size()), std::string(2085 - last.size(), 'q'));
    std::string tail = query.substr(2085 - last.size());
    // Either the whole lower-case form or nothing: never a stray byte.
    EXPECT_TRUE(tail.empty() || tail == "k" || tail == "i") << tail.size();
  }
}

TEST_F(TextHelpers, Comparisons) {
  EXPECT_EQ(s->_stricmp("\xc3\x84rger", "\xc3\xa4RGER"), 0);
  EXPECT_LT(s->_stricmp("apple", "Banana"), 0);
  EXPECT_EQ(s->_strnicmp("HOUSEboat", "houses", 5), 0);
  s->UseUTF8 = 0;
  EXPECT_NE(s->_stricmp("\xc3\x84rger", "\xc3\xa4RGER"), 0);  // only A to Z fold
  EXPECT_EQ(s->_stricmp("Rger", "rGER"), 0);

  s->UseUTF8 = 1;
  s->ToLowerSearchWords = 0;
  EXPECT_NE(s->mystrcmp_rightcase("bus", "Bus"), 0);
  EXPECT_EQ(s->mystrnicmp("Bus", "Bush", 3), 0);
  s->ToLowerSearchWords = 1;
  EXPECT_EQ(s->mystrcmp_rightcase("bus", "BUS"), 0);
  // Only the second argument is folded here, so callers must pass the query word first and already
  // lower-case.
  EXPECT_NE(s->mystrcmp_rightcase("BUS", "bus"), 0);  // the query word is taken as lower-case
  // Unlike mystrcmp_rightcase, this one folds its first argument too.
  EXPECT_EQ(s->mystrnicmp("BUSes", "bush", 3), 0);
}

TEST_F(TextHelpers, CaseInsensitiveSearchAnswersThePlaceInTheText) {
  const char* text = "\xc4\xb0\xc4\xb0 KELVIN \xe2\x84\xaa";  // the I-dots shrink, the Kelvin sign too
  // The lowered text is "ii kelvin k", where the match lies at 3, but in the original it lies at
  // 5. The answer has to be mapped back, or it would point into the second I-dot.
  const char* at = s->iStrStr(text, "kelvin", 0);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::string(at, 6), "KELVIN");
  at = s->iStrStr(text, "k", 0);
  EXPECT_EQ(at, text + 5);
  EXPECT_EQ(s->iStrStr(text, "kelvin", 6), nullptr);  // only the first 6 bytes
  const char* grown = "\xc8\xba\xc8\xba x";           // U+023A grows when lowered
  // Here lowering grows the text: "x" moves from 5 to 7, so an unmapped place would lie past the
  // end.
  EXPECT_EQ(s->iStrStr(grown, "x", 0), grown + 5);
}

TEST(WildCardCompareTest, Table) {
  // "*abd" on "abcabd" needs a retry: the star first stops before "abc", fails at 'c', and must
  // then take three bytes.
  struct Case {
    const char* text;
    const char* pattern;
    bool case_sensitive;
    bool match;
    // clang-format off
  } const cases[] = {
      {"running", "run*", true, true},     {"running", "*ing", true, true},   {"running", "r?nning", true, true},
      {"running", "R*", true, false},      {"running", "R*", false, true},    {"run", "run?", true, false},
      {"caf\xc3\xa9", "caf?", true, true}, {"caf\xc3\xa9", "caf??", true, false},
      {"abcabd", "*abd", true, true},      {"abc", "a*c*", true, true},       {"", "*", true, true},
      {"abc", "", true, false},            {"mississippi", "m*ss*pi", true, true},
      {"xay", "*a*", true, true},          {"x", "*a*", true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(veskSearch::WildCardCompare(reinterpret_cast<const unsigned char*>(c.text),
                                          reinterpret_cast<const unsigned char*>(c.pattern), c.case_sensitive, 0),
              c.match)
        << c.text << " / " << c.pattern;
  }
  // The terminator ends text and pattern like a NUL.
  EXPECT_TRUE(veskSearch::WildCardCompare(reinterpret_cast<const unsigned char*>("bus|stop"),
                                          reinterpret_cast<const unsigned char*>("b?s|x"), true, '|'));
}

// Decodes a whole byte string; -1 when the automaton rejects it or ends
// inside a character.
long DecodeAll(const std::string& bytes) {
  unsigned int state = 0, codep = 0;
  // The bytes must be unsigned. A negative char would widen to a huge number instead of a value
  // from 0 to 255.
  for (unsigned char c : bytes) {
    if (utf8decode(&state, &codep, c) == 1) return -1;
  }
  // A state other than 0 means the text stopped inside a character. The code point is that of the
  // last character, so the helper suits strings of one.
  return state == 0 ? static_cast<long>(codep) : -1;
}

// Packs the bits without checking the value, so surrogates are encoded too, such as 0xD800 as ED
// A0 80, and the test can expect their rejection. U+00E9 gives C3 A9.
std::string Encode(unsigned int cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

TEST(Utf8DecodeTest, EveryScalarValueAndTheClassicRejects) {
  // ASSERT ends the test at the first wrong value instead of reporting up to a million.
  for (unsigned int cp = 1; cp <= 0x10FFFF; ++cp) {
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    long got = DecodeAll(Encode(cp));
    if (surrogate) {
      ASSERT_EQ(got, -1) << std::hex << cp;
    } else {
      ASSERT_EQ(got, static_cast<long>(cp)) << std::hex << cp;
    }
  }
  // These are overlong forms (C1 BF would be 0x7F), values above 0x10FFFF (F4 90 80 80 is
  // 0x110000), bytes that cannot start a character, and two sequences cut short.
  for (const std::string bad :
       {"\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf", "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\x80", "\xc3", "\xe2\x82"}) {
    EXPECT_EQ(DecodeAll(bad), -1) << bad.size();
  }
}

TEST_F(TextHelpers, CleanupTwiceFreesNothingTwice) {
  s->QueryWords = {"a"};
  s->CatNames = {"News"};
  s->OutputBufferPrintf(vesk::SUMMARY, "x");
  s->cleanup();
  EXPECT_TRUE(s->QueryWords.empty());
  EXPECT_TRUE(s->CatNames.empty());
  // A capacity of 0 shows that the storage was given back, where a mere clear could keep it.
  EXPECT_EQ(s->Sections[vesk::SUMMARY].capacity(), 0);
  EXPECT_TRUE(s->Str(vesk::STR_NO_QUERY).empty());
  s->cleanup();
  EXPECT_EQ(s->Results.capacity(), 0);
}

}  // namespace
