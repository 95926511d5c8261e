// CRC-64/XZ: polynomial 0x42F0E1EBA9EA3693 processed bit-reflected (table
// polynomial 0xC96C5795D7870F42), initial value and final XOR all ones. The
// check value of "123456789" is 0x995DC9BBDF1939FA. The key of the URL
// histories and of duplicate pages; the table is built at compile time.
#pragma once

#include <cstdint>

// Stores the checksum of length bytes in result; a length of 0 or less gives 0.
void Crc64(const void* data, uint64_t* result, int64_t length);
// The checksum's 256-entry byte table, for callers that feed it only some
// of their bytes.
const uint64_t* Crc64Table();
