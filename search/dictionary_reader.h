// The dictionary as the search program holds it: vesk_dictionary.vdat read
// once per request (`veskSearch::LoadDictionary`, search/dictionary_reader.cpp)
// in large blocks into one buffer, and left there: entries are decoded from
// their lines only when a request asks for them.
//
// File: LF-ended lines in ID order. A base line is "word offset [count]"
// (fields split at runs of spaces); `count` variant lines follow it, one
// variant text each. Lines longer than kMaxDictionaryLineBytes end the read;
// a last line without LF is not read.
//
// Loading is one pass that classifies the lines: it cuts each line at its LF
// and each base word after its last byte, notes where each base word lies
// (its ID is its place among the base lines) and where each variant text
// lies, and checks the limits. Offsets and counts stay text until an entry
// is asked for.
//
// Limits: at most NumKeywords base lines (the entries never more than the
// file's base lines can fill); the base words' bytes (each with its NUL)
// within the base-word pool's size; the variant records, L (u8, text bytes +
// 1) | text | NUL each, within the variant pool's size. A variant text longer
// than kMaxVariantTextBytes makes no record (its length would not fit L).
// Records follow one another in file order, so variant k of an entry is the
// k-th record from its first, whichever line that came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/index_layout.h"

// One entry as its base line gives it.
struct dictstruct {
  const char* word = nullptr;  // null: the file did not fill the entry
  int64_t wordmapOffset = 0;   // -1: no word-map row
  int32_t variantCount = 0;
};

// The byte budget of one of the dictionary's pools: what the file's words
// would take, counted against the size the settings give.
struct DictionaryPool {
  size_t size = 0;
  size_t used = 0;
  void Release() { size = used = 0; }
};

// The file's bytes, cut in place, with where its entries lie.
class DictionaryTable {
 public:
  static constexpr size_t kNoRecord = SIZE_MAX;
  // The variant records of one entry: its first (kNoRecord when its first
  // variant line made none) and the count its base line gives.
  struct Variants {
    size_t first = kNoRecord;
    int32_t count = 0;
  };

  // Entries 0 .. size() - 1, the base lines the file filled.
  size_t size() const { return words_.size(); }
  // The entry as its base line gives it; an empty entry beyond size().
  dictstruct operator[](uint64_t id) const;
  // REQUIRES: id < size(). The word, NUL-terminated in the file's bytes.
  const char* WordUnchecked(uint64_t id) const { return text_.get() + (words_[id] >> 1); }
  // The word-map offset of entry `id` (0 beyond size() or when its line gives none).
  int64_t WordmapOffset(uint64_t id) const { return (*this)[id].wordmapOffset; }
  Variants VariantsOf(uint64_t id) const;
  // The same for a walk in rising IDs: *cursor (0 at the walk's start)
  // moves past the entries before `id`, so each entry is looked at once.
  Variants VariantsOnWalk(uint64_t id, size_t* cursor) const {
    while (*cursor < variants_.size() && variants_[*cursor].id < id) ++*cursor;
    if (*cursor == variants_.size() || variants_[*cursor].id != id) return {};
    return {variants_[*cursor].first, variants_[*cursor].count};
  }
  // The text of variant record `record`, or null past the last one.
  const char* VariantText(size_t record) const {
    return record < variant_texts_.size() ? text_.get() + variant_texts_[record] : nullptr;
  }
  void Clear();

  // ---- Filling, for the loader -------------------------------------------
  // Empties the table and makes room for `entries` (throws when there is none).
  void Reserve(size_t entries);
  // Takes the file's bytes; entries are then added in ID order.
  void SetText(std::unique_ptr<char[]> text) { text_ = std::move(text); }
  char* Text() { return text_.get(); }
  // An entry whose word starts at byte `at`; `fields` when the base line
  // goes on after the word (its cut).
  void AddWord(size_t at, bool fields) { words_.push_back((static_cast<uint64_t>(at) << 1) | (fields ? 1 : 0)); }
  // The newest entry has `count` (> 0) variant lines.
  void AddVariants(int32_t count) { variants_.push_back({words_.size() - 1, kNoRecord, count}); }
  // A variant record whose text starts at byte `at`; answers its number.
  size_t AddVariantText(size_t at) {
    variant_texts_.push_back(at);
    return variant_texts_.size() - 1;
  }
  // The newest entry with variants starts at record `record`.
  void SetFirstVariant(size_t record) { variants_.back().first = record; }

 private:
  struct VariantEntry {
    uint64_t id;
    size_t first;
    int32_t count;
  };
  std::unique_ptr<char[]> text_;
  std::vector<uint64_t> words_;         // per ID: word's byte << 1 | the line goes on
  std::vector<VariantEntry> variants_;  // entries with a positive count, ID order
  std::vector<size_t> variant_texts_;   // each variant record's text byte, file order
};

inline constexpr size_t kDictionaryWindowSize = 32001;
// Data bytes the window holds (one more for the terminating NUL).
inline constexpr size_t kDictionaryWindowData = kDictionaryWindowSize - 2;
// A base line holds at least a one-byte word, a space and its LF.
inline constexpr uint64_t kShortestBaseLine = 3;
inline constexpr size_t kMaxVariantTextBytes = kMaxWordUtf8Bytes;
// Bytes per variant when the settings give no variant pool size.
inline constexpr int64_t kVariantBytesPerVariant = 10;

// Loads `text` (`filled` bytes, NUL after the last) into `table`, counting
// the words against the pools: false with the message in *error. The
// table's room for `entries` is set already; *base_lines takes the count.
bool ParseDictionaryText(DictionaryTable& table, DictionaryPool& words, DictionaryPool& variant_pool,
                         int64_t num_keywords, std::unique_ptr<char[]> text, size_t filled, size_t entries,
                         int64_t* base_lines, std::string* error);
