// The dictionary's lookup file, vesk_dictlookup.vdat: written by the engine
// beside vesk_dictionary.vdat (in the same swapped set), so that the search
// program finds a word's entry, and an ID's line, without reading the whole
// dictionary. It is only ever a shortcut: any doubt about it and the search
// reads the dictionary as it would without it.
//
// All integers little-endian.
//   header (kLookupHeaderBytes):
//     0  magic "VDLOOKUP"            8  u32 version     12 u32 usable (0: use the dictionary)
//     16 u64 dictionary bytes        24 u64 hash of its first kLookupEdgeBytes
//     32 u64 hash of its last kLookupEdgeBytes
//     40 u64 base lines (entries)    48 u64 base-word bytes (each word + 1)
//     56 u64 variant bytes (each variant text + 2)
//     64 u64 slots (a power of two, a multiple of kLookupSlotsPerBlock)
//     72 u64 hash of bytes 0..71
//   entries, one per base line in ID order (kLookupEntryBytes each):
//     u64 offset of the base line, u32 bytes of the base line and its variant
//     lines (the entry's span), u32 0, u64 LookupSpanHash(id, span)
//   slots: u32 LookupWordTag(word hash), u32 ID + 1 (0: empty); linear
//     probing from the word hash's low bits; every base line has a slot, so a
//     word written twice has two.
//   block hashes: one u64 LookupHash per kLookupSlotsPerBlock slots.
// A usable file holds exactly these bytes; an unusable one is its header only.
//
// The file is written only usable when every dictionary line is of the plain
// forms the engine writes (a base line "word offset [count]" or "  word",
// `count` variant lines of one short text each, every line LF-ended and
// short), so that every variant line makes a variant record and an entry's
// span decodes alone exactly as it does within the whole file.
//
// What the search checks: the header's hash, magic, version, exact file
// size, the dictionary's size and the hashes of its two ends, when it opens
// the file; a slot block's hash when it reads the block; an entry's span hash
// over the dictionary bytes it reads. A stale, cut or damaged file is so seen
// on the bytes a request uses (the dictionary's middle is verified line by
// line, not whole: reading all of it is the cost the file saves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "layout/byte_order.h"
#include "layout/index_layout.h"

namespace vesk {

inline constexpr char kDictLookupFileName[] = "vesk_dictlookup.vdat";
inline constexpr char kDictLookupMagic[8] = {'V', 'D', 'L', 'O', 'O', 'K', 'U', 'P'};
inline constexpr uint32_t kDictLookupVersion = 1;
inline constexpr size_t kLookupHeaderBytes = 80;
inline constexpr size_t kLookupEntryBytes = 24;
inline constexpr size_t kLookupSlotBytes = 8;
inline constexpr size_t kLookupSlotsPerBlock = 512;
inline constexpr size_t kLookupBlockBytes = kLookupSlotsPerBlock * kLookupSlotBytes;
inline constexpr size_t kLookupEdgeBytes = 4096;
// Lines longer than this, and spans longer than kLookupMaxSpanBytes, leave the
// file unusable: the search then never needs a large read for one entry.
inline constexpr size_t kLookupMaxLineBytes = 4096;
inline constexpr size_t kLookupMaxSpanBytes = 1 << 20;

inline uint64_t LookupRotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t LookupFinish(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

// A 64-bit hash, eight bytes a step. Each step is a bijection of the state,
// so two inputs of one length that differ in one place never hash alike.
inline uint64_t LookupHash(const void* data, size_t length, uint64_t seed = 0) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ (static_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ull);
  for (; length >= 8; length -= 8, p += 8) h = LookupRotate((h ^ GetLe64Unchecked(p)) * 0x87C37B91114253D5ull, 31);
  uint64_t last = 0;
  for (size_t i = 0; i < length; ++i) last |= uint64_t{p[i]} << (8 * i);
  h = LookupRotate((h ^ last) * 0x87C37B91114253D5ull, 31);
  return LookupFinish(h);
}

inline uint64_t LookupSpanHash(uint64_t id, std::string_view span) {
  return LookupHash(span.data(), span.size(), LookupFinish(id + 1));
}
inline uint64_t LookupWordHash(std::string_view word) { return LookupHash(word.data(), word.size(), 1); }
inline uint32_t LookupWordTag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// The hashes of a dictionary's first and last kLookupEdgeBytes (the whole of
// a shorter one).
inline uint64_t LookupHeadHash(std::string_view head) {
  return LookupHash(head.data(), head.size() < kLookupEdgeBytes ? head.size() : kLookupEdgeBytes, 2);
}
inline uint64_t LookupTailHash(std::string_view tail) {
  const size_t n = tail.size() < kLookupEdgeBytes ? tail.size() : kLookupEdgeBytes;
  return LookupHash(tail.data() + tail.size() - n, n, 3);
}

struct DictLookupHeader {
  bool usable = false;
  uint64_t dictionaryBytes = 0;
  uint64_t headHash = 0;
  uint64_t tailHash = 0;
  uint64_t baseLines = 0;
  uint64_t basewordBytes = 0;
  uint64_t variantBytes = 0;
  uint64_t slots = 0;

