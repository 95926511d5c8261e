// Scores, the kept-result histogram and the result sort of one search
// (search/scoring.cpp).
//
// PageMatchRecord: one per page while a search runs; score 0 = not matched.
// SearchResultRecord: one kept result, 48 bytes, moved whole by myqsort.
//
// Sort keys: relevance order (sort 0) uses score + (hits - 1) x the largest
// page score of the lookup, so a page with more hits always has a larger key;
// date order (sort 1 newest first, 2 oldest first) uses the page date,
// sign-extended to 64 bits and compared unsigned (a page without a date, -1,
// is the largest key).
//
// KeyHistogram keeps the best `MaxResultsPerQuery` pages without sorting all
// matches: 10,000 buckets of width w over [lower, upper]; key k falls into
// bucket ceil((k - lower) / w), at most 9,999. The walk takes whole buckets
// from the good end until the limit is reached; the last bucket taken (the
// boundary) fills the places left over, in page order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class veskSearch;

struct PageMatchRecord {
  uint64_t score = 0;
  uint8_t flags = 0;               // AND of the context flags of every hit
  uint64_t hits = 0;               // word-map entries folded in
  int64_t context[3] = {0, 0, 0};  // page-text offsets, 0 = unset
  uint64_t matchedWords = 0;       // query words matched in sequence
};

// The PageMatchRecord of every page, and which pages the lookup touched, so
// that the passes after it cost what the hits touch rather than the page
// count: the records are mapped zeroed from the system (only the memory a
// hit lands on is ever touched), and the touched pages are kept as bits,
// which walk in page order.
class PageMatchTable {
 public:
  // Answers false when there is no memory; the table is then empty.
  bool Reset(size_t pages);
  void Release();
  size_t size() const { return size_; }
  PageMatchRecord& operator[](size_t page) { return records_.get()[page]; }
  const PageMatchRecord& operator[](size_t page) const { return records_.get()[page]; }
  // REQUIRES: page < size(), not touched before.
  void Touch(size_t page) {
    touched_[page / 64] |= uint64_t{1} << (page % 64);
    ++touched_count_;
  }
  // When most pages were touched, walking them all costs less than the bits.
  bool Dense() const { return touched_count_ * 8 >= size_; }
  // The first page to visit and the one after `page`: every page when
  // `all`, else the touched pages in page order; size() ends the walk.
  size_t First(bool all) const { return all ? 0 : NextTouched(0); }
  size_t Next(size_t page, bool all) const { return all ? page + 1 : NextTouched(page + 1); }

 private:
  struct Unmap {
    size_t bytes;
    void operator()(PageMatchRecord* p) const;
  };
  std::unique_ptr<PageMatchRecord, Unmap> records_{nullptr, Unmap{0}};
  size_t size_ = 0;
  size_t touched_count_ = 0;
  std::vector<uint64_t> touched_;

  // The first touched page at or after `page`, else size().
  size_t NextTouched(size_t page) const {
    size_t w = page / 64;
    if (w >= touched_.size()) return size_;
    uint64_t bits = touched_[w] & (~uint64_t{0} << (page % 64));
    while (bits == 0) {
      if (++w == touched_.size()) return size_;
      bits = touched_[w];
    }
    return w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
  }
};

struct SearchResultRecord {
  int64_t page = 0;
  uint64_t score = 0;
  uint64_t hits = 0;
  int64_t context[3] = {0, 0, 0};
};
static_assert(sizeof(SearchResultRecord) == 48, "a result record is 48 bytes");

inline constexpr int kHistogramBuckets = 10000;
// A page's score grows by its entry scores until this, then by 1 a hit.
inline constexpr uint64_t kScoreSaturation = 10001;

// The date of a page as a sort key.
constexpr uint64_t DateSortKey(int32_t date) { return static_cast<uint64_t>(static_cast<int64_t>(date)); }

// score + (hits - 1) x max_score, wrapping like the unsigned 64-bit value it is.
uint64_t RelevanceKey(uint64_t score, uint64_t hits, uint64_t max_score);

// The final score of a page: key x factor, the factor from the page's context
// flags and hit count (WeightProximity adds to the proximity factor).
uint64_t FinalScore(uint64_t key, uint8_t flags, uint64_t hits, int weight_proximity);

class KeyHistogram {
 public:
  // REQUIRES: lower <= upper for a useful spread (a wrapped range still works).
  // With `date_keys`, the key of a page without a date (DateSortKey(-1)) has
  // a slot of its own that ranks as the oldest, as the date comparators
  // order it; the bounds are then those of the dated keys.
  void Init(uint64_t lower, uint64_t upper, bool date_keys = false);
  int Bucket(uint64_t key) const;
  void Add(uint64_t key) { ++counts_[Slot(key)]; }
  // Walks the buckets for at most `limit` results: upwards for oldest first,
  // downwards otherwise. Answers the kept count.
  uint64_t Walk(uint64_t limit, bool oldest_first);
  // During the keeping pass: whether a page with this key is kept (each call
  // for a boundary-bucket page that is kept uses up one place).
  bool Keep(uint64_t key);
  uint64_t width() const { return width_; }
  // lower + b x w, where b is the first bucket not taken; 0 = no cut.
  uint64_t threshold() const { return threshold_; }

 private:
  // counts_[0] is the slot of undated pages, counts_[b + 1] bucket b.
  size_t Slot(uint64_t key) const;
  // The place of a slot in walking order, 0 = taken first.
  int Rank(size_t slot) const;
  std::vector<uint64_t> counts_ = std::vector<uint64_t>(kHistogramBuckets + 1, 0);
  bool date_keys_ = false;
  uint64_t lower_ = 0;
  uint64_t width_ = 1;
  uint64_t threshold_ = 0;
  bool cut_ = false;  // some bucket was not taken
  bool oldest_first_ = false;
  int boundary_ = 0;              // the slot of the last bucket taken, -1 = none
  uint64_t boundary_places_ = 0;  // places left for boundary-bucket pages
};

// Sorts `count` items of `size` bytes in place; `compare` is called on `object`
// and answers < 0 when the first item belongs before the second. Small ranges
// by insertion (stable), larger ones by a three-way partition around a
// median of three; no allocation for items of up to 256 bytes.
void myqsort(void* items, unsigned long count, unsigned long size, int (veskSearch::*compare)(void const*, void const*),
             veskSearch* object);
