// Image and media metadata: exiftool's "-S" tag lines into a small page.
//
// The input is exiftool's short output, one "Tag: value" line per tag (LF or
// CR LF), zero-terminated in the primary scan buffer. A value is found by its
// whole tag name at the start of a line (GetExifValue), so "Title: " never
// matches an "XPTitle: " line. Title, description and keywords go into
// g_currentPage; the buffer's text is replaced by
//   <html><head>\n [<title>..</title>\n] [AUTHOR, DESCRIPTION, KEYWORDS
//   META lines] [<body>width:..<br>...</body>\n] </html>
// in which '<', '>', '"' and '&' of every value (body values included) are
// written as entities (the page reader decodes them), so a tag value can
// never end an attribute or add markup. Run thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/file_types.h"

// Longest value taken from a tag line; the rest of a longer one is dropped.
inline constexpr size_t kExifValueMax = 20000;

// The value after the first occurrence of key at the start of a line (or of
// the text) up to the first CR or LF, at most kExifValueMax bytes, into
// *destination. Answers its length; 0 when the key does not occur so or its
// value is empty (destination untouched).
size_t GetExifValue(const char* text, const char* key, std::string* destination);

// Rewrites the tag lines in text into the page in place and stores the
// page's length in *length; type is Image (12) or Media (19). A part of the
// page that would take it past MAXFILESIZE_LIMIT bytes is left out (with a
// warning naming displayName). Answers true.
// REQUIRES: text has room for MAXFILESIZE_LIMIT + 1 bytes.
bool ParseExifOutput(char* text, int64_t* length, const char* displayName, FileType type);
