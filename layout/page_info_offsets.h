// vesk_pageoffsets.vdat: where each record of vesk_pageinfo.vdat starts, so
// that the search program reaches a page's record without walking the
// records before it. Written by the engine beside the page info, in the same
// swapped set; the search reads it only when it describes the page info it
// has (the same settings and file size, and its own check values hold), and
// otherwise walks the page info as without it.
//
//   header (kPageOffsetsHeaderSize bytes, little-endian):
//     0  8  "VESKPOF1"
//     8  4  format version (1)
//    12  1  1 with the 19-byte record head, 0 with the 17-byte one
//    13  3  zero
//    16  8  number of records N
//    24  8  bytes of all records (PageInfoSize)
//    32  8  size of the page-info file
//    40  4  category bytes every record holds behind its head
//    44  4  entries per block (kPageOffsetsBlockEntries)
//    48  8  check value of bytes 0..47 and of the block check values
//   block check values: one 64-bit value per block of the table
//   table: N + 1 unsigned 64-bit record starts (the last one is the end of
//     the last record), in blocks of kPageOffsetsBlockEntries entries (the
//     last block may be shorter); a block is checked when it is first read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "layout/index_layout.h"

inline constexpr char kPageOffsetsFileName[] = "vesk_pageoffsets.vdat";
inline constexpr char kPageOffsetsTempName[] = "vesk_pageoffsets.tmp";
inline constexpr char kPageOffsetsMagic[8] = {'V', 'E', 'S', 'K', 'P', 'O', 'F', '1'};
inline constexpr uint32_t kPageOffsetsVersion = 1;
inline constexpr size_t kPageOffsetsHeaderSize = 56;
inline constexpr size_t kPageOffsetsCheckedHeaderBytes = 48;
inline constexpr uint32_t kPageOffsetsBlockEntries = 64;
inline constexpr size_t kPageOffsetsEntryBytes = 8;

struct PageOffsetsHeader {
  bool bigHeads = false;
  uint64_t records = 0;
  uint64_t recordBytes = 0;
  uint64_t pageInfoFileSize = 0;
  uint32_t categoryBytes = 0;
  uint32_t blockEntries = kPageOffsetsBlockEntries;
};

// A check value that changes whenever one 8-byte word of the data changes
// (each step is a one-to-one function of the running value), seeded so that
// blocks cannot stand in for one another.
inline uint64_t PageOffsetsCheck(const uint8_t* data, size_t size, uint64_t seed) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = (seed + 1) * kMul ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    h = (h ^ GetLe64Unchecked(data + i)) * kMul;
    h ^= h >> 31;
  }
  uint8_t tail[8] = {0};
  if (size > i) std::memcpy(tail, data + i, size - i);
  h = (h ^ GetLe64Unchecked(tail)) * kMul;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// Entries of the table and blocks it is cut into.
constexpr uint64_t PageOffsetsEntries(uint64_t records) { return records + 1; }
constexpr uint64_t PageOffsetsBlocks(uint64_t records, uint32_t blockEntries) {
  return (PageOffsetsEntries(records) + blockEntries - 1) / blockEntries;
}

// REQUIRES: dst has kPageOffsetsCheckedHeaderBytes bytes.
inline void EncodePageOffsetsHeader(uint8_t* dst, const PageOffsetsHeader& h) {
  std::memset(dst, 0, kPageOffsetsCheckedHeaderBytes);
  std::memcpy(dst, kPageOffsetsMagic, sizeof kPageOffsetsMagic);
  PutLittleEndian(dst + 8, kPageOffsetsVersion, 4);
  dst[12] = h.bigHeads ? 1 : 0;
  PutLittleEndian(dst + 16, h.records, 8);
  PutLittleEndian(dst + 24, h.recordBytes, 8);
  PutLittleEndian(dst + 32, h.pageInfoFileSize, 8);
  PutLittleEndian(dst + 40, h.categoryBytes, 4);
  PutLittleEndian(dst + 44, h.blockEntries, 4);
}

