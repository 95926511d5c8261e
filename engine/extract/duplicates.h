// Duplicate detection: with USE-CRC each content is indexed once per run.
//
// The page check takes a CRC-64/XZ of the blanked page text without fill
// bytes (0x01, 0x02) and white space (space, LF, CR); the binary check a
// CRC-64 of the bytes. Each keeps the CRCs seen in its own history table of
// the run (created by run set-up). A CRC of 0 (an empty or white-space-only
// text) is never remembered, so it is never a duplicate. A history that
// cannot grow is thrown as a RunFailure, which ends the run.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-64/XZ of the bytes of text that are not in skipSet, reading at
// most maxLength bytes (skipped ones included) and stopping at a zero byte.
// 0 for a maxLength of 0 or less or a text that begins with a zero byte.
uint64_t Crc64Skipping(const char* text, int64_t maxLength, const unsigned char* skipSet, size_t setSize);

// True when the page is new (its CRC is then remembered).
bool CheckPageDuplicate(const char* text, int64_t length);
// The same over raw bytes.
bool CheckBinaryDuplicate(const char* bytes, int64_t length);
// Reads the whole file into the secondary scan buffer and applies
// CheckBinaryDuplicate; true when the file is new or could not be checked
// (with the reason set: 11 unreadable, 4 too large), false for a duplicate
// (reason 3).
bool CheckFileDuplicate(const char* path);
