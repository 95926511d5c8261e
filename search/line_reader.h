// Whole lines of the search program's small text files (spelling,
// recommended links, autocomplete suggestions).
//
// ReadWholeLine reads one line of any length: every byte up to and including
// the next LF (or to the end of the file), NUL bytes included, so no line is
// split in pieces and no byte is lost. It answers false only at the end of
// the file with nothing read.
#pragma once

#include <cstdio>
#include <string>

bool ReadWholeLine(FILE* stream, std::string& line);
