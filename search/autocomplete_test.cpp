/*
 * Checks JavaScriptStringEscape against exact expected outputs, covering quotes, markup, control
 * bytes and both Unicode separators, plus a two-byte UTF-8 letter that must come through
 * unchanged.
 */
#include "search/autocomplete.h"

#include <gtest/gtest.h>

namespace {

TEST(Autocomplete, JavaScriptStringEscape) {
  struct Case {
    std::string text;
    const char* expected;
  } const cases[] = {
      {"plain words", "plain words"},
      {"a\"b'c\\d", "a\\\"b\\'c\\\\d"},
      {"<svg onload=alert(1)>", "\\x3Csvg onload=alert(1)\\x3E"},
      {"&amp;", "\\x26amp;"},
      {"tab\there\n", "tab\\x09here\\x0A"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9", "x\\u2028y\\u2029"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(JavaScriptStringEscape(c.text), c.expected) << c.text;
}

}  // namespace
