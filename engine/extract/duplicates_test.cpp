/*
 * Exercises the CRC with skipped bytes, the page and binary histories, and the file check with its
 * skip reasons. Within a PipelineRun the order of calls matters: content asked about earlier is a
 * duplicate later, and the skip reason outlasts a call, so it is reset before the calls whose
 * reason is read.
 */
#include "engine/extract/duplicates.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/index/hash_history.h"
#include "engine/extract/pipeline_test_support.h"

namespace {

// Repeats the set used by the page check, which is private to its own source file.
constexpr unsigned char kPageSkip[] = {0x01, 0x02, ' ', '\n', '\r'};

uint64_t PageCrc(const std::string& text, int64_t maxLength = -1) {
  return Crc64Skipping(text.c_str(), maxLength < 0 ? static_cast<int64_t>(text.size()) : maxLength, kPageSkip,
                       sizeof kPageSkip);
}

TEST(Duplicates, Crc64SkippingIgnoresFillBytesAndWhiteSpace) {
  // This is the well-known check value of CRC-64/XZ for these nine digits.
  EXPECT_EQ(PageCrc("123456789"), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(PageCrc(" 12\r\n345 \x01\x02 6789\n"), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(PageCrc(" \r\n \x01"), 0u);
  EXPECT_EQ(PageCrc("123456789", 0), 0u);
  EXPECT_EQ(Crc64Skipping("123456789", -1, kPageSkip, sizeof kPageSkip), 0u);
  // The maximum counts skipped bytes; a zero byte ends the text.
  EXPECT_EQ(PageCrc("  123456789", 11), PageCrc("123456789"));
  // With 10 bytes the two spaces leave room for 12345678 alone; it takes 11 to reach the 9.
  EXPECT_NE(PageCrc("  123456789", 10), PageCrc("123456789"));
  // The length 13 covers the nine digits, the zero byte and abc, so it is the zero that ends the
  // reading.
  EXPECT_EQ(Crc64Skipping(std::string("123456789\0"
                                      "abc",
                                      13)
                              .c_str(),
                          13, kPageSkip, sizeof kPageSkip),
            0x995DC9BBDF1939FAull);
}

TEST(Duplicates, HistoriesRememberEachContentOnce) {
  PipelineRun run([] { g_config.USE_CRC = 1; });
  ASSERT_TRUE(g_DuplicatePageHistory && g_BinaryDuplicateHistory);
  EXPECT_TRUE(CheckPageDuplicate("<p>one page</p>", 15));
  // Differs from the first page in white space alone, so both give the same CRC.
  EXPECT_FALSE(CheckPageDuplicate("<p>one\n  page</p>", 17));
  EXPECT_TRUE(CheckPageDuplicate("<p>one other page</p>", 21));
  // White space only: CRC 0, never held, never a duplicate.
  const int32_t held = g_DuplicatePageHistory->Count();
  EXPECT_TRUE(CheckPageDuplicate(" \n ", 3));
  EXPECT_TRUE(CheckPageDuplicate(" \n ", 3));
  EXPECT_EQ(g_DuplicatePageHistory->Count(), held);

  EXPECT_TRUE(CheckBinaryDuplicate("abc", 3));
  EXPECT_FALSE(CheckBinaryDuplicate("abc", 3));
  EXPECT_TRUE(CheckBinaryDuplicate("abc ", 4));  // bytes, not words
}

TEST(Duplicates, FileCheck) {
  PipelineRun run([] {
    g_config.USE_CRC = 1;
    g_config.MAXFILESIZE_LIMIT = 1000;
  });
  const std::string a = run.WriteFixture("a.pdf", std::string(500, 'p'));
  // The same bytes under another name, to show that the content decides and not the path.
  const std::string b = run.WriteFixture("b.pdf", std::string(500, 'p'));
  EXPECT_TRUE(CheckFileDuplicate(a.c_str()));
  SetSkipReason(0);
  EXPECT_FALSE(CheckFileDuplicate(b.c_str()));
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipDuplicate));

  // Exactly the limit: not checked, and not a duplicate.
  const std::string big = run.WriteFixture("big.pdf", std::string(1000, 'q'));
  SetSkipReason(0);
  EXPECT_TRUE(CheckFileDuplicate(big.c_str()));
  // Asked twice to show that the refused file was not remembered.
  EXPECT_TRUE(CheckFileDuplicate(big.c_str()));
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipMaxFileSize));
  EXPECT_TRUE(run.Log().HasText("CRC check skipped. Maximum file size limit exceeded by " + big +
                                " (check configuration settings)"));

  SetSkipReason(0);
  EXPECT_TRUE(CheckFileDuplicate(run.Run().PathOf("missing.pdf").c_str()));
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipUnreadable));
}

}  // namespace