  uint64_t EntriesAt() const { return kLookupHeaderBytes; }
  uint64_t SlotsAt() const { return kLookupHeaderBytes + baseLines * kLookupEntryBytes; }
  uint64_t BlockHashesAt() const { return SlotsAt() + slots * kLookupSlotBytes; }
  uint64_t FileBytes() const {
    return usable ? BlockHashesAt() + slots / kLookupSlotsPerBlock * 8 : kLookupHeaderBytes;
  }
};

inline void PutLe64(uint8_t* p, uint64_t value) { PutLittleEndian(p, value, 8); }

inline std::string EncodeLookupHeader(const DictLookupHeader& h) {
  uint8_t b[kLookupHeaderBytes] = {};
  std::memcpy(b, kDictLookupMagic, 8);
  PutLe32(b + 8, kDictLookupVersion);
  PutLe32(b + 12, h.usable ? 1 : 0);
  const uint64_t fields[] = {h.dictionaryBytes, h.headHash,     h.tailHash, h.baseLines,
                             h.basewordBytes,   h.variantBytes, h.slots};
  for (size_t i = 0; i < 7; ++i) PutLe64(b + 16 + 8 * i, fields[i]);
  PutLe64(b + 72, LookupHash(b, 72, 4));
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// False for bytes that are no header of this version, or whose fields
// disagree with one another.
inline bool DecodeLookupHeader(const uint8_t* b, DictLookupHeader* h) {
  if (std::memcmp(b, kDictLookupMagic, 8) != 0 || GetLe32Unchecked(b + 8) != kDictLookupVersion) return false;
  if (GetLe64Unchecked(b + 72) != LookupHash(b, 72, 4)) return false;
  const uint32_t usable = GetLe32Unchecked(b + 12);
  if (usable > 1) return false;
  h->usable = usable == 1;
  uint64_t* const fields[] = {&h->dictionaryBytes, &h->headHash,     &h->tailHash, &h->baseLines,
                              &h->basewordBytes,   &h->variantBytes, &h->slots};
  for (size_t i = 0; i < 7; ++i) *fields[i] = GetLe64Unchecked(b + 16 + 8 * i);
  if (!h->usable) return true;
  // Bounds that keep every offset computed from the header in range.
  if (h->baseLines >= UINT32_MAX || h->slots < kLookupSlotsPerBlock || h->slots > (uint64_t{1} << 40) ||
      (h->slots & (h->slots - 1)) != 0 || h->slots <= h->baseLines) {
    return false;
  }
  return true;
}

namespace lookup_detail {

inline bool Digits(std::string_view s, size_t* at, size_t most) {
  const size_t start = *at;
  while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9') ++*at;
  return *at > start && *at - start <= most;
}

inline bool WordByte(char c) { return c != ' ' && c != '\0' && c != '\r' && c != '\n'; }

}  // namespace lookup_detail

// The lookup file of a dictionary's bytes; an unusable one (its header only)
// when a line is not of the plain forms above.
inline std::string BuildDictionaryLookup(std::string_view dict) {
  using lookup_detail::WordByte;
  DictLookupHeader h;
  h.dictionaryBytes = dict.size();
  h.headHash = LookupHeadHash(dict);
  h.tailHash = LookupTailHash(dict);
  const std::string unusable = EncodeLookupHeader(h);

  struct Entry {
    uint64_t offset;
    uint32_t span;
    uint64_t wordHash;
    uint64_t spanHash;
  };
  std::vector<Entry> entries;
  size_t at = 0;
  while (at < dict.size()) {
    const size_t begin = at;
    auto line_end = [&](size_t from) { return dict.find('\n', from); };
    size_t lf = line_end(at);
    if (lf == std::string_view::npos || lf - begin + 1 > kLookupMaxLineBytes) return unusable;
    const std::string_view line = dict.substr(begin, lf - begin);
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t word_at = i;
    while (i < line.size() && WordByte(line[i])) ++i;
    const std::string_view word = line.substr(word_at, i - word_at);
    if (word.empty()) return unusable;
    uint64_t count = 0;
    if (i == line.size()) {
      if (word_at == 0) return unusable;  // a lone word is a damaged entry
    } else {
      if (line[i] != ' ') return unusable;
      ++i;
      if (i < line.size() && line[i] == '-') ++i;
      if (!lookup_detail::Digits(line, &i, 19)) return unusable;
      if (i < line.size()) {
        if (line[i] != ' ') return unusable;
        ++i;
        const size_t digits = i;
        if (!lookup_detail::Digits(line, &i, 6) || i != line.size()) return unusable;
        for (size_t d = digits; d < i; ++d) count = count * 10 + static_cast<uint64_t>(line[d] - '0');
      }
    }
    h.basewordBytes += word.size() + 1;
    at = lf + 1;
    for (uint64_t k = 0; k < count; ++k) {
      const size_t vlf = line_end(at);
      if (vlf == std::string_view::npos || vlf - at + 1 > kLookupMaxLineBytes) return unusable;
      const std::string_view text = dict.substr(at, vlf - at);
      if (text.empty() || text.size() > kMaxWordUtf8Bytes) return unusable;
      for (const char c : text)
        if (!WordByte(c)) return unusable;
      h.variantBytes += text.size() + 2;
      at = vlf + 1;
    }
    if (at - begin > kLookupMaxSpanBytes) return unusable;
    const uint64_t id = entries.size();
    entries.push_back({begin, static_cast<uint32_t>(at - begin), LookupWordHash(word),
                       LookupSpanHash(id, dict.substr(begin, at - begin))});
  }
  if (entries.size() >= UINT32_MAX) return unusable;

  h.usable = true;
  h.baseLines = entries.size();
  h.slots = kLookupSlotsPerBlock;
  while (h.slots < 2 * h.baseLines + 1) h.slots *= 2;
  std::string out = EncodeLookupHeader(h);
  out.resize(h.FileBytes());
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  for (size_t id = 0; id < entries.size(); ++id) {
    uint8_t* e = bytes + h.EntriesAt() + id * kLookupEntryBytes;
    PutLe64(e, entries[id].offset);
    PutLe32(e + 8, entries[id].span);
    PutLe64(e + 16, entries[id].spanHash);
  }
  uint8_t* const slots = bytes + h.SlotsAt();
  for (size_t id = 0; id < entries.size(); ++id) {
    uint64_t slot = entries[id].wordHash & (h.slots - 1);
    while (GetLe32Unchecked(slots + slot * kLookupSlotBytes + 4) != 0) slot = (slot + 1) & (h.slots - 1);
    PutLe32(slots + slot * kLookupSlotBytes, LookupWordTag(entries[id].wordHash));
    PutLe32(slots + slot * kLookupSlotBytes + 4, static_cast<uint32_t>(id + 1));
  }
  for (uint64_t block = 0; block < h.slots / kLookupSlotsPerBlock; ++block)
    PutLe64(bytes + h.BlockHashesAt() + block * 8, LookupHash(slots + block * kLookupBlockBytes, kLookupBlockBytes, 5));
  return out;
}

}  // namespace vesk
