/*
 * Exercises the parts of the Word reader that need no document file: DecodePieceDescriptor,
 * AppendText and the Cp1252ToChar table. AppendText is fed raw bytes directly, with the field
 * state kept by the test between calls.
 */
#include "engine/extract/word_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract/cp1252.h"

TEST(WordDocTest, PieceDescriptorGivesOffsetAndWidth) {
  struct Row {
    uint32_t value;
    uint32_t offset;
    bool wide;
  } rows[] = {{0x00000800, 0x800, true}, {0x40001000, 0x800, false}, {0x40000001, 0, false}, {0, 0, true}};
  // clang-format off
  for (const Row& r : rows) {
    unsigned char d[8] = {0, 0, static_cast<unsigned char>(r.value), static_cast<unsigned char>(r.value >> 8),
                          static_cast<unsigned char>(r.value >> 16), static_cast<unsigned char>(r.value >> 24), 0, 0};
    // Starts at 1 so that the rows expecting 0 show the value was written.
    uint32_t offset = 1;
    bool wide = false;
    DecodePieceDescriptor(d, offset, wide);
    EXPECT_EQ(offset, r.offset);
    EXPECT_EQ(wide, r.wide);
  }
  // clang-format on
}

TEST(WordDocTest, AppendTextCarriesTheFieldStateAcrossCalls) {
  const std::string first = "a\x13 PAGE";
  // The literal is split after \x14 because a hex escape takes all hex digits that follow and
  // would swallow the 5.
  const std::string second =
      " \\* x\x14"
      "5\x15z\x01\xff";
  int state = 0;
  std::u32string text;
  WordDoc::AppendText(reinterpret_cast<const unsigned char*>(first.data()), first.size(), state, text, false);
  EXPECT_EQ(state, 1);
  WordDoc::AppendText(reinterpret_cast<const unsigned char*>(second.data()), second.size(), state, text, false);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(text, U"a5z\u00FF");
}

TEST(WordDocTest, SixteenBitUnitsStayOnePerCharacter) {
  // Little-endian units 0xD83D, 0xDE00, 0xFFFF and 0x0080: the surrogate halves stay separate,
  // 0xFFFF is dropped, and 0x80 does not become the euro sign as it would in 8-bit text.
  const unsigned char units[] = {0x3D, 0xD8, 0x00, 0xDE, 0xFF, 0xFF, 0x80, 0x00};
  int state = 0;
  std::u32string text;
  WordDoc::AppendText(units, sizeof units, state, text, true);
  EXPECT_EQ(text, (std::u32string{0xD83D, 0xDE00, 0x80}));
}

TEST(WordDocTest, Windows1252Table) {
  EXPECT_EQ(Cp1252ToChar(0x80), U'\u20AC');
  EXPECT_EQ(Cp1252ToChar(0x93), U'\u201C');
  EXPECT_EQ(Cp1252ToChar(0x9F), U'\u0178');
  for (const unsigned char undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(Cp1252ToChar(undefined), undefined);
  EXPECT_EQ(Cp1252ToChar(0xE9), U'\u00E9');
  EXPECT_EQ(Cp1252ToChar(0), U'\0');
}
