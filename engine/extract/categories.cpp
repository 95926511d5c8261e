#include "engine/extract/categories.h"

// Stub until category assignment lands: a page's own category names set no
// flags yet.
void ApplyCategoryByName(const char* /*name*/, char* /*flags*/) {}
