/*
 * Packs and unpacks integers by shifting, so the stored order does not depend on the machine:
 * 0x010203 in 3 bytes is 03 02 01.
 */
#include "engine/core/int_bytes.h"

void StoreIntBytes(uint64_t value, unsigned char* buffer, int n) {
  // Shifting a 64-bit value by 64 or more is undefined.
  if (n > 8) n = 8;
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t LoadIntBytes(const unsigned char* buffer, int n) {
  if (n > 8) n = 8;
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(buffer[i]) << (8 * i);
  return value;
}
