/*
 * Compares, searches, trims and rewrites zero-terminated text, folding case one character at a
 * time through the small helpers at the top. A byte search lets the C library find candidates for
 * the first byte and leaves the rest of the pattern to CompareNoCaseN; the wide search does the
 * same with its own loop. Editing happens in the caller's buffer, and only string-mode
 * ReplaceInString can lengthen a text, so it builds the result aside and checks a bound first.
 * Comparisons need real pointers, while searches and in-place edits accept null.
 */
#include "engine/core/text_util.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

// Bytes from 0x80 up pass through unchanged whatever the locale, so UTF-8 sequences stay intact.
inline unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }
inline unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
// towupper follows the LC_CTYPE locale in force, so whether accented letters fold depends on an
// earlier setlocale.
inline char32_t WideUpper(char32_t c) { return static_cast<char32_t>(towupper(static_cast<wint_t>(c))); }
inline char32_t WideLower(char32_t c) { return static_cast<char32_t>(towlower(static_cast<wint_t>(c))); }

bool IsWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int CompareNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    int d = Upper(*x) - Upper(*y);
    // Testing one string for its end is enough: with d at 0, the other ends at the same place.
    if (d != 0 || *x == 0) return d;
  }
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  if (n == 0) n = 1;
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    int d = Upper(x[i]) - Upper(y[i]);
    if (d != 0 || x[i] == 0) return d;
  }
  return 0;
}

const char* FindCharNoCase(const char* text, int c) {
  if (text == nullptr) return nullptr;
  unsigned char want = Upper(static_cast<unsigned char>(c));
  for (const char* p = text;; ++p) {
    // The match is tested before the end, which is how c = 0 gets the terminator instead of null.
    if (Upper(static_cast<unsigned char>(*p)) == want) return p;
    if (*p == '\0') return nullptr;
  }
}

char* FindCharNoCase(char* text, int c) { return const_cast<char*>(FindCharNoCase(static_cast<const char*>(text), c)); }

const char* FindNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  if (*pattern == '\0') return text;
  // One-byte patterns must leave here. Below, n - 1 would be 0, CompareNoCaseN would still compare
  // one byte, and the pattern would match only at the very end of the text.
  if (pattern[1] == '\0') return FindCharNoCase(text, static_cast<unsigned char>(*pattern));
  const size_t n = strlen(pattern);
  // The library's byte search finds the candidates: pages are scanned for
  // many patterns, once each.
  const auto first = static_cast<unsigned char>(*pattern);
  // For 'c' this is "cC", the set strpbrk looks for. A digit, a sign or a byte from 0x80 up gives
  // two equal bytes, and strchr will do.
  const char both[3] = {static_cast<char>(Lower(first)), static_cast<char>(Upper(first)), '\0'};
  const bool oneCase = both[0] == both[1];
  for (const char* p = text;; ++p) {
    p = oneCase ? strchr(p, both[0]) : strpbrk(p, both);
    if (p == nullptr) return nullptr;
    // Near the end of the text this cannot run past it, because the comparison stops at the first
    // terminator. After a failure the search resumes one byte further, so overlapping candidates
    // are still tried.
    if (CompareNoCaseN(p + 1, pattern + 1, n - 1) == 0) return p;
  }
}

char* FindNoCase(char* text, const char* pattern) {
  return const_cast<char*>(FindNoCase(static_cast<const char*>(text), pattern));
}

bool StartsWithAnyNoCase(const char* text, const char* list) {
  if (text == nullptr || list == nullptr) return false;
  // An empty list gives n = 0, which still compares one byte, so it matches only an empty text.
  if (strchr(list, ';') == nullptr) return CompareNoCaseN(text, list, strlen(list)) == 0;
  const char* item = list;
  while (*item) {
    const char* end = strchr(item, ';');
    size_t len = end ? static_cast<size_t>(end - item) : strlen(item);
    // The length test keeps the empty items of "a;;b" from being compared as one byte.
    if (len > 0 && CompareNoCaseN(text, item, len) == 0) return true;
    if (end == nullptr) break;
    item = end + 1;
  }
  return false;
}

char* ToUpperAscii(char* text) {
  for (char* p = text; p && *p; ++p) *p = static_cast<char>(Upper(static_cast<unsigned char>(*p)));
  return text;
}

