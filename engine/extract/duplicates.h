// Duplicate detection: with USE-CRC each content is indexed once per run.
//
// The page check takes a CRC-64 of the blanked page text without fill bytes
// and white space; the binary check a CRC-64 of the bytes. Each keeps the
// CRCs seen in its own history table of the run.
#pragma once

#include <cstdint>

// True when the page is new (its CRC is then remembered).
bool CheckPageDuplicate(const char* text, int64_t length);
// The same over raw bytes.
bool CheckBinaryDuplicate(const char* bytes, int64_t length);
// Reads the whole file and applies CheckBinaryDuplicate; true when the file
// is new or could not be checked (with the reason set), false for a duplicate.
bool CheckFileDuplicate(const char* path);
