/*
 * Checks the pool from a single thread: the order in which slots are handed out, the counts, the
 * cutting of texts and a failed construction. The waits are not exercised. The last test changes
 * the global engine state and puts it back to ready at its end.
 */
#include "engine/crawl/page_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/core/engine_state.h"

namespace {

TEST(BufferQueue, TakesLowestSlotsFirstAndCountsWhatIsInUse) {
  BufferQueue queue(5, 100);  // 3 download threads + 2
  ASSERT_EQ(queue.SlotCount(), 5);
  PageSlot* taken[5];
  for (auto& slot : taken) {
    slot = queue.TakeFreeSlot();
    ASSERT_NE(slot, nullptr);
  }
  EXPECT_EQ(queue.TakeFreeSlot(), nullptr);  // all taken: nothing, count unchanged
  EXPECT_EQ(queue.InUseCount(), 5);
  EXPECT_EQ(queue.TakeCount(), 5u);

  std::strcpy(taken[3]->data, "page three");
  taken[3]->SetURL("http://a/3");
  queue.MarkReady(taken[3]);
  queue.MarkReady(taken[0]);
  EXPECT_EQ(queue.TakeReadySlot(), taken[0]);  // lowest index, not first ready
  EXPECT_EQ(queue.TakeReadySlot(), taken[3]);
  EXPECT_EQ(queue.TakeReadySlot(), nullptr);
  EXPECT_EQ(queue.InUseCount(), 5);  // taking a ready slot keeps the count

  // Any pointer into the body will do; the point is that Release clears it.
  taken[3]->descText = taken[3]->data + 5;
  EXPECT_TRUE(queue.Release(taken[3]));
  EXPECT_EQ(taken[3]->data[0], '\0');
  EXPECT_EQ(taken[3]->descText, nullptr);
  EXPECT_EQ(taken[3]->url, "http://a/3");  // kept until the next filling
  // Slot 3 is already back, so these four releases bring the count from 4 to 0.
  for (int i : {0, 1, 2, 4}) queue.Release(taken[i]);
  EXPECT_EQ(queue.InUseCount(), 0);
  EXPECT_FALSE(queue.Release(nullptr));
  EXPECT_FALSE(queue.MarkReady(nullptr));
  EXPECT_EQ(queue.TakeFreeSlot(), taken[0]);
}

TEST(BufferQueue, BoundsTheSlotTexts) {
  BufferQueue queue(1, 10);
  PageSlot* slot = queue.TakeFreeSlot();
  slot->SetURL(std::string(3000, 'u').c_str());
  slot->SetDispositionName(std::string(300, 'd').c_str());
  slot->SetLinkText(std::string(300, 'l').c_str());
  EXPECT_EQ(slot->url.size(), 2083u);
  EXPECT_EQ(slot->dispositionName.size(), 256u);
  EXPECT_EQ(slot->linkText.size(), 202u);
  slot->SetReferrer(nullptr);
  EXPECT_TRUE(slot->referrer.empty());
}

TEST(BufferQueue, AnUnallocatableSizeFailsWithNothingLeft) {
  // With four slots, 2^50 passes the overflow test and leaves the refusal to mmap. The maximum
  // wraps to 0 when 1 is added. A third of the maximum is more than the quarter each slot may
  // have.
  for (uint64_t size :
       {uint64_t{1} << 50, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() / 3}) {
    SCOPED_TRACE(size);
    // Reset in each round, so the state checked below was set by this construction.
    SetProgressState(0, kStateReady);
    try {
      BufferQueue queue(4, size);
      FAIL() << "constructed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kSlotMemoryMessage);
    }
    EXPECT_EQ(g_engineState, kStateOutOfMemory);
  }
  SetProgressState(0, kStateReady);
}

}  // namespace
