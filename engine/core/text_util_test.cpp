/*
 * Checks the text helpers with literal inputs whose expected results are offsets or whole strings.
 * The cases lean towards the edges: empty patterns and lists, null pointers, matches at the very
 * end, bounds missed by one, and bytes outside ASCII. Tests of editing functions work on local
 * arrays or string copies, because those functions write into their argument. The wide test alone
 * depends on the locale set up below.
 */
#include "engine/core/text_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Runs during static initialisation, before any test. The result is kept so that the wide test can
// fail clearly where this locale is not installed.
const bool kUtf8Locale = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;

TEST(TextUtil, CompareNoCase) {
  EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_EQ(CompareNoCase("ab", "abc"), -'C');
  EXPECT_EQ(CompareNoCaseN("abc", "ABD", 2), 0);
  EXPECT_NE(CompareNoCaseN("abc", "xbc", 0), 0) << "n = 0 compares one byte";
  // Both strings end after two characters, so the comparison stops there and the larger n does no
  // harm.
  EXPECT_EQ(CompareNoCaseN("ab", "AB", 10), 0);
  // Only ASCII letters fold.
  EXPECT_NE(CompareNoCase("\xe9", "\xc9"), 0);
}

TEST(TextUtil, FindNoCase) {
  const char* text = "Content-Type: text/HTML; Charset=UTF-8";
  // "Content-Type: " takes 14 bytes, "text/" ends at 19 and "HTML; " at 25.
  EXPECT_EQ(FindNoCase(text, "charset="), text + 25);
  EXPECT_EQ(FindNoCase(text, "html"), text + 19);
  EXPECT_EQ(FindNoCase(text, "t"), text + 3);
  EXPECT_EQ(FindNoCase(text, ""), text);
  EXPECT_EQ(FindNoCase(text, "xml"), nullptr);
  EXPECT_EQ(FindNoCase(static_cast<const char*>(nullptr), "a"), nullptr);
  // Candidates that fail, a match at the very end, a first byte without case.
  const char* links = "<A HREF=x.htm><a hre><a href=\"y.HTML\">";
  // The '<' at 0 fails where x stands instead of the quote, and the one at 14 fails at '>' instead
  // of f. The third, at 21, matches.
  EXPECT_EQ(FindNoCase(links, "<a href=\""), links + 21);
  EXPECT_EQ(FindNoCase(links, ".html\">"), links + 31);
  // The quote at 29 is tried first and rejected, and the match is the last two bytes of the text.
  EXPECT_EQ(FindNoCase(links, "\">"), links + 36);
  EXPECT_EQ(FindNoCase(links, ".HTM>"), links + 9);
  const char* accents = "\xc3\x89T x\xc3\xa9T";
  // The capital at offset 0 shares the first byte C3, but its second byte, 89, does not fold to
  // A9. Only the final T matches without regard to case.
  EXPECT_EQ(FindNoCase(accents, "\xc3\xa9t"), accents + 5);
  EXPECT_EQ(FindNoCase("ab", "abc"), nullptr);
  EXPECT_EQ(FindCharNoCase(text, 'c'), text);
  EXPECT_EQ(FindCharNoCase(text, 0), text + strlen(text));
}

TEST(TextUtil, StartsWithAnyNoCase) {
  EXPECT_TRUE(StartsWithAnyNoCase("HTTP://x", "http://"));
  EXPECT_TRUE(StartsWithAnyNoCase("ftp://x", "http://;;FTP://"));
  EXPECT_FALSE(StartsWithAnyNoCase("mailto:x", "http://;ftp://;"));
  // Empty items match nothing, so a list made only of them is never a match.
  EXPECT_FALSE(StartsWithAnyNoCase("x", ";;"));
}

TEST(TextUtil, CaseFolding) {
  char s[] = "MiXed 1 \xc9";
  EXPECT_STREQ(ToLowerAscii(s), "mixed 1 \xc9");
  EXPECT_STREQ(ToUpperAscii(s), "MIXED 1 \xc9");
}

