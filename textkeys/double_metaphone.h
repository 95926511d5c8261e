// Double Metaphone: the phonetic key of a word by the published Double
// Metaphone rule set, a primary and an alternate code of at most four letters
// from A F H J K L M N P R S T X and 0 (the digit zero stands for "th").
//
// DoubleMetaphone(word, codes) stores the primary code in codes[0] and the
// alternate in codes[1], each newly allocated with malloc and owned by the
// caller, who frees both with free(). A missing word counts as empty; every
// word gives two codes (possibly empty).
//
// The byte form (search program) upper-cases only the ASCII letters and sees
// each byte of a multi-byte character on its own; the bytes 0xC7 and 0xD1 are
// coded as C-cedilla (S) and N-tilde (N). The 32-bit form (engine) upper-cases
// every character with the platform's wide mapping (towupper, so the result
// depends on LC_CTYPE) and codes U+00C7 and U+00D1. Every other character
// outside A to Z is skipped. ASCII words get the same codes in both forms.
#pragma once

void DoubleMetaphone(const char* word, char** codes);
void DoubleMetaphone(const char32_t* word, char32_t** codes);
