// Recommended links: vesk_recommended.vdat, read while the index files are
// opened when Recommended is 1, holds one link a line:
//
//   keyword text (may hold spaces and commas) SPACE page index LF
//
// The text before the line's last space is the keyword text, the number
// after it the index of the link's own page record. A line without a space,
// or whose only space is its first byte, is passed over. Lines are read
// whole, so a long keyword text stays one entry.
//
// During the search each entry whose keyword (or one of its comma-separated
// parts) matches a query word or the whole query is shown once, at most
// RecommendedMax of them, above the results (RECOMMENDED section) or as
// <vesk:recommended> elements in XML.
#pragma once

#include <cstdint>
#include <string>

#include "layout/url_limits.h"

struct RecommendedEntry {
  std::string keyword;
  int64_t page = 0;
};

// Field sizes of one link display (terminator included); longer fields are cut.
inline constexpr size_t kRecUrlSize = kUrlBufferSize;
inline constexpr size_t kRecTitleSize = 1025;
inline constexpr size_t kRecDescriptionSize = 2001;
inline constexpr size_t kRecImageSize = kUrlBufferSize;
