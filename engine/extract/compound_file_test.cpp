/*
 * Checks the compound file reader on two levels: streams read from a sample document on disk, and
 * an allocation table filled from bytes written out by hand. The stream tests open a CompoundFile
 * first and then name streams in it by path; the streams are declared after their file, so they
 * are destroyed before it. The table test needs no file.
 */
#include "engine/extract/compound_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Fixture(const char* name) { return std::string(VESK_SOURCE_DIR) + "/tests/fixtures/office/" + name; }

}  // namespace

TEST(CompoundFileTest, StreamsReadAlternatelyGiveTheSameBytes) {
  CompoundFile file(Fixture("report.doc"));
  ASSERT_TRUE(file.Open());
  CompoundStream word(file, "/WordDocument");
  CompoundStream table(file, "/1Table");
  ASSERT_FALSE(word.Fail());
  ASSERT_FALSE(table.Fail());
  const std::vector<unsigned char> wholeWord = word.ReadAll();
  const std::vector<unsigned char> wholeTable = table.ReadAll();
  ASSERT_EQ(wholeWord.size(), word.Size());
  ASSERT_EQ(wholeTable.size(), table.Size());

  // Pieces of 100 bytes (not a sector size), one stream after the other.
  word.Seek(0);
  table.Seek(0);
  std::vector<unsigned char> a, b;
  unsigned char piece[100];
  // A pass takes up to 100 bytes from each stream and the loop runs until both answer 0, so the
  // shorter stream simply adds nothing in the later passes.
  for (bool more = true; more;) {
    more = false;
    if (const uint64_t got = word.Read(piece, sizeof piece)) {
      a.insert(a.end(), piece, piece + got);
      more = true;
    }
    if (const uint64_t got = table.Read(piece, sizeof piece)) {
      b.insert(b.end(), piece, piece + got);
      more = true;
    }
  }
  EXPECT_EQ(a, wholeWord);
  EXPECT_EQ(b, wholeTable);
  EXPECT_EQ(word.Tell(), word.Size());
}

TEST(CompoundFileTest, ClosedOrUnopenedFilesGiveFailedStreams) {
  CompoundFile never(Fixture("report.doc"));
  EXPECT_TRUE(CompoundStream(never, "/WordDocument").Fail());
  CompoundFile file(Fixture("report.doc"));
  ASSERT_TRUE(file.Open());
  file.Close();
  // Close keeps the result of the opening, so Ok does not mean that the file is still open.
  EXPECT_EQ(file.Result(), CompoundResult::Ok);
  CompoundStream stream(file, "/WordDocument");
  EXPECT_TRUE(stream.Fail());
  unsigned char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
  EXPECT_EQ(stream.Size(), 0u);
  // A failed stream has no place to keep a position, so the seek is dropped.
  stream.Seek(10);
  EXPECT_EQ(stream.Tell(), 0u);
}

TEST(CompoundFileTest, FollowEndsBeforeARepeatedSector) {
  // Entries: 0 -> 1 -> 2 -> 0 (a loop), 3 names itself, 4 -> 0xFFFFFFFE.
  const unsigned char bytes[] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  AllocationTable table;
  EXPECT_EQ(table.Count(), 128u);
  table.Load(bytes, sizeof bytes);
  EXPECT_EQ(table.Count(), 5u);
  EXPECT_EQ(table.Follow(0), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(table.Follow(1), (std::vector<uint64_t>{1, 2, 0}));
  // A sector that names itself gives an empty chain, not a chain of one.
  EXPECT_TRUE(table.Follow(3).empty());
  EXPECT_EQ(table.Follow(4), (std::vector<uint64_t>{4}));
  // The 20 bytes make entries 0 to 4, so 5 is the first number outside the table.
  EXPECT_TRUE(table.Follow(5).empty());
  EXPECT_TRUE(table.Follow(kSectorEndOfChain).empty());
  // Repeated walks reuse the marks without carrying them over.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table.Follow(2), (std::vector<uint64_t>{2, 0, 1}));
}
