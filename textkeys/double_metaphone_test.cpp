/*
 * Runs both overloads of DoubleMetaphone through two adapters that turn the allocated codes into a
 * pair of byte strings, so that one expected value serves the byte form and the 32-bit form. A
 * hand-made table gives exact codes and is used again to compare upper with lower case. Generated
 * ASCII words have no expected codes, so there the two forms are compared with each other and held
 * to limits on length and alphabet. The remaining tests cover a null word, very long input, and
 * characters outside ASCII, where the forms can differ.
 */
#include "textkeys/double_metaphone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "textkeys/test_support.h"

namespace {

using Codes = std::pair<std::string, std::string>;

// Copies both codes before freeing them, as the buffers belong to the caller. Building a
// std::string needs a non-null pointer, which DoubleMetaphone gives even for an empty code.
Codes ByteCodes(const std::string& word) {
  char* codes[2] = {nullptr, nullptr};
  DoubleMetaphone(word.c_str(), codes);
  Codes result{codes[0], codes[1]};
  std::free(codes[0]);
  std::free(codes[1]);
  return result;
}

// The expectation guards the cast to char, which keeps only the low byte: U+0141 would turn into a
// plausible 'A'. It is an EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
std::string Narrow(const char32_t* text) {
  std::string out;
  for (const char32_t* p = text; *p; ++p) {
    EXPECT_LT(*p, 0x80u) << "a code holds a character outside ASCII";
    out.push_back(static_cast<char>(*p));
  }
  return out;
}

Codes WideCodes(const std::u32string& word) {
  char32_t* codes[2] = {nullptr, nullptr};
  DoubleMetaphone(word.c_str(), codes);
  Codes result{Narrow(codes[0]), Narrow(codes[1])};
  std::free(codes[0]);
  std::free(codes[1]);
  return result;
}

std::u32string Widen(const std::string& ascii) { return WidenAscii<char32_t>(ascii.c_str()); }

// Expected codes worked out by hand from the rules.
struct Vector {
  const char* word;
  const char* primary;
  const char* alternate;
};

// Both codes are stated even where they agree, since a word with a single reading repeats its
// primary code as the alternate. Schenker shows the cut at four letters: the alternate SKNK is
// full before the last R is reached, while the primary XNKR still holds it.
const Vector kVectors[] = {
    // No letters at all
    {"", "", ""},
    {"1234", "", ""},
    {"!?-., 42", "", ""},
    // Vowels count only at the start
    {"aeiou", "A", "A"},
    {"Yes", "AS", "AS"},
    // Silent initial letters, initial X
    {"Knight", "NT", "NT"},
    {"Night", "NT", "NT"},
    {"Wright", "RT", "RT"},
    {"Psychology", "SXLJ", "SKLK"},
    {"Xavier", "SF", "SFR"},
    // TH
    {"Thomas", "TMS", "TMS"},
    {"Smith", "SM0", "XMT"},
    {"Thumb", "0M", "TM"},
    // SCH and SC
    {"Schmidt", "XMT", "SMT"},
    {"Schneider", "XNTR", "SNTR"},
    {"School", "SKL", "SKL"},
    {"Schenker", "XNKR", "SKNK"},
    // CH
    {"Michael", "MKL", "MXL"},
    {"Chemistry", "KMST", "KMST"},
    {"Church", "XRX", "XRK"},
    {"Bacher", "PKR", "PKR"},
    {"Orchestra", "ARKS", "ARKS"},
    {"McHugh", "MK", "MK"},
    // Other C rules
    {"Caesar", "SSR", "SSR"},
    {"Czerny", "SRN", "XRN"},
    {"Focaccia", "FKX", "FKX"},
    {"Accident", "AKST", "AKST"},
    {"Succeed", "SKST", "SKST"},
    {"Bacchus", "PKS", "PKS"},
    {"Bellocchio", "PLX", "PLX"},
    {"Mac Caffrey", "MKFR", "MKFR"},
    // GH
    {"Gough", "KF", "KF"},
    {"Laugh", "LF", "LF"},
    {"Hugh", "H", "H"},
    {"Ghislane", "JLN", "JLN"},
    {"Ghost", "KST", "KST"},
    // Other G rules, with and without Slavic or Germanic letters
    {"Agnes", "AKNS", "ANS"},
    {"Cagney", "KKN", "KKN"},
    {"Tagliaro", "TKLR", "TLR"},
    {"Gerald", "KRLT", "JRLT"},
    {"Danger", "TNJR", "TNKR"},
    {"Biaggi", "PJ", "PK"},
    {"Rogier", "RJ", "RJR"},
    {"Hochmeier", "HKMR", "HKMR"},
    // D, J, L, M, P
    {"Edge", "AJ", "AJ"},
    {"Edgar", "ATKR", "ATKR"},
    {"Jose", "HS", "HS"},
    {"Jones", "JNS", "ANS"},
    {"Jankelowicz", "JNKL", "ANKL"},
    {"Yankelovich", "ANKL", "ANKL"},
    {"Cabrillo", "KPRL", "KPR"},
    {"Gallegos", "KLKS", "KKS"},
    {"Dumb", "TM", "TM"},
    {"Campbell", "KMPL", "KMPL"},
    // S
    {"Island", "ALNT", "ALNT"},
    {"Sugar", "XKR", "SKR"},
    {"Resnais", "RSN", "RSNS"},
    {"Asian", "ASN", "AXN"},
    {"Kasian", "KSN", "KSN"},
    // W, X, Z
    {"Wasserman", "ASRM", "FSRM"},
    {"Arnow", "ARN", "ARNF"},
    {"Filipowicz", "FLPT", "FLPF"},
    {"Breaux", "PR", "PR"},
    {"Zhao", "J", "J"},
    {"Pizza", "PS", "PTS"},
    {"Kozak", "KSK", "KTSK"},
};

TEST(DoubleMetaphone, HandCheckedVectorsInBothForms) {
  // EXPECT lets the loop go on after a failed row, and the streamed word tells which row it was.
  for (const Vector& v : kVectors) {
    Codes expected{v.primary, v.alternate};
    EXPECT_EQ(ByteCodes(v.word), expected) << v.word;
    EXPECT_EQ(WideCodes(Widen(v.word)), expected) << v.word;
  }
}

TEST(DoubleMetaphone, CaseOfAsciiLettersDoesNotMatter) {
  for (const Vector& v : kVectors) {
    std::string upper = v.word, lower = v.word;
    // In ASCII the two cases lie 32 apart ('a' is 97, 'A' is 65). The range tests leave digits,
    // blanks and punctuation unchanged, and the cast is needed because the arithmetic is done in
    // int.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_EQ(ByteCodes(upper), ByteCodes(lower)) << v.word;
    EXPECT_EQ(WideCodes(Widen(upper)), WideCodes(Widen(lower))) << v.word;
  }
}

TEST(DoubleMetaphone, MissingWordGivesTwoEmptyCodes) {
  char* codes[2] = {nullptr, nullptr};
  // The cast selects the byte overload; a bare nullptr would fit both.
  DoubleMetaphone(static_cast<const char*>(nullptr), codes);
  ASSERT_NE(codes[0], nullptr);
  ASSERT_NE(codes[1], nullptr);
  EXPECT_STREQ(codes[0], "");
  EXPECT_STREQ(codes[1], "");
  std::free(codes[0]);
  std::free(codes[1]);
}

// A few thousand ASCII words built from letters and the clusters the rules
// look for, from a fixed seed.
std::vector<std::string> AsciiWords() {
  // Single letters give random neighbours, while the clusters make rare contexts such as WICZ or
  // TION come up often. Pieces with a blank, hyphen or digit put skipped characters inside words,
  // and the small letters exercise upper-casing.
  static const char* const kPieces[] = {
      "A",   "B",   "C",   "D",   "E",  "F",     "G",    "H",    "I",    "J",  "K",    "L",    "M",
      "N",   "O",   "P",   "Q",   "R",  "S",     "T",    "U",    "V",    "W",  "X",    "Y",    "Z",
      "CH",  "SCH", "GH",  "TH",  "PH", "WR",    "KN",   "GN",   "PS",   "CC", "CZ",   "WICZ", "TION",
      "SIA", "IER", "ILL", "UMB", "DG", "SUGAR", "VAN ", "SAN ", "JOSE", "MC", "AGGI", "EAU",  "OWSKI",
      "ae",  "ou",  "ch",  "gh",  "th", "x",     "y",    "z",    "q",    "w",  " ",    "-",    "7"};
  constexpr size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);
  std::vector<std::string> words;
  uint32_t state = 12345;
  // A linear congruential generator whose unsigned state wraps modulo 2^32, so each run gets the
  // same words. The upper half is used because the low bits of such a generator repeat after short
  // periods. The result lies in 0 to bound - 1, so bound must not be zero.
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string word;
    // next(6) is 0 to 5, so a word has one to six pieces.
    for (uint32_t n = 1 + next(6); n > 0; --n) word += kPieces[next(kCount)];
    words.push_back(word);
  }
  return words;
}

