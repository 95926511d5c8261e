/*
 * Matches a text against a pattern in one loop without recursion. Both public functions call Match
 * and differ only in the rules they pass: one gives '?' a meaning, the other '$'.
 */
#include "engine/core/wildcard.h"

#include <cstddef>

namespace {

struct MatchRules {
  bool caseSensitive;
  char terminator;
  bool question;  // '?' matches one character
  bool dollar;    // '$' decides the match when reached
};

inline unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// One remembered star: on a mismatch the last '*' takes one more character
// and the match goes on from just after it.
bool Match(const char* text, const char* pattern, const MatchRules& rules) {
  if (text == nullptr || pattern == nullptr) return false;
  auto atEnd = [&rules](char c) { return c == '\0' || c == rules.terminator; };
  auto same = [&rules](char a, char b) {
    auto x = static_cast<unsigned char>(a);
    auto y = static_cast<unsigned char>(b);
    return rules.caseSensitive ? x == y : Fold(x) == Fold(y);
  };
  size_t t = 0;
  size_t p = 0;
  size_t starPattern = 0;
  size_t starText = 0;
  bool haveStar = false;
  for (;;) {
    // Stands ahead of the retry branch, so a '$' reached with text left over gives false even when
    // a star could still take more.
    if (rules.dollar && pattern[p] == '$') return atEnd(text[t]);
    if (atEnd(text[t])) break;
    if (pattern[p] == '*') {
      haveStar = true;
      starPattern = ++p;
      starText = t;
    } else if (!atEnd(pattern[p]) && ((rules.question && pattern[p] == '?') || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (haveStar) {
      // Text "abcbd", pattern "a*b?": the star first takes nothing, "b?" matches "bc", and the
      // pattern ends with "bd" left. Going back here, the star takes "b", then "bc", and "b?"
      // matches "bd".
      p = starPattern;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (pattern[p] == '*') ++p;
  return atEnd(pattern[p]) || (rules.dollar && pattern[p] == '$');
}

}  // namespace

bool WildCardCompare(const char* text, const char* pattern, bool caseSensitive, char terminator) {
  return Match(text, pattern, MatchRules{caseSensitive, terminator, true, false});
}

bool WildCardMatchAnchored(const char* text, const char* pattern) {
  return Match(text, pattern, MatchRules{true, '\0', false, true});
}
