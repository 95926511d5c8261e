#include "textkeys/ucdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "textkeys/test_support.h"
#include "textkeys/ucdata_images.h"

namespace {

std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// Answer of ucgetutf8lower: the bytes it points at, and whether it points
// at the input.
struct Lowered {
  std::string bytes;
  bool is_input;
};

Lowered Lower(const char* text) {
  const char* replacement = nullptr;
  int n = ucgetutf8lower(text, &replacement);
  if (n <= 0) return {"", replacement == text};
  return {std::string(replacement, static_cast<size_t>(n)), replacement == text};
}

class UcData : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ucdata_load(".", 0xC0), 0); }
  void TearDown() override { ucdata_unload(0xFF); }
};

TEST_F(UcData, SingleCharacters) {
  struct Case {
    const char* text;
    const char* lower;
    bool is_input;
    // clang-format off
  } cases[] = {
      {"A", "a", false},
      {"\xC3\x84", "\xC3\xA4", false},               // A-umlaut
      {"\xC3\x89", "\xC3\xA9", false},               // E-acute
      {"\xD0\x94", "\xD0\xB4", false},               // Cyrillic DE
      {"\xCE\xA3", "\xCF\x83", false},               // Greek SIGMA
      {"\xC4\xB0", "i", false},                      // U+0130, shorter
      {"\xE2\x84\xAA", "k", false},                  // Kelvin sign, shorter
      {"\xC8\xBA", "\xE2\xB1\xA5", false},           // U+023A, longer
      {"\xE2\x92\xB6", "\xE2\x93\x90", false},       // circled A
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},  // Deseret
      {"a", "a", true},
      {"7", "7", true},
      {" ", " ", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},  // U+1F600, no case
      {"\xE2\x86\xB6", "\xE2\x86\xB6", true},          // U+21B6, no case
      {"\xE1\xBA\x9E", "\xE1\xBA\x9E", true},          // U+1E9E, newer than 5.0.0
      {"\x80", "\x80", true},                          // stray continuation byte
      {"\x80\x80", "\x80", true},
      {"\xC3", "\xC3", true},                          // lead byte before the end
      {"\xE2\x84", "\xE2\x84", true},                  // cut three-byte sequence
      {"\xC3" "A", "\xC3" "A", true},                  // lead byte with a bad follower
      {"\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x80", true},      // five-byte lead
      {"\xFC\x84\x80\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", true},  // six-byte lead
      {"\xFC\x84", "\xFC\x84", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    Lowered got = Lower(c.text);
    EXPECT_EQ(got.bytes, c.lower) << c.text;
    EXPECT_EQ(got.is_input, c.is_input) << c.text;
  }
}

TEST_F(UcData, EndOfTextAnswersZero) {
  const char* replacement = nullptr;
  EXPECT_EQ(ucgetutf8lower("", &replacement), 0);
  EXPECT_EQ(ucgetutf8lower(nullptr, &replacement), 0);
}

