// Highlighting of query words in result titles, descriptions and
// recommended links.
#include <cstring>
#include <string>
#include <vector>

#include "search/entities.h"
#include "search/output_sections.h"
#include "search/text_helpers.h"
#include "search/vesk_search.h"

namespace {

// Room for the worst growth of one byte: a one-byte word written as a six-byte entity such as
// "&#233;" inside the 24-byte and 7-byte tags takes 37 bytes.
constexpr size_t kBufferFactor = 40;
// Marks put around a match until the text has been encoded. Writing the tags at once would let a
// join character such as '=' be encoded inside them.
constexpr char kMarkStart[] = "[;!]";
constexpr char kMarkEnd[] = "[!;]";

struct Token {
  std::string text;
  bool separator;
};

// Collects the tokens up front so that a phrase can look ahead. The first GetToken call gets the
// text and later ones get null to go on in it; 0 ends the loop and 2 marks a separator.
std::vector<Token> Tokens(const char* text, const char* join_chars) {
  std::vector<Token> tokens;
  char token[kTokenBufferSize];
  for (int r = GetToken(text, token, " ", join_chars); r != 0; r = GetToken(nullptr, token, " ", join_chars)) {
    if (token[0] != '\0') tokens.push_back({token, r == 2});
  }
  return tokens;
}

// The number of tokens from `first` on that the phrase covers (its words and
// the separators between them), or 0 when it does not match there.
size_t PhraseMatchLength(veskSearch& search, const std::vector<std::string>& words, const std::vector<Token>& tokens,
                         size_t first) {
  size_t i = first;
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) {
      while (i < tokens.size() && tokens[i].separator) ++i;
    }
    // Separators are skipped between words but not before the first, so a match starts on a word.
    // The phrase "new york" on the tokens "New", " ", "York" covers 3.
    if (i >= tokens.size() || tokens[i].separator) return 0;
    if (search.mystrcmp_rightcase(words[w].c_str(), tokens[i].text.c_str()) != 0) return 0;
    ++i;
  }
  return i - first;
}

}  // namespace

void veskSearch::PrintHighlightDescription(const char* text, int section) {
  // The text goes through "%s", so a percent sign in it is not read as a format.
  auto print = [this, section](const char* out) {
    if (section == -1) {
      ResultsBufferPrintf("%s", out);
    } else {
      OutputBufferPrintf(section, "%s", out);
    }
  };
  if (text == nullptr) return;
  if (Highlighting == 0 || *text == '\0') {
    print(text);
    return;
  }
  const size_t limit = kBufferFactor * std::strlen(text);
  std::string decoded;
  DecodeEntities(text, &decoded, WordJoinChars.c_str(), limit);
  std::vector<Token> tokens = Tokens(decoded.c_str(), WordJoinChars.c_str());

  std::string marked;
  const bool case_sensitive = ToLowerSearchWords == 0;
  for (size_t i = 0; i < tokens.size();) {
    const Token& token = tokens[i];
    size_t covered = 0;  // tokens taken by a match
    if (token.text != " ") {
      // The first query word that matches wins. An entry with phrase words is compared as a phrase
      // alone, even when HighlightWords has text at the same index.
      for (size_t w = 0; w < QueryWords.size() && covered == 0; ++w) {
        if (w < PhraseHighlightWords.size() && !PhraseHighlightWords[w].empty()) {
          covered = PhraseMatchLength(*this, PhraseHighlightWords[w], tokens, i);
          continue;
        }
        if (w >= HighlightWords.size() || HighlightWords[w].empty()) continue;
        const std::string& word = HighlightWords[w];
        bool wildcard = w < WildcardFlags.size() && WildcardFlags[w] != 0;
        // The comparisons take their arguments in opposite order: token first for the wildcard,
        // word first for the plain one.
        bool match = wildcard ? WildCardCompare(reinterpret_cast<const unsigned char*>(token.text.c_str()),
                                                reinterpret_cast<const unsigned char*>(word.c_str()), case_sensitive, 0)
                              : mystrcmp_rightcase(word.c_str(), token.text.c_str()) == 0;
        if (match) covered = 1;
      }
    }
    if (covered == 0) {
      marked += token.text;
      ++i;
      continue;
    }
    marked += kMarkStart;
    for (size_t k = i; k < i + covered; ++k) marked += tokens[k].text;
    marked += kMarkEnd;
    i += covered;
  }

  std::string encoded;
  EncodeEntities(marked.c_str(), &encoded, WordJoinChars.c_str(), limit);
  strReplace(kMarkStart, "<span class=\"highlight\">", encoded, false, limit);
  strReplace(kMarkEnd, "</span>", encoded, false, limit);
  print(encoded.c_str());
}
