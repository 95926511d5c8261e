// Small text operations on zero-terminated byte strings and on wide strings
// (zero-terminated arrays of char32_t code points).
//
// Byte-string case functions fold ASCII letters only; a "difference" is the
// difference of the two upper-cased bytes as unsigned values (the negated
// byte of the second string when the first ends). Wide case functions use
// the platform's wide case mapping. Nothing here allocates or keeps state.
//
// Fill bytes: in-place decoders keep a text's length by overwriting what they
// remove with kFillJoined (2) or kFillBlank (1); kWeightOpen (3) and
// kWeightClose (4), each followed by a weight byte, mark weighted regions.
// RemoveFillerBytes closes the gaps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char kFillBlank = 1;
constexpr char kFillJoined = 2;
constexpr char kWeightOpen = 3;
constexpr char kWeightClose = 4;

int CompareNoCase(const char* a, const char* b);
// Compares at most n bytes; n = 0 compares one.
int CompareNoCaseN(const char* a, const char* b, size_t n);
// First byte equal to c ignoring case; c = 0 finds the terminator.
const char* FindCharNoCase(const char* text, int c);
char* FindCharNoCase(char* text, int c);
// First occurrence of pattern ignoring case; an empty pattern answers text,
// a missing text or pattern none.
const char* FindNoCase(const char* text, const char* pattern);
char* FindNoCase(char* text, const char* pattern);
// True when text begins with list, or, when list holds ';', with any of its
// non-empty ';'-separated items, ignoring case.
bool StartsWithAnyNoCase(const char* text, const char* list);
char* ToUpperAscii(char* text);
char* ToLowerAscii(char* text);
bool IsAsciiLetter(int c);
// The value of a hexadecimal digit, -1 for any other byte.
int HexDigitValue(int c);

size_t WideLength(const char32_t* s);
// 0 when the first n characters agree after upper-casing; a terminator in
// both ends the comparison early.
int CompareWideNoCaseN(const char32_t* a, const char32_t* b, size_t n);
const char32_t* FindWideCharNoCase(const char32_t* s, char32_t c);
const char32_t* FindWideNoCase(const char32_t* s, const char32_t* pattern);

// Cuts trailing white space and bytes of set (may be null), never the first
// byte. False for an empty text.
bool TrimRight(char* text, const char* set);
// String mode: replaces every occurrence of find, left to right, and keeps the
// result only when its length is below bound (the answer says whether it
// did). Character mode: each byte of find in turn is mapped to the byte at the
// same position of replace, over the positions both have; answers true.
bool ReplaceInString(const char* find, const char* replace, char* text, bool charMode, size_t bound);

char* ToForwardSlashes(char* text);
// A copy of path with every '\\' turned into '/' ("" for a null path).
std::string SlashPath(const char* path);
std::string SlashPath(std::string_view path);
char* ToBackslashes(char* text);
void FillBytes(void* buffer, int byte, size_t count);
// Drops every kFillBlank and kFillJoined byte; a kWeightOpen or kWeightClose
// byte stays and the byte after it is dropped (unless it is the terminator).
void RemoveFillerBytes(char* text);
