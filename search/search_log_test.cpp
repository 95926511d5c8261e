/*
 * Checks the exact text of log lines without writing a file. Each case starts from the same search
 * and the same fixed time, changes a few members, and compares the result of BuildSearchLogLine.
 * The later tests cover the two size limits: a query too long to log, and a category list that has
 * to be cut.
 */
#include "search/search_log.h"

#include <gtest/gtest.h>

#include <string>

#include "search/search_test_support.h"

namespace {

std::tm March7() {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so a month of 2 is March.
  when.tm_year = 2021 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  return when;
}

std::unique_ptr<veskSearch> PhraseSearch() {
  auto s = MakeSearch();
  // The quotes in the query make each case that keeps it check the doubling too.
  s->Query = "say \"hi\"";
  s->ClientAddress = "10.0.0.1";
  s->AllAny = 1;
  s->ResultsPerPage = 10;
  s->Page = 2;
  return s;
}

TEST(SearchLog, Lines) {
  const std::string head = "2021-03-07, 09:05:03, 10.0.0.1, \"say \"\"hi\"\"\", Matches = 12, AND, PerPage = 10, ";
  struct Case {
    const char* name;
    std::function<void(veskSearch&)> change;
    std::string expected;
  } const cases[] = {
      {"golden", [](veskSearch&) {}, head + "PageNum = 2, No cats, Time = 0.125, Rec = 0\r\n"},
      {"no page parameter", [](veskSearch& s) { s.PageAbsent = true; },
       head + "PageNum = 0, No cats, Time = 0.125, Rec = 0\r\n"},
      {"categories chosen",
       [](veskSearch& s) {
         s.UseCats = 1;
         s.CatNames = {"Misc", "News", "Sport"};
         s.Categories = {1, 2};
       },
       head + "PageNum = 2, \"Cat = News; Sport\", Time = 0.125, Rec = 0\r\n"},
      {"all categories",
       [](veskSearch& s) {
         s.UseCats = 1;
         s.CatNames = {"News"};
         s.Categories = {-1};
       },
       head + "PageNum = 2, \"Cat = All\", Time = 0.125, Rec = 0\r\n"},
      {"quoted category name, one link shown",
       [](veskSearch& s) {
         s.UseCats = 1;
         // The inner quotes are doubled, while CR and LF become the two spaces before the closing
         // quote.
         s.CatNames = {"The \"best\"\r\n"};
         s.Categories = {0};
         s.RecommendedShown = 1;
       },
       head + "PageNum = 2, \"Cat = The \"\"best\"\"  \", Time = 0.125, Rec = 1\r\n"},
      {"any words, unknown client",
       [](veskSearch& s) {
         s.AllAny = 0;
         s.ClientAddress = "unknown";
       },
       "2021-03-07, 09:05:03, unknown, \"say \"\"hi\"\"\", Matches = 12, OR, PerPage = 10, PageNum = 2, No cats, "
       "Time = 0.125, Rec = 0\r\n"},
      {"CR LF in the query stays one line", [](veskSearch& s) { s.Query = "a\r\nb\x01"; },
       "2021-03-07, 09:05:03, 10.0.0.1, \"a  b \", Matches = 12, AND, PerPage = 10, PageNum = 2, No cats, "
       "Time = 0.125, Rec = 0\r\n"},
  };
  for (const Case& c : cases) {
    // A new search for each case, since a case's changes, and the Page reset during the build,
    // would otherwise carry over.
    auto s = PhraseSearch();
    c.change(*s);
    EXPECT_EQ(s->BuildSearchLogLine(March7(), 12, 0.125), c.expected) << c.name;
  }
}

TEST(SearchLog, QueryTooLongWhenDoubledWritesNoLine) {
  auto s = PhraseSearch();
  // Doubled, this is 2200 bytes, past the limit of 2085; the 2084 bytes further down are the
  // longest that still pass.
  s->Query = std::string(1100, '"');
  EXPECT_EQ(s->BuildSearchLogLine(March7(), 0, 0), "");
  s->Query = std::string(1042, '"');  // 2084 bytes doubled
  EXPECT_NE(s->BuildSearchLogLine(March7(), 0, 0), "");
}

TEST(SearchLog, LongCategoryListIsCutAtWholeNames) {
  auto s = PhraseSearch();
  s->UseCats = 1;
  // Forty names would need about 4080 bytes with their separators, so the list must be cut. 98
  // bytes come before the names and 26 after, which leaves room for 21 names: 98 + 2140 + 26 =
  // 2264, while a 22nd would give 2366.
  for (int i = 0; i < 40; ++i) {
    s->CatNames.push_back(std::string(100, static_cast<char>('a' + i % 26)));
    s->Categories.push_back(i);
  }
  const std::string line = s->BuildSearchLogLine(March7(), 1, 0.5);
  EXPECT_LE(line.size(), kSearchLogLineMax);
  // Starts with the list's closing quote, so the check proves that the cut keeps both the quote
  // and the end of the line.
  const std::string tail = "\", Time = 0.500, Rec = 0\r\n";
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  // The 7 skips the opening quote and "Cat = ", leaving just the names.
  const size_t names = line.find("\"Cat = ") + 7;
  const std::string list = line.substr(names, line.size() - tail.size() - names);
  // Whole names only, each 100 bytes, joined by "; ".
  EXPECT_EQ((list.size() + 2) % 102, 0u) << list.size();
  // A single name would also pass the remainder check, so this asks for a list that is really
  // filled.
  EXPECT_GT(list.size(), 1000u);
}

}  // namespace
