// Wordmap: for every dictionary ID, the row of pages the word occurs on.
//
// A row holds one entry per page in ascending page order, in the form of the
// output platform (layout/index_layout.h: 10 bytes for CGI, 8 otherwise):
// score (saturating at 255), flags (0x80 >> position bucket, ORed over the
// page's hits) and the page-text offset of the word's first occurrence.
// A row slot is empty (the word is not indexed, hits are dropped), flushed
// (written to a part file and freed; the next hit makes a new row), a
// synonym (its hits go to its base's row), or a row. The Wordmap owns its
// rows.
//
// Large CGI runs flush every row to the part file "vesk_wordmap<n>.tmp" every
// FlushInterval() pages (100,000 unless set otherwise) and merge the part
// files into "vesk_wordmap.tmp" at the end; the merged offsets then stand in
// for the single-pass offsets in the dictionary file.
//
// The score weight table is a constant: nothing needs building at start-up.
// Run thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/index_layout.h"

// Header of a row; entries follow it in the same heap block.
struct WordmapRow {
  uint64_t count = 0;
  uint64_t capacity = 0;
  uint8_t* Entries() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* Entries() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

class WordmapSlot {
 public:
  bool IsEmpty() const { return value_ == kNoRow; }
  bool IsFlushed() const { return value_ == kFlushed; }
  bool IsSynonym() const { return value_ == kSynonymMark; }
  // The row, or null for the markers.
  WordmapRow* Row() const;

 private:
  friend class Wordmap;
  static constexpr uintptr_t kNoRow = 0;
  static constexpr uintptr_t kFlushed = 0xFFFFFFFF;
  static constexpr uintptr_t kSynonymMark = 0xFFFFFFFD;
  uintptr_t value_ = kNoRow;
};

// Score weight of a repeated hit on an entry whose score is `score`:
// 1.0 for 0-9 down to 0.05 for 190-253, 0 for 254 (255 is the cap).
float ScoreWeight(uint8_t score);
// Base score of a hit at weight w: max(1, w + 6).
int32_t BaseScore(int32_t weight);
// The body-text position bucket after the next word: r is the characters read
// divided by the text's length; stored is the bucket so far (0 at the start
// of each text). The bucket never rises by more than one step per word.
int NextBodyBucket(int stored, double r);

struct WordHit {
  int32_t id = 0;
  int entryType = 0;      // DictEntryType of the word
  int32_t baseScore = 1;  // BaseScore(weight)
  uint8_t flag = 0;       // ContextFlag(bucket)
  uint32_t page = 0;      // current page number
  uint64_t position = 0;  // page-text offset of the word's token
};

enum class HitResult {
  kRecorded,     // a new entry for this page
  kUpdated,      // a repeated hit on this page
  kNotIndexed,   // the slot has no row
  kPageRefused,  // page number at or beyond the page limit or the entry form
  kStopIndexing  // a row could not grow (logged): stop adding words
};

class Wordmap {
 public:
  Wordmap() = default;
  virtual ~Wordmap();
  Wordmap(const Wordmap&) = delete;
  Wordmap& operator=(const Wordmap&) = delete;

  // Run set-up: slotCount empty slots, the entry form and MAXPAGES_LIMIT;
  // resets the flush state and the size estimate. Throws RunFailure
  // "Unable to allocate memory for wordmap index (based on max word limit
  // specified)".
  void Init(uint64_t slotCount, bool cgiForm, int64_t maxPages);
  // Frees every row, the slots and the synonym table (rows need no walk of
  // the dictionary: the word map owns them).
  void Free();

  // The slot of id, growing the slot array when id is beyond it.
  // REQUIRES: id >= 0.
  WordmapSlot& operator[](int64_t id);
  uint64_t SlotCapacity() const { return slots_.size(); }

  void InitSynonymTable(uint64_t size);
  bool SetSynonym(int64_t id, int64_t baseId);
  bool IsSynonym(int64_t id) const;
  int32_t GetSynonymBase(int64_t id) const;
  uint32_t SynonymCount() const { return synonymCount_; }

