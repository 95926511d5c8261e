/*
 * Highlights short texts through a search object and compares the resulting markup. The fixture
 * loads the character data and switches on highlighting and lower-casing; each test then fills the
 * word lists before it asks for a text. Output goes to the HEADING section, or to the results for
 * section -1.
 */
#include <gtest/gtest.h>

#include <string>

#include "search/search_test_support.h"
#include "textkeys/ucdata.h"

namespace {

struct Highlight {
  std::unique_ptr<veskSearch> s = MakeSearch(1);
  Highlight() {
    ucdata_load(".", 0xC0);
    s->Highlighting = 1;
    s->ToLowerSearchWords = 1;
  }
  void Words(std::vector<std::string> words, std::vector<char> wildcard = {}) {
    // Matching runs over QueryWords and looks up the other lists by the same index, so the three
    // lists are given the same length.
    s->QueryWords = words;
    s->HighlightWords = words;
    // Added flags are 0, so words without a flag are compared plainly.
    wildcard.resize(words.size());
    s->WildcardFlags = wildcard;
  }
  std::string Of(const char* text) {
    s->OutputBufferClear(vesk::HEADING);
    s->PrintHighlightDescription(text, vesk::HEADING);
    return s->Sections[vesk::HEADING].text();
  }
};

TEST(Highlighter, SingleWords) {
  Highlight h;
  h.Words({"bus"});
  EXPECT_EQ(h.Of("Red Bus Tours"), "Red <span class=\"highlight\">Bus</span> Tours");
  EXPECT_EQ(h.Of("Buses, bus."), "Buses, <span class=\"highlight\">bus</span>.");
  h.s->ToLowerSearchWords = 0;
  EXPECT_EQ(h.Of("Red Bus Tours"), "Red Bus Tours");
  h.s->Highlighting = 0;
  h.s->ToLowerSearchWords = 1;
  EXPECT_EQ(h.Of("Red Bus Tours"), "Red Bus Tours");
}

TEST(Highlighter, WildcardsPhrasesAndEntities) {
  Highlight h;
  h.Words({"tour*"}, {1});
  EXPECT_EQ(h.Of("Red Bus Tours"), "Red Bus <span class=\"highlight\">Tours</span>");

  h.Words({"new york", "city"});
  // The empty second entry makes "city" fall back to HighlightWords. In "new jersey" the second
  // phrase word does not match, so "new" stays plain too.
  h.s->PhraseHighlightWords = {{"new", "york"}, {}};
  EXPECT_EQ(h.Of("New  York city, new jersey"),
            "<span class=\"highlight\">New  York</span> <span class=\"highlight\">city</span>, new jersey");

  // Join characters held as entities are words' own characters while matching.
  h.s->PhraseHighlightWords.clear();
  h.s->WordJoinChars = "'";
  h.Words({"don't"});
  EXPECT_EQ(h.Of("I don&#39;t know"), "I <span class=\"highlight\">don&#39;t</span> know");
}

TEST(Highlighter, IntoTheResults) {
  Highlight h;
  h.Words({"bus"});
  h.s->PrintHighlightDescription("bus", -1);
  EXPECT_EQ(h.s->Results.text(), "<span class=\"highlight\">bus</span>");
}

}  // namespace
