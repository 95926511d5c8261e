// Result output (search/result_output.cpp): what a search writes about its
// results. HTML goes into the output sections (HEADING, SUMMARY, SUGGESTION,
// PAGESCOUNT, SORTING, SEARCHTIME, PAGENUMBERS, CATSUMMARY) and the results
// text, which the template places later; XML is printed at once inside the
// RSS channel, one <item> per result.
//
// Links repeat the request: "vesk_query=<query URL-encoded>" followed by the
// meta-field, category and date parameters and the paging, matching, sort
// and output values, joined to the link base by the link separator and cut
// at kLinkMaxBytes. Every value from the request is URL-encoded and the link
// base HTML-escaped, so a link is safe inside an HTML attribute.
//
// Result blocks cover positions (page - 1) x per-page up to the next page,
// never past the kept results. Page data (URL, title, description) comes
// entity-encoded from the engine and is shown as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/url_limits.h"

// Link queries and full links hold at most this many bytes.
inline constexpr size_t kLinkMaxBytes = kMaxUrlLength - 1;
// The meta-field and category parameters each hold at most this many bytes;
// a parameter that would not fit is left out with those after it.
inline constexpr size_t kLinkParamsMaxBytes = kMaxUrlLength + 1;
// Buffers of the page-data fields of one result (terminator included).
inline constexpr size_t kResultUrlSize = kUrlBufferSize;
inline constexpr size_t kResultTitleSize = 1025;
inline constexpr size_t kResultDescriptionSize = 2001;
inline constexpr size_t kResultImageSize = kUrlBufferSize;
// Page links reach this many pages before and after the current one.
inline constexpr int64_t kPageLinkSpan = 10;

inline constexpr char kCorruptIndexMessage[] =
    "Error: Corrupted or invalid index files. Please re-index and try again.";

// What one result block shows, read from the index and formed once for
// either output (`veskSearch::ReadResultBlockFields`).
struct ResultBlockFields {
  int64_t page = 0;
  int file_type = 0;
  int64_t date = 0;
  int64_t file_size = 0;
  std::string url, title, description, image;  // page data, as stored
  std::string link;                            // the URL with its highlight parameter or PDF fragment
  std::string target;                          // the link-target attribute
  const uint8_t* categories = nullptr;         // the page's category bytes; none without categories
};

// "Sun, 05 Mar 2023 14:02:09 UTC" for a date in seconds since 1970 (UTC).
std::string RssDate(int64_t date);
// "05 Mar 2023" (UTC).
std::string ResultDate(int64_t date);
// The size shown in HTML: kilobytes rounded down, at least 1.
int64_t FileSizeKilobytes(int64_t bytes);
// The URL cut to `truncate` bytes with "..." after it when it is longer and
// the result stays within kLinkMaxBytes; unchanged for truncate <= 0.
std::string ShownUrl(const std::string& url, int truncate);
// Pages of results: matched / per_page rounded up (0 for per_page < 1).
int64_t ResultPageCount(int64_t matched, int64_t per_page);
