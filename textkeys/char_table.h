// The character table of the page-text word splitter, shared by the engine
// (which splits page text with it) and the search program (which splits
// queries with it), so that a query word is read exactly as a page word.
//
// PageCharClass answers the class of a character: 0 a break, 1 a word
// character, 2 punctuation, 3 and 4 characters that join words. flags (may
// be null) gets 8 for white space and the blank filler, 3 for letters and
// digits, 0 otherwise. joinChars is the zero-ended list of configured join
// characters (may be null); tests run in a fixed order, so a configured
// join character wins over the punctuation set. Letters and digits follow
// Unicode (a UTF-8 locale's classes), whatever the process locale is.
#pragma once

#include <cstddef>
#include <cstdint>

int PageCharClass(char32_t c, const char32_t* joinChars, uint16_t* flags);

// The length of the well-formed UTF-8 character at p (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), 0 when there is none.
size_t WellFormedUtf8(const unsigned char* p, size_t left);
