// Query loading (`veskSearch::LoadQuery`, search/query_loader.cpp): the
// request record copied into the object, the HTTP header, the XML head or
// the page's version comment, the search-form sections, the requests that
// end at once (no query, a page beyond MaxResultsPerQuery, no case data),
// then the query normalised and split into words.
//
// Normalisation replaces characters by one space in place (a character of
// WordJoinChars is kept where the rule says "unless joined"); the text never
// grows past kQueryMaxBytes. Splitting cuts at spaces outside double quotes;
// a quoted phrase is one word with its spaces, a '-' before its quote stays
// its first character; words beginning with '-' (excluded) follow the
// others, each group in query order.
#pragma once

#include <cstddef>
#include <string>

inline constexpr size_t kQueryMaxBytes = 2085;
inline constexpr size_t kDisplayQuerySize = 2135;
inline constexpr size_t kMetaValueDisplaySize = 65585;
// The product's home page, named in the powered-by line.
inline constexpr char kHomePageUrl[] = "https://vesk.example.org/";

// The order of query words: 0 when both or neither begin with '-', else the
// one beginning with '-' sorts after the other.
int sw_compare(const std::string& a, const std::string& b);
