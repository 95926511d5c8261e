// Reading one word's row of vesk_wordmap.vdat (search/wordmap_reader.cpp).
//
// At a dictionary entry's word-map offset stands a signed 32-bit
// little-endian count n, then n CGI entries of 10 bytes (score u8, context
// flags u8, u64: page number in bits 0-23, page-text offset in bits 24-63).
// A count that is negative or needs more bytes than the file holds after the
// offset is refused, as is an offset outside the file: the search then
// reports kWordmapDataError.
#pragma once

inline constexpr char kWordmapDataError[] = "Error in wordmap file: expected data not found.";