TEST(TextUtil, WideCaseAndSearch) {
  ASSERT_TRUE(kUtf8Locale);
  const char32_t* s = U"Stra\u00dfe \u00c9T\u00c9 caf\u00e9";
  // Counts code points, not bytes: 6 + 1 + 3 + 1 + 4.
  EXPECT_EQ(WideLength(s), 15u);
  EXPECT_EQ(CompareWideNoCaseN(U"\u00e9t\u00e9", U"\u00c9T\u00c9x", 3), 0);
  EXPECT_NE(CompareWideNoCaseN(U"ab", U"ac", 2), 0);
  EXPECT_EQ(CompareWideNoCaseN(U"ab", U"AB", 9), 0);
  // The small letter is first met as the capital at offset 7, not as the last character of the
  // text.
  EXPECT_EQ(FindWideCharNoCase(s, U'\u00e9'), s + 7);
  EXPECT_EQ(FindWideNoCase(s, U"CAF\u00c9"), s + 11);
  EXPECT_EQ(FindWideNoCase(s, U""), s);
  EXPECT_EQ(FindWideNoCase(s, U"xyz"), nullptr);
}

TEST(TextUtil, TrimRight) {
  // The rows with only blanks or only commas keep one character, since the first byte stays even
  // when it could be trimmed.
  struct {
    const char* in;
    const char* set;
    const char* out;
  } cases[] = {
      {"   ", nullptr, " "}, {"a  ", nullptr, "a"},   {"ab,;\r\n", ",;", "ab"},
      {",,,", ",", ","},     {"a b", nullptr, "a b"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_TRUE(TrimRight(s.data(), c.set));
    EXPECT_STREQ(s.c_str(), c.out) << '"' << c.in << '"';
  }
  char empty[] = "";
  EXPECT_FALSE(TrimRight(empty, nullptr));
}

TEST(TextUtil, ReplaceInString) {
  char s[16] = "aaa";
  // The first two letters are used up by the first hit, and the single one left over is too short
  // for another.
  EXPECT_TRUE(ReplaceInString("aa", "b", s, false, sizeof s));
  EXPECT_STREQ(s, "ba");
  char t[16] = "abab";
  EXPECT_FALSE(ReplaceInString("b", "xyz", t, false, 8)) << "8 bytes do not fit below 8";
  EXPECT_STREQ(t, "abab");
  // The result has 6 characters, and 7 is the smallest bound that admits it.
  EXPECT_TRUE(ReplaceInString("b", "xy", t, false, 7));
  EXPECT_STREQ(t, "axyaxy");
  EXPECT_TRUE(ReplaceInString("same", "same", t, false, 0));
  // Character mode: a later byte of find also acts on what an earlier wrote.
  char u[] = "abcab";
  // The first pair turns "abcab" into "bbcbb", and the second then turns every b into c.
  EXPECT_TRUE(ReplaceInString("ab", "bc", u, true, 0));
  EXPECT_STREQ(u,
               "cccc"
               "c");
  char v[] = "a-b_c";
  EXPECT_TRUE(ReplaceInString("-_x", "  ", v, true, 0)) << "positions without a partner stay";
  EXPECT_STREQ(v, "a b c");
}

TEST(TextUtil, SlashesAndFillers) {
  char p[] = "a/b\\c";
  EXPECT_STREQ(ToBackslashes(p), "a\\b\\c");
  EXPECT_STREQ(ToForwardSlashes(p), "a/b/c");
  EXPECT_EQ(SlashPath("C:\\site\\a b\\"), "C:/site/a b/");
  EXPECT_EQ(SlashPath(std::string("x/y\\z")), "x/y/z");
  EXPECT_EQ(SlashPath(static_cast<const char*>(nullptr)), "");

  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("a\x01\x02"
                   "b"),
       "ab"},
      {std::string("x\x03"
                   "9y\x04"
                   "9z"),
       std::string("x\x03y\x04z")},
      {std::string("end\x03"), std::string("end\x03")},  // never past the terminator
      {std::string("\x02\x02"), ""},
  };
  for (auto& c : cases) {
    std::string s = c.in;
    RemoveFillerBytes(s.data());
    // The string object keeps its old size, so it is read again up to the terminator that
    // RemoveFillerBytes moved forward.
    EXPECT_EQ(std::string(s.c_str()), c.out);
  }
  char f[4] = "abc";
  // Two of the three letters are overwritten; the c and the terminator stay.
  FillBytes(f, 2, 2);
  EXPECT_EQ(std::string(f),
            "\x02\x02"
            "c");
}

}  // namespace