char* ToLowerAscii(char* text) {
  for (char* p = text; p && *p; ++p) *p = static_cast<char>(Lower(static_cast<unsigned char>(*p)));
  return text;
}

bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t WideLength(const char32_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

int CompareWideNoCaseN(const char32_t* a, const char32_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char32_t x = WideUpper(a[i]);
    char32_t y = WideUpper(b[i]);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    if (x == 0) return 0;
  }
  return 0;
}

const char32_t* FindWideCharNoCase(const char32_t* s, char32_t c) {
  if (s == nullptr) return nullptr;
  char32_t want = WideUpper(c);
  for (; *s; ++s) {
    if (WideUpper(*s) == want) return s;
  }
  // The loop ends before it tests the terminator, so a search for 0 is answered here.
  return want == 0 ? s : nullptr;
}

const char32_t* FindWideNoCase(const char32_t* s, const char32_t* pattern) {
  if (s == nullptr || pattern == nullptr) return nullptr;
  if (*pattern == 0) return s;
  // May be 0 for a one-character pattern. CompareWideNoCaseN then compares nothing and answers 0,
  // so no special case is needed as in FindNoCase.
  size_t rest = WideLength(pattern) - 1;
  char32_t first = WideLower(*pattern);
  for (; *s; ++s) {
    if (WideLower(*s) == first && CompareWideNoCaseN(s + 1, pattern + 1, rest) == 0) return s;
  }
  return nullptr;
}

bool TrimRight(char* text, const char* set) {
  if (text == nullptr || *text == '\0') return false;
  size_t n = strlen(text);
  while (n > 1) {
    unsigned char c = static_cast<unsigned char>(text[n - 1]);
    // c is never 0 here, so strchr cannot match the terminator of set.
    if (!IsWhite(c) && !(set != nullptr && strchr(set, c) != nullptr)) break;
    --n;
  }
  text[n] = '\0';
  return true;
}

bool ReplaceInString(const char* find, const char* replace, char* text, bool charMode, size_t bound) {
  if (find == nullptr || replace == nullptr || text == nullptr) return false;
  // Equal strings succeed before bound is looked at, even with a bound of 0.
  if (strcmp(find, replace) == 0) return true;
  if (charMode) {
    size_t n = std::min(strlen(find), strlen(replace));
    for (size_t i = 0; i < n; ++i) {
      // Each pair makes a full pass over the text, so pairs can chain. Stepping past the written
      // byte keeps the loop finite when both bytes of a pair are equal.
      for (char* p = text; (p = strchr(p, find[i])) != nullptr; ++p) *p = replace[i];
    }
    return true;
  }
  size_t findLen = strlen(find);
  // strstr finds an empty string at every position without advancing, so the loop below would
  // never end.
  if (findLen == 0) return strlen(text) < bound;
  std::string out;
  const char* p = text;
  // The search goes on in the original text after the hit, so inserted text is never searched
  // again.
  for (const char* hit; (hit = strstr(p, find)) != nullptr; p = hit + findLen) {
    out.append(p, hit);
    out.append(replace);
  }
  out.append(p);
  // The length must stay below bound to leave room for the terminator. The text has not been
  // touched yet, so a refusal leaves it as it was.
  if (out.size() >= bound) return false;
  memcpy(text, out.c_str(), out.size() + 1);
  return true;
}

char* ToForwardSlashes(char* text) {
  for (char* p = text; p && *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return text;
}

// A string_view must not be built from a null pointer, hence the switch to "".
std::string SlashPath(const char* path) { return SlashPath(std::string_view(path != nullptr ? path : "")); }

std::string SlashPath(std::string_view path) {
  std::string copy(path);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  return copy;
}

char* ToBackslashes(char* text) {
  for (char* p = text; p && *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  return text;
}

void FillBytes(void* buffer, int byte, size_t count) {
  if (buffer != nullptr) memset(buffer, byte, count);
}

void RemoveFillerBytes(char* text) {
  if (text == nullptr) return;
  // out never gets ahead of in, so the text can be compacted within its own buffer.
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in == kFillBlank || *in == kFillJoined) continue;
    *out++ = *in;
    // Skipping the weight byte here keeps it from being read as a filler or a marker, whatever its
    // value. At the end of the text there is nothing to skip, and the loop must still see the
    // terminator.
    if ((*in == kWeightOpen || *in == kWeightClose) && in[1] != '\0') ++in;
  }
  *out = '\0';
}
