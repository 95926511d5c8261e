/*
 * Checks the stemmer of veskSearch through its public calls: tests take an object from MakeSearch,
 * set UseStemming and StemmingAlgo as needed, call CreateStemmer, then look at the stemmed words
 * or at the encoding that was opened. The settings are assigned before CreateStemmer because the
 * stemmer is opened from them. Expected stems come from a tab-separated UTF-8 fixture, used as it
 * stands by one test and converted to a single-byte code page by another.
 */
#include "search/search_stemmer.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "search/search_test_support.h"
#include "textkeys/ucdata.h"

namespace {

struct StemRow {
  int algorithm;
  std::string word, stem;
};

// The stems the engine's tests hold for the same words.
std::vector<StemRow> SharedStems() {
  // A file that does not open gives no rows rather than an error; the row count check in the first
  // test turns that into a failure.
  std::ifstream in(VESK_SOURCE_DIR "/tests/fixtures/stems/snowball_stems.tsv");
  std::vector<StemRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    StemRow row;
    std::string number;
    std::getline(fields, number, '\t');
    std::getline(fields, row.word, '\t');
    std::getline(fields, row.stem, '\t');
    row.algorithm = std::stoi(number);
    rows.push_back(row);
  }
  return rows;
}

// text in UTF-8 converted to charset ("" when it does not convert).
std::string FromUtf8(const std::string& text, const char* charset) {
  // iconv reports through out_left how much of the buffer stayed unused, so the final resize keeps
  // just the converted bytes. A return of -1 means the text could not be converted, for instance a
  // Cyrillic letter going to ISO-8859-1.
  iconv_t cd = iconv_open(charset, "UTF-8");
  std::string out(text.size() * 4 + 4, '\0');
  char* in_ptr = const_cast<char*>(text.data());
  char* out_ptr = out.data();
  size_t in_left = text.size(), out_left = out.size();
  size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "";
  out.resize(out.size() - out_left);
  return out;
}

// Turns the stemmer's encoding names, written with underscores, into names iconv knows. Whatever
// is not matched, "UTF_8" included, becomes ISO-8859-1.
const char* IconvCharset(const char* encoding) {
  std::string e = encoding;
  return e == "ISO_8859_2" ? "ISO-8859-2" : e == "KOI8_R" ? "KOI8-R" : "ISO-8859-1";
}

// GetStem rewrites its argument, so the word is taken by value and the changed copy handed back.
std::string Stemmed(veskSearch& s, std::string word) {
  s.GetStem(word, word.size());
  return word;
}

TEST(SearchStemmer, SameStemsAsTheEngineInUtf8) {
  std::vector<StemRow> rows = SharedStems();
  ASSERT_GE(rows.size(), 16u);
  for (const StemRow& row : rows) {
    auto s = MakeSearch(1);
    s->UseStemming = 1;
    s->StemmingAlgo = row.algorithm;
    // ASSERT rather than EXPECT, because the next line dereferences StemmerHandle.
    ASSERT_EQ(s->CreateStemmer(), 1) << row.algorithm;
    EXPECT_EQ(s->StemmerHandle->encoding(), "UTF_8");
    EXPECT_EQ(Stemmed(*s, row.word), row.stem) << StemAlgorithmName(row.algorithm);
  }
}

TEST(SearchStemmer, SameStemsAsTheEngineInTheSingleByteCodePage) {
  for (const StemRow& row : SharedStems()) {
    const char* encoding = StemEncodingFor(row.algorithm, false);
    std::string word = FromUtf8(row.word, IconvCharset(encoding));
    std::string stem = FromUtf8(row.stem, IconvCharset(encoding));
    if (word.empty() || stem.empty()) continue;  // the word has no form in that code page
    auto s = MakeSearch(0);
    s->UseStemming = 1;
    s->StemmingAlgo = row.algorithm;
    ASSERT_EQ(s->CreateStemmer(), 1) << row.algorithm;
    EXPECT_EQ(Stemmed(*s, word), stem) << StemAlgorithmName(row.algorithm);
  }
  // Hungarian is offered in UTF-8 only: opened so, fed converted words.
  auto s = MakeSearch(0);
  s->UseStemming = 1;
  s->StemmingAlgo = 6;
  ASSERT_EQ(s->CreateStemmer(), 1);
  EXPECT_EQ(s->StemmerHandle->encoding(), "UTF_8");
  // The escape \xe1 ends at the z, which is no hex digit. It is the ISO-8859-1 byte for an
  // accented a, and it must come back as that one byte although the stemmer works in UTF-8.
  EXPECT_EQ(Stemmed(*s, "h\xe1zakban"), "h\xe1z");
}

