// The dictionary as the search program holds it: vesk_dictionary.vdat read
// once per request (`veskSearch::LoadDictionary`, search/dictionary_reader.cpp)
// in large blocks into one buffer that the base words then point into.
//
// File: LF-ended lines in ID order. A base line is "word offset [count]"
// (fields split at runs of spaces); `count` variant lines follow it, one
// variant text each. Lines longer than kMaxDictionaryLineBytes end the read;
// a last line without LF is not read.
//
// Memory: one entry per ID (NumKeywords + 1, the last one spare; never more
// than the file's base lines can fill), the base words' bytes counted against
// the base-word pool's size (the words stay NUL-terminated in the file's
// buffer), and a variant pool of records
//   L (u8, text bytes + 1) | text | NUL
// laid one after another, so the record after one at p starts at p + 1 + L.
// A variant text longer than kMaxVariantTextBytes makes no record (its length
// would not fit L). Entries point into the pools; the pools never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "layout/index_layout.h"

struct dictstruct {
  const char* word = nullptr;                   // null: the file did not fill the entry
  int64_t wordmapOffset = 0;                    // -1: no word-map row
  int32_t variantCount = 0;
  const unsigned char* firstVariant = nullptr;  // null: none, or its line made no record
};

// A block filled from its start.
struct DictionaryPool {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  size_t used = 0;
  void Release() {
    data.reset();
    size = used = 0;
  }
};

inline constexpr size_t kDictionaryWindowSize = 32001;
// Data bytes the window holds (one more for the terminating NUL).
inline constexpr size_t kDictionaryWindowData = kDictionaryWindowSize - 2;
// A base line holds at least a one-byte word, a space and its LF.
inline constexpr uint64_t kShortestBaseLine = 3;
inline constexpr size_t kMaxVariantTextBytes = kMaxWordUtf8Bytes;
// Bytes per variant when the settings give no variant pool size.
inline constexpr int64_t kVariantBytesPerVariant = 10;
