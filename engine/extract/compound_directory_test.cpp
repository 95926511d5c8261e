/*
 * Builds directory images in memory and checks how DirectoryTree decodes and searches them. A test
 * lists its entries as EntryFields rows, Directory lays them out as 128-byte records, and Load
 * parses these into a tree. Row numbers serve as the link values, so moving a row means changing
 * the links that point to it. Row 0 is the root in each of these trees.
 */
#include "engine/extract/compound_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Past the last entry of any directory built here, so it works as "no link".
constexpr uint32_t kNone = 0xFFFFFFFF;

struct EntryFields {
  std::u16string name;
  uint8_t type;
  uint32_t left = kNone, right = kNone, child = kNone;
  int nameLength = -1;  // bytes; -1: the name's own plus its zero unit
  uint32_t size = 0;
};

// Writes the value with its low byte first, the order in which the tree reads its links.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Fields that are not written, such as the start sector, stay zero.
std::vector<unsigned char> Directory(const std::vector<EntryFields>& rows) {
  std::vector<unsigned char> bytes(rows.size() * kDirectoryEntrySize, 0);
  for (size_t n = 0; n < rows.size(); ++n) {
    const EntryFields& s = rows[n];
    const size_t at = n * kDirectoryEntrySize;
    for (size_t i = 0; i < s.name.size() && i < 32; ++i) {
      bytes[at + 2 * i] = static_cast<unsigned char>(s.name[i] & 0xFF);
      bytes[at + 2 * i + 1] = static_cast<unsigned char>(s.name[i] >> 8);
    }
    // "Data" gets 2 * 4 + 2 = 10 by default; a row can state another length to test the limits.
    const int length = s.nameLength >= 0 ? s.nameLength : static_cast<int>(2 * s.name.size() + 2);
    bytes[at + 64] = static_cast<unsigned char>(length & 0xFF);
    bytes[at + 65] = static_cast<unsigned char>(length >> 8);
    bytes[at + 66] = s.type;
    Put32(bytes, at + 68, s.left);
    Put32(bytes, at + 72, s.right);
    Put32(bytes, at + 76, s.child);
    Put32(bytes, at + 120, s.size);
  }
  return bytes;
}

DirectoryTree Load(const std::vector<EntryFields>& rows) {
  const std::vector<unsigned char> bytes = Directory(rows);
  DirectoryTree tree;
  tree.Load(bytes.data(), bytes.size());
  return tree;
}

// Root with children ordered by length, then bytes:
//   1 "1Table" (top), 2 "WordDocument" (right of 1), 3 "\5SummaryInformation"
//   (right of 2), 4 "Data" (left of 1, a storage holding 5 "inner").
std::vector<EntryFields> WordLikeDirectory() {
  // After name and type come left, right and child: "1Table" has 4 on its left, as "Data" is
  // shorter, and 2 on its right.
  return {
      {u"Root Entry", 5, kNone, kNone, 1},
      {u"1Table", 2, 4, 2},
      {u"WordDocument", 2, kNone, 3, kNone, -1, 4096},
      {u"\x0005SummaryInformation", 2},
      {u"Data", 1, kNone, kNone, 5},
      {u"inner", 2},
  };
}

}  // namespace

TEST(CompoundDirectoryTest, PathsFindTheSameEntry) {
  const DirectoryTree tree = Load(WordLikeDirectory());
  const DirectoryEntry* word = tree.Find("/WordDocument");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->size, 4096u);
  EXPECT_FALSE(word->is_storage);
  EXPECT_EQ(tree.Find("WordDocument"), word);
  EXPECT_EQ(tree.Find("/WordDocument/"), word);
  EXPECT_EQ(tree.Find("//WordDocument"), nullptr);
  EXPECT_EQ(tree.Find(""), nullptr);
  EXPECT_EQ(tree.Find("/"), tree.Entry(0));
  EXPECT_NE(tree.Find("/SummaryInformation"), nullptr);
  EXPECT_EQ(tree.Find("/SummaryInformation")->name, "SummaryInformation");
  ASSERT_NE(tree.Find("/Data/inner"), nullptr);
  EXPECT_TRUE(tree.Find("/Data")->is_storage);
  EXPECT_EQ(tree.Find("/Data/missing"), nullptr);
  EXPECT_EQ(tree.Find("/Nothing"), nullptr);
}

