/*
 * Checks the classic key against a hand-made table that is run for both character types, each word
 * being widened to the type under test. The table also fixes the behaviour at the length limit,
 * including a maximum of 0. Separate tests cover input with no ASCII letters, which must leave the
 * buffer untouched, and input where such characters are mixed with letters.
 */
#include "textkeys/metaphone.h"

#include <gtest/gtest.h>

#include <string>

#include "textkeys/test_support.h"

namespace {

struct Case {
  const char* word;
  int max_length;
  const char* code;
};

// Expected codes worked out by hand from the rules.
// clang-format off
const Case kCases[] = {
    {"KNIGHT", 6, "NT"},      {"NIGHT", 6, "NT"},       {"WHITE", 6, "WT"},   {"WITE", 6, "WT"},
    {"CATS", 6, "KT"},        {"CAT", 6, "KT"},         {"THOMAS", 6, "0M"},  {"THREE", 6, "TR"},
    {"ACCOUNT", 6, "ACNT"},   {"Xavier", 6, "SFR"},     {"AARON", 6, "ARN"},  {"GNOME", 6, "NM"},
    {"WRIGHT", 6, "RT"},      {"PHONE", 6, "FN"},       {"DODGE", 6, "TJ"},   {"EDGE", 6, "EJ"},
    {"JUDGE", 6, "JJ"},       {"SIGNED", 6, "SNT"},     {"SIGN", 6, "SN"},    {"NATION", 6, "NXN"},
    {"MISSION", 6, "MXN"},    {"BOMB", 6, "BM"},        {"MATCH", 6, "MX"},   {"AXE", 6, "AKS"},
    {"YELLOW", 6, "YL"},      {"CHRIST", 6, "KRST"},    {"CHAIR", 6, "XR"},   {"SCIENCE", 6, "SSNS"},
    {"SCHOOL", 6, "SXL"},     {"GHOST", 6, "KST"},      {"QUICK", 6, "KK"},   {"zebras", 6, "SBR"},
    {"o'Brien-Smith 2", 6, "OBRNSM"},
    // No more letters than the maximum, except that X may write two as the last.
    {"SUPERCALIFRAGILISTIC", 6, "SPRKLF"},
    {"BLNDX", 4, "BLNT"},     {"BLNDX", 6, "BLNTK"},    {"BLNX", 4, "BLNKS"}, {"BLNX", 2, "BL"},
    {"BX", 2, "BKS"},         {"KNIGHT", 0, ""},
};
// clang-format on

template <typename Char>
void CheckCases() {
  for (const Case& c : kCases) {
    // Exactly the room the function requires, filled with question marks so that leftovers before
    // the terminator would show in the comparison.
    std::basic_string<Char> code(static_cast<size_t>(c.max_length) + 2, Char('?'));
    bool answer = GetMetaphone(WidenAscii<Char>(c.word).c_str(), code.data(), c.max_length);
    std::basic_string<Char> got(code.c_str());
    EXPECT_EQ(got, WidenAscii<Char>(c.code)) << c.word << " max " << c.max_length;
    // The answer is compared with the code itself: KNIGHT with a maximum of 0 gives an empty code
    // and must answer false.
    EXPECT_EQ(answer, !got.empty()) << c.word;
  }
}

TEST(Metaphone, CodeTableBytes) { CheckCases<char>(); }
TEST(Metaphone, CodeTableWide) { CheckCases<char32_t>(); }

TEST(Metaphone, WordsWithoutAsciiLettersLeaveTheCodeAlone) {
  const char* byte_words[] = {"", "1234", "\xC3\xA9\xC3\xA0", "\xD0\xB4\xD0\xB0", "-- 42 --"};
  for (const char* word : byte_words) {
    // Filled beforehand so that a write would be noticed, even one that only stored a terminator.
    char code[8] = "KEEP";
    EXPECT_FALSE(GetMetaphone(word, code, 6)) << word;
    EXPECT_STREQ(code, "KEEP");
  }
  char32_t wide[8] = U"KEEP";
  EXPECT_FALSE(GetMetaphone(U"\u00E9\u00E0\u0434\u0430", wide, 6));
  EXPECT_EQ(std::u32string(wide), U"KEEP");
}

TEST(Metaphone, NonAsciiLettersAreDropped) {
  char code[8];
  // "Mueller" with u-umlaut in UTF-8 codes as MLR, the umlaut bytes dropped.
  EXPECT_TRUE(GetMetaphone("M\xC3\xBCller", code, 6));
  EXPECT_STREQ(code, "MLR");
  char32_t wide[8];
  // The umlaut is one character here and two bytes above, yet both leave the letters MLLER; the
  // doubled L is coded once.
  EXPECT_TRUE(GetMetaphone(U"M\u00FCller", wide, 6));
  EXPECT_EQ(std::u32string(wide), U"MLR");
}

}  // namespace
