/*
 * Pins down what the search writes into its output texts: capacity growth, the cut per call, the
 * count line, parameter joining and the order of the default form. Each case runs on a fresh
 * object from MakeSearch, and output that is printed rather than collected is compared through
 * Captured.
 */
#include "search/output_sections.h"

#include <gtest/gtest.h>

#include <string>

#include "search/search_test_support.h"

namespace {

TEST(OutputSections, StartEmptyAndGrowByHalf) {
  auto s = MakeSearch();
  for (const OutputText& section : s->Sections) {
    EXPECT_EQ(section.capacity(), 100);
    EXPECT_EQ(section.length(), 0);
  }
  // Room for ten results: 10 * kResultBytesPerResult = 72610.
  EXPECT_EQ(s->Results.capacity(), 72610);

  // Half as much again gives 150, one short of the text and its terminator, so the capacity
  // becomes 151. The next call needs 161, and 151 + 151 / 2 = 226 covers it.
  EXPECT_EQ(s->OutputBufferPrintf(vesk::SUMMARY, "%s", std::string(150, 'a').c_str()), 150);
  EXPECT_EQ(s->Sections[vesk::SUMMARY].capacity(), 151);
  EXPECT_EQ(s->Sections[vesk::SUMMARY].length(), 150);
  EXPECT_EQ(s->OutputBufferPrintf(vesk::SUMMARY, "%s", "0123456789"), 10);
  EXPECT_EQ(s->Sections[vesk::SUMMARY].capacity(), 226);
  EXPECT_EQ(s->Sections[vesk::SUMMARY].text(), std::string(150, 'a') + "0123456789");

  s->OutputBufferClear(vesk::SUMMARY);
  EXPECT_EQ(s->Sections[vesk::SUMMARY].length(), 0);
  EXPECT_EQ(s->Sections[vesk::SUMMARY].capacity(), 226);
}

TEST(OutputSections, OneCallAppendsAtMostTheScratch) {
  auto s = MakeSearch();
  std::string big(20000, 'x');
  EXPECT_EQ(s->OutputBufferPrintf(vesk::HEADING, "%s", big.c_str()), 10239);
  EXPECT_EQ(s->ResultsBufferPrintf("%s", big.c_str()), 10239);
  EXPECT_EQ(s->Results.length(), 10239);
  EXPECT_EQ(s->OutputBufferPrintf(vesk::HEADING, nullptr), -1);
  // kSectionCount is one past the last section index and must be refused.
  EXPECT_EQ(s->OutputBufferPrintf(vesk::kSectionCount, "x"), -1);
  EXPECT_EQ(Captured([&] { EXPECT_EQ(s->veskprintf("%s", big.c_str()), 10239); }).size(), 10239u);
}

TEST(OutputSections, CountLine) {
  struct Case {
    int count;
    bool more;
    const char* expected;
  } const cases[] = {
      {0, false, "<STR_NO_RESULTS> cat "},
      {1, false, "1 <STR_RESULT> cat "},
      {2, false, "2 <STR_RESULTS> cat "},
      {2, true, "<STR_MORETHAN> 2 <STR_RESULTS> cat "},
  };
  for (const Case& c : cases) {
    auto s = MakeSearch();
    s->MoreThanLimit = c.more;
    s->PrintNumResults(c.count, "cat");
    EXPECT_EQ(s->Sections[vesk::SUMMARY].text(), c.expected);
  }
}

// AddParamToURL appends at the very end, even behind a '#', while RecLinkAddParamToURL inserts
// before the '#'.
TEST(OutputSections, ParameterJoining) {
  auto s = MakeSearch();
  struct Case {
    const char* url;
    const char* plain;
    const char* rec_link;
  } const cases[] = {
      {"page.html", "page.html?vesk_highlight=bus", "page.html?vesk_highlight=bus"},
      {"page.html?x=1", "page.html?x=1&amp;vesk_highlight=bus", "page.html?x=1&amp;vesk_highlight=bus"},
      {"a.html#top", "a.html#top?vesk_highlight=bus", "a.html?vesk_highlight=bus#top"},
      {"a.html#top?x", "a.html#top?x&amp;vesk_highlight=bus", "a.html&amp;vesk_highlight=bus#top?x"},
  };
  for (const Case& c : cases) {
    std::string out;
    s->AddParamToURL(out, c.url, "vesk_highlight=", "bus");
    EXPECT_EQ(out, c.plain);
    std::string url = c.url;
    // out still holds the previous answer, so the call must replace it, not append to it.
    s->RecLinkAddParamToURL(out, url, "vesk_highlight=", "bus");
    EXPECT_EQ(out, c.rec_link);
  }
}

TEST(OutputSections, DefaultFormOrder) {
  auto s = MakeSearch();
  // Each section holds its own name, so the expected text also shows which ones the form leaves
  // out, such as SUMMARY, and that DATERANGE comes before FORMEND despite its higher index.
  for (int i = 0; i < vesk::kSectionCount; ++i) s->OutputBufferPrintf(i, "[%s]", vesk::kSectionNames[i]);
  EXPECT_EQ(Captured([&] { s->ShowDefaultForm(); }),
            "[JAVASCRIPTS][FORMSTART][SEARCHBOX][SEARCHBUTTON][RESULTSPERPAGE][MATCHOPTIONS][CATEGORIES]"
            "[CUSTOMMETAOPTIONS][DATERANGE][FORMEND]");
}

}  // namespace
