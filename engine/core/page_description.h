// The page description built from page text, and the "..." ending shared
// with the META reader.
//
// MakeDescription walks the text byte by byte: word bytes (word-class
// characters and every byte of 128 and above, so UTF-8 and code-page
// letters survive) are copied, a run of white space or blank fillers becomes
// one space (none at the start), a weight marker 3 or 4 is dropped with the
// byte after it, anything else is dropped. It stops at DESCLENGTH_LIMIT - 1
// bytes; a description that fills them ends in "...". With UTF-8 output no
// cut splits a character.
#pragma once

#include <cstddef>

// Fills g_currentPage.description from text. REQUIRES: the page record is
// allocated (run set-up).
void MakeDescription(const char* text);

// Replaces the last three bytes of a text of length bytes by "..." and
// terminates it; with UTF-8 output the dots start where no character is cut.
// A text shorter than three bytes only loses a cut character. Answers the
// new length.
size_t EndWithDots(char* text, size_t length);

// The length of the longest prefix of text[0, length) that ends on a
// character boundary: length itself unless UTF-8 output is on and the text
// ends inside a character.
size_t CompleteCharacterPrefix(const char* text, size_t length);
