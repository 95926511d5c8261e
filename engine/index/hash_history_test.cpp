/*
 * Tests the key table with keys and sizes chosen so that home slots and growth points can be
 * worked out by hand, then the URL functions on top of it. The URL test installs tables in the
 * global pointers and clears them at the end, so that later tests start without any.
 */
#include "engine/index/hash_history.h"

#include <gtest/gtest.h>

#include "engine/core/run_failure.h"

namespace {

TEST(HashHistoryTest, GrowsByItsFirstCapacityAtSeventyPercent) {
  HashHistory h(10);
  EXPECT_EQ(h.Capacity(), 14);
  EXPECT_EQ(h.Growth(), 14);
  EXPECT_EQ(h.Expected(), 10);
  for (uint64_t k = 1; k <= 10; ++k) ASSERT_TRUE(h.Insert(k * 1000003));
  EXPECT_EQ(h.Capacity(), 14);  // 9 is below 9.8: the 10th key fits
  h.Insert(11 * 1000003);
  EXPECT_EQ(h.Capacity(), 28);
  // With 28 slots the threshold is 19.6. Key 20 finds 19 keys and fits; key 21 finds 20 and brings
  // the second growth, to 42.
  for (uint64_t k = 12; k <= 21; ++k) h.Insert(k * 1000003);
  EXPECT_EQ(h.Capacity(), 42);
  EXPECT_EQ(h.Count(), 21);
  for (uint64_t k = 1; k <= 21; ++k) EXPECT_TRUE(h.Contains(k * 1000003)) << k;
  EXPECT_FALSE(h.Contains(22 * 1000003));
}

TEST(HashHistoryTest, CollidingKeysProbeOnAndWrapToSlotZero) {
  HashHistory h(10);  // 14 slots
  // All three keys leave 13 when divided by 14. The first takes slot 13, the others wrap to slots
  // 0 and 1. The lookup of 55 starts at slot 13 too and ends at the empty slot 2.
  const uint64_t last = 13, sameHome = 13 + 14, wrapped = 13 + 28;
  h.Insert(last);
  h.Insert(sameHome);
  h.Insert(wrapped);
  EXPECT_TRUE(h.Contains(last));
  EXPECT_TRUE(h.Contains(sameHome));
  EXPECT_TRUE(h.Contains(wrapped));
  EXPECT_FALSE(h.Contains(13 + 42));
}

TEST(HashHistoryTest, KeyZeroIsNeverFound) {
  HashHistory h(4);
  EXPECT_FALSE(h.Contains(0));
  // Storing 0 leaves the slot looking empty. The table has 5 slots, so key 5 has the same home
  // slot 0 and can still take it.
  h.Insert(0);
  EXPECT_FALSE(h.Contains(0));
  h.Insert(5);
  EXPECT_TRUE(h.Contains(5));
}

TEST(HashHistoryTest, FullTableLookupEndsAfterOneCircle) {
  HashHistory h(1);  // one slot
  h.Insert(7);
  EXPECT_TRUE(h.Contains(7));
  EXPECT_FALSE(h.Contains(8));  // slot 0 holds 7: a full circle, not found
}

// 2,000,000,000 x 1.45 is 2.9 billion slots, above INT32_MAX, so the constructor throws before it
// allocates anything.
TEST(HashHistoryTest, ExpectationBeyondTheSlotCountFails) {
  try {
    HashHistory h(2000000000);
    FAIL() << "accepted";
  } catch (const RunFailure& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize history table. Out of memory error.");
  }
}

TEST(HashHistoryTest, EmptyExpectationStillGivesAUsableTable) {
  for (int32_t expected : {0, -5}) {
    HashHistory h(expected);
    EXPECT_EQ(h.Capacity(), kMinHistoryCapacity);
    EXPECT_EQ(h.Growth(), kMinHistoryCapacity);
    // The threshold of 16 slots is 11.2, so the thirteenth key doubles the table to 32. Its
    // threshold of 22.4 is not reached by 20 keys, so there is just one growth.
    for (uint64_t k = 1; k <= 20; ++k) h.Insert(k);
    EXPECT_EQ(h.Capacity(), 2 * kMinHistoryCapacity);
    for (uint64_t k = 1; k <= 20; ++k) EXPECT_TRUE(h.Contains(k));
  }
}

}  // namespace

#include "engine/core/engine_config.h"
#include "engine/core/run_statistics.h"

namespace {

TEST(URLHistoryTest, CaseFoldingAndClashes) {
  ClearEngineConfig();
  SetDefaultSettings();
  g_URLHistory = std::make_unique<HashHistory>(10);
  EXPECT_FALSE(IsInURLHistory("http://a.example/X"));
  AddToURLHistory("http://a.example/X");
  EXPECT_TRUE(IsInURLHistory("http://a.example/X"));
  EXPECT_FALSE(IsInURLHistory("http://a.example/x"));  // case counts while SKIPURLCASE is off
  // The counter is global and may already hold warnings, so only its increase is checked.
  const int32_t warnings = g_runStats.warnings;
  AddToURLHistory("http://a.example/X");
  EXPECT_EQ(g_URLHistory->Count(), 1);
  EXPECT_EQ(g_runStats.warnings, warnings + 1);  // the clash warning

  // The switch affects keys computed from here on; those already stored keep their case-sensitive
  // value. That is why a new URL is added before the lookup.
  g_config.SKIPURLCASE = 1;
  AddToURLHistory("http://b.example/Page");
  EXPECT_TRUE(IsInURLHistory("http://B.EXAMPLE/page"));
  EXPECT_EQ(URLHistoryKey("http://A.example/X"), URLHistoryKey("http://a.example/x"));

  EXPECT_FALSE(IsInSkippedURLHistory("http://a.example/X"));  // no table yet
  // Without a table this add is dropped, so the same URL has to be added again once the table
  // exists.
  AddToSkippedURLHistory("http://a.example/X");
  g_SkippedURLHistory = std::make_unique<HashHistory>(10);
  AddToSkippedURLHistory("http://a.example/X");
  EXPECT_TRUE(IsInSkippedURLHistory("http://a.example/x"));
  g_URLHistory.reset();
  g_SkippedURLHistory.reset();
}

}  // namespace
