// Page records: per page one page-data line, one page-info record and the
// page-text tokens (layouts in layout/index_layout.h).
//
// Run set-up opens the three files, writes the page-data header and fills
// g_pageRecords; these writers append to them; the write-out closes them.
// Per page: ResetPageRecord, index the texts (tokens and hits),
// WritePageData, WritePageInfo with the offset it answered, count the page.
//
// Bounds kept so every reader of the files finds what it expects:
//  - a page-data line (separators and line feed included) stays within
//    kPageDataLineBudget bytes: fields are cut at a character or entity
//    boundary, the description first, the URL last;
//  - a text meta value is cut at a UTF-8 boundary to its length prefix's
//    maximum (255 bytes for the small head, 65,535 for the big head).
// Run thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "layout/index_layout.h"

struct PageRecordFiles {
  FILE* pageData = nullptr;
  FILE* pageText = nullptr;
  FILE* pageInfo = nullptr;
  uint64_t pageTextOffset = 0;  // bytes of tokens written
  uint64_t pageInfoSize = 0;    // bytes of records written ("PageInfoSize")
  int dictIdLen = 4;            // bytes per page-text token
  bool bigHead = false;         // CGI output: 19-byte page-info head
  bool keepPageText = false;    // page text is written
  // 32-bit build: the run's address-space limit (2 or 4 GB), which the page
  // text, the word map and the merged word-map file may not reach; 0 none.
  uint64_t addressSpaceLimit = 0;
  // JavaScript platform: page-data elements in the current script array, and
  // the number of the next array ("pagedata%d").
  int32_t scriptPageDataElements = 0;
  int32_t scriptPageDataArrays = 0;
};

extern PageRecordFiles g_pageRecords;

// The longest page-data line written, line feed included: below the search
// program's 7,260-byte line read.
inline constexpr size_t kPageDataLineBudget = kPageDataLineReadMax - 1;

// One page-data field escaped: CR and LF become spaces, " & ' < > | become
// numeric references, other bytes are copied. Stops before the first
// character or reference that would pass maxBytes.
std::string EncodePageDataField(std::string_view text, size_t maxBytes = SIZE_MAX);

// Writes one escaped field to stream; answers the bytes written.
size_t WriteTextField(FILE* stream, std::string_view text);

// Appends one page-data line; answers its byte offset in the page-data file,
// -1 when it could not be written. The JavaScript platform appends a script
// array element instead and answers 0. The title is the caller's buffer of
// titleCapacity bytes: with TRUNCATE_TITLELEN it is cut there (at a character
// boundary) and "..." is appended while the result stays below 512 bytes.
// URL, image URL and extra URL go through REWRITELINKS. extraUrl may be null.
int64_t WritePageData(const char* url, char* title, size_t titleCapacity, const char* description, const char* imageUrl,
                      const char* extraUrl);

// Appends one page-info record for the current meta-field values of the
// configuration, then resets them to none. date null: none (stored as -1).
// categoryFlags: one '0'/'1' per category, null without categories.
bool WritePageInfo(uint64_t pageDataOffset, int64_t fileSize, const int64_t* date, int32_t pageBoost,
                   const char* categoryFlags, int fileType);

// Resets every configured meta field's page value to none.
void ResetMetaValues();

// Sets category bit n in bytes.
void SetCategoryBit(int32_t n, uint8_t* bytes);

// Answer of WritePageTextToken when the token cannot be written: the ID does
// not fit the token, or the 32-bit page-text limit was reached (logged).
// Word adding stops for the run.
inline constexpr int64_t kTokenRefused = -1;

// Appends one token when page text is kept; answers the page-text offset at
// which it starts, 0 without page text, kTokenRefused as above. Throws
// std::runtime_error for a variant above 255.
int64_t WritePageTextToken(int64_t id, int32_t variant);

// The highest ID the run's tokens hold.
uint64_t MaxPageTextId();
