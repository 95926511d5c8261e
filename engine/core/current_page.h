// The one page being indexed, g_currentPage, and the two scan file buffers.
//
// Pages are indexed one after the other on the run thread, so nothing here is
// locked. Run set-up allocates the heap blocks (location, title, description,
// category flags, scan buffers) once per run and run teardown frees them;
// ResetPageRecord clears the record before every file or page. The record
// writers read it once the pipeline has filled it.
//
// Widths (bytes, terminator included): location 2,084; title 513;
// description DESCLENGTH_LIMIT + 1; image URL 2,084; collected keywords
// 20,001; category flags one '0'/'1' byte per category and a 0 byte. Each scan
// buffer is MAXFILESIZE_LIMIT + 2 bytes, so the largest accepted file (below
// MAXFILESIZE_LIMIT bytes) still has room for its terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "layout/url_limits.h"

inline constexpr size_t kPageLocationSize = kUrlBufferSize;
inline constexpr size_t kPageTitleSize = 513;
inline constexpr size_t kPageImageUrlSize = kUrlBufferSize;
inline constexpr size_t kPageKeywordsSize = 20001;
inline constexpr int32_t kMinPageBoost = -9;
inline constexpr int32_t kMaxPageBoost = 9;

struct CurrentPage {
  std::unique_ptr<char[]> location;     // kPageLocationSize bytes
  std::unique_ptr<char[]> title;        // kPageTitleSize bytes
  std::unique_ptr<char[]> description;  // descriptionSize bytes
  size_t descriptionSize = 0;           // DESCLENGTH_LIMIT + 1
  int64_t date = 0;                     // seconds since 1970, 0 unknown
  char imageUrl[kPageImageUrlSize] = {};
  int64_t fileSize = 0;
  // '1'/'0' per category, then 0; null when categories are not in use.
  std::unique_ptr<char[]> categoryFlags;
  int32_t categoryCount = 0;
  int32_t categoryByteCount = 0;
  int32_t pageBoost = 0;     // -9 to 9
  int32_t blankedBytes = 0;  // bytes of the current text overwritten with fill bytes
  char keywords[kPageKeywordsSize] = {};
  // The charset the server declared for the page (a code page), 0 none.
  int32_t codePage = 0;
};

extern CurrentPage g_currentPage;

struct ScanBuffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;  // MAXFILESIZE_LIMIT + 2
};

extern ScanBuffer g_primaryScanBuffer;    // the text to index, zero-terminated
extern ScanBuffer g_secondaryScanBuffer;  // raw bytes read from disk

// Run set-up: allocates location, title and description (descriptionLimit + 1
// bytes), all zeroed. Throws RunFailure with the failing block's text.
void AllocatePageRecord(int32_t descriptionLimit);
// Run set-up: category flags for count categories, the count bytes set to
// 0x01 and a 0 after them; sets the category and byte counts. count <= 0
// leaves the page without category flags. Throws on allocation failure.
void AllocateCategoryFlags(int32_t count);
// Run set-up: secondary, then primary buffer of maxFileSize + 2 bytes.
void AllocateScanBuffers(int64_t maxFileSize);
// Run teardown.
void FreePageRecord();
void FreeCategoryFlags();
void FreeScanBuffers();

// True while category flags exist for the run.
bool PageCategoriesInUse();

// Before every file or page: empties location, title, description and image
// URL, sets date, size, boost and code page to 0 and every category byte to '0'. Leaves
// the blanked-byte count, the keywords and the scan buffers alone.
void ResetPageRecord();

// Reads up to count bytes of file into the buffer (count is cut to leave
// room for the terminator) and terminates them; answers the bytes read, 0
// without a buffer.
size_t ReadIntoScanBuffer(FILE* file, ScanBuffer& buffer, size_t count);
