// Fixed tables of the MP3 converter: MPEG audio frame parameters (ISO/IEC
// 11172-3 and 13818-3 with the MPEG-2.5 extension), the names shown on the
// page and the ID3v1 genres with their common extension.
//
// Indexes are the frame header's own fields: version 0 MPEG-2.5, 1 reserved,
// 2 MPEG-2, 3 MPEG-1; layer 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I.
// Reserved combinations give 0.
#pragma once

#include <cstdint>

// kbit/s; index 0 is free format, 15 is invalid (both 0).
uint32_t MpegBitrate(unsigned version, unsigned layer, unsigned index);
// Hz; index 3 is reserved (0).
uint32_t MpegSamplingRate(unsigned version, unsigned index);
uint32_t MpegSamplesPerFrame(unsigned version, unsigned layer);

// Names for the values 0 to 3.
extern const char* const kMpegVersionNames[4];
extern const char* const kMpegLayerNames[4];
extern const char* const kChannelModeNames[4];
extern const char* const kEmphasisNames[4];

inline constexpr unsigned kGenreCount = 126;
extern const char* const kGenreNames[kGenreCount];
