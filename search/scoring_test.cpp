#include "search/scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "search/search_test_support.h"

namespace {

TEST(Scoring, FinalScoreFormula) {
  struct Case {
    uint64_t key;
    uint8_t flags;
    uint64_t hits;
    int weight;
    uint64_t expected;
  } const cases[] = {
      {40, 0x80, 1, 0, 86},      // base 128/255 x 1.7 + 1.3 = 2.1533
      {40, 0x80, 0, 0, 86},      // no hits scores as one
      {40, 0x80, 3, 0, 185},     // 40 x 2.1533^2 = 185.47
      {40, 0x80, 12, 0, 85818},  // 40 x (2 + 2.1533^10) = 40 x 2145.46 = 85817.86
      {100, 0, 1, 0, 130},       // flags 0: base 1.3
      {100, 255, 1, 5, 350},     // 1.7 + 0.5 proximity: 255/255 x 2.2 + 1.3 = 3.5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FinalScore(c.key, c.flags, c.hits, c.weight), c.expected) << c.key << " " << c.hits;
  }
  EXPECT_EQ(FinalScore(UINT64_MAX, 255, 50, 0), UINT64_MAX);
}

TEST(Scoring, MoreHitsRankFirstThroughTheKey) {
  // Scores 100 (one hit) and 90 (two hits), largest score 100.
  EXPECT_EQ(RelevanceKey(100, 1, 100), 100u);
  EXPECT_EQ(RelevanceKey(90, 2, 100), 190u);
  EXPECT_GT(FinalScore(190, 0x40, 2, 0), FinalScore(100, 0x40, 1, 0));
  EXPECT_EQ(RelevanceKey(7, 0, 100), 7u);
}

// Keeps the pages whose keys the histogram passes, in page order.
std::vector<uint64_t> Kept(const std::vector<uint64_t>& keys, uint64_t lower, uint64_t upper, uint64_t limit,
                           bool oldest_first, uint64_t* kept_count = nullptr) {
  KeyHistogram h;
  h.Init(lower, upper);
  for (uint64_t k : keys) h.Add(k);
  const uint64_t n = h.Walk(limit, oldest_first);
  if (kept_count != nullptr) *kept_count = n;
  std::vector<uint64_t> out;
  for (uint64_t k : keys) {
    if (out.size() < n && h.Keep(k)) out.push_back(k);
  }
  return out;
}

// The passes after the lookup visit the touched pages in page order (every
// page when asked), across and at the edges of the 64-page words.
TEST(Scoring, PageMatchTableWalksTouchedPagesInOrder) {
  PageMatchTable table;
  ASSERT_TRUE(table.Reset(200));
  EXPECT_EQ(table.First(false), 200u);  // nothing touched: an empty walk
  for (size_t page : {129u, 3u, 70u, 64u, 63u, 199u}) {
    EXPECT_EQ(table[page].score, 0u);
    EXPECT_EQ(table[page].hits, 0u);
    table[page].score = page;
    table.Touch(page);
  }
  std::vector<size_t> walked;
  for (size_t p = table.First(false); p < table.size(); p = table.Next(p, false)) walked.push_back(p);
  EXPECT_EQ(walked, (std::vector<size_t>{3, 63, 64, 70, 129, 199}));
  EXPECT_FALSE(table.Dense());
  size_t all = 0;
  for (size_t p = table.First(true); p < table.size(); p = table.Next(p, true)) EXPECT_EQ(p, all++);
  EXPECT_EQ(all, 200u);
  // A second request starts from clean records.
  ASSERT_TRUE(table.Reset(10));
  for (size_t p = 0; p < 10; ++p) EXPECT_EQ(table[p].score, 0u);
  EXPECT_EQ(table.First(false), 10u);
  table.Touch(2);
  table.Touch(5);
  EXPECT_TRUE(table.Dense());
  ASSERT_TRUE(table.Reset(0));
  EXPECT_EQ(table.First(false), 0u);
}

TEST(Scoring, HistogramKeepsTheBestKeys) {
  struct Case {
    const char* what;
    uint64_t spread;  // keys 1 .. 2500 times spread
    bool oldest_first;
  } const cases[] = {{"narrow keys, one per bucket", 1, false},
                     {"wide keys, shared buckets", 1000, false},
                     {"oldest first, narrow", 1, true},
                     {"oldest first, wide", 1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> keys;
    std::mt19937 rng(7);
    for (uint64_t k = 1; k <= 2500; ++k) keys.push_back(k * c.spread);
    std::shuffle(keys.begin(), keys.end(), rng);
    uint64_t n = 0;
    std::vector<uint64_t> kept = Kept(keys, 0, 2500 * c.spread, 1000, c.oldest_first, &n);
    EXPECT_EQ(n, 1000u);
    ASSERT_EQ(kept.size(), 1000u);
    std::sort(kept.begin(), kept.end());
    // With shared buckets the boundary bucket may swap a few keys of its own.
    const uint64_t slack = c.spread == 1 ? 0 : 2 * c.spread;
    if (c.oldest_first) {
      EXPECT_LE(kept.back(), 1000 * c.spread + slack);
    } else {
      EXPECT_GE(kept.front() + slack, 1501 * c.spread);
    }
  }
}

TEST(Scoring, HistogramTiesAndFewPages) {
  // All keys equal: one bucket; the first pages in page order fill the places.
  std::vector<uint64_t> same(2500, 77);
  uint64_t n = 0;
  EXPECT_EQ(Kept(same, 0, 77, 1000, false, &n).size(), 1000u);
  EXPECT_EQ(n, 1000u);
  // Fewer pages than the limit: all are kept.
  EXPECT_EQ(Kept({5, 1, 9}, 0, 9, 1000, false).size(), 3u);
  EXPECT_EQ(Kept({5, 1, 9}, 0, 9, 0, false).size(), 0u);
  // A better page after many boundary pages still gets its place.
  std::vector<uint64_t> keys(1500, 10);
  keys.push_back(9000);
  std::vector<uint64_t> kept = Kept(keys, 0, 9000, 1000, false);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), 9000u), 1);
}

