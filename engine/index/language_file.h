// Language files: the 49 message texts of the search page.
//
// A VLANG file (in the engine's "lang" folder, named by VLANGFILE; a value
// holding '/' is a whole path) is UTF-16LE with FF FE, UTF-8 with EF BB BF,
// or plain bytes. Lines end with LF (CR dropped) and are read in pieces of at
// most 600 bytes. Lines shorter than 2 bytes or starting with '#' are
// comments. An entry is "STR_<NAME>=<text>" anywhere in a line: the name runs
// up to the first '=' and must be one of the 49 names exactly; the text is
// the rest of the line, at most 499 bytes. Each accepted entry is written at
// once as a string setting of the current platform, in file order.
#pragma once

#include <cstdio>
#include <string>

// The path of the configured language file.
std::string LanguageFilePath();

// 1 when the file was read to its end (complete or not), 0 when it could not
// be opened, parsed or read. Fewer than 49 entries are logged and reported.
int WriteLanguageStrings(FILE* out);
