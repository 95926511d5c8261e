/*
 * Runs tables of input strings through the two in-place decoders and compares the exact bytes,
 * then checks the numeric entities made for script data. Decode and Shrink wrap the decoders so
 * that each case works on its own copy of the input. The decoding cases need the UTF-8 character
 * locale set during static initialization, because numeric entities are converted with wcrtomb.
 */
#include "engine/core/entities.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "engine/core/engine_config.h"
#include "tests/lib/global_guard.h"

namespace {

// "&#160;" yields the two bytes C2 A0 only under a UTF-8 LC_CTYPE. setlocale answers null when the
// locale is not installed, and the first test then stops at its assertion instead of reporting
// misleading byte differences.
const bool kUtf8Locale = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;

std::string Decode(std::string s, bool utf8Output) {
  GlobalGuard keepUtf8(g_config.USE_UTF8);
  g_config.USE_UTF8 = utf8Output;
  DecodeHTMLEntities(s.data());
  // strlen stops at the first zero byte, so this catches both a moved terminator and a zero
  // written inside the text.
  EXPECT_EQ(strlen(s.c_str()), s.size()) << "the length is kept";
  return s;
}

std::string Shrink(std::string s) {
  DecodeEntitiesShrink(s.data());
  // The decoder moves the terminator but cannot change the string's size, so the result is rebuilt
  // up to the first zero byte.
  return std::string(s.c_str());
}

TEST(Entities, DecodeKeepsTheLength) {
  ASSERT_TRUE(kUtf8Locale);
  struct {
    std::string in;
    bool utf8;
    std::string out;
  } cases[] = {
      {"a&amp;b", false, "a&\2\2\2\2b"},
      {"&foo;", false, "\1\1\1\1\1"},
      {"&#160;", false, "\xc2\xa0\2\2\2\2"},
      {"&#32;", false, "\2\2\2\2\2"},
      {"&#x41;", false, "A\2\2\2\2\2"},
      {"&#xZ1;", false, "\2\2\2\2\2\2"},
      {"&#8217;", false, "'\2\2\2\2\2\2"},
      {"&#8220;", false, "\"\2\2\2\2\2\2"},
      {"&#173;", false, "\2\2\2\2\2\2"},
      {"&#12345678;", false, "&#12345678;"},    // the ';' is too far
      {"&#55296;", false, "\2\2\2\2\2\2\2\2"},  // a surrogate has no UTF-8 form
      {"&nbsp;", false, " \2\2\2\2\2"},
      {"&nbsp;", true, "\xc2\xa0\2\2\2\2"},
      {"&euro;", false, "\x80\2\2\2\2\2"},
      {"&euro;", true, "\xe2\x82\xac\2\2\2"},
      {"&mdash;", true, "\xe2\x80\x94\2\2\2\2"},
      {"&mdash;", false, "\1\1\1\1\1\1\1"},
      {"&lsquo;", true, "'\2\2\2\2\2\2"},
      {"&trade;", false, "\x99\2\2\2\2\2\2"},
      {"&Eacute;&eacute;", false, "\xc9\2\2\2\2\2\2\2\xe9\2\2\2\2\2\2\2"},
      {"&AMP;", false, "\1\1\1\1\1"},    // names are case-sensitive here
      {"x&y&lt;", false, "x&y<\2\2\2"},  // the entity starts at the inner '&'
      {"AT&T and more;", false, "AT&T and more;"},
      {"&amp", false, "&amp"},
      {"Unicode&apos;s", false, "Unicode'\2\2\2\2\2s"},
      {"&apos;", true, "'\2\2\2\2\2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in, c.utf8), c.out) << c.in;
}

TEST(Entities, ShrinkMakesOneByteEach) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"x&amp;y", "x&y"},    {"&#8364;", "\xac"},    {"&#65;", "A"},
      {"&#abc;", "&"},       {"a&#256;b", "ab"},                            // low 8 bits 0: dropped, the text goes on
      {"a&#x100;b", "ab"},   {"&#x41;&#x42;", "AB"}, {"&agrave;", "\xc0"},  // ignoring case finds Agrave first
      {"&AMP;", "&"},        {"&x&lt;", "&x<"},      {"&unknown;", "&unknown;"},
      {"&lt;&gt;", "<>"},    {"&scaron;", "\x8a"},  // Scaron comes first
      {"it&apos;s", "it's"}, {"&yuml;", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shrink(c.in), c.out) << c.in;
}

TEST(Entities, NumericEntitiesForScripts) {
  struct {
    char32_t c;
    const char* entity;
  } cases[] = {
      {'"', "&#34;"},       {'&', "&#38;"},  {'|', "&#124;"},    {0x20AC, "&#128;"},
      {0x2758, "&#10072;"}, {0x90, "&#39;"}, {0x10090, "&#39;"},
  };
  // 0x10090 shares its low 16 bits with 0x90 and so gets the same entity.
  for (const auto& c : cases) {
    char buf[16];
    size_t cap = sizeof buf;
    ASSERT_TRUE(CharToHTMLEntity(c.c, buf, &cap));
    EXPECT_STREQ(buf, c.entity);
    EXPECT_EQ(cap, strlen(c.entity));
  }
  EXPECT_FALSE(CharToHTMLEntity('a', nullptr, nullptr));
  EXPECT_TRUE(CharToHTMLEntity('<', nullptr, nullptr));
  // "&#10072;" has 8 bytes and cannot fit in 4, which selects the "." fallback.
  char small[4];
  size_t cap = sizeof small;
  EXPECT_TRUE(CharToHTMLEntity(0x2758, small, &cap));
  EXPECT_STREQ(small, ".");
  EXPECT_EQ(cap, 1u);
  // The capacity is both input and output: the call above left 1 in it, too little for "&#39;".
  cap = 16;
  char buf[16];
  EXPECT_TRUE(ByteToHTMLEntity('\'', buf, &cap));
  EXPECT_FALSE(ByteToHTMLEntity(0xA9, buf, &cap)) << "not a whole UTF-8 character";
}

}  // namespace
