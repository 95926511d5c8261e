/*
 * Pins the classes, flags and folds of single characters. The fixture writes the join set . _ - '
 * into g_config before each of its tests, so the expected classes do not hang on a loaded
 * configuration; the fold test needs none.
 */
#include "engine/core/char_class.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "engine/core/engine_config.h"
#include "tests/lib/global_guard.h"

namespace {

// setlocale answers null when the system lacks this locale. ClassesAndFlags asserts the result
// first, so that cause is reported instead of a list of wrong classes.
const bool kUtf8Locale = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;

class CharClassTest : public ::testing::Test {
 protected:
  void SetUp() override { SetJoinChars(U"._-'"); }
  static void SetJoinChars(const std::u32string& s) {
    // Zeroing the whole array first leaves a terminator behind the copied characters; s must be
    // shorter than the array, since memcpy does not check.
    memset(g_config.WORDJOINCHARS, 0, sizeof g_config.WORDJOINCHARS);
    memcpy(g_config.WORDJOINCHARS, s.data(), s.size() * sizeof(char32_t));
  }
  GlobalGuard<decltype(g_config.WORDJOINCHARS)> keepJoinChars_{g_config.WORDJOINCHARS};
};

TEST_F(CharClassTest, ClassesAndFlags) {
  ASSERT_TRUE(kUtf8Locale);
  struct {
    char32_t c;
    int cls;
    uint16_t flags;
  } cases[] = {
      {1, 0, 8},      {2, 0, 0},      {4, 0, 0},      {' ', 0, 8},    {'\n', 0, 8},   {26, 0, 8},     {0x3000, 0, 8},
      {'q', 1, 3},    {'Z', 1, 3},    {'.', 3, 0},    {'_', 3, 0},    {'\'', 3, 0},   {0, 3, 0},      {0xAD, 3, 3},
      {'+', 4, 0},    {'#', 2, 0},    {',', 2, 0},    {0x92, 2, 0},   {'<', 2, 0},    {0x201D, 2, 0}, {0x20AC, 2, 0},
      {'7', 1, 3},    {0xE9, 1, 3},   {0x05D0, 1, 3}, {0x05F4, 1, 3}, {0x2603, 0, 0}, {0x2018, 0, 0}, {0x00A0, 0, 8},
      {0x202F, 0, 8}, {0x2007, 0, 8}, {0x2014, 0, 0}, {0x2026, 0, 0}, {0x3001, 0, 0}, {0x00AB, 0, 0}, {0x6F22, 1, 3},
  };
  for (const auto& c : cases) {
    // 99 is no expected flags value, so a call that leaves flags unwritten fails the test.
    uint16_t flags = 99;
    EXPECT_EQ(CharWordClass(c.c, &flags), c.cls) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(flags, c.flags) << std::hex << static_cast<uint32_t>(c.c);
  }
  EXPECT_EQ(CharWordClass('x', nullptr), 1);
}

TEST_F(CharClassTest, ConfiguredJoinCharsWinOverPunctuation) {
  SetJoinChars(U"#,");
  EXPECT_EQ(CharWordClass('#', nullptr), 4);
  EXPECT_EQ(CharWordClass(',', nullptr), 3);
  EXPECT_EQ(CharWordClass('.', nullptr), 2) << "no longer configured";
}

TEST(CharFolds, QuotesAndDiacritics) {
  EXPECT_EQ(NormalizeQuoteChar(0x2019), U'\'');
  EXPECT_EQ(NormalizeQuoteChar(0x201E), U'"');
  EXPECT_EQ(NormalizeQuoteChar(0xAD), 2u);
  EXPECT_EQ(NormalizeQuoteChar('a'), U'a');

  // U+064E is the one character in the removed range, so 4 become 3.
  std::u32string w = U"\u0643\u064E\u062A\u0628";
  w.push_back(0);
  EXPECT_EQ(StripArabicDiacritics(w.data(), 4), 3);
  EXPECT_EQ(std::u32string(w.c_str()), U"\u0643\u062A\u0628");
  EXPECT_EQ(StripArabicDiacritics(w.data(), 0), 0);
  EXPECT_EQ(w[0], 0u);
}

}  // namespace
