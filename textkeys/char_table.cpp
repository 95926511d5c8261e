/*
 * Sorts single characters into word-splitting classes and measures single UTF-8 characters.
 * PageCharClass hands each character to Classify, whose tests run in order with the first match
 * deciding; the last of them ask a Unicode locale. That locale is opened on first use, kept for
 * the life of the process, and is the only state shared between calls. WellFormedUtf8 stands apart
 * and works on raw bytes.
 */
#include "textkeys/char_table.h"

#include <clocale>
#include <cstddef>
#include <cwctype>

namespace {

constexpr char32_t kPunctuation[] = {
    '.', ',',  ':',  '?', '!',    '`',    ')',    '[',    '{',    ';',    '>',    '$',    '%',    '@',
    '#', '(',  ']',  '}', '~',    '*',    '+',    '-',    '^',    '_',    '|',    '&',    '=',    '/',
    '"', '\'', '\\', '<', 0x2122, 0x00AE, 0x00A9, 0x20AC, 0x00A3, 0x00A5, 0x00A2, 0x201C, 0x201D,
};
static_assert(sizeof kPunctuation / sizeof kPunctuation[0] == 41);

bool Contains(const char32_t* set, size_t n, char32_t c) {
  for (size_t i = 0; i < n; ++i) {
    if (set[i] == c) return true;
  }
  return false;
}

bool IsListed(const char32_t* list, char32_t c) {
  if (list == nullptr) return false;
  for (const char32_t* p = list; *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

// One UTF-8 locale for the Unicode classes, so that the engine and the
// search program (which sets no locale) class every character alike.
locale_t UnicodeLocale() {
  // A function-local static is set up once, even with several threads. If neither locale can be
  // opened it stays 0, and the callers fall back to the process locale.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

bool IsSpace(char32_t c) {
  const locale_t l = UnicodeLocale();
  const auto w = static_cast<wint_t>(c);
  return l != static_cast<locale_t>(0) ? iswspace_l(w, l) != 0 : iswspace(w) != 0;
}

bool IsAlnum(char32_t c) {
  const locale_t l = UnicodeLocale();
  const auto w = static_cast<wint_t>(c);
  return l != static_cast<locale_t>(0) ? iswalnum_l(w, l) != 0 : iswalnum(w) != 0;
}

// Writes flags only where they are not 0, so the caller must clear them first, as PageCharClass
// does.
int Classify(char32_t c, const char32_t* joinChars, uint16_t* flags) {
  if (c == 1) {
    *flags = 8;
    return 0;
  }
  if (c >= 2 && c <= 4) return 0;
  // The no-break spaces split words as other spaces do, and read as spaces.
  if (c == 10 || c == 13 || c == 26 || c == 0x00A0 || c == 0x2007 || c == 0x202F || IsSpace(c)) {
    *flags = 8;
    return 0;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    *flags = 3;
    return 1;
  }
  // Runs after the letter test, so listing 'a' changes nothing. A listed '#' gives 4; an unlisted
  // one falls through to the punctuation set and gives 2.
  if (c != 0 && IsListed(joinChars, c)) return c == '#' ? 4 : 3;
  if (c == 0) return 3;
  if (c == 0x00AD) {
    *flags = 3;
    return 3;
  }
  // Must stay ahead of the punctuation set, which also holds '+' and would answer 2.
  if (c == '+') return 4;
  if ((c >= 0x91 && c <= 0x94) || c == '<' || c == '>' ||
      Contains(kPunctuation, sizeof kPunctuation / sizeof kPunctuation[0], c))
    return 2;
  if (IsAlnum(c) || c == 0x05F4) {
    *flags = 3;
    return 1;
  }
  return 0;
}

}  // namespace

int PageCharClass(char32_t c, const char32_t* joinChars, uint16_t* flags) {
  uint16_t f = 0;
  const int cls = Classify(c, joinChars, &f);
  if (flags != nullptr) *flags = f;
  return cls;
}

// The length of the well-formed UTF-8 character at p (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), 0 when there is none.
size_t WellFormedUtf8(const unsigned char* p, size_t left) {
  // Read before left is looked at, so the caller must pass at least one byte.
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n = 0;
  // These bounds apply to the second byte only. E0 80 80 fails because E0 needs A0 or more, and ED
  // A0 80, which would be the surrogate U+D800, fails because ED allows at most 9F.
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so a character cut off by the end of the buffer gives 0 without a
  // read past it.
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return n;
}
