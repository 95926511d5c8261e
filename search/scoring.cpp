/*
 * Scores matched pages, picks the best without sorting all matches, and orders the picked ones.
 * ScoreAndSortResults walks the PageMatchTable in page order, asks KeyHistogram which keys to
 * keep, copies those pages into ResultRecords with their final score and hands them to myqsort
 * with the comparator for the chosen order. The histogram needs a fixed order of calls: Init, Add
 * for the keys, Walk to set the boundary, then Keep for the same keys.
 */
#include "search/scoring.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "search/vesk_search.h"

// With a largest score of 100, a page with 2 hits reaches at most 100 + 100 = 200, while one with
// 3 hits starts at 1 + 200 = 201. Zero hits count as one, so the subtraction cannot wrap.
uint64_t RelevanceKey(uint64_t score, uint64_t hits, uint64_t max_score) {
  return score + (hits > 0 ? hits - 1 : 0) * max_score;
}

// The factor grows as a power of the base up to ten hits, then by 1 a hit on top of base^10. With
// flags 255 and weight 0 the base is 1.7 + 1.3 = 3.0, so key 100 with 3 hits gives 100 x 3^2 =
// 900. One and two hits both use the plain base.
uint64_t FinalScore(uint64_t key, uint8_t flags, uint64_t hits, int weight_proximity) {
  const float proximity = weight_proximity != 0 ? static_cast<float>(weight_proximity) / 10.0f + 1.7f : 1.7f;
  const float base = static_cast<float>(flags) / 255.0f * proximity + 1.3f;
  float factor = base;
  if (hits > 10) {
    factor = static_cast<float>(hits - 10) + static_cast<float>(std::pow(static_cast<double>(base), 10.0));
  } else if (hits >= 2) {
    factor = static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(hits - 1)));
  }
  // Adding one half makes the truncating cast round to nearest. The test below is written as a
  // negation so that a NaN would take the cap too.
  const float value = static_cast<float>(key) * factor + 0.5f;
  // 2^64: a product beyond it would not convert.
  if (!(value < 18446744073709551616.0f)) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

// ---- Page matches ---------------------------------------------------------------

