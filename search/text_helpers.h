// Text helpers of the search program that are not members of veskSearch.
//
// Texts are bytes: UTF-8 when the settings say so, a single-byte code page
// otherwise. The case-folding, comparing, escaping and replacing members of
// veskSearch are declared in search/vesk_search.h (search/text_helpers.cpp).
#pragma once

#include <cstddef>

// Token buffers of GetToken hold at least this many bytes.
inline constexpr size_t kTokenBufferSize = 401;
inline constexpr size_t kTokenMaxBytes = 400;

// Splits a text into words and separators, one per call. Pass the text to
// start a scan and nullptr to go on with it; one scan runs at a time in the
// process (a call with a text abandons the scan in progress).
// Answers 0 when there is nothing (more), 1 for a word (possibly empty at the
// end of the text), 2 for a single separator byte or a numeric character
// entity such as "&#39;". A punctuation byte is a separator unless it is a
// join character followed by a letter, a digit, another join character or
// the end of the text. At most 400 bytes are walked per call; the scan ends
// after them. `unused` is not read.
// REQUIRES: token holds kTokenBufferSize bytes.
int GetToken(const char* text, char* token, const char* delimiters, const char* join_chars, int unused = 0);

// One step of the table-driven UTF-8 decoding automaton: feeds one byte and
// answers the new state: 0 a character is complete (code point in *codep),
// 1 the input is invalid (the automaton stays there), anything else: inside
// a character. State and code point start at 0.
unsigned int utf8decode(unsigned int* state, unsigned int* codep, unsigned int byte);