// The fields of a header's first kPageOffsetsCheckedHeaderBytes bytes; false
// for another file, format or block size.
inline bool DecodePageOffsetsHeader(const uint8_t* src, PageOffsetsHeader* h) {
  if (std::memcmp(src, kPageOffsetsMagic, sizeof kPageOffsetsMagic) != 0) return false;
  if (GetLe32Unchecked(src + 8) != kPageOffsetsVersion || src[12] > 1) return false;
  if (src[13] != 0 || src[14] != 0 || src[15] != 0) return false;
  h->bigHeads = src[12] == 1;
  h->records = GetLe64Unchecked(src + 16);
  h->recordBytes = GetLe64Unchecked(src + 24);
  h->pageInfoFileSize = GetLe64Unchecked(src + 32);
  h->categoryBytes = GetLe32Unchecked(src + 40);
  h->blockEntries = GetLe32Unchecked(src + 44);
  return h->blockEntries == kPageOffsetsBlockEntries;
}

// The check value of a header's checked bytes followed by the block check
// values. REQUIRES: header has kPageOffsetsCheckedHeaderBytes bytes.
inline uint64_t PageOffsetsHeaderCheck(const uint8_t* header, const std::vector<uint64_t>& blockChecks) {
  std::vector<uint8_t> bytes(header, header + kPageOffsetsCheckedHeaderBytes);
  bytes.resize(kPageOffsetsCheckedHeaderBytes + blockChecks.size() * kPageOffsetsEntryBytes);
  for (size_t b = 0; b < blockChecks.size(); ++b)
    PutLittleEndian(bytes.data() + kPageOffsetsCheckedHeaderBytes + b * kPageOffsetsEntryBytes, blockChecks[b], 8);
  return PageOffsetsCheck(bytes.data(), bytes.size(), 0);
}

// The offsets file of the page-info bytes `info` (size bytes, the whole
// file), its records read with the given head and category bytes; false
// when they are not whole (a record shorter than its head and category
// bytes, or running past the end): no offsets describe such a file.
inline bool BuildPageOffsetsFile(const uint8_t* info, size_t size, bool bigHeads, uint32_t categoryBytes,
                                 std::string* out) {
  const size_t head = PageInfoHeadSize(bigHeads);
  std::vector<uint8_t> table;
  size_t used = 0;
  uint64_t records = 0;
  for (;; ++records) {
    table.resize(table.size() + kPageOffsetsEntryBytes);
    PutLittleEndian(table.data() + table.size() - kPageOffsetsEntryBytes, used, 8);
    if (used == size) break;
    const size_t left = size - used;
    const size_t length = left < head ? 0 : bigHeads ? GetLe32Unchecked(info + used) : GetLe16Unchecked(info + used);
    if (length < head + categoryBytes || length > left) return false;
    used += length;
  }
  PageOffsetsHeader h;
  h.bigHeads = bigHeads;
  h.records = records;
  h.recordBytes = size;
  h.pageInfoFileSize = size;
  h.categoryBytes = categoryBytes;
  const size_t blockBytes = size_t{kPageOffsetsBlockEntries} * kPageOffsetsEntryBytes;
  std::vector<uint64_t> checks;
  for (size_t at = 0, b = 0; at < table.size(); at += blockBytes, ++b)
    checks.push_back(PageOffsetsCheck(table.data() + at, std::min(blockBytes, table.size() - at), b + 1));
  uint8_t header[kPageOffsetsHeaderSize];
  EncodePageOffsetsHeader(header, h);
  PutLittleEndian(header + kPageOffsetsCheckedHeaderBytes, PageOffsetsHeaderCheck(header, checks), 8);
  out->assign(reinterpret_cast<const char*>(header), sizeof header);
  for (uint64_t c : checks) {
    uint8_t v[8];
    PutLittleEndian(v, c, 8);
    out->append(reinterpret_cast<const char*>(v), sizeof v);
  }
  out->append(reinterpret_cast<const char*>(table.data()), table.size());
  return true;
}
