/*
 * Reduces the word to upper-case ASCII letters in a byte string, so that one set of rules on char
 * serves both character types. The start and end of that string are then adjusted, and a single
 * pass appends the codes, looking one letter back and up to three ahead. The finished code is
 * converted to the caller's character type. The public overloads only select the template
 * instance.
 */
#include "textkeys/metaphone.h"

#include <cstring>
#include <string>

namespace {

// Initial pairs whose first letter is silent: excpPAIR[i] followed by
// nextLTR[i] (AE, GN, KN, PN, WR).
constexpr const char* excpPAIR = "AGKPW";
// Matched to excpPAIR by index, so both strings must be changed together.
constexpr const char* nextLTR = "ENNNR";
constexpr const char* VOWELS = "AEIOU";
// Front vowels, which soften C and G.
constexpr const char* FRONTV = "EIY";
// Letters after which H is silent.
constexpr const char* VARSON = "CSPTG";
// Letters that are coded twice when doubled: none.
constexpr const char* DBL = ".";

// strchr also finds the terminating zero, so without the first test a zero character would belong
// to each set.
bool In(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Dropping characters makes their neighbours adjacent: "o'Brien" becomes OBRIEN before the rules
// see it. A null word gives an empty string.
template <typename Char>
std::string AsciiLettersUpper(const Char* word) {
  std::string letters;
  for (const Char* p = word; p && *p != 0; ++p) {
    auto c = static_cast<unsigned long>(sizeof(Char) == 1 ? static_cast<unsigned char>(*p) : *p);
    if (c >= 'a' && c <= 'z') {
      letters.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (c >= 'A' && c <= 'Z') {
      letters.push_back(static_cast<char>(c));
    }
  }
  return letters;
}

// The code of a prepared word, appended letter by letter.
std::string Code(const std::string& w, size_t max_length) {
  std::string code;
  // Signed, so that last - 1 and last - 2 may go below zero for short words instead of wrapping.
  const int last = static_cast<int>(w.size()) - 1;
  for (int p = 0; code.size() < max_length && p <= last; ++p) {
    const char c = w[p];
    const char prev = p > 0 ? w[p - 1] : ' ';
    const char next = p < last ? w[p + 1] : ' ';
    const char after2 = p < last - 1 ? w[p + 2] : ' ';
    const char after3 = p < last - 2 ? w[p + 3] : ' ';
    const bool front = In(FRONTV, next);

    if (p == 0 && In(VOWELS, c)) {
      code.push_back(c);
      continue;
    }
    // Only the last letter of a doubled pair is coded.
    if (next == c && !In(DBL, c)) continue;

    switch (c) {
      case 'B':
        if (!(p == last && prev == 'M')) code.push_back('B');
        break;
      case 'C':
        // An initial SC is exempt through p > 1: SCIENCE codes both its S and its first C, giving
        // SSNS.
        if (p > 1 && prev == 'S' && front) {
          // SCE, SCI, SCY
        } else if (p > 0 && next == 'I' && after2 == 'A') {
          code.push_back('X');
        } else if (front) {
          code.push_back('S');
        } else if (p >= 2 && prev == 'S' && next == 'H') {
          code.push_back('K');
        } else if (next == 'H') {
          // An initial CH is X before a vowel (CHAIR, XR) and K otherwise (CHRIST, KRST). The H
          // adds nothing later, because C is in VARSON.
          code.push_back(p > 0 || In(VOWELS, after2) ? 'X' : 'K');
        } else if (prev == 'C') {
          // The second C of a pair arrives here when no rule above applies: ACCOUNT gives ACNT.
          code.push_back('C');
        } else {
          code.push_back('K');
        }
        break;
      // The J stands for the whole DGE, DGI or DGY; the G rule drops a G after D before a front
      // vowel, so DODGE gives TJ.
      case 'D': code.push_back(next == 'G' && In(FRONTV, after2) ? 'J' : 'T'); break;
      case 'F':
      case 'J':
      case 'L':
      case 'M':
      case 'N':
      case 'R': code.push_back(c); break;
      case 'G':
        // A letter must follow the H, so GH at the very end still gives K.
        if (p < last - 1 && next == 'H' && !In(VOWELS, after2)) break;
        // Silent only in a final GN or GNED: SIGN gives SN, but SIGNAL gives SKNL.
        if ((p + 3 == last && next == 'N' && after2 == 'E' && after3 == 'D') || (p + 1 == last && next == 'N')) break;
        if (prev == 'D' && front) break;
        code.push_back(!front || prev == 'G' ? 'K' : 'J');
        break;
      case 'H':
        if (In(VARSON, prev) || (In(VOWELS, prev) && !In(VOWELS, next))) break;
        code.push_back('H');
        break;
      case 'K':
        if (prev != 'C') code.push_back('K');
        break;
      case 'P': code.push_back(next == 'H' ? 'F' : 'P'); break;
      case 'Q': code.push_back('K'); break;
      case 'S':
        if (p >= 2 && next == 'I' && (after2 == 'O' || after2 == 'A')) {
          code.push_back('X');
        } else {
          code.push_back(next == 'H' ? 'X' : 'S');
        }
        break;
      case 'T':
        if (p > 1 && next == 'I' && (after2 == 'O' || after2 == 'A')) {
          code.push_back('X');
        } else if (next == 'H') {
          code.push_back(p == 0 && !In(VOWELS, after2) ? 'T' : '0');
        } else if (!(p < last - 1 && next == 'C' && after2 == 'H')) {
          // The T of TCH is left out since the CH codes as X: MATCH gives MX.
          code.push_back('T');
        }
        break;
      case 'V': code.push_back('F'); break;
      case 'W':
      case 'Y':
        if (p < last && In(VOWELS, next)) code.push_back(c);
        break;
      // The limit is tested only between letters: BLNX with a maximum of 4 holds BLN here and ends
      // as BLNKS.
      case 'X': code += code.size() >= 4 ? "K" : "KS"; break;
      case 'Z': code.push_back('S'); break;
      default:
        // A, E, I, O and U after the first letter
        break;
    }
  }
  return code;
}

template <typename Char>
bool GetMetaphoneOf(const Char* word, Char* code, int max_length) {
  std::string w = AsciiLettersUpper(word);
  if (w.empty()) return false;
  const size_t limit = max_length > 0 ? static_cast<size_t>(max_length) : 0;
  // Clears limit + 1 characters; a negative maximum counts as 0.
  for (size_t i = 0; i <= limit; ++i) code[i] = 0;

  if (w.size() >= 2) {
    const char* pair = std::strchr(excpPAIR, w[0]);
    // For KNIGHT, K is at index 2 and nextLTR[2] is N, so the K is erased.
    if (pair != nullptr && w[1] == nextLTR[pair - excpPAIR]) w.erase(0, 1);
  }
  if (w[0] == 'X') w[0] = 'S';
  if (w.compare(0, 2, "WH") == 0) w.erase(1, 1);
  // The word S alone becomes empty here, which gives an empty code and the answer false.
  if (w.back() == 'S') w.pop_back();

  std::string letters = Code(w, limit);
  for (size_t i = 0; i < letters.size(); ++i) code[i] = static_cast<Char>(letters[i]);
  code[letters.size()] = 0;
  return !letters.empty();
}

}  // namespace

bool GetMetaphone(const char* word, char* code, int max_length) { return GetMetaphoneOf(word, code, max_length); }

bool GetMetaphone(const char32_t* word, char32_t* code, int max_length) {
  return GetMetaphoneOf(word, code, max_length);
}
