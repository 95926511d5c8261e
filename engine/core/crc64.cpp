/*
 * Computes the checksum a byte at a time from a compile-time table, the same one Crc64Table hands
 * out.
 */
#include "engine/core/crc64.h"

#include <array>

namespace {

constexpr std::array<uint64_t, 256> MakeTable() {
  std::array<uint64_t, 256> table{};
  for (uint64_t i = 0; i < 256; ++i) {
    uint64_t crc = i;
    // Eight rounds shift one byte value out, folding the polynomial in whenever the bit that
    // leaves is 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xC96C5795D7870F42ull : 0);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint64_t, 256> kTable = MakeTable();

}  // namespace

void Crc64(const void* data, uint64_t* result, int64_t length) {
  if (result == nullptr) return;
  if (data == nullptr || length <= 0) {
    *result = 0;
    return;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t crc = ~0ull;
  // The low byte of crc XOR the input byte picks the entry.
  for (int64_t i = 0; i < length; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  *result = ~crc;
}

const uint64_t* Crc64Table() { return kTable.data(); }