// Every code point through the table: the characters whose lower-case form
// has another length are exactly the eight known ones, and every mapping is
// the platform's own simple lower-case mapping.
TEST_F(UcData, WholeCodeSpace) {
  ScopedUtf8Locale locale;
  std::set<char32_t> length_changes;
  int mapped = 0;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text = Utf8(cp);
    Lowered got = Lower(text.c_str());
    if (got.is_input) {
      ASSERT_EQ(got.bytes, text) << std::hex << static_cast<uint32_t>(cp);
      continue;
    }
    ++mapped;
    if (got.bytes.size() != text.size()) length_changes.insert(cp);
    if (locale.ok()) {
      EXPECT_EQ(got.bytes, Utf8(static_cast<char32_t>(std::towlower(cp)))) << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(length_changes, (std::set<char32_t>{0x0130, 0x023A, 0x023E, 0x2126, 0x212A, 0x212B, 0x2C62, 0x2C64}));
  EXPECT_GT(mapped, 900);
  EXPECT_LT(mapped, 950);
}

TEST_F(UcData, LoadUnloadByMask) {
  const char* first = nullptr;
  ASSERT_EQ(ucgetutf8lower("A", &first), 1);
  // A second load keeps the first copy.
  EXPECT_EQ(ucdata_load(".", 0xC0), 0);
  const char* again = nullptr;
  ucgetutf8lower("A", &again);
  EXPECT_EQ(again, first);
  // Bits of tables never loaded release nothing, nor does the type table's.
  ucdata_unload(0x80 | 0x3F);
  EXPECT_FALSE(Lower("A").is_input);
  ucdata_unload(0x40);
  EXPECT_TRUE(Lower("A").is_input);
  EXPECT_TRUE(Lower("\xC4\xB0").is_input);
  EXPECT_EQ(ucdata_load("/nonexistent", 0x40), 0);
  EXPECT_EQ(Lower("A").bytes, "a");
}

// The image in the other byte order: the header and every trie word swapped.
std::vector<unsigned char> Swapped(const unsigned char* image, size_t size) {
  std::vector<unsigned char> out(image, image + size);
  uint16_t words = static_cast<uint16_t>(image[2] | (image[3] << 8));
  std::swap(out[0], out[1]);
  std::swap(out[2], out[3]);
  std::swap(out[4], out[7]);
  std::swap(out[5], out[6]);
  for (size_t i = 0; i < words; ++i) std::swap(out[8 + 2 * i], out[9 + 2 * i]);
  return out;
}

TEST(UcTable, ImageInTheOtherByteOrderLoadsTheSame) {
  UcTable native, swapped;
  ASSERT_TRUE(native.Load(casecmp_dat, casecmp_dat_size));
  std::vector<unsigned char> image = Swapped(casecmp_dat, casecmp_dat_size);
  ASSERT_TRUE(swapped.Load(image.data(), image.size()));
  int compared = 0;
  for (char32_t cp = 0x41; cp < 0x10500; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text = Utf8(cp);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char *a = nullptr, *b = nullptr;
    int la = 0, lb = 0;
    bool found = native.Find(bytes, static_cast<int>(text.size()), &a, &la);
    ASSERT_EQ(swapped.Find(bytes, static_cast<int>(text.size()), &b, &lb), found);
    if (!found) continue;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(a), la), std::string(reinterpret_cast<const char*>(b), lb));
    ++compared;
  }
  EXPECT_GT(compared, 900);
}

TEST(UcTable, RejectsBrokenImages) {
  UcTable table;
  std::vector<unsigned char> image(casecmp_dat, casecmp_dat + casecmp_dat_size);
  EXPECT_FALSE(table.Load(image.data(), 7));
  EXPECT_FALSE(table.Load(image.data(), image.size() - 1));  // size field past the end
  std::vector<unsigned char> bad_mark = image;
  bad_mark[0] = 0x00;
  EXPECT_FALSE(table.Load(bad_mark.data(), bad_mark.size()));
  std::vector<unsigned char> trie_past_size = image;
  trie_past_size[2] = 0xFF;
  trie_past_size[3] = 0xFF;
  EXPECT_FALSE(table.Load(trie_past_size.data(), trie_past_size.size()));
  EXPECT_FALSE(table.loaded());
  const unsigned char* replacement = nullptr;
  int length = 0;
  EXPECT_FALSE(table.Find(reinterpret_cast<const unsigned char*>("A"), 1, &replacement, &length));
}

TEST(UcTable, TypeImageHoldsTheSequenceLengthOfEveryLeadByte) {
  UcTable types;
  ASSERT_TRUE(types.Load(utf8type_dat, utf8type_dat_size));
  ASSERT_EQ(types.pool_size(), 256u);
  for (int b = 0; b < 256; ++b) {
    int expected = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    EXPECT_EQ(types.pool()[b], expected) << b;
  }
}

