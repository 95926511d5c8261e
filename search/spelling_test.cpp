#include "search/spelling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "textkeys/double_metaphone.h"

namespace {

// The engine's key: the 32-bit form over the word in capitals.
std::string EngineKey(const std::u32string& upper) {
  char32_t* codes[2] = {nullptr, nullptr};
  DoubleMetaphone(upper.c_str(), codes);
  std::string key;
  for (const char32_t* p = codes[0]; p != nullptr && *p != 0; ++p) key += static_cast<char>(*p);
  std::free(codes[0]);
  std::free(codes[1]);
  return key;
}

TEST(Spelling, QueryKeysEqualTheEngineKeys) {
  struct Case {
    std::string utf8;    // the query word as typed (lower case)
    std::string latin1;  // the same word in a single-byte code page
    std::u32string upper;
    // clang-format off
  } const cases[] = {
      {"appel", "appel", U"APPEL"},
      {"\xC3\xB1" "and\xC3\xBA", "\xF1" "and\xFA", U"\u00D1AND\u00DA"},
      {"gar\xC3\xA7on", "gar\xE7on", U"GAR\u00C7ON"},
      {"fran\xC3\x87" "ais", "fran\xC7" "ais", U"FRAN\u00C7AIS"},
      {"espa\xC3\x91" "a", "espa\xD1" "a", U"ESPA\u00D1A"},
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9", U"\u00C9T\u00C9"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string engine = EngineKey(c.upper);
    EXPECT_FALSE(engine.empty());
    EXPECT_EQ(SpellingKeyOf(c.utf8, true), engine) << c.utf8;
    EXPECT_EQ(SpellingKeyOf(c.latin1, false), engine) << c.utf8;
  }
  // Ç and Ñ are coded, not passed over.
  EXPECT_NE(SpellingKeyOf("gar\xC3\xA7on", true), SpellingKeyOf("garon", true));
  EXPECT_NE(SpellingKeyOf("\xC3\xB1"
                          "and\xC3\xBA",
                          true),
            SpellingKeyOf("and", true));
}

}  // namespace
