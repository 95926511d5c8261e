// Text out of Office Open XML parts by plain byte scanning.
//
// A part is read whole into memory and its tags are overwritten in place
// with marker bytes, so stripping needs no second buffer:
//   1  a removed tag that separates words   -> one space
//   2  a removed tag inside a run of text   -> nothing
//   3  a paragraph end                      -> one line break
// Text stays in the part's own encoding (UTF-8); entities are not decoded.
// Every reader takes the part's bytes up to its length (the block read has a
// NUL after its last byte) and never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Largest part read or extracted: a bigger one is refused.
inline constexpr uint64_t kMaxPartSize = 256ull * 1024 * 1024;

// Tag tables: start texts and their end texts, ended by an empty text.
extern const char* const JoinStartTags[];
extern const char* const JoinEndTags[];
extern const char* const LineBreakStartTags[];
extern const char* const LineBreakEndTags[];
extern const char* const SkipStartTags[];
extern const char* const SkipEndTags[];

// Fills count bytes of text with fill. REQUIRES: text has count bytes.
void strnset(char* text, int fill, size_t count);

// The whole file into text (its size is the file's; c_str() ends it with a
// NUL). False when it cannot be opened or read, or is over kMaxPartSize.
bool FileToMemory(const char* path, std::string* text);

// Overwrites, for each '<' that begins one of the start texts (followed by a
// space or '>' or the end of the text, unless anyFollower) and has the
// matching end text somewhere after it, every byte from the '<' through that
// end text with fill. Linear in the length, however many '<' it holds.
void FilterTags(char* text, size_t length, const char* const* startTags, const char* const* endTags, char fill,
                bool anyFollower);

// Strips the part and appends its text to the output file. False when the
// part cannot be read or the output cannot be opened.
bool ParseAndStripXMLFile(const char* partFile, const char* outputFile);

// Copies the content of the first start..end element (the bytes between the
// '>' of its start tag and the end text; CR and LF as spaces, other control
// bytes dropped) into content, at most contentSize - 1 bytes, then overwrites
// the element with bytes 1. Nothing happens when either text is missing or
// the end text begins at most 7 bytes after the start. REQUIRES: text ends
// with a NUL; contentSize > 0.
void GetTagContent(char* text, const char* startText, const char* endText, char* content, size_t contentSize);

// Appends "<head>", title, description, author and keywords lines taken from
// the properties part, and "</head>". Values write '"' and '>' as entities so
// no value ends its attribute. False when the part cannot be read or the
// output cannot be opened.
bool ParseXMLForMeta(const char* partFile, const char* outputFile);

// The texts of the "<t ...>" .. "</t>" elements of a shared-strings part, in
// order. False when the part cannot be read.
bool ParseStringTable(const char* partFile, std::vector<std::string>* strings);

// Appends the worksheet's rows as tab-separated lines, shared-string cells
// taken from strings, inline-string cells from the text runs of their <is>
// element; a cell with neither a value nor an inline string ends its row.
// False when the part cannot be read.
bool ParseExcelFile(const char* partFile, const std::vector<std::string>& strings, FILE* output);
