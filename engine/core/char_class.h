// Character classes of the word splitters and small per-character folds.
//
// CharWordClass answers the class of a wide character: 0 a break, 1 a word
// character, 2 punctuation, 3 and 4 characters that join words. The flags
// value (0 unless set below) carries 8 for white space and the blank filler,
// 3 for letters. Tests run in a fixed order, so a configured word-join
// character (g_config.WORDJOINCHARS) wins over the punctuation set.
#pragma once

#include <cstdint>

constexpr int kWordClassBreak = 0;
constexpr int kWordClassWord = 1;
constexpr int kWordClassPunctuation = 2;
constexpr int kWordClassJoin = 3;
constexpr int kWordClassJoinHash = 4;

// flags may be null.
int CharWordClass(char32_t c, uint16_t* flags);
// U+2018/U+2019 give '\'', U+201C to U+201E give '"', the soft hyphen gives
// the joined filler 2; anything else is returned unchanged.
char32_t NormalizeQuoteChar(char32_t c);
// Removes U+064B to U+0652 from the first length characters in place and
// terminates the string; answers the new length (0 and empty below 1).
int StripArabicDiacritics(char32_t* s, int length);
