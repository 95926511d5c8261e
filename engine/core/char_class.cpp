#include "engine/core/char_class.h"

#include <cstddef>
#include <cwctype>

#include "engine/core/engine_config.h"

namespace {

constexpr char32_t kPunctuation[] = {
    '.',    ',',    ':',    '?',    '!',    '`',    ')',    '[',    '{',    ';',    '>',
    '$',    '%',    '@',    '#',    '(',    ']',    '}',    '~',    '*',    '+',    '-',
    '^',    '_',    '|',    '&',    '=',    '/',    '"',    '\'',   '\\',   '<',    0x2122,
    0x00AE, 0x00A9, 0x20AC, 0x00A3, 0x00A5, 0x00A2, 0x201C, 0x201D,
};
static_assert(sizeof kPunctuation / sizeof kPunctuation[0] == 41);

bool Contains(const char32_t* set, size_t n, char32_t c) {
  for (size_t i = 0; i < n; ++i) {
    if (set[i] == c) return true;
  }
  return false;
}

bool IsWordJoinChar(char32_t c) {
  for (const char32_t* p = g_config.WORDJOINCHARS; *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

int Classify(char32_t c, uint16_t* flags) {
  if (c == 1) {
    *flags = 8;
    return kWordClassBreak;
  }
  if (c >= 2 && c <= 4) return kWordClassBreak;
  // The no-break spaces split words as other spaces do, and read as spaces.
  if (iswspace(static_cast<wint_t>(c)) || c == 10 || c == 13 || c == 26 || c == 0x00A0 || c == 0x2007 ||
      c == 0x202F) {
    *flags = 8;
    return kWordClassBreak;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    *flags = 3;
    return kWordClassWord;
  }
  if (c != 0 && IsWordJoinChar(c)) return c == '#' ? kWordClassJoinHash : kWordClassJoin;
  if (c == 0) return kWordClassJoin;
  if (c == 0x00AD) {
    *flags = 3;
    return kWordClassJoin;
  }
  if (c == '+') return kWordClassJoinHash;
  if ((c >= 0x91 && c <= 0x94) || c == '<' || c == '>' ||
      Contains(kPunctuation, sizeof kPunctuation / sizeof kPunctuation[0], c))
    return kWordClassPunctuation;
  if (iswalnum(static_cast<wint_t>(c)) || c == 0x05F4) {
    *flags = 3;
    return kWordClassWord;
  }
  return kWordClassBreak;
}

}  // namespace

int CharWordClass(char32_t c, uint16_t* flags) {
  uint16_t f = 0;
  int cls = Classify(c, &f);
  if (flags != nullptr) *flags = f;
  return cls;
}

char32_t NormalizeQuoteChar(char32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019:
      return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
      return '"';
    case 0x00AD:
      return 2;
    default:
      return c;
  }
}

int StripArabicDiacritics(char32_t* s, int length) {
  if (s == nullptr) return 0;
  if (length < 1) {
    s[0] = 0;
    return 0;
  }
  int out = 0;
  for (int i = 0; i < length; ++i) {
    if (s[i] >= 0x064B && s[i] <= 0x0652) continue;
    s[out++] = s[i];
  }
  s[out] = 0;
  return out;
}
