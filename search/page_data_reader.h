// Page-data lines and the index streams (search/page_data_reader.cpp).
//
// vesk_pagedata.vdat holds one LF-ended line per page:
//   url|title|description|image|extra
// found through the 5-byte page-data offset of the page's page-info record.
// Only the first kPageDataLineReadMax bytes of a line are read; a line with
// fewer than four '|' gives nothing. Streams are opened read-only with
// 64-bit offsets.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Seeks beyond this offset fail on builds without large-file support.
inline constexpr long long kLargeFileSeekLimit = 2000000000;
