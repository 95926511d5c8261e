/*
 * Runs both matchers over tables of text, pattern and expected answer, then over a long text with
 * hundreds of stars to show that the cost stays bounded. The failing row is named by the message
 * "text ~ pattern".
 */
#include "engine/core/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// In the row with '|', the terminator ends both sides, so "ab" is compared with "a*" and the
// differing tails are not looked at.
TEST(Wildcard, Compare) {
  struct {
    const char* text;
    const char* pattern;
    bool caseSensitive;
    char terminator;
    bool match;
  } cases[] = {
      {"Report.PDF", "*.pdf", false, 0, true},
      {"Report.PDF", "*.pdf", true, 0, false},
      {"ab", "a?", false, 0, true},
      {"a", "a?", false, 0, false},
      {"ab|x", "a*|y", false, '|', true},
      {"", "*", false, 0, true},
      {"", "", false, 0, true},
      {"abc", "", false, 0, false},
      {"abcbd", "a*b?", false, 0, true},
      {"abcbd", "a*c", false, 0, false},
      {"/docs/a/b.htm", "/docs/*/*.htm", true, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildCardCompare(c.text, c.pattern, c.caseSensitive, c.terminator), c.match)
        << c.text << " ~ " << c.pattern;
  }
}

// "a*$trailing" fails on "abc" because the star takes nothing and '$' is reached with "bc" left;
// "abc$trailing" matches, as what follows the '$' is ignored.
TEST(Wildcard, AnchoredDollarDecidesWhenReached) {
  struct {
    const char* text;
    const char* pattern;
    bool match;
    // clang-format off
  } cases[] = {
      {"a.pdf", "*.pdf$", true},     {"a.pdf.pdf", "*.pdf$", false},
      {"x", "$", false},             {"", "$", true},
      {"/a/b", "/a/*", true},        {"/a/b", "/a/", false},
      {"/a/", "/a/$", true},         {"/a/x", "/a/$x", false},
      {"abc", "*", true},            {"abc", "a*$trailing", false},
      {"abc", "abc$trailing", true}, {"abc", "*$", false},
      {"ABC", "abc", false},         {"", "*$", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(WildCardMatchAnchored(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

TEST(Wildcard, ManyStarsStayCheap) {
  // Exponential backtracking would never finish this.
  std::string text(3000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  // The text has no 'b', so the last star is moved through all the text that is left before the
  // match fails.
  pattern += "*b";
  EXPECT_FALSE(WildCardCompare(text.c_str(), pattern.c_str(), true));
  EXPECT_FALSE(WildCardMatchAnchored(text.c_str(), pattern.c_str()));
  // Without the final "*b" the last star moves on until its 'a' is the final one.
  EXPECT_TRUE(WildCardCompare(text.c_str(), pattern.substr(0, pattern.size() - 2).c_str(), true));
}

}  // namespace
