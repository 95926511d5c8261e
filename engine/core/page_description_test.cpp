/*
 * Runs MakeDescription over a table of texts, each with its own limit and output encoding, and
 * compares the exact bytes. Configuration and page record are globals, so each case resets, sets,
 * allocates and frees them in that order.
 */
#include "engine/core/page_description.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"

namespace {

struct DescriptionCase {
  const char* name;
  int32_t limit;
  bool utf8;
  std::string text;
  std::string description;
};

TEST(PageDescriptionTest, MakeDescriptionTable) {
  // Some literals are split because a hex escape takes every hex digit after it: \x02b would be
  // one escape. In the case of nine, eight bytes fit, which is two characters and part of a third;
  // leaving room for the dots cuts at 5, inside the second, so only the first stays.
  const DescriptionCase cases[] = {
      {"blank runs become one space", 50, true, "  one \r\n\t two\x01\x01three  ", "one two three "},
      {"weight bytes go with their marker", 50, true,
       "a\x03\x02"
       "b\x04\x02"
       "c",
       "abc"},
      {"joined filler vanishes", 50, true, "ex\x02tra", "extra"},
      {"punctuation stays, control bytes go", 50, true,
       "a, b\x05"
       "c = d!",
       "a, bc = d!"},
      {"over-long text ends in dots", 11, true, "abcdefghijklmnop", "abcdefg..."},
      {"exactly full ends in dots", 6, true, "abcde", "ab..."},
      {"one short of full keeps its end", 7, true, "abcde", "abcde"},
      {"limit 1 gives nothing", 1, true, "abc", ""},
      {"limit 2 has no room for dots", 2, true, "abc", "a"},
      {"limit 3 has no room for dots", 3, true, "abc", "ab"},
      {"limit 4 is all dots", 4, true, "abcdef", "..."},
      {"marker before the end keeps the terminator", 50, true, "ab\x03", "ab"},
      {"UTF-8 letters are kept", 50, true, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
      {"dots never split a character", 9, true, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5..."},
      {"tiny limit never splits a character", 3, true, "\xC3\xA9\xC3\xA9", "\xC3\xA9"},
      {"code pages cut anywhere", 6, false, "\xE9\xE9\xE9\xE9\xE9\xE9", "\xE9\xE9..."},
      {"empty text", 50, true, "", ""},
  };
  for (const DescriptionCase& c : cases) {
    ResetConfigForTest();
    g_config.DESCLENGTH_LIMIT = c.limit;
    g_config.USE_UTF8 = c.utf8;
    AllocatePageRecord(c.limit);
    // A leftover byte, so that the cases expecting an empty result show that the old description
    // is cleared.
    g_currentPage.description[0] = 'x';
    MakeDescription(c.text.c_str());
    EXPECT_EQ(std::string(g_currentPage.description.get()), c.description) << c.name;
    // Counts bytes, not characters, and leaves one byte of the limit for the terminator.
    EXPECT_LE(std::string(g_currentPage.description.get()).size(), static_cast<size_t>(c.limit > 1 ? c.limit - 1 : 0))
        << c.name;
    FreePageRecord();
  }
}

}  // namespace