TEST(SearchStemmer, EncodingsByAlgorithm) {
  EXPECT_STREQ(StemEncodingFor(12, false), "KOI8_R");
  EXPECT_STREQ(StemEncodingFor(12, true), "UTF_8");
  EXPECT_STREQ(StemEncodingFor(11, false), "ISO_8859_2");
  EXPECT_STREQ(StemEncodingFor(2, false), "ISO_8859_1");
  auto s = MakeSearch(0);
  s->UseStemming = 1;
  s->StemmingAlgo = 12;
  ASSERT_EQ(s->CreateStemmer(), 1);
  EXPECT_EQ(s->StemmerHandle->encoding(), "KOI8_R");
}

TEST(SearchStemmer, GuardedWordsAndLengths) {
  auto s = MakeSearch(1);
  s->UseStemming = 1;
  ASSERT_EQ(s->CreateStemmer(), 1);  // english by default
  // A result of 1 means the word was stemmed, 0 that it was left as it was. For "running-x" with
  // length 7 the hyphen at index 7 is outside the range, and the tail is dropped too: the word
  // becomes "run".
  struct Case {
    std::string word;
    size_t length;
    int result;
    const char* expected;
  } const cases[] = {
      {"running", 7, 1, "run"},   {"connections", 11, 1, "connect"}, {"covid19", 7, 0, "covid19"},
      {"e-mail", 6, 0, "e-mail"}, {"running-x", 7, 1, "run"},  // the guard character lies beyond the length
  };
  for (const Case& c : cases) {
    std::string word = c.word;
    EXPECT_EQ(s->GetStem(word, c.length), c.result) << c.word;
    EXPECT_EQ(word, c.expected);
  }
}

TEST(SearchStemmer, ToLowerAndStem) {
  ASSERT_EQ(ucdata_load(".", 0xC0), 0);
  auto s = MakeSearch(1);
  std::string word = "RUNNING";
  // Called before UseStemming is set, so the word is lowercased and the result is 0. The same word
  // then goes through again with a stemmer and yields 1.
  EXPECT_EQ(s->ToLowerAndStem(word), 0);
  EXPECT_EQ(word, "running");
  s->UseStemming = 1;
  ASSERT_EQ(s->CreateStemmer(), 1);
  EXPECT_EQ(s->ToLowerAndStem(word), 1);
  EXPECT_EQ(word, "run");
}

TEST(SearchStemmer, InvalidAlgorithmFinishesTheRequest) {
  for (int mode : {0, 1}) {
    auto s = MakeSearch(1);
    s->UseStemming = 1;
    s->StemmingAlgo = 16;
    s->OutputMode = mode;
    // With no folder there is no template, which fixes the second line of output expected in mode
    // 0.
    s->DataFolder = "/nonexistent-folder";
    std::string out = Captured([&] { EXPECT_EQ(s->CreateStemmer(), 0); });
    if (mode == 1) {
      EXPECT_EQ(out,
                "<vesk:error>Invalid stemming algorithm specified in settings file.<br />\n</vesk:error>\n"
                "</channel>\n</rss>");
    } else {
      EXPECT_EQ(out,
                "Invalid stemming algorithm specified in settings file.<br />\nError: Could not open template file.");
    }
    EXPECT_EQ(s->StemmerHandle, nullptr);
  }
  auto s = MakeSearch(1);
  s->StemmingAlgo = 16;  // not looked at without stemming
  EXPECT_EQ(s->CreateStemmer(), 1);
}

}  // namespace
