// Little-endian integers: the byte order of the index files, the shared-memory
// blocks and the document formats the engine reads. Odd widths (the 5-byte
// page-data offset, 3- and 4-byte token IDs) are the low bytes of the value.
//
// The Unchecked readers and the writers trust the caller (REQUIRES lines);
// GetLittleEndian takes the end of the buffer and answers false rather than
// read past it. Readers of outside data check first, then read unchecked.
#pragma once

#include <cstddef>
#include <cstdint>

// REQUIRES: dst has room for width (<= 8) bytes.
inline void PutLittleEndian(uint8_t* dst, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

// REQUIRES: src holds width (<= 8) bytes.
inline uint64_t GetLittleEndianUnchecked(const uint8_t* src, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t{src[i]} << (8 * i);
  return v;
}

// Reads width bytes at src when they lie before end.
inline bool GetLittleEndian(const uint8_t* src, const uint8_t* end, size_t width, uint64_t* out) {
  if (src > end || static_cast<size_t>(end - src) < width) return false;
  *out = GetLittleEndianUnchecked(src, width);
  return true;
}

// Fixed widths. REQUIRES: p holds 2, 4 or 8 bytes.
inline uint32_t GetLe16Unchecked(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
inline uint32_t GetLe32Unchecked(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t GetLe64Unchecked(const uint8_t* p) {
  return GetLe32Unchecked(p) | static_cast<uint64_t>(GetLe32Unchecked(p + 4)) << 32;
}

// REQUIRES: p has room for 4 bytes.
inline void PutLe32(uint8_t* p, uint32_t value) { PutLittleEndian(p, value, 4); }
