// Category assignment: a page's category flags (one '0'/'1' byte per
// category, the default category after the configured ones) from the
// categories' URL patterns or from the categories the page names itself.
// A category whose options have bit 0 set is exclusive: a page it takes
// gets no further category from the same assignment.
#pragma once

#include <cstdint>

inline constexpr int32_t kCategoryExclusive = 1;

// Sets the flags of the configured categories called name (ignoring case);
// an exclusive one ends the search. Nothing without flags or categories.
void ApplyCategoryByName(const char* name, char* flags);

// Sets the flags of the categories one of whose ';'-separated patterns
// occurs in the URL or path (ignoring case, '*' and '?' as wildcards); with
// USEDEFCATNAME a page that no pattern took and that holds no flag yet goes
// to the default category. False only when categories are not in use.
bool AssignCategories(const char* name, char* flags);
