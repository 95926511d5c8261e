/*
 * Supplies the numbers and names that the raw fields of an MPEG audio frame header stand for. The
 * functions check their arguments and answer 0 for reserved or out-of-range ones, so a caller must
 * test for 0 before dividing by a result. The name arrays have no such check and rely on the
 * caller's index being in range.
 */
#include "engine/extract/mp3_tables.h"

namespace {

// [MPEG-1 or MPEG-2/2.5][layer index][bit-rate index]
constexpr uint16_t kBitrates[2][4][16] = {
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
};

// Rows are versions 0 to 3 and columns the sampling index. The reserved version and the reserved
// index are zeros, which spares MpegSamplingRate a separate test.
constexpr uint32_t kSamplingRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

}  // namespace

// Version 1 is refused here because it would otherwise fall into the MPEG-2/2.5 half of the table;
// layer 0 needs no test, as its row is all zeros. With layer 1 and index 9, version 3 gives 128
// and version 2 gives 80.
uint32_t MpegBitrate(unsigned version, unsigned layer, unsigned index) {
  if (version > 3 || version == 1 || layer > 3 || index > 15) return 0;
  return kBitrates[version == 3 ? 0 : 1][layer][index];
}

uint32_t MpegSamplingRate(unsigned version, unsigned index) {
  return version > 3 || index > 3 ? 0 : kSamplingRates[version][index];
}

// Only Layer III (value 1) depends on the version: 1152 samples for MPEG-1, 576 for the others. At
// 128 kbit/s and 44100 Hz, 1152 / 8 * 128000 / 44100 gives the 417-byte frame.
uint32_t MpegSamplesPerFrame(unsigned version, unsigned layer) {
  if (version > 3 || version == 1) return 0;
  switch (layer) {
    case 3: return 384;
    case 2: return 1152;
    case 1: return version == 3 ? 1152 : 576;
    default: return 0;
  }
}

// A const array at namespace scope is local to its file by default; the extern declarations in the
// included header are what make these visible to other files.
const char* const kMpegVersionNames[4] = {"2.5", "reserved", "2", "1"};
// The order runs backwards: value 1 is Layer III and value 3 is Layer I.
const char* const kMpegLayerNames[4] = {"reserved", "III", "II", "I"};
const char* const kChannelModeNames[4] = {"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};
const char* const kEmphasisNames[4] = {"None", "50/15ms", "reserved", "CCIT J.17"};

// clang-format off
const char* const kGenreNames[kGenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
};
// clang-format on
