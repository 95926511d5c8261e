/*
 * Checks the MP3 converter's frame-header parser, its VBR detection, the lookup tables and the
 * argument checks without a real MP3 file. Frames are built in memory as four header bytes
 * followed by zeros, and the page function gets either a null path or one that should not exist.
 * The VBR test reuses one MpegFrameInfo across calls, so values left over from an earlier call
 * would make it fail.
 */
#include "engine/extract/mp3_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract/mp3_tables.h"

namespace {

// The size must be at least 4, because the four header bytes are stored without a check. Bytes
// past the header stay zero, so a test adds just the fields it needs.
std::vector<unsigned char> Header(unsigned b1, unsigned b2, unsigned b3, size_t size = 4) {
  std::vector<unsigned char> bytes(size, 0);
  bytes[0] = 0xFF;
  bytes[1] = static_cast<unsigned char>(b1);
  bytes[2] = static_cast<unsigned char>(b2);
  bytes[3] = static_cast<unsigned char>(b3);
  return bytes;
}

}  // namespace

TEST(Mp3ConverterTest, FrameLengthsFromTheHeader) {
  struct Row {
    unsigned b1, b2, b3;
    uint32_t length, samples, rate, bitrate;
  } rows[] = {
      {0xFB, 0x90, 0x00, 417, 1152, 44100, 128},  // MPEG-1 Layer III 128k 44.1k
      {0xFB, 0x92, 0x00, 418, 1152, 44100, 128},  // with padding
      {0xFD, 0x90, 0x00, 522, 1152, 44100, 160},  // Layer II, index 9: 160k
      {0xFF, 0x90, 0x00, 313, 384, 44100, 288},   // Layer I, index 9: 288k
      {0xFF, 0x92, 0x00, 317, 384, 44100, 288},   // Layer I padding is 4 bytes
      {0xF3, 0x90, 0x00, 261, 576, 22050, 80},    // MPEG-2 Layer III: 576 samples
      {0xE3, 0x90, 0x00, 522, 576, 11025, 80},    // MPEG-2.5
      {0xFB, 0x00, 0x00, 0, 0, 0, 0},             // free format
      {0xEB, 0x90, 0x00, 0, 0, 0, 0},             // reserved version
      {0xF9, 0x90, 0x00, 0, 0, 0, 0},             // reserved layer
      {0xFB, 0xF0, 0x00, 0, 0, 0, 0},             // bit-rate index 15
      {0xFB, 0x9C, 0x00, 0, 0, 0, 0},             // sampling index 3
      {0xFB, 0x90, 0x02, 0, 0, 0, 0},             // emphasis 2
  };
  for (const Row& r : rows) {
    MpegFrameInfo info;
    const std::vector<unsigned char> h = Header(r.b1, r.b2, r.b3);
    EXPECT_EQ(ParseMpegFrameHeader(h.data(), h.size(), false, info), r.length) << std::hex << r.b1 << " " << r.b2;
    // For a refused header only the zero length is promised; what is left in info is not checked.
    if (r.length) {
      EXPECT_EQ(info.samplesPerFrame, r.samples);
      EXPECT_EQ(info.samplingRate, r.rate);
      EXPECT_EQ(info.bitrate, r.bitrate);
    }
  }
  // The top three bits of 0x1B are clear, so the 11-bit sync pattern is broken after the 0xFF.
  const std::vector<unsigned char> noSync = {0xFF, 0x1B, 0x90, 0x00};
  MpegFrameInfo info;
  EXPECT_EQ(ParseMpegFrameHeader(noSync.data(), 4, true, info), 0u);
  EXPECT_EQ(ParseMpegFrameHeader(noSync.data(), 3, true, info), 0u);
}

