// Little-endian integers of odd widths: the low n bytes of a number, least
// significant first (the 5-byte page-data offsets, 3- and 4-byte dictionary
// IDs and counts of the index files).
#pragma once

#include <cstdint>

// REQUIRES: buffer has room for n bytes; n above 8 counts as 8.
void StoreIntBytes(uint64_t value, unsigned char* buffer, int n);
// REQUIRES: buffer holds n readable bytes; n above 8 counts as 8.
uint64_t LoadIntBytes(const unsigned char* buffer, int n);
