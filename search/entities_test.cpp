/*
 * Runs decoding and encoding on short texts and compares the whole output. The table pairs each
 * text with a set, so the same entity is decoded or left alone depending on the set. Later checks
 * cover the size limit, missing arguments and encoding a text twice.
 */
#include "search/entities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Entities, Decoding) {
  struct Case {
    const char* text;
    const char* set;
    const char* expected;
  } const cases[] = {
      {"it&#39;s", "'", "it's"},
      {"it&#39;s", "", "it&#39;s"},
      {"it&#x27;s", "'", "it's"},
      {"a&#0;b", "'", "a&#0;b"},                // value 0
      {"a&#x2g;b", "'", "a&#x2g;b"},            // hex digits stop before the ';'
      {"a&#39", "'", "a&#39"},                  // no ';'
      {"a&#00000039;b", "'", "a&#00000039;b"},  // ';' too far
      {"&#45;&#39;", "-", "-&#39;"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeEntities(c.text, &out, c.set, 100), 1);
    EXPECT_EQ(out, c.expected) << c.text;
  }
  std::string out;
  // The limit counts bytes of output: with 3, "abcdef" stops after "abc" and the answer is still
  // 1.
  EXPECT_EQ(DecodeEntities("abcdef", &out, "", 3), 1);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(DecodeEntities(nullptr, &out, "", 3), 0);
  EXPECT_EQ(DecodeEntities("a", &out, nullptr, 3), 0);
}

TEST(Entities, EncodingAndAgain) {
  std::string once, twice;
  EXPECT_EQ(EncodeEntities("it's", &once, "'", 100), 1);
  EXPECT_EQ(once, "it&#39;s");
  EncodeEntities(once.c_str(), &twice, "'", 100);
  EXPECT_EQ(twice, once);
  // Entities survive even when '&' and '#' are in the set.
  EncodeEntities("a&#39;b&c", &twice, "&#", 100);
  EXPECT_EQ(twice, "a&#39;b&#38;c");
  // The byte 0xE9 is 233; read as a signed char it would print as a negative number.
  EncodeEntities("\xe9", &twice, "\xe9", 100);
  EXPECT_EQ(twice, "&#233;");
  EXPECT_EQ(EncodeEntities("a", nullptr, "", 3), 0);
}

}  // namespace
