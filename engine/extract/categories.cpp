#include "engine/extract/categories.h"

// Stub until category assignment lands: a page's own category names set no
// flags yet.
void ApplyCategoryByName(const char* /*name*/, char* /*flags*/) {}

// Stub until category assignment lands: no pattern sets a flag yet.
bool AssignCategories(const char* /*name*/, char* /*flags*/) { return false; }