TEST(Scoring, HistogramDateKeysWithoutDate) {
  // A page without a date (-1) is the largest key: the width covers it all.
  const uint64_t none = DateSortKey(-1);
  std::vector<uint64_t> keys = {DateSortKey(1600000000), none, DateSortKey(1500000000)};
  std::vector<uint64_t> newest = Kept(keys, DateSortKey(1500000000), none, 2, false);
  EXPECT_EQ(newest, (std::vector<uint64_t>{DateSortKey(1600000000), none}));
  std::vector<uint64_t> oldest = Kept(keys, DateSortKey(1500000000), none, 3, true);
  EXPECT_EQ(oldest.size(), 3u);
}

struct Item {
  int key;
  int order;
  char pad[40];
};
static_assert(sizeof(Item) == 48);

class Sorting : public testing::Test {
 protected:
  std::unique_ptr<veskSearch> s = MakeSearch(1);
};

TEST_F(Sorting, MyqsortOrdersLikeAStableSortByKey) {
  std::mt19937 rng(11);
  for (int count : {0, 1, 2, 6, 7, 8, 31, 100, 1000, 5000}) {
    for (int distinct : {1, 3, 50, 100000}) {
      std::vector<SearchResultRecord> items(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        items[static_cast<size_t>(i)].score = rng() % distinct;
        items[static_cast<size_t>(i)].page = i;
      }
      std::vector<SearchResultRecord> expected = items;
      std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.score > b.score; });
      myqsort(items.data(), items.size(), sizeof(SearchResultRecord), &veskSearch::SortCompare, s.get());
      std::vector<int> pages(static_cast<size_t>(count), 0);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(items[static_cast<size_t>(i)].score, expected[static_cast<size_t>(i)].score)
            << count << " items, position " << i;
        ++pages[static_cast<size_t>(items[static_cast<size_t>(i)].page)];
      }
      EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](int n) { return n == 1; }));
    }
  }
}

TEST_F(Sorting, EqualItemsStayWhereTheyAre) {
  for (int count : {6, 7, 40}) {
    std::vector<SearchResultRecord> items(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) items[static_cast<size_t>(i)] = {i, 5, 0, {0, 0, 0}};
    myqsort(items.data(), items.size(), sizeof(SearchResultRecord), &veskSearch::SortCompare, s.get());
    for (int i = 0; i < count; ++i) EXPECT_EQ(items[static_cast<size_t>(i)].page, i);
  }
  // Up to 6 items the insertion sort keeps equal items in their order.
  std::vector<SearchResultRecord> few = {{0, 1, 0, {}}, {1, 3, 0, {}}, {2, 1, 0, {}},
                                         {3, 3, 0, {}}, {4, 2, 0, {}}, {5, 3, 0, {}}};
  myqsort(few.data(), few.size(), sizeof(SearchResultRecord), &veskSearch::SortCompare, s.get());
  std::vector<int64_t> pages;
  for (auto& r : few) pages.push_back(r.page);
  EXPECT_EQ(pages, (std::vector<int64_t>{1, 3, 5, 4, 0, 2}));
}

TEST_F(Sorting, ComparatorsCompareScoresUnsigned) {
  SearchResultRecord a{0, 5, 0, {}}, b{1, UINT64_MAX, 0, {}};
  EXPECT_EQ(s->SortCompare(&a, &b), 1);
  EXPECT_EQ(s->SortCompare(&b, &a), -1);
  EXPECT_EQ(s->SortCompare(&a, &a), 0);
}

}  // namespace