// An empty code passes, as a word made only of skipped characters has one.
bool InCodeAlphabet(const std::string& code) {
  for (char c : code) {
    if (std::string("AFHJKLMNPRSTX0").find(c) == std::string::npos) return false;
  }
  return true;
}

TEST(DoubleMetaphone, EngineAndSearchFormsAgreeOnAsciiWords) {
  for (const std::string& word : AsciiWords()) {
    Codes bytes = ByteCodes(word);
    ASSERT_EQ(WideCodes(Widen(word)), bytes) << word;
    // Checking the byte codes is enough here: the ASSERT above has shown the wide codes to be
    // equal.
    EXPECT_LE(bytes.first.size(), 4u) << word;
    EXPECT_LE(bytes.second.size(), 4u) << word;
    EXPECT_TRUE(InCodeAlphabet(bytes.first) && InCodeAlphabet(bytes.second)) << word;
  }
}

TEST(DoubleMetaphone, LongWordsAreCutToFourLetters) {
  std::string word = "Bartholomewkowalczykiewicz";
  // Six doublings turn 26 letters into 1664. The expected codes are already full within "Barthol",
  // where the primary reads TH as 0 and the alternate as T.
  for (int i = 0; i < 6; ++i) word += word;
  EXPECT_EQ(ByteCodes(word), (Codes{"PR0L", "PRTL"}));
  EXPECT_EQ(WideCodes(Widen(word)), (Codes{"PR0L", "PRTL"}));
}