  // The row of id (its base's for a synonym, entry type 1); null when none.
  WordmapRow* GetRow(int64_t id, int entryType);
  // Puts a new, empty row with the initial capacity for a dictionary of
  // dictNextId IDs in id's slot. Throws "Could not allocate memory for
  // wordmap row entry.".
  WordmapRow* NewRow(int64_t id, int32_t dictNextId);
  static uint64_t InitialRowCapacity(int32_t dictNextId);

  // Entry access in the platform's form.
  bool SetEntry(WordmapRow* row, uint64_t index, const WordmapEntryValue& value) const;
  void UpdateEntry(WordmapRow* row, uint64_t index, int32_t scoreToAdd, uint8_t flags, uint64_t position) const;
  WordmapEntryValue EntryAt(const WordmapRow* row, uint64_t index) const;

  // Records one hit; dictNextId sizes new rows and names the unique-word count
  // in the out-of-memory message.
  HitResult RecordHit(const WordHit& hit, int32_t dictNextId);

  // Appends id's row (its base's for a synonym) to out as a file row when it
  // has hits; answers the offset it was written at, -1 for none, -2 on a
  // write failure. fileSize is the bytes written to out so far and advances.
  int64_t AppendRow(FILE* out, int64_t id, int entryType, int64_t* fileSize) const;

  // Flushes after the page loop's pageCount-th page; acts only when forced or
  // pageCount is the next multiple of FlushInterval(). Sets Flushed() either
  // way. Answers false when the part file could not be written.
  bool Flush(const std::string& outputFolder, bool forced, int64_t pageCount, int32_t dictNextId);
  // Merges the part files into "vesk_wordmap.tmp" and deletes them; answers
  // whether the merged file is complete. pageCount sizes the merge buffers.
  bool Merge(const std::string& outputFolder, int64_t pageCount, int32_t dictNextId);
  // The merged row offset of id, -1 when none. The table outlives Free, for
  // the dictionary writer; FreeMergeTable drops it at the run's clean-up.
  int64_t MergedOffset(int64_t id) const;
  void FreeMergeTable() { std::vector<int64_t>().swap(mergedOffsets_); }

  bool Flushed() const { return flushed_; }
  int32_t FlushCount() const { return flushCount_; }
  int64_t FlushInterval() const { return flushInterval_; }
  void SetFlushInterval(int64_t pages) { flushInterval_ = pages > 0 ? pages : 100000; }
  uint64_t SizeEstimate() const { return sizeEstimate_; }
  bool CgiForm() const { return cgi_; }
  size_t EntrySize() const { return entrySize_; }
  size_t CountSize() const { return countSize_; }

  static std::string PartFilePath(const std::string& outputFolder, int n);

 private:
  WordmapRow* AllocRow(uint64_t capacity) const;
  WordmapRow* ResizeRow(WordmapRow* row, uint64_t capacity) const;
  bool WriteFileRow(FILE* out, const WordmapRow* row) const;

  std::vector<WordmapSlot> slots_;
  std::vector<uint32_t> synonyms_;
  uint32_t synonymCount_ = 0;
  bool cgi_ = true;
  size_t entrySize_ = kWordmapEntrySizeCgi;
  size_t countSize_ = kWordmapCountSizeCgi;
  int64_t maxPages_ = 0;
  bool flushed_ = false;
  int32_t flushCount_ = 0;
  int64_t flushInterval_ = 100000;
  uint64_t sizeEstimate_ = 0;
  std::vector<int64_t> mergedOffsets_;
};

// The engine's one word map, emptied per run.
extern Wordmap g_wordmap;

// Called by every run road after it wrote a page: a CGI run (not an update
// run) sends g_wordmap to a part file once the pages processed reach each
// multiple of its FlushInterval().
void FlushCgiWordmapAfterPage();
