// Classic Metaphone: the one-code phonetic key that the spelling file of the
// ASP and JavaScript platforms uses (the engine asks for at most 6 letters).
//
// GetMetaphone(word, code, max_length) codes the word's ASCII letters only
// (every other character is dropped) and answers true when the code is not
// empty. A word without ASCII letters answers false and leaves code as it
// was. REQUIRES: code has room for max_length + 2 characters: the rule for X
// may write two letters as the last ones, so with a maximum of 4 or less the
// code can reach max_length + 1 letters. The code is always zero-terminated.
#pragma once

bool GetMetaphone(const char* word, char* code, int max_length);
bool GetMetaphone(const char32_t* word, char32_t* code, int max_length);