// Every character whose lower-case form has another length, and stray and
// cut bytes at the very end of the text.
const char kMixed[] = "Ab\xC4\xB0\xE2\x84\xA6\xE2\x84\xAA\xE2\x84\xAB\xE2\xB1\xA2\xE2\xB1\xA4\xC8\xBA\xC8\xBE";
const char kMixedLower[] = "abi\xCF\x89k\xC3\xA5\xC9\xAB\xC9\xBD\xE2\xB1\xA5\xE2\xB1\xA6";
// In place the two longer forms keep their characters.
const char kMixedInPlace[] = "abi\xCF\x89k\xC3\xA5\xC9\xAB\xC9\xBD\xC8\xBA\xC8\xBE";

// A heap copy of exactly the text and its terminator, so that the sanitizer
// sees any write past it.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

TEST_F(UcData, IntoSeparateBufferIsBounded) {
  const size_t need = std::strlen(kMixedLower) + 1;
  std::unique_ptr<char[]> exact(new char[need]);
  EXPECT_TRUE(ucutf8lower_into(kMixed, exact.get(), need));
  EXPECT_STREQ(exact.get(), kMixedLower);

  // One byte short: the last character (three bytes) is left out whole.
  std::unique_ptr<char[]> short_by_one(new char[need - 1]);
  EXPECT_FALSE(ucutf8lower_into(kMixed, short_by_one.get(), need - 1));
  EXPECT_EQ(std::string(short_by_one.get()), std::string(kMixedLower, need - 4));

  std::unique_ptr<char[]> one(new char[1]);
  EXPECT_FALSE(ucutf8lower_into("A", one.get(), 1));
  EXPECT_STREQ(one.get(), "");
  EXPECT_TRUE(ucutf8lower_into("", one.get(), 1));
  EXPECT_FALSE(ucutf8lower_into("A", one.get(), 0));

  // U+023A as the last character grows by a byte.
  std::unique_ptr<char[]> grows(new char[5]);
  EXPECT_TRUE(ucutf8lower_into("x\xC8\xBA", grows.get(), 5));
  EXPECT_STREQ(grows.get(), "x\xE2\xB1\xA5");
  EXPECT_FALSE(ucutf8lower_into("x\xC8\xBA", grows.get(), 4));
  EXPECT_STREQ(grows.get(), "x");
}

TEST_F(UcData, InPlaceNeverWritesPastTheText) {
  struct Case {
    std::string text;
    std::string lower;
  } cases[] = {
      {kMixed, kMixedInPlace},
      {"x\xC8\xBA", "x\xC8\xBA"},  // longer form at the end stays
      {"\xC8\xBE", "\xC8\xBE"},
      {"\xE2\x84\xAA", "k"},  // shorter form closes the gap
      {"\xE2\x84\xAAZ\xC4\xB0", "kzi"},
      {"AB\xC3", "ab\xC3"},  // cut sequence at the end
      {"A\x80\xBF"
       "B",
       "a\x80\xBF"
       "b"},  // stray continuation bytes
      {"\xD0\x94\xD0\x90 \xCE\xA3", "\xD0\xB4\xD0\xB0 \xCF\x83"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<char[]> text = ExactCopy(c.text);
    EXPECT_EQ(ucutf8lower_inplace(text.get()), c.lower.size()) << c.text;
    EXPECT_EQ(std::string(text.get()), c.lower) << c.text;
  }
  EXPECT_EQ(ucutf8lower_inplace(nullptr), 0u);
}

TEST(UcDataUnloaded, WithoutTheTableTextIsCopiedUnchanged) {
  ucdata_unload(0xFF);
  EXPECT_TRUE(Lower("A").is_input);
  std::unique_ptr<char[]> text = ExactCopy("AB\xC4\xB0");
  EXPECT_EQ(ucutf8lower_inplace(text.get()), 4u);
  EXPECT_STREQ(text.get(), "AB\xC4\xB0");
  char out[8];
  EXPECT_TRUE(ucutf8lower_into("AB", out, sizeof out));
  EXPECT_STREQ(out, "AB");
}

}  // namespace
