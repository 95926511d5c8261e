// Address-space reservation for the dictionary's memory pools.
//
// ReserveMemory maps a range with no access; CommitMemory makes part of it
// readable and writable; ReleaseMemory unmaps it. Failures answer nullptr.
#pragma once

#include <cstddef>

void* ReserveMemory(void* addressHint, size_t length);
void* CommitMemory(void* address, size_t length);
void ReleaseMemory(void* address, size_t length);
