#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layout/index_layout.h"
#include "search/search_test_support.h"

namespace {

// Words w0 ... w99 are IDs 166 to 265, "apple" is 266 with the variant "Apple".
constexpr uint64_t W0 = kFirstWordId;
constexpr uint64_t APPLE = kFirstWordId + 100;
constexpr uint64_t kClose = PunctuationToken(1, 0);       // '.'
constexpr uint64_t kCloseParen = PunctuationToken(1, 6);  // ')'
constexpr uint64_t kOpen = PunctuationToken(2, 15);       // '('
constexpr uint64_t kJoin = PunctuationToken(3, 21);       // '-'
constexpr int kToken = 4;

struct Token {
  uint64_t id;
  uint8_t variant = 0;
};

struct Snippets {
  std::unique_ptr<veskSearch> s = MakeSearch(1);
  std::vector<std::string> words;
  std::vector<unsigned char> pool;

  Snippets() {
    s->DictIDLen = kToken;
    s->DictReservedSpaces = kDictReservedSpaces;
    s->DictReservedSuffixes = kDictReservedSuffixes;
    s->DictReservedPrefixes = kDictReservedPrefixes;
    s->DictReservedNoSpaces = kDictReservedNoSpaces;
    s->DictReservedLimit = kDictReservedLimit;
    s->NumKeywords = APPLE + 1;
    s->NumVariants = 1;
    s->ContextSize = 30;
    s->MaxContextKeywords = 3;
    words.resize(APPLE + 2);
    for (int k = 0; k < 100; ++k) words[W0 + k] = "w" + std::to_string(k);
    words[APPLE] = "apple";
    for (int g = 0; g < kPunctuationGroupCount; ++g) {
      for (int i = 0; i < kPunctuationCharCount; ++i) {
        if (kPunctuationChars[i] < 128) words[PunctuationToken(g, i)] = std::string(1, char(kPunctuationChars[i]));
      }
    }
    // Entries the tests never show get a word of their own all the same:
    // every line of the file takes an ID.
    std::string lines;
    for (uint64_t i = 0; i < APPLE; ++i) lines += (words[i].empty() ? "#" + std::to_string(i) : words[i]) + " 0\n";
    lines += "apple 0 1\nApple\n";
    if (LoadDictionaryText(*s, lines) != 0) ADD_FAILURE() << "dictionary not loaded";
  }

  // The page text; answers nothing, the stream is the object's.
  void Text(const std::vector<Token>& tokens) {
    FILE* f = std::tmpfile();
    for (const Token& t : tokens) {
      const uint8_t bytes[kToken] = {uint8_t(t.id), uint8_t(t.id >> 8), uint8_t(t.id >> 16), t.variant};
      std::fwrite(bytes, 1, kToken, f);
    }
    std::fflush(f);
    s->PageTextFile.reset(f);
  }

  // Words w<from> ... w<to - 1>.
  static std::vector<Token> Run(int from, int to) {
    std::vector<Token> out;
    for (int k = from; k < to; ++k) out.push_back({W0 + static_cast<uint64_t>(k)});
    return out;
  }

  std::string Context(uint64_t hits, std::vector<int64_t> tokens_at, const std::string& title = "") {
    int64_t at[3] = {0, 0, 0};
    for (size_t i = 0; i < tokens_at.size() && i < 3; ++i) at[i] = tokens_at[i] * kToken;
    s->Results.Clear();
    if (s->OutputMode == 1) return Captured([&] { s->PrintContext(hits, at, title); });
    s->PrintContext(hits, at, title);
    return s->Results.text();
  }

