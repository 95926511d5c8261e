// Matching and filters of one search (search/matching.cpp).
//
// After the lookup every page with a non-zero score is a candidate. One pass
// in page order then drops candidates by the site term (case-insensitive
// part of the URL), the custom meta fields, all-words matching (the page must
// have matched every query word that was neither skipped nor excluded), the
// chosen categories and the date range; the survivors are counted and their
// sort keys go into the histogram of search/scoring.h. A filter-only search
// (meta fields alone, or a lone site term) starts from every page.
//
// Meta fields by type: 1 text, 2 one option (255 = none), 3 several options,
// 4 money, any other a number (-1 = none). Search modes: numbers 1 <, 2 <=,
// 3 >, 4 >=, else equal; text 5 contains, else equal. An empty request value,
// "-1" for one option, or option 255 among several is "any": not tested.
//
// Exact phrases: a hit of a phrase's first word counts when every other
// phrase word hits the same page in the same or the neighbouring context and
// the words follow one another in the page text (punctuation between them
// allowed, another word not).
#pragma once

#include <cstdint>
#include <string>

#include "layout/url_limits.h"
#include "search/page_info_reader.h"
#include "search/search_setup.h"

struct SearchMetaField;

inline constexpr size_t kDomainMaxBytes = kMaxUrlLength - 1;
inline constexpr size_t kDateTextEncodedSize = 15;
inline constexpr int kMetaModeLess = 1;
inline constexpr int kMetaModeAtMost = 2;
inline constexpr int kMetaModeGreater = 3;
inline constexpr int kMetaModeAtLeast = 4;
inline constexpr int kMetaModeContains = 5;

// The domain of a URL: after the first "://" (not at its start) up to the
// next '/'; empty when there is none or it is longer than kDomainMaxBytes.
std::string UrlDomain(const std::string& url);

// Parses "a/b/c" into a local-time range from 00:00:00 of the first date to
// 23:59:59 of the second (month first when month_first); false when a text
// does not hold three numbers above 0 or a date cannot be converted.
bool ParseDateRange(const std::string& from, const std::string& to, bool month_first, int64_t* lower, int64_t* upper);

// The request value of a number or money field.
uint32_t MetaRequestNumber(const std::string& text, bool money_in_hundredths);
