// UTF-8 and 32-bit character (UCS-4) conversions.
//
// The decoder and encoder here are the engine's own, independent of the
// locale; they accept the extended 5- and 6-byte forms. Strict mode (flag
// kUtf8SkipInvalid off) fails on the first invalid byte or character; lenient
// mode skips it. Surrogates (U+D800 to U+DFFF) are never valid characters.
//
// MultiByteToWide and WideToMultiByte are the platform's conversions in the
// process's character-type locale (UTF-8 in the engine); they never change
// the locale. All functions are stateless and thread-safe.
#pragma once

#include <cstddef>

constexpr unsigned kUtf8SkipInvalid = 1;
constexpr unsigned kUtf8DropBom = 2;

// Decodes length bytes into output (capacity characters; output may be null
// to count). Answers the number of characters stored (or counted), 0 on
// failure or when the output is full while characters remain. bytesUsed, when
// given, receives the total length of the decoded sequences. The output is
// not terminated.
size_t DecodeUtf8ToUcs4(const char* input, size_t length, char32_t* output, size_t capacity, unsigned flags,
                        size_t* bytesUsed);
// Encodes count characters into output (capacity bytes; null to measure).
// Answers the number of bytes stored or needed, 0 on failure (an invalid
// character in strict mode, or a character that does not fit). The output is
// not terminated.
size_t EncodeUcs4ToUtf8(const char32_t* input, size_t count, char* output, size_t capacity, unsigned flags);
// The first valid character of the text, skipping invalid bytes before it.
// bytesUsed receives its length plus the length of encoded surrogates skipped
// before it. No valid character: the first byte sign-extended, bytesUsed 0.
char32_t DecodeUtf8Char(const char* text, size_t length, size_t* bytesUsed);

// Converts the whole zero-terminated text in the process locale; stores at
// most capacity characters (and a terminator when room is left). Answers the
// number stored, the number needed when output is null, -1 for an invalid
// sequence. codePage, flags and length are not used.
int MultiByteToWide(unsigned codePage, unsigned flags, const char* text, int length, char32_t* output, size_t capacity);
// The reverse: at most capacity bytes, only whole characters; -1 for a
// character the locale cannot express.
int WideToMultiByte(unsigned codePage, unsigned flags, const char32_t* wide, int length, char* output, size_t capacity);