// The tag follows the 4-byte header and the side information: 4 + 32 = 36 for MPEG-1 stereo, 4 +
// 17 = 21 for mono. A tag at the mono offset in a stereo frame must be ignored, and the match is
// case-sensitive.
TEST(Mp3ConverterTest, VbrHeadersOfTheFirstFrame) {
  struct Row {
    unsigned b3;
    size_t at;
    std::string tag;
    bool vbr;
  } rows[] = {
      {0x00, 36, "Xing", true},  {0x00, 36, "Info", true},  {0xC0, 21, "Xing", true},  // mono: side info 17
      {0x00, 21, "Xing", false}, {0x00, 36, "xing", false},
  };
  for (const Row& r : rows) {
    std::vector<unsigned char> frame = Header(0xFB, 0x90, r.b3, 417);
    std::copy(r.tag.begin(), r.tag.end(), frame.begin() + static_cast<long>(r.at));
    frame[r.at + 11] = 100;  // frame count 100, big-endian, 8 bytes after the tag
    MpegFrameInfo info;
    ParseMpegFrameHeader(frame.data(), frame.size(), true, info);
    EXPECT_EQ(info.vbr, r.vbr) << r.tag << " at " << r.at;
    EXPECT_EQ(info.vbrFrames, r.vbr ? 100u : 0u);
    // A header whose VBR bytes lie past the end of the file is not read.
    ParseMpegFrameHeader(frame.data(), r.at + 8, true, info);
    // The second call stops just before the frame count and reuses info, so it also has to clear
    // the flag set by the first.
    EXPECT_FALSE(info.vbr);
  }
  std::vector<unsigned char> frame = Header(0xFB, 0x90, 0x00, 417);
  const unsigned char vbri[] = {'V', 'B', 'R', 'I', 0, 1};
  std::copy(std::begin(vbri), std::end(vbri), frame.begin() + 36);
  // The VBRI frame count is the big-endian number at bytes 14 to 17 from the tag, so its lowest
  // byte is at 36 + 17 = 53.
  frame[53] = 200;
  MpegFrameInfo info;
  ParseMpegFrameHeader(frame.data(), frame.size(), true, info);
  EXPECT_TRUE(info.vbr);
  EXPECT_EQ(info.vbrFrames, 200u);
  // With first false the same bytes count as an ordinary frame, and the earlier flag must not
  // survive.
  ParseMpegFrameHeader(frame.data(), frame.size(), false, info);
  EXPECT_FALSE(info.vbr);
}

// Index 125 is the last genre, so a name dropped or added further up would shift it.
TEST(Mp3ConverterTest, Tables) {
  EXPECT_STREQ(kGenreNames[0], "Blues");
  EXPECT_STREQ(kGenreNames[13], "Pop");
  EXPECT_STREQ(kGenreNames[17], "Rock");
  EXPECT_STREQ(kGenreNames[125], "Dance Hall");
  EXPECT_STREQ(kMpegVersionNames[0], "2.5");
  EXPECT_STREQ(kChannelModeNames[3], "Single Channel");
  EXPECT_STREQ(kEmphasisNames[3], "CCIT J.17");
  EXPECT_EQ(MpegBitrate(3, 3, 14), 448u);
  EXPECT_EQ(MpegBitrate(2, 1, 14), 160u);
  EXPECT_EQ(MpegSamplingRate(0, 2), 8000u);
}

TEST(Mp3ConverterTest, ArgumentsAndSwitches) {
  char page[16];
  EXPECT_EQ(Mp3ToHTML(nullptr, true, true, page, sizeof page), 10002);
  EXPECT_EQ(Mp3ToHTML("/nonexistent.mp3", true, true, nullptr, sizeof page), 10002);
  EXPECT_EQ(Mp3ToHTML("/nonexistent.mp3", true, true, page, 0), 10002);
  // The path is one that cannot be opened, yet 10002 is expected: arguments are checked before the
  // file is touched.
  EXPECT_EQ(Mp3ToHTML("/nonexistent.mp3", false, false, page, sizeof page), 10002);
  EXPECT_EQ(Mp3ToHTML("/nonexistent.mp3", true, true, page, sizeof page), 5001);
}
