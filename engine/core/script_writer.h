// Writers of byte, wide and script-quoted strings into open output files.
//
// Each answers the total that its formatted writes report. Failures that end
// a run are thrown as RunFailure.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Writes the first n bytes of text (all when n is 0) through a format that
// takes one string; an empty or missing text writes the format with "".
int WriteStringN(FILE* file, const char* format, const char* text, size_t n);
// Converts the first n characters (all when n is 0) to UTF-8 (strict) and
// writes them through the format. Throws "Error: unable to write UTF-8
// string." when nothing could be encoded.
int WriteWideAsUtf8(FILE* file, const char* format, const char32_t* wide, size_t n);
// Writes a string for a quoted string of generated script or data: '"' as \"
// (as "" for the ASP platform, g_config.OUTPUT 1), '\' as \\, and unless raw
// every character that has a numeric entity as that entity (for a byte
// string only '&', '\'', '<', '>' and '|'). Wide characters are written as
// UTF-8. Control bytes become spaces and U+2028/U+2029 \u2028/\u2029 (not
// for ASP), so the string never ends a script line. An empty string writes
// nothing.
int WriteScriptString(FILE* file, const char* text, bool raw);
// The text WriteScriptString writes (up to the first NUL).
std::string ScriptStringText(std::string_view text, bool raw);
int WriteScriptWideString(FILE* file, const char32_t* wide, bool raw);
