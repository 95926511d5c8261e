/*
 * Supplies the text primitives of the search: lower-casing and comparison, URL and HTML escaping,
 * replacement, tokens and wildcard matching. Most of them branch on UseUTF8: with it, text is
 * lowered by whole characters through the case table and may change length; without it, just A to
 * Z change, byte for byte. LowerUtf8 and LowerAscii do this work for the comparisons and for
 * iStrStr. Functions that can outgrow a limit build their result aside and swap it in. GetToken
 * keeps its position between calls, so one scan must end before another begins.
 */
#include "search/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "search/vesk_search.h"
#include "textkeys/ucdata.h"

namespace {

// Size limit of the SkippedWords list; the text stays strictly below it.
constexpr size_t kSkippedWordsMax = 4096;
// Longest numeric entity GetToken looks for, counted from "&" through ";": "&#8217;" just fits.
constexpr size_t kEntityMaxBytes = 7;

bool IsAsciiPunct(unsigned char c) { return c < 0x80 && std::ispunct(c) != 0; }
// Bytes from 0x80 up count as parts of words, so neither a UTF-8 sequence nor an accented
// single-byte letter is broken up, whatever the locale says.
bool IsWordByte(unsigned char c) { return c >= 0x80 || std::isalnum(c) != 0; }
unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The sequence length of a UTF-8 lead byte, cut short at the terminator.
size_t SequenceLength(const unsigned char* p) {
  // A stray continuation byte counts as a sequence of one. Stopping at the terminator lets callers
  // add the result to their pointer without stepping past the end.
  unsigned char c = p[0];
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
  for (size_t k = 1; k < n; ++k) {
    if (p[k] == 0) return k;
  }
  return n;
}

// Lower-cases UTF-8 text through the case table into out, which is rebuilt:
// whole characters only, and with size > 0 no longer than size - 1 bytes.
// map (optional) receives, for each byte of out, the offset in text of the
// character it came from, plus one entry for the end.
void LowerUtf8(const char* text, size_t n, std::string& out, size_t size, std::vector<size_t>* map) {
  out.clear();
  if (map != nullptr) map->clear();
  // The copy ends at the first NUL or after n bytes, and its own terminator is what ends the loop
  // and bounds SequenceLength when n cuts a character in two.
  std::string source(text, strnlen(text, n));
  const unsigned char* start = reinterpret_cast<const unsigned char*>(source.c_str());
  const unsigned char* p = start;
  while (*p != 0) {
    const char* replacement = nullptr;
    int length = ucgetutf8lower(reinterpret_cast<const char*>(p), &replacement);
    if (length <= 0) break;
    // The step through the source comes from the character itself, not from length, since the
    // lower-case form may take a different number of bytes.
    size_t own = SequenceLength(p);
    // Pi and er are left exactly as they are.
    if (own == 2 && (p[0] == 0xCF || p[0] == 0xD1) && p[1] == 0x80) {
      replacement = reinterpret_cast<const char*>(p);
      length = 2;
    }
    // The limit leaves room for a terminator: with size 4, two bytes written and a two-byte
    // character next, the loop stops at two.
    if (size > 0 && out.size() + static_cast<size_t>(length) >= size) break;
    if (map != nullptr) map->insert(map->end(), static_cast<size_t>(length), static_cast<size_t>(p - start));
    out.append(replacement, static_cast<size_t>(length));
    p += own;
  }
  if (map != nullptr) map->push_back(static_cast<size_t>(p - start));
}

void LowerAscii(std::string& text) {
  for (char& c : text) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
}

// Reduces the result of strcmp to -1, 0 or 1, so the comparison functions answer alike whichever
// path they take.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// UTF-8 decoding automaton: byte classes, then the transitions of states 0
// to 8 (16 entries each, indexed by class).
const unsigned char kUtf8Table[] = {
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 00..1f
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20..3f
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40..5f
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60..7f
    1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9,  9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,  // 80..9f
    7,  7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // a0..bf
    8,  8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // c0..df
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,  // e0..ff
    0,  1, 2, 3, 5, 8, 7, 1, 1, 1, 4, 6, 1, 1, 1, 1,                                                   // s0
    1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                                                   // s1
    1,  0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1,                                                   // s2
    1,  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1,                                                   // s3
    1,  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1,                                                   // s4
    1,  2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1,                                                   // s5
    1,  1, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1,                                                   // s6
    1,  3, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1,                                                   // s7
    1,  3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                                                   // s8
};

}  // namespace

