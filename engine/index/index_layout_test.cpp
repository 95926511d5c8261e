/*
 * Pins the byte layouts of the index files and the small rules that go with them. Most tests
 * encode a known value, compare the bytes with a list written out by hand, and decode them again,
 * so an encoder and a decoder that drift together still fail. The others check derived numbers,
 * such as token IDs and byte counts, and that bounded readers refuse short input. The tests share
 * no state.
 */
#include "layout/index_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The last byte of a token is the variant and the bytes before it hold the ID, low byte first.
// With width 3, ID 300 (0x012C) and variant 2 become 2C 01 02.
TEST(IndexLayout, PageTextTokenBytes) {
  struct Case {
    int dictIdLen;
    uint64_t id;
    uint8_t variant;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {3, 300, 2, {0x2C, 0x01, 0x02}},
      {3, 65535, 255, {0xFF, 0xFF, 0xFF}},
      {4, 166, 0, {0xA6, 0x00, 0x00, 0x00}},
      {5, 0x12345678, 1, {0x78, 0x56, 0x34, 0x12, 0x01}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(static_cast<size_t>(c.dictIdLen));
    EncodePageTextToken(out.data(), c.id, c.variant, c.dictIdLen);
    EXPECT_EQ(out, c.bytes) << c.id;
    uint64_t id = 0;
    uint8_t variant = 0;
    DecodePageTextTokenUnchecked(out.data(), c.dictIdLen, &id, &variant);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(variant, c.variant);
  }
  // One byte of the width goes to the variant, so width 3 leaves 16 bits for the ID, width 4
  // leaves 24 and width 5 leaves 32.
  EXPECT_EQ(MaxTokenId(3), 65535u);
  EXPECT_EQ(MaxTokenId(4), 16777215u);
  EXPECT_EQ(MaxTokenId(5), 0xFFFFFFFFu);
}

TEST(IndexLayout, WordmapEntryForms) {
  WordmapEntryValue e;
  e.score = 17;
  e.flags = 0xC4;
  e.page = 0x123456;
  e.position = 0xABCDEF0123;

  uint8_t cgi[kWordmapEntrySizeCgi];
  EncodeWordmapEntry(cgi, e, true);
  // Score, flags, 3 bytes of page, 5 bytes of position, numbers low byte first.
  const uint8_t expectCgi[] = {17, 0xC4, 0x56, 0x34, 0x12, 0x23, 0x01, 0xEF, 0xCD, 0xAB};
  EXPECT_EQ(std::vector<uint8_t>(cgi, cgi + 10), std::vector<uint8_t>(expectCgi, expectCgi + 10));
  const WordmapEntryValue back = DecodeWordmapEntryUnchecked(cgi, true);
  EXPECT_EQ(back.score, 17);
  EXPECT_EQ(back.flags, 0xC4);
  EXPECT_EQ(back.page, 0x123456u);
  EXPECT_EQ(back.position, 0xABCDEF0123u);

  // The small form has 2 bytes for the page and 4 for the position, so both values shrink to fit.
  e.page = 0x1234;
  e.position = 0x89ABCDEF;
  uint8_t small[kWordmapEntrySizeSmall];
  EncodeWordmapEntry(small, e, false);
  const uint8_t expectSmall[] = {17, 0xC4, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89};
  EXPECT_EQ(std::vector<uint8_t>(small, small + 8), std::vector<uint8_t>(expectSmall, expectSmall + 8));
  EXPECT_EQ(DecodeWordmapEntryUnchecked(small, false).page, 0x1234u);
}

TEST(IndexLayout, PageInfoHeadOffsetsMatchTheReader) {
  PageInfoHead h;
  h.length = 19;
  h.pageDataOffset = 0x0102030405;
  h.fileSize = 1000;
  h.date = 0xFFFFFFFF;
  h.boost = 19;
  h.fileType = 5;
  uint8_t big[kPageInfoBigHeadSize];
  EncodePageInfoHead(big, h, true);
  // Length 4 bytes, offset 5, size 4, date 4, boost 1, type 1: 19 in all. The small head has a
  // 2-byte length, hence 17.
  const uint8_t expectBig[] = {19, 0, 0, 0, 5, 4, 3, 2, 1, 0xE8, 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 19, 5};
  EXPECT_EQ(std::vector<uint8_t>(big, big + 19), std::vector<uint8_t>(expectBig, expectBig + 19));

  h.length = 17;
  uint8_t small[kPageInfoSmallHeadSize];
  EncodePageInfoHead(small, h, false);
  const uint8_t expectSmall[] = {17, 0, 5, 4, 3, 2, 1, 0xE8, 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 19, 5};
  EXPECT_EQ(std::vector<uint8_t>(small, small + 17), std::vector<uint8_t>(expectSmall, expectSmall + 17));

  PageInfoHead back;
  EXPECT_TRUE(DecodePageInfoHead(small, small + 17, false, &back));
  EXPECT_EQ(back.pageDataOffset, 0x0102030405u);
  EXPECT_EQ(back.fileSize, 1000u);
  // One byte less than the head must be refused.
  EXPECT_FALSE(DecodePageInfoHead(small, small + 16, false, &back));
  EXPECT_FALSE(DecodePageInfoHead(big, big + 18, true, &back));
}

TEST(IndexLayout, BoostBytesAndCategoryBits) {
  EXPECT_EQ(PageInfoBoostByte(0), 0);
  // Both ends fit boost + 10, while a boost of 0 stays 0.
  EXPECT_EQ(PageInfoBoostByte(-9), 1);
  EXPECT_EQ(PageInfoBoostByte(9), 19);
  EXPECT_EQ(CategoryByteCount(0), 0);
  EXPECT_EQ(CategoryByteCount(8), 1);
  EXPECT_EQ(CategoryByteCount(9), 2);
  const uint8_t bytes[] = {0x01, 0x01};
  EXPECT_TRUE(TestCategoryBit(bytes, 2, 0));
  EXPECT_FALSE(TestCategoryBit(bytes, 2, 1));
  // Category 8 is the lowest bit of the second byte; with one byte given it reads as not set.
  EXPECT_TRUE(TestCategoryBit(bytes, 2, 8));
  EXPECT_FALSE(TestCategoryBit(bytes, 1, 8));
}

TEST(IndexLayout, ReservedTokens) {
  EXPECT_EQ(PunctuationToken(1, PunctuationIndex(U',')), 44);
  EXPECT_EQ(PunctuationToken(1, PunctuationIndex(U'-')), 64);
  EXPECT_EQ(PunctuationToken(3, PunctuationIndex(U'\u201D')), kDictReservedNoSpaces);
  EXPECT_EQ(PunctuationToken(0, kPunctuationCharCount - 1), kDictReservedSpaces);
  EXPECT_EQ(PunctuationToken(2, kPunctuationCharCount - 1), kDictReservedPrefixes);
  EXPECT_EQ(PunctuationIndex(U'x'), -1);
  EXPECT_EQ(kPageTextPlaceholderSize, 46u);
  EXPECT_EQ(sizeof(kPageDataHeader) - 1, 35u);
}

TEST(IndexLayout, BoundedReaderRefusesShortInput) {
  const uint8_t bytes[] = {1, 2, 3};
  uint64_t v = 0;
  EXPECT_TRUE(GetLittleEndian(bytes, bytes + 3, 3, &v));
  EXPECT_EQ(v, 0x030201u);
  EXPECT_FALSE(GetLittleEndian(bytes, bytes + 3, 4, &v));
  // A start behind the end must count as no input, not as a huge unsigned length.
  EXPECT_FALSE(GetLittleEndian(bytes + 3, bytes + 2, 1, &v));
}

}  // namespace