// Covers a length field beyond the name field, a unit above 0xFF, the unsupported types 3 and 4,
// and a zero length. An invalid entry is still loaded, so the indexes of the others do not shift.
TEST(CompoundDirectoryTest, NamesAndValidity) {
  std::vector<EntryFields> rows = {
      {u"Root Entry", 5, kNone, kNone, 1},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 2, kNone, 2, kNone, 80},
      {u"\x0141x", 2, kNone, 3},
      {u"Type3", 3, kNone, 4},
      {u"Type4", 4},
      {u"NoLen", 2, kNone, kNone, kNone, 0},
  };
  const DirectoryTree tree = Load(rows);
  EXPECT_EQ(tree.Entry(1)->name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");  // 80: only the 32 units of the field
  EXPECT_EQ(tree.Entry(2)->name, "Ax");                                // 0x141 keeps its low byte
  EXPECT_FALSE(tree.Entry(3)->valid);
  EXPECT_FALSE(tree.Entry(4)->valid);
  EXPECT_FALSE(tree.Entry(5)->valid);
  EXPECT_TRUE(tree.Entry(3)->is_storage);
  EXPECT_EQ(tree.Entry(6), nullptr);
}

// "AAAA" is shorter than "Stream", so the search would turn right and reach it if the invalid
// entry did not stop it first.
TEST(CompoundDirectoryTest, InvalidEntryOnTheWayEndsTheLookup) {
  // The root's child is an invalid entry whose right sibling is the stream.
  const DirectoryTree tree = Load({{u"Root Entry", 5, kNone, kNone, 1}, {u"AAAA", 3, kNone, 2}, {u"Stream", 2}});
  EXPECT_EQ(tree.Find("/Stream"), nullptr);
  EXPECT_EQ(tree.Find("/AAAA"), nullptr);
}

// The search for "Cc" visits 1, 2 and 1 again, which uses up the three visits that three entries
// allow. "Dd" is found on the second visit, before the limit matters.
TEST(CompoundDirectoryTest, LoopingSiblingsEndAsNotFound) {
  // "Bb" and "Dd" point at each other; "Cc" lies between them and is absent.
  const DirectoryTree tree = Load({{u"Root Entry", 5, kNone, kNone, 1}, {u"Bb", 2, 2, 2}, {u"Dd", 2, 1, 1}});
  EXPECT_EQ(tree.Find("/Cc"), nullptr);
  EXPECT_NE(tree.Find("/Dd"), nullptr);
}

TEST(CompoundDirectoryTest, CaseMattersInTheOrder) {
  // A tree ordered by upper-cased names puts "aB" before "AC"; byte order
  // puts "AC" first, so the search from "AC" goes right and misses "aB".
  const DirectoryTree tree = Load({{u"Root Entry", 5, kNone, kNone, 1}, {u"AC", 2, 2, kNone}, {u"aB", 2}});
  EXPECT_LT(CompareEntryName("AC", "aB"), 0);
  EXPECT_EQ(tree.Find("/aB"), nullptr);
  EXPECT_NE(tree.Find("/AC"), nullptr);
}

TEST(CompoundDirectoryTest, CompareEntryNameOrdersByLengthThenBytes) {
  struct Row {
    const char* a;
    const char* b;
    // The last row needs unsigned bytes: 0xE9 is 233 and above 'e' at 101, but would be negative
    // as a signed char.
    int sign;
  } rows[] = {{"Z", "AA", -1}, {"AA", "Z", 1}, {"AB", "AB", 0}, {"AB", "AC", -1}, {"a", "B", 1}, {"\xe9", "e", 1}};
  for (const Row& r : rows) {
    const int got = CompareEntryName(r.a, r.b);
    // Reduces the result to -1, 0 or 1, since only its sign is part of the contract.
    EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " vs " << r.b;
  }
}

TEST(CompoundDirectoryTest, ShortDirectoriesAreEmpty) {
  // One byte less than an entry, so 127 / 128 gives no entries and even the root is missing.
  const std::vector<unsigned char> bytes(127, 0x41);
  DirectoryTree tree;
  tree.Load(bytes.data(), bytes.size());
  EXPECT_EQ(tree.Count(), 0u);
  EXPECT_EQ(tree.Find("/"), nullptr);
  tree.Load(nullptr, 0);
  EXPECT_EQ(tree.Find("/"), nullptr);
}
