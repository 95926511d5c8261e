// Small helpers shared by the URL functions: scheme length and percent-escapes.
#pragma once

#include <cstddef>
#include <string>

// Length of the scheme name at the start of text (a run of at least two
// letters, digits or '-' followed by ':'), 0 when there is none.
size_t SchemeLength(const char* text);
// When p starts an escape "%XX" of a byte other than 0, stores the byte.
bool DecodeEscape(const char* p, unsigned char* byte);
// Appends "%XX" (upper-case digits) for the byte.
void AppendEscape(unsigned char byte, std::string* out);