  static std::string Words(int from, int to) {
    std::string out;
    for (int k = from; k < to; ++k) out += (out.empty() ? "" : " ") + ("w" + std::to_string(k));
    return out;
  }
};

std::string Html(const std::vector<std::string>& pieces) {
  std::string out = "<div class=\"context\">\n";
  for (const std::string& p : pieces) out += " <b>...</b> " + p;
  if (!pieces.empty()) out += " <b>...</b>";
  return out + "</div>\n";
}

TEST(ContextSnippets, WindowsAroundEachKeyword) {
  Snippets t;
  t.Text(Snippets::Run(0, 100));
  t.s->ContextSize = 60;
  t.s->MaxContextKeywords = 2;
  // Five hits, two pieces of 30 words, each starting 15 tokens before its keyword.
  EXPECT_EQ(t.Context(5, {20, 70}), Html({Snippets::Words(5, 35), " " + Snippets::Words(55, 85)}));
  // A keyword in the first 15 tokens: the piece starts at the keyword.
  EXPECT_EQ(t.Context(2, {4, 70}), Html({Snippets::Words(4, 34), " " + Snippets::Words(55, 85)}));
  // A second position inside the first piece: the second starts where the first ended.
  EXPECT_EQ(t.Context(2, {20, 25}), Html({Snippets::Words(5, 35), " " + Snippets::Words(35, 65)}));
  // The last piece reaches the end of the text: the empty slots are blank.
  EXPECT_EQ(t.Context(1, {99}), Html({Snippets::Words(69, 100)}));
}

TEST(ContextSnippets, FieldSeparators) {
  Snippets t;
  std::vector<Token> text = Snippets::Run(0, 10);
  text.push_back({kFieldSeparatorToken});
  for (const Token& w : Snippets::Run(10, 40)) text.push_back(w);
  text.push_back({kFieldSeparatorToken});
  for (const Token& w : Snippets::Run(40, 80)) text.push_back(w);
  t.Text(text);
  // Keyword w20 at token 21: the moved-back window restarts after the
  // separator at token 10 and ends at the separator after w39.
  EXPECT_EQ(t.Context(1, {21}), Html({Snippets::Words(10, 40)}));
  // Two pieces of 15: a separator after the first keyword (w34) ends the
  // piece and the result's pieces; the second position is never shown.
  EXPECT_EQ(t.Context(2, {35, 60}), Html({Snippets::Words(27, 40)}));
  // Without one, both are shown.
  EXPECT_EQ(t.Context(2, {21, 60}), Html({Snippets::Words(13, 28), " " + Snippets::Words(51, 66)}));
}

TEST(ContextSnippets, PunctuationSpacing) {
  Snippets t;
  struct Case {
    std::vector<Token> text;
    std::string piece;
  };
  const Case cases[] = {
      {{{W0}, {kClose}, {W0 + 1}}, "w0. w1"},
      {{{W0}, {kOpen}, {W0 + 1}, {kCloseParen}}, "w0 (w1)"},
      {{{W0}, {kJoin}, {W0 + 1}}, "w0-w1"},
      {{{W0}, {W0 + 1}, {kClose}, {kOpen}, {W0 + 2}, {kCloseParen}, {kClose}}, "w0 w1. (w2)."},
  };
  t.s->ContextSize = 7;
  for (const Case& c : cases) {
    std::vector<Token> text = c.text;
    text.push_back({kFieldSeparatorToken});
    t.Text(text);
    EXPECT_EQ(t.Context(1, {0}), Html({c.piece})) << c.piece;
  }
}

TEST(ContextSnippets, TitleAsFirstPieceIsDropped) {
  Snippets t;
  std::vector<Token> text;
  for (int from : {0, 5, 0}) {
    for (const Token& w : Snippets::Run(from, from + 3)) text.push_back(w);
    text.push_back({kFieldSeparatorToken});
  }
  // More text after, so that the stream is not at its end after the first
  // pieces (its read window takes 128 bytes).
  for (const Token& w : Snippets::Run(50, 90)) text.push_back(w);
  t.Text(text);
  t.s->ContextSize = 9;
  // The first piece equals the title and is dropped; the third, the same
  // words, is shown after another piece was.
  EXPECT_EQ(t.Context(3, {0, 5, 9}, "w0 w1 w2"), Html({"w5 w6 w7", " w0 w1 w2"}));
  EXPECT_EQ(t.Context(3, {0, 5, 9}, "other"), Html({"w0 w1 w2", " w5 w6 w7", " w0 w1 w2"}));
  // Highlight markup (the keyword at its position, the query word) does
  // not hide the repeated title.
  t.s->Highlighting = 1;
  t.s->QueryWords = {"w1"};
  t.s->WordFirstIds = {static_cast<uint32_t>(W0 + 1)};
  t.s->WildcardFlags = {0};
  EXPECT_EQ(t.Context(3, {0, 5, 9}, "w0 w1 w2"),
            Html({"w5 <span class=\"highlight\">w6</span> w7", " w0 <span class=\"highlight\">w1</span> w2"}));
}

TEST(ContextSnippets, HighlightsWordsPhrasesAndCaseVariants) {
  Snippets t;
  t.s->Highlighting = 1;
  t.s->ContextSize = 8;
  t.s->QueryWords = {"apple"};
  t.s->WordFirstIds = {static_cast<uint32_t>(APPLE)};
  t.s->WildcardFlags = {0};
  t.s->PhraseFlags = {0};
  t.s->PhraseIds = {{}};
  const std::string hl = "<span class=\"highlight\">";
  // Start, middle and end of the text, a case variant, several matches.
  t.Text({{APPLE}, {W0}, {APPLE, 1}, {W0 + 1}, {APPLE}, {kFieldSeparatorToken}});
  EXPECT_EQ(t.Context(1, {0}), Html({hl + "apple</span> w0 " + hl + "Apple</span> w1 " + hl + "apple</span>"}));

  // A pattern matches the base word of each slot.
  t.s->QueryWords = {"w*"};
  t.s->WildcardFlags = {1};
  t.Text({{APPLE}, {W0 + 7}, {kFieldSeparatorToken}});
  EXPECT_EQ(t.Context(1, {0}), Html({hl + "apple</span> " + hl + "w7</span>"}));

  // A phrase passes over punctuation between its words, not over a word.
  t.s->QueryWords = {"w1 w2"};
  t.s->WildcardFlags = {0};
  t.s->PhraseFlags = {1};
  t.s->PhraseIds = {{static_cast<uint32_t>(W0 + 1), static_cast<uint32_t>(W0 + 2), 0}};
  t.s->WordFirstIds = {static_cast<uint32_t>(W0 + 1)};
  t.Text({{W0}, {W0 + 1}, {kClose}, {W0 + 2}, {W0 + 3}, {kFieldSeparatorToken}});
  EXPECT_EQ(t.Context(1, {1}), Html({hl + "w1. w2</span> w3"}));
  // (The keyword itself, at its context position, is always marked.)
  t.Text({{W0 + 5}, {W0 + 6}, {W0 + 7}, {W0 + 8}, {W0 + 1}, {W0 + 9}, {W0 + 2}, {kFieldSeparatorToken}});
  EXPECT_EQ(t.Context(1, {6}), Html({"w7 w8 w1 w9 " + hl + "w2</span>"}));
}

TEST(ContextSnippets, XmlPiecesAndHighlightSwitch) {
  Snippets t;
  t.s->OutputMode = 1;
  t.s->Highlighting = 1;
  t.s->ContextSize = 4;
  t.s->QueryWords = {"apple"};
  t.s->WordFirstIds = {static_cast<uint32_t>(APPLE)};
  t.s->WildcardFlags = {0};
  std::vector<Token> text = Snippets::Run(0, 5);
  text.push_back({APPLE});
  text.push_back({kFieldSeparatorToken});
  t.Text(text);
  EXPECT_EQ(t.Context(1, {5}), "<vesk:context> ... w3 w4 apple ...</vesk:context>\n");
  t.s->XMLHighlight = 1;
  EXPECT_EQ(t.Context(1, {5}), "<vesk:context> ... w3 w4 <vesk:highlight>apple</vesk:highlight> ...</vesk:context>\n");
}

TEST(ContextSnippets, MismatchedPageTextIsReported) {
  Snippets t;
  t.Text({{W0}, {static_cast<uint64_t>(t.s->NumKeywords)}, {W0 + 1}, {kFieldSeparatorToken}});
  std::string out = t.Context(1, {0});
  EXPECT_NE(out.find("Critical error with pagetext file."), std::string::npos) << out;
  EXPECT_NE(out.find("w1"), std::string::npos) << out;
  // A page text that ends inside a moved-back window ends the piece.
  t.Text(Snippets::Run(0, 20));
  EXPECT_EQ(t.Context(1, {19}), Html({Snippets::Words(4, 20)}));
}

}  // namespace
