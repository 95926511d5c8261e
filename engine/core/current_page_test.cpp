/*
 * Checks the page record and scan buffers through the real globals: what a reset clears and keeps,
 * how category counts are derived, and how scan buffers grow without moving. Each test allocates
 * only the parts it needs, and the fixture frees all three groups afterwards.
 */
#include "engine/core/current_page.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class CurrentPageTest : public ::testing::Test {
 protected:
  // The globals outlive each test, so whatever one test allocated has to go before the next; the
  // free functions accept parts that were never allocated.
  void TearDown() override {
    FreePageRecord();
    FreeCategoryFlags();
    FreeScanBuffers();
  }
};

TEST_F(CurrentPageTest, ResetEmptiesTheTextFieldsAndKeepsWhatOthersReset) {
  AllocatePageRecord(300);
  AllocateCategoryFlags(3);
  ASSERT_TRUE(PageCategoriesInUse());
  // Set-up leaves 0x01 in every category byte until the first reset.
  EXPECT_EQ(std::string(g_currentPage.categoryFlags.get()), "\x01\x01\x01");

  CurrentPage& page = g_currentPage;
  // Fills everything up to the terminator, so the checks near the end of each block catch a reset
  // that clears only the first byte.
  std::memset(page.location.get(), 'u', kPageLocationSize - 1);
  std::memset(page.title.get(), 't', kPageTitleSize - 1);
  std::memset(page.description.get(), 'd', 300);
  std::strcpy(page.imageUrl, "img.png");
  std::strcpy(page.keywords, "kept");
  page.date = 99;
  page.fileSize = 12;
  page.pageBoost = 4;
  page.blankedBytes = 7;
  page.categoryFlags[1] = '1';

  ResetPageRecord();
  EXPECT_EQ(page.location[0], 0);
  EXPECT_EQ(page.location[kPageLocationSize - 2], 0);
  EXPECT_EQ(page.title[kPageTitleSize - 2], 0);
  EXPECT_EQ(page.description[299], 0);
  EXPECT_EQ(page.imageUrl[0], 0);
  EXPECT_EQ(page.date, 0);
  EXPECT_EQ(page.fileSize, 0);
  EXPECT_EQ(page.pageBoost, 0);
  EXPECT_EQ(std::string(page.categoryFlags.get()), "000");
  // The byte after the three flags has to stay 0 for them to read as a string.
  EXPECT_EQ(page.categoryFlags[3], 0);
  EXPECT_EQ(page.blankedBytes, 7);
  EXPECT_STREQ(page.keywords, "kept");
}

TEST_F(CurrentPageTest, CategoryCounts) {
  AllocatePageRecord(10);
  AllocateCategoryFlags(9);
  EXPECT_EQ(g_currentPage.categoryCount, 9);
  EXPECT_EQ(g_currentPage.categoryByteCount, 2);

  // No category configured: no flags, and the reset writes none.
  AllocateCategoryFlags(0);
  EXPECT_FALSE(PageCategoriesInUse());
  EXPECT_EQ(g_currentPage.categoryByteCount, 0);
  // Passes by not writing through the null flags pointer.
  ResetPageRecord();
}

TEST_F(CurrentPageTest, ScanBuffersCommitWhatTheFilesNeed) {
  AllocateScanBuffers(8 << 20);
  ScanBuffer& raw = g_secondaryScanBuffer;
  ScanBuffer& text = g_primaryScanBuffer;
  EXPECT_EQ(raw.size, (8u << 20) + 2);
  EXPECT_EQ(raw.committed, kScanBufferStart);
  EXPECT_EQ(text.committed, kScanBufferStart);
  char* before = text.data.get();
  std::memset(before, 'a', kScanBufferStart);
  // A 3 MB file: its bytes and a terminator, and half as much again of text.
  FitScanBuffers(3u << 20);
  EXPECT_GE(raw.committed, (3u << 20) + 2);
  // 3 << 19 is half of 3 << 20, the extra room for converted text.
  EXPECT_GE(text.committed, (3u << 20) + (3u << 19) + 2);
  EXPECT_EQ(text.data.get(), before);  // text handed out stays where it was
  EXPECT_EQ(text.data[kScanBufferStart - 1], 'a');
  // Writing the last committed byte shows that the memory is really usable, not just counted.
  text.data[text.committed - 1] = 'z';
  // Never past the size, however much is asked for.
  FitScanBuffer(raw, 1u << 30);
  EXPECT_GE(raw.committed, raw.size);
  // Rounding may pass the size by less than one 65,536-byte unit: 8,388,610 bytes become
  // 8,454,144.
  EXPECT_LT(raw.committed, raw.size + (1u << 16));
  raw.data[raw.size - 1] = 0;
}

TEST_F(CurrentPageTest, ScanBuffersHoldTheLargestFileAndItsTerminator) {
  AllocateScanBuffers(1000);
  EXPECT_EQ(g_primaryScanBuffer.size, 1002u);
  EXPECT_EQ(g_secondaryScanBuffer.size, 1002u);
  // 999 bytes is the largest file below a limit of 1,000.
  std::memset(g_secondaryScanBuffer.data.get(), 'x', 999);
  g_secondaryScanBuffer.data[999] = 0;
  EXPECT_EQ(std::strlen(g_secondaryScanBuffer.data.get()), 999u);
  EXPECT_EQ(g_primaryScanBuffer.data[0], 0);
}

}  // namespace
