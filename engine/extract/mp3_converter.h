// Mp3ToHTML: one MP3 file as a small HTML page for indexing.
//
// Metadata part (from ID3v2.2/2.3/2.4 frames, else an ID3v1/1.1 tag in the last
// 128 bytes): title, AUTHOR, DESCRIPTION ("From the album ..."), VESKWORDS
// (genre) and Album/Track/Year lines. Technical part (from the first MPEG
// audio frame after any ID3v2 tag, with its Xing, Info or VBRI header): bit
// rate, sampling rate, channel mode, frame size and length, duration. Tag
// text is converted to UTF-8 by its frame's encoding byte (0 ISO-8859-1, 1
// UTF-16 with byte-order mark, 2 UTF-16BE, 3 UTF-8); ID3v1 text is
// ISO-8859-1. Version 2.4 frame sizes are syncsafe and its TDRC recording
// time gives the year; an extended header is passed over; unsynchronised
// tags are not read. Values have '<', '>', '"' and '&' written as entities.
// The page is zero-terminated within size - 1 bytes of the buffer.
//
// Result codes (Mp3Result): 0 to 3 page written (bit 0: metadata asked for
// and none found, bit 1: technical data asked for and none found); 2001 no
// memory; 3004 an ID3v2 tag with unsynchronisation or an extended header;
// 5001 cannot open; 5002 fewer than 24 bytes; 5003 WAVE, AIFF, M4A, ASF or no
// audio frame; 5004 cannot read whole; 5005 size unknown; 6001 no working
// memory; 10002 bad arguments or neither part asked for. Every call starts
// from a clean state; nothing is logged here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr size_t kMaxId3Frames = 100;

// Result codes of Mp3ToHTML and its steps. Up to 999 the page is written (1
// and 2 are bits, 3 both); the dispatcher treats anything above as an error.
enum Mp3Result : int {
  kMp3Ok = 0,
  kMp3NoMetadata = 1,
  kMp3NoTechnicalData = 2,
  kMp3NoMetadataNorTechnicalData = 3,
  kMp3NoTag = 1101,  // a step's own: no ID3 tag, not an error
  kMp3NoMemory = 2001,
  kMp3UnrecognizedType = 2002,
  kMp3Incompatible = 3004,
  kMp3CannotOpen = 5001,
  kMp3NoFileHeader = 5002,
  kMp3NoAudioFrame = 5003,
  kMp3IncompleteFile = 5004,
  kMp3NoFileStatistics = 5005,
  kMp3NoWorkingMemory = 6001,
  kMp3BadArguments = 10002,
};

struct Id3Frame {
  uint8_t major = 0;
  uint8_t revision = 0;
  std::string id;
  uint32_t size = 0;
  uint8_t encoding = 0;
  char language[4] = {};
  // UTF-8; a comment holds its description, a zero byte, then its text.
  std::string text;
};

struct Id3v1Tag {
  bool read = false;
  bool v11 = false;
  std::string title, artist, album, year, comment;  // UTF-8
  uint8_t track = 0;
  uint8_t genre = 0;
};

struct Mp3TagText {
  std::string title, artist, album, comment;  // at most 1023 bytes
  std::string year, genre, track;             // at most 255 bytes
};

struct MpegFrameInfo {
  uint8_t version = 0, layer = 0, protection = 0, bitrateIndex = 0, samplingIndex = 0, padding = 0, privateBit = 0,
          channelMode = 0, modeExtension = 0, copyright = 0, original = 0, emphasis = 0;
  uint32_t bitrate = 0;       // kbit/s
  uint32_t samplingRate = 0;  // Hz
  uint32_t samplesPerFrame = 0;
  uint32_t frameLength = 0;
  uint64_t audioBytes = 0;
  bool vbr = false;
  uint32_t vbrFrames = 0;
};

// The state of one conversion.
struct Mp3State {
  std::vector<Id3Frame> frames;
  Id3v1Tag v1;
  Mp3TagText text;
  MpegFrameInfo frame;
  int framesFound = 0;
};

int Mp3ToHTML(const char* path, bool metadata, bool technical, char* buffer, size_t size);

// 5 a candidate MP3 file; 1 WAVE or AIFF, 0 other RIFF or FORM, 4 M4A, 3 ASF;
// 5001 cannot open, 5002 fewer than 24 bytes.
int DetectAudioContainer(const char* path);
// 0, 1101 (no tag), 2001, 3004, 5001, 5004 or 5005.
int ReadId3Tags(const char* path, Mp3State& state);
// Where the audio starts: after an ID3v2 tag (and its footer), or 0.
uint64_t AudioStartOffset(const char* path);
// 0 and the first frame from start on, or 5003.
int ScanMpegFrames(const char* path, uint64_t start, bool firstOnly, Mp3State& state);
// The frame length of the header at bytes (available bytes from it to the
// end of the file), or 0 for no valid frame.
uint32_t ParseMpegFrameHeader(const unsigned char* bytes, size_t available, bool first, MpegFrameInfo& info);
// -1 when the length cannot be found.
int64_t GetFileLength(std::FILE* file);
// The remaining wanted bits, or 6001.
int WriteMp3Html(char* buffer, size_t size, int wanted, Mp3State& state);