bool PageMatchTable::Reset(size_t pages) {
  // Releasing first means that each failure below leaves an empty table. Zero pages succeed
  // without a mapping, because mmap refuses a length of 0.
  Release();
  if (pages == 0) return true;
  if (pages > SIZE_MAX / sizeof(PageMatchRecord)) return false;
  // All-zero bytes are the records' initial values.
  const size_t bytes = pages * sizeof(PageMatchRecord);
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  records_ = std::unique_ptr<PageMatchRecord, Unmap>(static_cast<PageMatchRecord*>(mapped), Unmap{bytes});
  try {
    // One bit per page, rounded up to whole words: 65 pages need 2.
    touched_.assign((pages + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  size_ = pages;
  return true;
}

void PageMatchTable::Unmap::operator()(PageMatchRecord* p) const { munmap(p, bytes); }

void PageMatchTable::Release() {
  records_.reset();
  size_ = 0;
  touched_count_ = 0;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint64_t>().swap(touched_);
}

// ---- Histogram ---------------------------------------------------------------

void KeyHistogram::Init(uint64_t lower, uint64_t upper, bool date_keys) {
  std::fill(counts_.begin(), counts_.end(), 0);
  date_keys_ = date_keys;
  lower_ = lower;
  const uint64_t range = upper - lower;
  width_ = 1;
  if (range > kHistogramBuckets - 1) {
    // A range of 25000 gives ceil(2.5) = 3 per bucket; ranges up to 9999 keep width 1, one key per
    // bucket.
    width_ = static_cast<uint64_t>(std::ceil(static_cast<float>(range) / static_cast<float>(kHistogramBuckets)));
    if (width_ == 0) width_ = 1;
  }
  threshold_ = 0;
  cut_ = false;
  // Until Walk has set a boundary, Keep refuses every key.
  boundary_ = -1;
  boundary_places_ = 0;
}

// Bucket 0 holds `lower_` itself and bucket b the keys above (b - 1) x width up to b x width: with
// width 3, offsets 1 to 3 fall into bucket 1 and 4 into bucket 2. The cap is tested before the
// cast because a large quotient would not fit an int.
int KeyHistogram::Bucket(uint64_t key) const {
  const float q = static_cast<float>(key - lower_) / static_cast<float>(width_);
  const double b = std::ceil(static_cast<double>(q));
  if (!(b < kHistogramBuckets - 1)) return kHistogramBuckets - 1;
  return b > 0 ? static_cast<int>(b) : 0;
}

size_t KeyHistogram::Slot(uint64_t key) const {
  // As an unsigned key -1 is the largest value, so without its own slot an undated page would land
  // in the last bucket and rank as the newest.
  if (date_keys_ && key == DateSortKey(-1)) return 0;
  return static_cast<size_t>(Bucket(key)) + 1;
}

// Must mirror the slot order in Walk, since Keep compares ranks with the boundary found there.
// Newest first, slot 10000 has rank 0, slot 1 rank 9999 and slot 0 rank 10000.
int KeyHistogram::Rank(size_t slot) const {
  // Oldest first walks the undated slot, then buckets upwards; every other
  // order walks buckets downwards, then the undated slot.
  const int s = static_cast<int>(slot);
  return oldest_first_ ? s : (s == 0 ? kHistogramBuckets : kHistogramBuckets - s);
}

uint64_t KeyHistogram::Walk(uint64_t limit, bool oldest_first) {
  oldest_first_ = oldest_first;
  uint64_t total = 0;
  const int slots = kHistogramBuckets + 1;
  int rank = 0;
  size_t last = 0;
  // The limit is tested between slots, so the last slot may overshoot it. If the slots run out
  // first, the last one may be empty, which leaves no boundary places and does no harm.
  for (; rank < slots && total < limit; ++rank) {
    const size_t slot = oldest_first ? static_cast<size_t>(rank)
                                     : (rank == slots - 1 ? 0 : static_cast<size_t>(slots - 1 - rank));
    total += counts_[slot];
    last = slot;
  }
  // The first bucket not taken, for the threshold.
  cut_ = rank < slots;
  const int last_bucket = static_cast<int>(last) - 1;
  if (oldest_first) {
    // Slot numbers are one above bucket numbers. With lower 1000, width 3 and a cut after bucket
    // 4, oldest first gives 1000 + 5 x 3 = 1015; the other direction gives 1000 + 3 x 3 = 1009.
    threshold_ = cut_ ? lower_ + static_cast<uint64_t>(std::max(last_bucket + 1, 0)) * width_ : 0;
  } else {
    threshold_ = lower_ + static_cast<uint64_t>(cut_ && last_bucket > 0 ? last_bucket - 1 : 0) * width_;
  }
  if (limit == 0 || total == 0) {
    boundary_ = -1;
    return 0;
  }
  boundary_ = static_cast<int>(last);
  // With limit 5 and slots of 3 and 4 pages, the total is 7 and 5 are kept: 3 from the first slot,
  // leaving 5 - (7 - 4) = 2 places in the boundary slot.
  const uint64_t kept = total < limit ? total : limit;
  // Pages of the better buckets all fit; the boundary bucket gets the rest.
  boundary_places_ = kept - (total - counts_[last]);
  return kept;
}

// Changes state, so offer each counted page once, with the key it was added under. Within the
// boundary slot the earliest calls win, whatever their exact keys.
bool KeyHistogram::Keep(uint64_t key) {
  if (boundary_ < 0) return false;
  const size_t slot = Slot(key);
  if (static_cast<int>(slot) == boundary_) {
    if (boundary_places_ == 0) return false;
    --boundary_places_;
    return true;
  }
  return Rank(slot) < Rank(static_cast<size_t>(boundary_));
}

// ---- Comparators ---------------------------------------------------------------

int veskSearch::SortCompare(void const* a, void const* b) {
  // Larger scores come first. The values are compared rather than subtracted, as a 64-bit
  // difference would not fit the int result.
  const uint64_t sa = static_cast<const SearchResultRecord*>(a)->score;
  const uint64_t sb = static_cast<const SearchResultRecord*>(b)->score;
  if (sa < sb) return 1;
  if (sa > sb) return -1;
  return 0;
}

// Newest first, equal dates by score. The dates are compared signed, so an undated page (-1) sorts
// after dates from 1970 on, in line with the histogram's undated slot.
int veskSearch::SortByDate(void const* a, void const* b) {
  const int32_t da = GetPageInfoDate(static_cast<const SearchResultRecord*>(a)->page);
  const int32_t db = GetPageInfoDate(static_cast<const SearchResultRecord*>(b)->page);
  if (da < db) return 1;
  if (da > db) return -1;
  return SortCompare(a, b);
}

int veskSearch::SortByDateAsc(void const* a, void const* b) {
  const int32_t da = GetPageInfoDate(static_cast<const SearchResultRecord*>(a)->page);
  const int32_t db = GetPageInfoDate(static_cast<const SearchResultRecord*>(b)->page);
  if (da > db) return 1;
  if (da < db) return -1;
  return SortCompare(a, b);
}

// ---- myqsort -------------------------------------------------------------------

namespace {

// A view of the caller's untyped items, moved bytewise through one shared scratch item, so they
// must be trivially copyable and the buffer must hold `size` bytes.
class ItemArray {
 public:
  ItemArray(void* items, unsigned long size, unsigned char* buffer)
      : base_(static_cast<unsigned char*>(items)), size_(size), tmp_(buffer) {}
  unsigned char* at(unsigned long i) const { return base_ + i * size_; }
  void Swap(unsigned long i, unsigned long j) const {
    if (i == j) return;
    std::memcpy(tmp_, at(i), size_);
    std::memcpy(at(i), at(j), size_);
    std::memcpy(at(j), tmp_, size_);
  }
  // Moves item `from` to position `to` (< from), shifting the items between.
  void Insert(unsigned long from, unsigned long to) const {
    if (from == to) return;
    std::memcpy(tmp_, at(from), size_);
    std::memmove(at(to + 1), at(to), (from - to) * size_);
    std::memcpy(at(to), tmp_, size_);
  }

 private:
  unsigned char* base_;
  unsigned long size_;
  unsigned char* tmp_;
};

constexpr unsigned long kInlineItemBytes = 256;
constexpr int kSortStackDepth = 64;  // the smaller part first: log2 of any count

}  // namespace

void myqsort(void* items, unsigned long count, unsigned long size, int (veskSearch::*compare)(void const*, void const*),
             veskSearch* object) {
  if (count < 2 || size == 0 || items == nullptr) return;
  unsigned char inline_buffer[kInlineItemBytes];
  std::vector<unsigned char> heap_buffer;
  unsigned char* buffer = inline_buffer;
  if (size > kInlineItemBytes) {
    heap_buffer.resize(size);
    buffer = heap_buffer.data();
  }
  const ItemArray a(items, size, buffer);
  auto cmp = [&](unsigned long i, unsigned long j) { return (object->*compare)(a.at(i), a.at(j)); };

  struct Range {
    unsigned long lo, hi;
  };
  Range stack[kSortStackDepth];
  int depth = 0;
  unsigned long lo = 0, hi = count - 1;
  for (;;) {
    if (hi - lo < 6) {
      // Ranges of up to six items. Item i stays put while its place is sought, and the strict
      // comparison stops behind equal items, which keeps their order.
      for (unsigned long i = lo + 1; i <= hi; ++i) {
        unsigned long j = i;
        while (j > lo && (object->*compare)(a.at(i), a.at(j - 1)) < 0) --j;
        a.Insert(i, j);
      }
    } else {
      const unsigned long mid = lo + (hi - lo) / 2;
      // Median of three at mid; equal neighbours join the pivot block.
      if (cmp(mid, mid - 1) < 0) a.Swap(mid, mid - 1);
      if (cmp(mid + 1, mid) < 0) {
        a.Swap(mid + 1, mid);
        if (cmp(mid, mid - 1) < 0) a.Swap(mid, mid - 1);
      }
      unsigned long bs = mid, be = mid;  // the pivot-equal block [bs, be]
      if (cmp(mid - 1, mid) == 0) bs = mid - 1;
      if (cmp(mid + 1, mid) == 0) be = mid + 1;
      // Signed scan positions: the left one may pass below lo (0).
      long long l = static_cast<long long>(bs) - 1;
      unsigned long r = be + 1;
      const long long first = static_cast<long long>(lo);
      // Between the scan positions, items left of [bs, be] are smaller than the pivot and items
      // right of it larger. Any item of the block can stand for the pivot, so `bs` serves in both
      // scans as the block grows or shifts.
      for (;;) {
        bool left_stop = false, right_stop = false;
        while (l >= first) {
          const int c = cmp(static_cast<unsigned long>(l), bs);
          if (c < 0) {
            --l;
          } else if (c == 0) {
            // The equal item joins the block, and the smaller item it displaces takes its place at
            // l.
            a.Swap(static_cast<unsigned long>(l), bs - 1);
            --bs;
            --l;
          } else {
            left_stop = true;
            break;
          }
        }
        while (r <= hi) {
          const int c = cmp(r, bs);
          if (c > 0) {
            ++r;
          } else if (c == 0) {
            a.Swap(r, be + 1);
            ++be;
            ++r;
          } else {
            right_stop = true;
            break;
          }
        }
        if (left_stop && right_stop) {
          a.Swap(static_cast<unsigned long>(l), r);
          --l;
          ++r;
        } else if (left_stop) {
          // Across the block to its right end; the block shifts one place left.
          a.Swap(static_cast<unsigned long>(l), bs - 1);
          // The larger item now sits at bs - 1 and changes places with the last pivot-equal item.
          // With the block at 4..5 it goes to 5, and the block becomes 3..4.
          a.Swap(bs - 1, be);
          --bs;
          --be;
          --l;
        } else if (right_stop) {
          a.Swap(r, be + 1);
          a.Swap(be + 1, bs);
          ++bs;
          ++be;
          ++r;
        } else {
          break;
        }
      }
      const bool has_left = bs > lo;
      const bool has_right = be < hi;
      if (has_left && has_right) {
        const Range left{lo, bs - 1}, right{be + 1, hi};
        // Stacking the larger part and going on with the smaller at least halves the active range
        // per entry, which bounds the depth. The pivot block is already in place and belongs to
        // neither part.
        const bool left_larger = (left.hi - left.lo) > (right.hi - right.lo);
        if (depth < kSortStackDepth) {
          stack[depth++] = left_larger ? left : right;
          lo = left_larger ? right.lo : left.lo;
          hi = left_larger ? right.hi : left.hi;
          continue;
        }
      } else if (has_left) {
        hi = bs - 1;
        continue;
      } else if (has_right) {
        lo = be + 1;
        continue;
      }
    }
    if (depth == 0) return;
    const Range next = stack[--depth];
    lo = next.lo;
    hi = next.hi;
  }
}

// ---- The scoring pass ------------------------------------------------------------

int veskSearch::ScoreAndSortResults() {
  try {
    // On entry NumResults is the number of results to keep; it sizes the array here and caps the
    // filling below.
    ResultRecords.assign(static_cast<size_t>(NumResults), SearchResultRecord{});
  } catch (const std::exception&) {
    PrintIndexError("Out of memory\n", true);
    return FinishRequest();
  }
  const bool all_cats = Categories.empty() || (Categories.size() == 1 && Categories[0] == -1);
  const bool count_cats = all_cats && !CatCounts.empty();
  uint64_t filled = 0;
  // A filter-only search may score any page; otherwise only touched pages.
  const bool all = MetaOnlySearch || PageMatches.Dense();
  const size_t pages = PageMatches.size();
  for (size_t page = PageMatches.First(all); page < pages; page = PageMatches.Next(page, all)) {
    const PageMatchRecord& m = PageMatches[page];
    if (m.score == 0) continue;
    const int64_t p = static_cast<int64_t>(page);
    // Counted before the keep test, so the category counts cover every matched page visited, not
    // just the kept ones.
    if (count_cats) {
      const uint8_t* bytes = GetPageCategories(p);
      for (int c = 0; c < NumCats && bytes != nullptr; ++c) {
        if (!TestCategoryBit(bytes, static_cast<size_t>(std::max(NumCatBytes, 0)), c)) continue;
        ++CatCounts[static_cast<size_t>(c)];
        CatCounted = true;
      }
    }
    // Skips rather than ends the walk, because later pages must still be counted by category.
    if (filled >= NumResults || !Histogram) continue;
    const uint64_t key = Sort < 1 ? m.score : DateSortKey(GetPageInfoDate(p));
    // Pages arrive in ascending order, so lower page numbers take the boundary places first.
    if (!Histogram->Keep(key)) continue;
    SearchResultRecord& r = ResultRecords[static_cast<size_t>(filled++)];
    r.page = p;
    r.score = FinalScore(m.score, m.flags, m.hits, WeightProximity);
    r.hits = m.hits;
    for (int k = 0; k < 3; ++k) r.context[k] = m.context[k];
  }
  // Pages a filter-only search kept at score 0 leave no result.
  NumResults = filled;
  ResultRecords.resize(static_cast<size_t>(filled));
  Histogram.reset();
  if (MatchedPages > 1 && filled > 1) {
    int (veskSearch::*compare)(void const*, void const*) = &veskSearch::SortCompare;
    // Date order needs UseDateTime as well as the sort value; otherwise the results stay in score
    // order.
    if (UseDateTime == 1 && Sort == 1) compare = &veskSearch::SortByDate;
    if (UseDateTime == 1 && Sort == 2) compare = &veskSearch::SortByDateAsc;
    myqsort(ResultRecords.data(), static_cast<unsigned long>(filled), sizeof(SearchResultRecord), compare, this);
  }
  return 1;
}
