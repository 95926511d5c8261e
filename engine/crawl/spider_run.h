// The spider run's entry points beside StartSpiderThread/SpiderIndexThread
// (index_runs.h).
#pragma once

#include <cstdint>

// The display name of a FileType code into buffer (at least 28 bytes);
// "Unknown" and false for a code without a name or no buffer.
bool FileTypeName(int32_t code, char* buffer);