// Feeds one byte to the automaton. State 0 means a character is complete in codep, 1 means
// malformed input, and higher values mean more bytes are due. Start with state 0. For C3 A9, the
// lead byte leaves 3 in codep and the second byte makes it 3 * 64 + 0x29 = 0xE9.
unsigned int utf8decode(unsigned int* state, unsigned int* codep, unsigned int byte) {
  unsigned int type = kUtf8Table[byte & 0xFF];
  *codep = *state != 0 ? (byte & 0x3Fu) | (*codep << 6) : (0xFFu >> type) & byte;
  *state = kUtf8Table[256 + *state * 16 + type];
  return *state;
}

// ---- Case folding and comparison ------------------------------------------

std::string& veskSearch::utf8_strlwr(std::string& text, size_t size) {
  // Lowered aside because the new form may be longer or shorter than the old one. What does not
  // fit in size - 1 bytes is dropped by whole characters.
  std::string lowered;
  LowerUtf8(text.c_str(), text.size(), lowered, size, nullptr);
  text.swap(lowered);
  return text;
}

size_t veskSearch::_strlwr(std::string& text) {
  LowerAscii(text);
  return text.size();
}

// Reads at most n bytes and stops at a NUL, so npos takes the whole string. False means memory ran
// out, and out must then not be used.
bool veskSearch::LowerCopy(const char* text, size_t n, std::string& out) const {
  try {
    if (UseUTF8 == 1) {
      LowerUtf8(text, n, out, 0, nullptr);
    } else {
      out.assign(text, strnlen(text, n));
      LowerAscii(out);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int veskSearch::_stricmp(const char* a, const char* b) { return _strnicmp(a, b, std::string::npos); }

namespace {

bool IsAscii(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// Whether the UTF-8 lower-casing in force maps ASCII as AsciiLower does (it
// leaves everything unchanged while no case table is loaded).
bool Utf8LowersAscii() {
  // One letter stands for the whole table: if "A" does not come back as "a", _strnicmp takes the
  // slower path through LowerCopy.
  const char* replacement = nullptr;
  return ucgetutf8lower("A", &replacement) == 1 && replacement != nullptr && replacement[0] == 'a';
}

}  // namespace

int veskSearch::_strnicmp(const char* a, const char* b, size_t n) {
  // Where lowering is AsciiLower byte by byte (always without UTF-8, for
  // ASCII text with it), compare in place instead of lowering two copies.
  const size_t na = strnlen(a, n);
  // Both lengths are capped at n, so the in-place comparison sees no more than LowerCopy would.
  const size_t nb = strnlen(b, n);
  if (UseUTF8 != 1 || (IsAscii(a, na) && IsAscii(b, nb) && Utf8LowersAscii())) {
    const size_t common = std::min(na, nb);
    for (size_t i = 0; i < common; ++i) {
      const unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
      const unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal beginnings the shorter text sorts first: "car" against "card" gives -1, but 0
    // when n is 3.
    return na == nb ? 0 : (na < nb ? -1 : 1);
  }
  std::string la, lb;
  if (!LowerCopy(a, n, la) || !LowerCopy(b, n, lb)) {
    PrintStr("<br />Out of memory<br />");
    return 0;
  }
  return Sign(std::strcmp(la.c_str(), lb.c_str()));
}

// With UTF-8 only word is lowered, so query_word must already be in lower case: "cafe" equals
// "Cafe", while "Cafe" does not equal "cafe". Without UTF-8 both sides are folded. When
// ToLowerSearchWords is 0 the match is exact.
int veskSearch::mystrcmp_rightcase(const char* query_word, const char* word) {
  if (ToLowerSearchWords == 0) return Sign(std::strcmp(query_word, word));
  if (UseUTF8 != 1) return _stricmp(query_word, word);
  std::string lowered;
  if (!LowerCopy(word, std::string::npos, lowered)) return -1;
  return Sign(std::strcmp(query_word, lowered.c_str()));
}

int veskSearch::mystrnicmp(const char* a, const char* b, size_t n) {
  if (ToLowerSearchWords == 0) return Sign(std::strncmp(a, b, n));
  if (UseUTF8 != 1) return _strnicmp(a, b, n);
  std::string la, lb;
  // n limits the bytes read from each source and then, in strncmp, the bytes compared, as lowering
  // can lengthen a text.
  if (!LowerCopy(a, n, la) || !LowerCopy(b, n, lb)) return -1;
  return Sign(std::strncmp(la.c_str(), lb.c_str(), n));
}

// Finds pattern in the first n bytes of text, or in all of it when n is 0, ignoring case. The
// result points into the caller's text, and null means not found. Running out of memory also gives
// null, after an error message and the rest of the page have been written.
const char* veskSearch::iStrStr(const char* text, const char* pattern, size_t n) {
  std::string lowered_text, lowered_pattern;
  std::vector<size_t> map;
  size_t limit = n > 0 ? n : std::string::npos;
  bool text_ok = true;
  try {
    if (UseUTF8 == 1) {
      LowerUtf8(text, limit, lowered_text, 0, &map);
    } else {
      lowered_text.assign(text, strnlen(text, limit));
      LowerAscii(lowered_text);
    }
  } catch (const std::bad_alloc&) {
    text_ok = false;
  }
  if (!text_ok || !LowerCopy(pattern, std::string::npos, lowered_pattern)) {
    PrintError("<br />Out of memory.<br />");
    ShowTemplate();
    if (text_ok) cleanup();
    return nullptr;
  }
  // An empty pattern is found at 0. Even for empty text map[0] exists, because LowerUtf8 adds an
  // entry for the end.
  size_t at = lowered_text.find(lowered_pattern);
  if (at == std::string::npos) return nullptr;
  // Lower-case forms may be longer or shorter than their characters: answer
  // the place of the character where the match begins.
  return text + (map.empty() ? at : map[at]);
}

// ---- Encoding and escaping -------------------------------------------------

void veskSearch::urlencode(std::string& text, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    char piece[4];
    size_t n = 1;
    // The test against 0x80 keeps the locale from passing accented single-byte letters through
    // unencoded.
    if (std::isalnum(c) && c < 0x80) {
      piece[0] = static_cast<char>(c);
    } else if (c == ' ') {
      piece[0] = '+';
    } else if (c == '-' || c == '_') {
      piece[0] = static_cast<char>(c);
    } else {
      piece[0] = '%';
      piece[1] = kHex[c >> 4];
      piece[2] = kHex[c & 0xF];
      n = 3;
    }
    // size includes a terminator, and an escape goes in whole or not at all. With size 5, "a&b"
    // becomes "a%26", and b no longer fits. Size 0 empties the text.
    if (size == 0 || out.size() + n > size - 1) break;
    out.append(piece, n);
  }
  text.swap(out);
}

// Size 0 means no limit. Escape a text just once: the "&" of an existing entity is escaped again,
// turning "&#38;" into "&#38;#38;".
void veskSearch::htmlspecialchars(std::string& text, size_t size) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // A whole character at a time, so a cut never splits one.
    size_t own = UseUTF8 == 1 ? SequenceLength(p) : 1;
    if (own == 0 || p + own > end) own = 1;
    std::string piece;
    for (size_t k = 0; k < own; ++k) {
      switch (p[k]) {
        case '&': piece += "&#38;"; break;
        case '<': piece += "&#60;"; break;
        case '>': piece += "&#62;"; break;
        case '"': piece += "&#34;"; break;
        case '\'': piece += "&#39;"; break;
        default: piece += static_cast<char>(p[k]); break;
      }
    }
    // The terminator is counted here as well: with size 6, "a&" is cut to "a", since the entity
    // would bring it to six bytes.
    if (size > 0 && out.size() + piece.size() >= size) break;
    out += piece;
    p += own;
  }
  text.swap(out);
}

// Returns 1 on success, including when there is nothing to do, and 0 when the result would reach
// limit; text is then unchanged. Character mode keeps the length and does not look at limit.
int veskSearch::strReplace(const char* find, const char* replacement, std::string& text, bool char_mode, size_t limit) {
  if (find == nullptr || replacement == nullptr) return 1;
  if (std::strcmp(find, replacement) == 0) return 1;
  if (char_mode) {
    // Characters are paired by position and a surplus on either side is ignored. The pairs run one
    // after another, so find "ab" with replacement "bc" turns an "a" into "b" and then into "c".
    size_t pairs = std::min(std::strlen(find), std::strlen(replacement));
    for (size_t k = 0; k < pairs; ++k) {
      for (char& c : text) {
        if (c == find[k]) c = replacement[k];
      }
    }
    return 1;
  }
  size_t find_length = std::strlen(find);
  if (find_length == 0 || text.find(find) == std::string::npos) return 1;
  std::string out;
  size_t from = 0;
  // The search resumes behind each match in the original text, so a replacement that contains find
  // is not replaced again: "a" to "aa" turns "aba" into "aabaa".
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + find_length;
  }
  out.append(text, from, std::string::npos);
  if (out.size() >= limit) return 0;
  text.swap(out);
  return 1;
}

// AccentChars and NormalChars are parallel lists, and entries beyond the shorter one are ignored.
// When a replacement would bring the word to size bytes, 0 is returned and the word keeps the
// replacements already made.
int veskSearch::ConvertAccentedWord(std::string& word, size_t size) {
  size_t pairs = std::min(AccentChars.size(), NormalChars.size());
  for (size_t i = 0; i < pairs; ++i) {
    const std::string& accented = AccentChars[i];
    const std::string& plain = NormalChars[i];
    // Either kind of pair would keep the inner loop running: an empty string is found everywhere,
    // and an equal one is found again after each replacement.
    if (accented.empty() || accented == plain) continue;
    for (size_t at = word.find(accented); at != std::string::npos; at = word.find(accented)) {
      if (word.size() - accented.size() + plain.size() >= size) return 0;
      word.replace(at, accented.size(), plain);
    }
  }
  return 1;
}

// Notes a query word as skipped and empties it. The slot stays in QueryWords, so the indices of
// the other words still agree with lists kept beside it, such as the hit totals in
// SpellingSuggestions. The count rises even when index is out of range or the word is already
// empty.
int veskSearch::SkipSearchWord(size_t index) {
  if (index < QueryWords.size() && !QueryWords[index].empty()) {
    std::string piece = (NumSkipped > 0 && !SkippedWords.empty() ? ", " : "");
    // The word comes from the visitor: escaped before it is set in bold.
    std::string word = QueryWords[index];
    htmlspecialchars(word);
    piece += "\"<b>" + word + "</b>\"";
    // A word that no longer fits is left out of the list whole, which keeps its tags balanced; it
    // is still counted.
    if (SkippedWords.size() + piece.size() < kSkippedWordsMax) SkippedWords += piece;
    QueryWords[index].clear();
  }
  return ++NumSkipped;
}

std::string veskSearch::Escaped(const std::string& text) {
  std::string out = text;
  htmlspecialchars(out);
  return out;
}

// The result is 0 in either case and tells nothing about the text. A caller that needs to know of
// a blank text must check for it, since blanks alone are not removed.
int veskSearch::Trim(std::string& text) {
  static const char kBlanks[] = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return 0;  // blanks only (or empty): left as it is
  size_t last = text.find_last_not_of(kBlanks);
  text = text.substr(first, last - first + 1);
  return 0;
}

// ---- Tokens ----------------------------------------------------------------

namespace {
// Points into the caller's text, which must stay alive and unchanged until the scan ends. Null
// means there is nothing to continue.
const char* token_position = nullptr;  // the scan in progress
}

// Pass the text on the first call and null to go on. It returns 1 for a word, 2 for a single
// separator or a numeric entity, and 0 when the scan is over. token needs kTokenMaxBytes + 1
// bytes. Text that ends with a separator gives one more 1 with an empty token.
int GetToken(const char* text, char* token, const char* delimiters, const char* join_chars, int) {
  if (token == nullptr || delimiters == nullptr || join_chars == nullptr) return 0;
  if (text == nullptr) {
    if (token_position == nullptr) {
      token[0] = '\0';
      return 0;
    }
    text = token_position;
  }
  size_t length = 0;
  for (size_t i = 0; i < kTokenMaxBytes && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool separator = std::strchr(delimiters, c) != nullptr;
    if (!separator && IsAsciiPunct(c)) {
      if (c == '&' && text[i + 1] == '#') {
        const char* semi = static_cast<const char*>(std::memchr(text + i, ';', strnlen(text + i, kEntityMaxBytes)));
        if (semi != nullptr) {
          // The word before an entity or separator is handed out first. The position stays on the
          // entity, so the next call finds it again with length 0 and returns it.
          if (length > 0) {
            token[length] = '\0';
            token_position = text + i;
            return 1;
          }
          size_t n = static_cast<size_t>(semi - (text + i)) + 1;
          std::memcpy(token, text + i, n);
          token[n] = '\0';
          token_position = text + i + n;
          return 2;
        }
      }
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      // With "-" among join_chars, "e-mail" stays one token, but in "mail- x" the hyphen is
      // followed by a space and comes out separately. The test for 0 comes first because strchr
      // would find the terminator.
      bool joins = std::strchr(join_chars, c) != nullptr &&
                   (next == 0 || IsWordByte(next) || std::strchr(join_chars, next) != nullptr);
      separator = !joins;
    }
    if (separator) {
      if (length > 0) {
        token[length] = '\0';
        token_position = text + i;
        return 1;
      }
      token[0] = static_cast<char>(c);
      token[1] = '\0';
      token_position = text + i + 1;
      return 2;
    }
    token[length++] = static_cast<char>(c);
  }
  token[length] = '\0';
  // Reached at the end of the text or after kTokenMaxBytes bytes without a separator. Either way
  // the scan is over, and the next call with null returns 0.
  token_position = nullptr;
  return 1;
}

// ---- Wildcards ---------------------------------------------------------------

bool veskSearch::WildCardCompare(const unsigned char* text, const unsigned char* pattern, bool case_sensitive,
                                 char terminator) {
  // Text and pattern may each end at a NUL or at this byte. Without case_sensitive only A to Z are
  // folded; bytes from 0x80 up must be equal.
  const unsigned char term = static_cast<unsigned char>(terminator);
  unsigned int state = 0, codep = 0;
  const unsigned char* star = nullptr;   // the pattern after the last '*'
  const unsigned char* retry = nullptr;  // where the text goes on when the star is retried
  const unsigned char* t = text;
  const unsigned char* p = pattern;
  auto fold = [case_sensitive](unsigned char c) { return case_sensitive ? c : AsciiLower(c); };
  for (;;) {
    unsigned char c = *p;
    if (c == '?') {
      // '?' stands for one whole UTF-8 character.
      while (*t != 0 && utf8decode(&state, &codep, *t) > 1) ++t;
    }
    if (*t == 0 || *t == term) {
      if (c == 0 || c == term) return true;
      if (c == '*') {
        ++p;
        continue;
      }
      // The text ran out inside the part after the star, so the match is tried again one byte
      // further on. For "*aab" against "aaab", the tries from offset 0 fail and the retry from
      // offset 1 matches.
      if (retry != nullptr && *retry != 0 && *retry != term) {
        t = retry++;
        p = star;
        continue;
      }
      return false;
    }
    if (fold(*t) == fold(c) || c == '?') {
      ++t;
      ++p;
      continue;
    }
    if (c == '*') {
      star = ++p;
      retry = t;
      // A star at the end of the pattern accepts whatever text is left.
      if (*p == 0 || *p == term) return true;
      continue;
    }
    if (star == nullptr) return false;
    // After a partial match the part behind the star starts over at the current byte, which may
    // already be its first one. Starts passed over here are caught by the retry at the end of the
    // text.
    if (p != star) {
      p = star;
      if (fold(*t) == fold(*p)) ++p;
    }
    ++t;
  }
}
