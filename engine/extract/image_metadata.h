// Image and media metadata: the converter's tag lines into a small page.
#pragma once

#include <cstdint>

#include "engine/core/file_types.h"

// Rewrites the tag lines in text into title, description, keywords and a
// small HTML page in place; *length receives the page's length. type is
// Image (12) or Media (19). Answers true.
bool ParseExifOutput(char* text, int64_t* length, const char* displayName, FileType type);