// clang-format off
TEST(DoubleMetaphone, CedillaAndTildeAsBytesAndCodePoints) {
  // Latin-1 bytes: the capitals are coded, the small letters skipped.
  EXPECT_EQ(ByteCodes("\xC7" "A\xD1" "A"), (Codes{"SN", "SN"}));
  // The literals are split because a hex escape takes in every hex digit after it: "\xE7a" would
  // be read as the single escape E7A.
  EXPECT_EQ(ByteCodes("\xE7" "a\xF1" "a"), (Codes{"", ""}));
  // UTF-8 C3 87 and C3 91 hold neither byte: the search form skips them.
  EXPECT_EQ(ByteCodes("\xC3\x87" "A\xC3\x91" "A"), (Codes{"", ""}));
  EXPECT_EQ(WideCodes(U"\u00C7A\u00D1A"), (Codes{"SN", "SN"}));
  // The N-tilde, N and D give N, N and T; the vowels are not at the start and add nothing.
  EXPECT_EQ(WideCodes(U"\u00D1ANDU"), (Codes{"NNT", "NNT"}));
}
// clang-format on

TEST(DoubleMetaphone, EngineCodesSmallCedillaAndTildeAfterUpperCasing) {
  ScopedUtf8Locale locale;
  // The wide mapping depends on LC_CTYPE, so without a suitable locale the small letters might not
  // become the capitals that are coded.
  if (!locale.ok()) GTEST_SKIP() << "no UTF-8 locale";
  EXPECT_EQ(WideCodes(U"\u00E7a\u00F1a"), (Codes{"SN", "SN"}));
  // Other accented letters are skipped.
  EXPECT_EQ(WideCodes(U"\u00E9t\u00E9"), (Codes{"T", "T"}));
}

TEST(DoubleMetaphone, CyrillicUtf8) {
  // "privet": p, r, i, v, e, t; r (U+0440) and t (U+0442) begin with 0xD1.
  const char* word = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  // Each of the two 0xD1 lead bytes is taken for an N-tilde, hence NN; the 32-bit form sees whole
  // Cyrillic code points and skips them.
  EXPECT_EQ(ByteCodes(word), (Codes{"NN", "NN"}));
  EXPECT_EQ(WideCodes(U"\u043F\u0440\u0438\u0432\u0435\u0442"), (Codes{"", ""}));
  // With a UTF-8 locale the letters can really be upper-cased, and the capitals must be skipped
  // too. The result is the same without one, so ok() is not asked.
  ScopedUtf8Locale locale;
  EXPECT_EQ(WideCodes(U"\u043F\u0440\u0438\u0432\u0435\u0442"), (Codes{"", ""}));
}

}  // namespace
