// Dictionary: the run's table of base words, their IDs and their variants.
//
// IDs 0 to 165 are the reserved tokens (layout/index_layout.h) and have no
// entry; real words get IDs from 166 upwards, in the order they are added,
// without gaps. Entries and variants live packed in two memory pools
// (address space reserved up front, committed in steps) and are referred to
// by pool offsets, so a pool may move when it grows:
//
//   entry:   length u8 | type u8 | ID u32 | next u64 | first variant u64 |
//            text (length + 1 32-bit characters, the last 0)
//            = 22 + 4 x (length + 1) bytes
//   variant: length u8 | next u64 | text = 9 + 4 x (length + 1) bytes
//
// Offset 0 is "none"; the object at the start of a pool has offset 1. A hash
// chain ends at all ones (0 is read as the end too), newest entry first. The
// bucket table holds the chain heads: a power-of-two array indexed by a mix
// of the hash, at least twice as long as the words added (it doubles and the
// chains are relinked as words come), so chains stay short and the table
// costs what the words need. Which bucket a word lands in is nowhere stored.
//
// Every word is cut to the longest prefix whose UTF-8 form fits in
// kMaxWordUtf8Bytes (so its length also fits the length byte); Find, Add and
// the variant operations all apply the same cut.
//
// Failures that end the run are thrown as RunFailure with the engine's
// message text. Run thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Entry types.
enum DictEntryType : uint8_t {
  kDictPlainWord = 0,
  kDictSynonym = 1,
  kDictSynonymBase = 2,
  kDictNormalisedWord = 3,  // first variant: the form first met
};

// Pool offsets of an entry or a variant; 0 is none.
using DictEntryRef = uint64_t;
using DictVariantRef = uint64_t;

struct DictEntryView {
  int32_t id = -1;
  uint8_t type = 0;
  std::u32string text;
  DictVariantRef firstVariant = 0;
};

// Characters of word that are kept: the longest prefix whose UTF-8 form has
// at most kMaxWordUtf8Bytes bytes.
size_t FitWordLength(std::u32string_view word);

class Dictionary {
 public:
  // Room for expectedWords x 1.5 words (300,000,000 for 0): TableSize(). The
  // hash reads at most maxWordLength characters of a word (MAXWORDLENGTH_LIMIT).
  Dictionary(int64_t expectedWords, int32_t maxWordLength);
  virtual ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // The ID of the base word equal to word, with its entry and type; -1 (entry
  // 0) when absent. entry and type may be null.
  int32_t Find(std::u32string_view word, DictEntryRef* entry, int* type) const;
  // Appends a new entry with the next ID and answers that ID; the caller has
  // found the word absent. entry may be null.
  int32_t Add(std::u32string_view word, int type, DictEntryRef* entry);
  // Walks entry's variants for text. index: the 1-based position of the match,
  // or the variant count + 1 when absent; last: the last variant visited.
  bool FindVariant(DictEntryRef entry, std::u32string_view text, DictVariantRef* last, int* index) const;
  // Appends a variant after last (or as the first when last is 0); answers
  // the new variant, or 0 when the pool cannot grow.
  DictVariantRef AddVariant(DictEntryRef entry, std::u32string_view text, DictVariantRef last);

  uint64_t Hash(std::u32string_view word) const;

  DictEntryView Entry(DictEntryRef entry) const;
  std::u32string VariantText(DictVariantRef variant) const;
  DictVariantRef NextVariant(DictVariantRef variant) const;
  int32_t VariantCountOf(DictEntryRef entry) const;

  // Iteration in ID order: FirstEntry, then NextEntry until 0.
  DictEntryRef FirstEntry() const;
  DictEntryRef NextEntry(DictEntryRef entry) const;

  int32_t NextId() const { return static_cast<int32_t>(nextId_.load(std::memory_order_relaxed)); }
  // Real words added (next ID - 166). The counts may be read by another
  // thread (the statistics refresh) while the run thread adds words.
  int32_t WordCount() const { return NextId() - 166; }
  int32_t VariantCount() const { return static_cast<int32_t>(variantCount_.load(std::memory_order_relaxed)); }
  uint64_t TableSize() const { return tableSize_; }

  static constexpr size_t kEntryHeadSize = 22;
  static constexpr size_t kVariantHeadSize = 9;
  static constexpr size_t kPoolReserve = 10485760;
  static constexpr size_t kPoolCommitStep = 5242880;

 protected:
  struct Pool {
    uint8_t* start = nullptr;
    size_t writePos = 0;
    size_t used = 0;
    size_t committed = 0;
    size_t commitStep = kPoolCommitStep;
    size_t reserved = 0;
  };
  // Room for size more bytes; false only for the variant pool (the entry
  // pool throws its own texts).
  bool MakeRoom(Pool& pool, size_t size, bool variants);
  void GrowPool(Pool& pool, bool variants);

  std::atomic<uint32_t> nextId_{166};
  // The chain head of a word's bucket.
  size_t BucketOf(uint64_t hash) const;
  // Hash of the entry at pool position pos, as Hash() of its text.
  uint64_t StoredHash(size_t pos) const;
  // Doubles the bucket table and relinks every entry, oldest first, so each
  // chain keeps its newest-first order.
  void GrowBuckets();

  uint64_t tableSize_ = 0;
  std::vector<uint64_t> heads_;
  Pool entries_;
  Pool variants_;
  uint64_t powers_[10] = {};
  std::atomic<uint32_t> variantCount_{0};
  int32_t maxWordLength_ = 0;
};

// The run's dictionaries: created by run set-up, destroyed at its end; none
// outside a run.
extern std::unique_ptr<Dictionary> g_dictionary;
extern std::unique_ptr<Dictionary> g_autocompleteDictionary;
