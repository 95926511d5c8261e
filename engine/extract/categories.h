// Category assignment: a page's category flags ('1' per category it belongs
// to) from URL patterns or from the categories the page names itself.
#pragma once

// Sets the flags of the configured categories called name (ignoring case);
// an exclusive one ends the search. Nothing without flags or categories.
void ApplyCategoryByName(const char* name, char* flags);

// Sets flags by the categories' URL patterns matched against the URL or
// path; false only when categories are not in use.
bool AssignCategories(const char* name, char* flags);
