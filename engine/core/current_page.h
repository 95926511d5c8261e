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

// Unmaps a scan buffer's reserved range.
struct ScanBufferRelease {
  size_t reserved = 0;
  void operator()(char* data) const;
};

// A scan buffer reserves room for the largest file allowed but commits
// memory only as the files read need it (FitScanBuffer), so its memory
// follows the files rather than MAXFILESIZE_LIMIT. Its address never
// changes, so text already handed out stays valid as it grows.
struct ScanBuffer {
  std::unique_ptr<char[], ScanBufferRelease> data;
  size_t size = 0;       // MAXFILESIZE_LIMIT + 2: the bound every reader and writer keeps to
  size_t committed = 0;  // bytes from data on that are usable now (grows, never shrinks)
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
// Run set-up: secondary, then primary buffer of maxFileSize + 2 bytes, each
// with its first kScanBufferStart bytes (or all, when smaller) usable.
// Throws RunFailure with the failing buffer's text.
void AllocateScanBuffers(int64_t maxFileSize);
inline constexpr size_t kScanBufferStart = 1 << 20;
// Makes the buffer's first `bytes` bytes (at most its size) usable, before
// they are written. Throws RunFailure with the buffer's allocation
// failure text when the memory cannot be had.
void FitScanBuffer(ScanBuffer& buffer, uint64_t bytes);
// Before a file of `bytes` bytes is read and turned into text: the
// secondary buffer for its bytes and a terminator, the primary one for its
// text (text from UTF-16 takes up to half as much again), within their sizes.
void FitScanBuffers(uint64_t bytes);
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
// room for the terminator, and made usable) and terminates them; answers the
// bytes read, 0 without a buffer.
size_t ReadIntoScanBuffer(FILE* file, ScanBuffer& buffer, size_t count);
