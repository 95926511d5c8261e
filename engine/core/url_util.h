// URL helpers: every address the engine compares, hashes or stores passes
// through these first.
//
// URLs are byte strings (UTF-8) of at most kMaxUrlLength bytes, held in
// buffers of kUrlBufferSize. The normalising operations answer result codes
// of the Windows kind (kUrlOk, kUrlBadArgument, kUrlNoRoom with the needed
// length, terminator included, in the capacity argument, kUrlOutOfMemory).
// A scheme is a run of at least two letters, digits or '-' at the start of
// the text, followed by ':'. Percent-escapes always stand for bytes: a
// character is escaped as the bytes of its multibyte (UTF-8) form, and an
// escape is decoded to its byte; "%00" is never decoded, since a zero byte
// would cut the text. Nothing here keeps state; any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// kMaxUrlLength, the longest URL the engine keeps anywhere (pages, links,
// settings, sitemaps, the status block), is the one the search program reads:
// every other URL limit is this one.
#include "layout/url_limits.h"

constexpr uint32_t kUrlOk = 0;
constexpr uint32_t kUrlBadArgument = 0x80070057u;
constexpr uint32_t kUrlNoRoom = 0x80004003u;
constexpr uint32_t kUrlOutOfMemory = 0x8007000Eu;

// NormalizeURL flag: decode escapes after normalising.
constexpr uint32_t kUrlUnescape = 0x10000000u;
// NormalizeURL and ResolveURL flag: escape unsafe characters.
constexpr uint32_t kUrlEscapeUnsafe = 0x20000000u;

// Escape sets of EscapeURL.
constexpr int kEscapeUrl = 0;        // URLs
constexpr int kEscapeFormValue = 1;  // values of a login form
constexpr int kEscapeSet2 = 2;

// Percent-decodes in place (decoding into a buffer of capacity bytes, which
// stops once capacity bytes are produced) and answers the decoded length.
// After the first '?' a '+' becomes a space. A '%' not followed by two
// hexadecimal digits, and "%00", stay as written. The flag is not used.
size_t DecodeURLInPlace(char* text, size_t capacity, int flag = 0);
// Escapes in place as "%XX" every byte of 128 or more and every byte of the
// set; after the first '?' a space becomes '+'. When fewer than three bytes
// of room remain a byte is copied unescaped. Answers the new length.
// REQUIRES: text has room for capacity + 1 bytes (the result holds at most
// capacity bytes and its terminator).
size_t EscapeURL(char* text, size_t capacity, int set);
// The URL of a local file under g_config.STARTDIR, from baseURL, into out
// (kUrlBufferSize bytes). Errors are logged; out is then left unchanged (the
// path and base are too long together) or holds the base URL.
void BuildFileURL(char* out, const char* path, const char* baseURL, int set);
// The canonical form of text into out when it is shorter than *capacity
// bytes (out may be text). On success *capacity receives its length.
uint32_t NormalizeURL(const char* text, char* out, uint32_t* capacity, uint32_t flags);
// The absolute form of reference against base into out (*capacity + 1
// bytes); *capacity receives the result's length.
uint32_t ResolveURL(const char* base, const char* reference, char* out, uint32_t* capacity, uint32_t flags);
// The local path ('\' form) of a "file:" URL into out (*capacity bytes);
// kUrlBadArgument when url does not begin with "file:".
uint32_t PathFromFileURL(const char* url, char* out, uint32_t* capacity, uint32_t flags);
// True when the text begins with a scheme, known or not.
bool HasKnownScheme(const char* text);
// kind 0: HasKnownScheme; 1: an opaque scheme (mailto, shell, javascript,
// vbscript, about); 3: begins with "file:"; 5: ends with '/' or '\'; other
// kinds: false.
bool CheckURLKind(const char* text, int kind);
// The folder part of a path or URL into out (capacity bytes): up to and
// including its last separator ('\' with backslash, else '/'), the whole text
// when there is none or it lies among the first 7 characters, with a
// separator appended when missing and room is left; then normalised in place
// when that does not make it longer. False for missing arguments or when the
// text does not fit.
bool BaseFolderOf(const char* text, char* out, size_t capacity, bool backslash);
// Replaces every run of '/' by one '/', in place (for path parts only).
void CollapseDoubleSlashes(char* text);

// The text with the user information ("user:password@") of every
// "scheme://" address in it removed, whatever the scheme's case: what the
// engine logs, stores, writes or publishes of a URL passes through this, so
// credentials stay in the configuration. The authority ends at '/', '?',
// '#', white space or the end of the text.
std::string WithoutUserInfo(std::string_view text);
