#include "engine/extract/duplicates.h"

// Stubs until duplicate detection lands: every page and file is new.
bool CheckPageDuplicate(const char* /*text*/, int64_t /*length*/) { return true; }
bool CheckBinaryDuplicate(const char* /*bytes*/, int64_t /*length*/) { return true; }
bool CheckFileDuplicate(const char* /*path*/) { return true; }
