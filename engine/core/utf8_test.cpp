/*
 * Checks the UTF-8 and UCS-4 converters against literal byte strings, then the two locale
 * conversions that take a code page. Decode and Encode wrap the buffer-based calls so that a case
 * is a plain string comparison; refused input shows as an empty string because the returned count
 * is 0. In the cases, flag 1 makes bad sequences be skipped instead of failing the whole call, and
 * flag 2 drops a leading byte order mark.
 */
#include "engine/core/utf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Sets the character locale for the whole process, not just for the one test that asserts on it.
const bool kUtf8Locale = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;

// Cases must decode to at most 16 characters. An empty result can mean refused input or input that
// holds no character.
std::u32string Decode(const std::string& in, unsigned flags, size_t* used = nullptr) {
  char32_t out[16];
  size_t n = DecodeUtf8ToUcs4(in.data(), in.size(), out, 16, flags, used);
  return std::u32string(out, n);
}

// At up to six bytes a character, 64 bytes hold any ten characters.
std::string Encode(const std::u32string& in, unsigned flags) {
  char out[64];
  size_t n = EncodeUcs4ToUtf8(in.data(), in.size(), out, sizeof out, flags);
  return std::string(out, n);
}

TEST(Utf8, DecodeStrictAndLenient) {
  struct {
    std::string in;
    unsigned flags;
    std::u32string out;
  } cases[] = {
      {"a\xc3\xa9\xe2\x82\xac", 0, U"a\u00e9\u20ac"},
      {"\xf4\x8f\xbf\xbf", 0, U"\U0010FFFF"},
      {"\xed\xa0\x80", 0, U""},  // lone U+D800 fails strict
      {"a\xed\xa0\x80"
       "b",
       1, U"ab"},                             // and is skipped lenient
      {"\xc0\x80", 0, U""},                   // C0 fails strict at once
      {"\xc0\x80", 1, std::u32string(1, 0)},  // an overlong zero, lenient
      {"a\x80"
       "b",
       0, U""},
      {"a\x80"
       "b",
       1, U"ab"},
      {"\xe2\x82", 1, U""},  // runs past the end
      {"\xef\xbb\xbfx", 0, U"\uFEFFx"},
      {"\xef\xbb\xbfx", 2, U"x"},
      {"\xf8\x88\x80\x80\x80", 0, std::u32string(1, 0x200000)},  // 5-byte form
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in, c.flags), c.out) << c.in;

  size_t used = 0;
  // Flags 1 and 2 together: the mark is dropped but its three bytes count as used, so 3 + 2
  // letters give 5, while the stray last byte does not count.
  EXPECT_EQ(Decode("\xef\xbb\xbf"
                   "ab\x80",
                   3, &used),
            U"ab");
  EXPECT_EQ(used, 5u) << "skipped bytes are not counted";
  char32_t one[1];
  EXPECT_EQ(DecodeUtf8ToUcs4("ab", 2, one, 1, 0, nullptr), 0u) << "output full, input left";
  // A null output asks for the count; a real pointer with no room, as in the next check, is a full
  // buffer and gives 0.
  EXPECT_EQ(DecodeUtf8ToUcs4("ab", 2, nullptr, 0, 0, nullptr), 2u) << "counting only";
  EXPECT_EQ(DecodeUtf8ToUcs4("ab", 2, one, 0, 0, nullptr), 0u);
}

TEST(Utf8, EncodeStrictAndLenient) {
  EXPECT_EQ(Encode(U"\U0010FFFF", 0), "\xf4\x8f\xbf\xbf");
  EXPECT_EQ(Encode(U"a\u00e9\u20ac", 0), "a\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(Encode(std::u32string(1, 0xD800), 0), "");
  EXPECT_EQ(Encode(std::u32string{0xD800, 'a', 0xDC00, 'b'}, 1), "ab");
  EXPECT_EQ(Encode(std::u32string{'a', 0x80000000u}, 0), "");
  EXPECT_EQ(Encode(U"\uFEFFx", 2), "x");
  // The largest value the six-byte form can carry, 31 bits; one more, as in the check with
  // 0x80000000, is refused.
  EXPECT_EQ(Encode(std::u32string(1, 0x7FFFFFFF), 0), "\xfd\xbf\xbf\xbf\xbf\xbf");
  EXPECT_EQ(EncodeUcs4ToUtf8(U"\u20ac", 1, nullptr, 0, 0), 3u) << "measuring";
  char small[2];
  EXPECT_EQ(EncodeUcs4ToUtf8(U"\u20ac", 1, small, 2, 0), 0u) << "does not fit";
}

TEST(Utf8, DecodeFirstChar) {
  size_t used = 9;
  EXPECT_EQ(DecodeUtf8Char("\xe2\x82\xac"
                           "x",
                           4, &used),
            U'\u20ac');
  EXPECT_EQ(used, 3u);
  // The two stray bytes are passed over without being counted, unlike the surrogate below, whose 3
  // bytes plus the letter give 4.
  EXPECT_EQ(DecodeUtf8Char("\x80\x80"
                           "a",
                           3, &used),
            U'a');
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(DecodeUtf8Char("\xed\xa0\x80"
                           "a",
                           4, &used),
            U'a');
  EXPECT_EQ(used, 4u) << "a skipped surrogate counts";
  EXPECT_EQ(DecodeUtf8Char("\xff", 1, &used), 0xFFFFFFFFu);
  EXPECT_EQ(used, 0u);
}

TEST(Utf8, LocaleConversions) {
  ASSERT_TRUE(kUtf8Locale);
  char32_t wide[8];
  // Length -1 means the input ends at its NUL, which the returned count leaves out.
  EXPECT_EQ(MultiByteToWide(65001, 0, "caf\xc3\xa9", -1, wide, 8), 4);
  EXPECT_EQ(std::u32string(wide), U"caf\u00e9");
  EXPECT_EQ(MultiByteToWide(65001, 0, "caf\xc3\xa9", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWide(65001, 0, "\xff", -1, wide, 8), -1);
  EXPECT_EQ(MultiByteToWide(65001, 0, "abcdef", -1, wide, 3), 3);
  char bytes[8];
  EXPECT_EQ(WideToMultiByte(65001, 0, U"\u00e9t\u00e9", -1, bytes, 8), 5);
  EXPECT_STREQ(bytes, "\xc3\xa9t\xc3\xa9");
  // The first character takes two of the three bytes; the second needs two more, so it is left out
  // whole.
  EXPECT_EQ(WideToMultiByte(65001, 0, U"\u00e9\u00e9", -1, bytes, 3), 2) << "whole characters";
  EXPECT_EQ(WideToMultiByte(65001, 0, U"\u00e9", -1, nullptr, 0), 2);
}

}  // namespace
