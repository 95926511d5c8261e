// Query word lookup (search/word_lookup.cpp): each query word is found in the
// dictionary and its word-map rows are folded into one PageMatchRecord per
// page.
//
// A word matches dictionary entries
//   - exactly: its bytes equal an entry's base word (variants are not
//     compared); the scan ends at the first match;
//   - by pattern (it holds '*' or '?', or SearchAsSubstring is 1): the base
//     word or any variant matches it through WildCardCompare; every entry
//     is tried, within MaxMatches in all and MaxMatches / words per word;
//   - as an exact phrase (it holds a space and AllowExactPhrase is 1): the
//     entries of its first word, each hit verified against the other words'
//     rows and the page text.
// A word beginning with '-' is excluded: its pages are thrown out. A word
// "site:text" or "url:text" is a site term (a filter on the URL).
//
// Folding: an entry with score 0 marks a page deleted from the index and is
// dropped; a page number at or beyond NumPages ends the search with an error.
#pragma once

#include <cstddef>

#include "layout/url_limits.h"

// Query words hold at most this many bytes (the query's own limit).
inline constexpr size_t kQueryWordMaxBytes = 2085;
inline constexpr size_t kSiteTextMaxBytes = kMaxUrlLength;
inline constexpr size_t kEncodedQuerySize = 2135;
inline constexpr char kInvalidPageNumber[] = "Error in wordmap: page number is invalid.";
