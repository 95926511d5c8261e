// Page records as the search program holds them: vesk_pageinfo.vdat read
// whole into one image and indexed in place (search/page_info_reader.cpp).
//
// Record (layout/index_layout.h): head (19 bytes with UseBigPageInfoData,
// else 17) | NumCatBytes category bytes when UseCats is 1 | the meta-field
// values when UseMetaFields is 1. Records follow one another; their length
// fields add up to PageInfoSize. A record shorter than its head plus its
// category bytes is refused, so the head and the category bytes of every
// indexed page lie inside the image; meta values are read only within their
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the records lie in the image: entry i is page i's record start,
// the last entry the end of the last record (NumPages + 1 entries, or none
// before the image is loaded).
using PageInfoStarts = std::vector<size_t>;

// Meta-field types as the engine writes their values.
inline constexpr int kMetaTypeText = 1;
inline constexpr int kMetaTypeOption = 2;
inline constexpr int kMetaTypeOptions = 3;

// One page's value of one meta field.
struct PageMetaValue {
  int type = 0;
  int32_t number = -1;           // numbers and money (-1 none)
  std::string text;              // text fields
  std::vector<uint8_t> options;  // one option (255 none) or the chosen options
};
