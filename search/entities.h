// Numeric character entities around highlighting: the characters of a set
// (the word-join characters) are decoded from "&#N;" / "&#xH;" before a text
// is split into words, and encoded back as "&#N;" afterwards.
//
// An entity is a '&', a '#' and at least two more bytes, with a ';' at most
// 7 bytes after the '&'. `size` is the most bytes `out` may hold (without its
// terminator). Both answer 1, or 0 when text, out or set is missing.
#pragma once

#include <cstddef>
#include <string>

int DecodeEntities(const char* text, std::string* out, const char* set, size_t size);
int EncodeEntities(const char* text, std::string* out, const char* set, size_t size);
