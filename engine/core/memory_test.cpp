/*
 * Reserves a range, commits a stretch inside it and writes to that, then checks the null answers
 * of calls that must fail.
 */
#include "engine/core/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(ReserveMemory, CommittedPartIsWritable) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t length = 64 * page;
  void* base = ReserveMemory(nullptr, length);
  ASSERT_NE(base, nullptr);
  auto* second = static_cast<unsigned char*>(base) + 4 * page;
  ASSERT_EQ(CommitMemory(second, 2 * page), second);
  memset(second, 0xAB, 2 * page);
  EXPECT_EQ(second[2 * page - 1], 0xAB);
  ReleaseMemory(base, length);
}

TEST(ReserveMemory, FailuresAnswerNull) {
  EXPECT_EQ(CommitMemory(nullptr, 4096), nullptr);
  // mmap rejects a length of zero, and its MAP_FAILED has to arrive here as nullptr.
  EXPECT_EQ(ReserveMemory(nullptr, 0), nullptr);
}

}  // namespace
