/*
 * Classifies and folds single characters; the class rules sit in PageCharClass, which gets the
 * configured join characters.
 */
#include "engine/core/char_class.h"

#include "engine/core/engine_config.h"
#include "textkeys/char_table.h"

int CharWordClass(char32_t c, uint16_t* flags) { return PageCharClass(c, g_config.WORDJOINCHARS, flags); }

char32_t NormalizeQuoteChar(char32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019: return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E: return '"';
    case 0x00AD: return 2;
    default: return c;
  }
}

int StripArabicDiacritics(char32_t* s, int length) {
  if (s == nullptr) return 0;
  if (length < 1) {
    s[0] = 0;
    return 0;
  }
  int out = 0;
  // out never passes i, so no unread character is overwritten. When nothing is removed the
  // terminator lands on s[length], which must exist.
  for (int i = 0; i < length; ++i) {
    if (s[i] >= 0x064B && s[i] <= 0x0652) continue;
    s[out++] = s[i];
  }
  s[out] = 0;
  return out;
}
