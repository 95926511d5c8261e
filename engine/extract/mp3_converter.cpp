/*
 * Turns an MP3 file's tags and first audio frame into a small HTML page that can be indexed like
 * any other. Mp3ToHTML is the entry: it turns away other containers, then lets ReadId3Tags and
 * ScanMpegFrames fill one Mp3State, and WriteMp3Html renders that state. The tag readers only
 * collect raw values; the writer first merges them into the state's text fields, ID3v2 frames
 * before ID3v1, and then escapes them. The two request bits travel through to the result, where a
 * bit still set means that kind of data was asked for and not found.
 */
#include "engine/extract/mp3_converter.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/entities.h"
#include "engine/core/text_util.h"
#include "engine/extract/mp3_tables.h"

namespace {

// These are bits, combined into the request and cleared one by one in the writer's result.
constexpr int kWantMeta = 1;
constexpr int kWantTechnical = 2;
constexpr size_t kLongFieldCap = 1023;
constexpr size_t kShortFieldCap = 255;
constexpr size_t kScanChunk = 65536;
// Bytes past a frame's start that the VBR header tests look at.
constexpr size_t kVbrWindow = 64;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const char* path) { return File(std::fopen(path, "rb")); }

// Reads count bytes at offset; answers the number read.
size_t ReadAt(std::FILE* f, uint64_t offset, unsigned char* buffer, size_t count) {
  // A failed seek answers 0 and so looks like a short read; callers compare the result with the
  // count they need.
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, count, f);
}

// Big-endian. The casts come before the shifts, as a byte of 0x80 or more shifted by 24 would not
// fit an int.
uint32_t Be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Needs ten readable bytes. The four size bytes carry seven bits each, so a high bit in any of
// them means this is no tag.
bool HasId3v2Header(const unsigned char* h) {
  return h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] != 0xFF && h[4] != 0xFF && h[6] < 0x80 && h[7] < 0x80 &&
         h[8] < 0x80 && h[9] < 0x80;
}

// A 2.4 frame's size is syncsafe; a writer that stored a plain number shows
// a byte with its high bit set, read so.
uint32_t Id3v24FrameSize(const unsigned char* p) {
  // A size of 200 is 00 00 01 48 in syncsafe form (128 + 72) and 00 00 00 C8 as a plain number,
  // where the high bit of C8 gives it away.
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return Be32(p);
  return static_cast<uint32_t>(p[0]) << 21 | static_cast<uint32_t>(p[1]) << 14 | static_cast<uint32_t>(p[2]) << 7 |
         p[3];
}

uint32_t SyncsafeSize(const unsigned char* h) {
  return static_cast<uint32_t>(h[6]) << 21 | static_cast<uint32_t>(h[7]) << 14 | static_cast<uint32_t>(h[8]) << 7 |
         h[9];
}

// Text bytes by ID3 encoding as UTF-8, ending at the first zero character.
std::string ToUtf8(const unsigned char* bytes, size_t count, uint8_t encoding) {
  // Two-byte text is searched in whole units: plain Latin letters in UTF-16 contain a zero byte
  // each, which must not end the text.
  const bool wide = encoding == 1 || encoding == 2;
  size_t n = 0;
  if (wide) {
    while (n + 1 < count && (bytes[n] != 0 || bytes[n + 1] != 0)) n += 2;
  } else {
    while (n < count && bytes[n] != 0) ++n;
  }
  if (n == 0) return {};
  // An encoding byte above 3 is read as ISO-8859-1.
  const char* from = encoding == 1 ? "UTF-16" : encoding == 2 ? "UTF-16BE" : encoding == 3 ? "UTF-8" : "ISO-8859-1";
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(4 * n + 8, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  size_t inLeft = n;
  char* o = out.data();
  size_t outLeft = out.size();
  // An invalid sequence ends the text; what was converted stays.
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Where a comment's description ends: the first zero unit (UTF-16) or byte.
size_t DescriptionEnd(const unsigned char* bytes, size_t count, uint8_t encoding, size_t& textStart) {
  // Answers the description's length and sets textStart to the first byte after the terminator.
  // Stepping by units matters: in 41 00 00 00 the end is at 2, not at 1.
  if (encoding == 1 || encoding == 2) {
    for (size_t i = 0; i + 1 < count; i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) {
        textStart = i + 2;
        return i;
      }
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == 0) {
        textStart = i + 1;
        return i;
      }
    }
  }
  // Without a terminator everything is description and the text after it is empty.
  textStart = count;
  return count;
}

// Cuts at cap bytes without splitting a UTF-8 character, then trims.
std::string Capped(const std::string& value, size_t cap) {
  // The byte looked at is the first one cut off. If it is a continuation byte, the cut moves back
  // to the character's first byte: 1022 letters and a two-byte character with a cap of 1023 give
  // 1022 bytes.
  size_t n = std::min(value.size(), cap);
  if (n < value.size()) {
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  }
  std::vector<char> buffer(value.begin(), value.begin() + static_cast<long>(n));
  buffer.push_back('\0');
  TrimRight(buffer.data(), " ");
  return buffer.data();
}

std::string Latin1Field(const unsigned char* bytes, size_t length) { return ToUtf8(bytes, length, 0); }

// The argument is the file's last 128 bytes, starting at "TAG"; the fields stand at fixed offsets,
// padded and not necessarily zero-ended.
void ReadId3v1(const unsigned char* t, Id3v1Tag& tag) {
  tag.read = true;
  tag.title = Latin1Field(t + 3, 30);
  tag.artist = Latin1Field(t + 33, 30);
  tag.album = Latin1Field(t + 63, 30);
  tag.year = Latin1Field(t + 93, 4);
  // Version 1.1 took the comment's last two bytes (97 + 28 = 125) for a zero and the track number,
  // which leaves 28 bytes of comment.
  tag.v11 = t[125] == 0 && t[126] != 0;
  tag.comment = Latin1Field(t + 97, tag.v11 ? 28 : 30);
  tag.track = tag.v11 ? t[126] : 0;
  tag.genre = t[127];
}

// The genre's name when the text is "(n...": n below 126.
std::string GenreName(const std::string& genre) {
  // "(17)" becomes entry 17 of the table, and text behind the number is dropped. "(200)" is
  // returned as it stands. Leaving at the first number out of range also keeps a long row of
  // digits from overflowing.
  if (genre.size() < 2 || genre[0] != '(' || genre[1] < '0' || genre[1] > '9') return genre;
  unsigned number = 0;
  for (size_t i = 1; i < genre.size() && genre[i] >= '0' && genre[i] <= '9'; ++i) {
    number = number * 10 + static_cast<unsigned>(genre[i] - '0');
    if (number >= kGenreCount) return genre;
  }
  return kGenreNames[number];
}

// "3/12", track 3 of 12, gives "3"; without a slash the whole text is returned.
std::string BeforeSlash(const std::string& s) { return s.substr(0, s.find('/')); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut at 4351 bytes. Tag text does not pass through here; the writer appends
  // it to the page directly.
  char line[4096 + 256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Duration in whole seconds, or -1 when it cannot be computed.
int64_t Duration(const MpegFrameInfo& f) {
  // Samples by rate: 10000 frames of 1152 samples at 44100 Hz last 261 seconds. The product is
  // taken in 64 bits, as 32 would overflow at under four million frames.
  if (f.vbr && f.samplingRate != 0)
    return static_cast<int64_t>(uint64_t{f.samplesPerFrame} * f.vbrFrames / f.samplingRate);
  // One kbps is 125 bytes a second, so 4,800,000 bytes at 128 kbps last 4,800,000 / 16,000 = 300
  // seconds.
  if (f.bitrate != 0) return static_cast<int64_t>(f.audioBytes / (uint64_t{f.bitrate} * 125));
  return -1;
}

std::string TechnicalDescription(const MpegFrameInfo& f) {
  const double khz = f.samplingRate / 1000.0;
  if (!f.vbr || f.samplingRate == 0) {
    // A frame that ParseMpegFrameHeader accepts has a bitrate, so this is the case of a state
    // without a frame.
    if (f.bitrate == 0) return {};
    return Format("<meta name=\"DESCRIPTION\" content=\"%u kbps MP3 file sampled at %.1f kHz, duration %lld secs\">\n",
                  f.bitrate, khz, static_cast<long long>(Duration(f)));
  }
  return Format("<meta name=\"DESCRIPTION\" content=\"VBR MP3 file sampled at %.1f kHz, duration %lld secs\">\n", khz,
                static_cast<long long>(Duration(f)));
}

std::string TechnicalBlock(const MpegFrameInfo& f) {
  std::string block = Format(
      "MPEG:%s, <br>\nLayer:%s, <br>\nBitrate:%ukpbs, <br>\nSampling:%.1fkHz, <br>\nChannel:%s, <br>\n"
      "Emphasis:%s, <br>\nFrameSize:%u, <br>\nFrameLen:%u, <br>\n",
      kMpegVersionNames[f.version & 3], kMpegLayerNames[f.layer & 3], f.bitrate, f.samplingRate / 1000.0,
      kChannelModeNames[f.channelMode & 3], kEmphasisNames[f.emphasis & 3], f.samplesPerFrame, f.frameLength);
  const int64_t seconds = Duration(f);
  if (seconds >= 0) {
    // The precision pads to two digits: 65 seconds read 01:05. Minutes are not turned into hours,
    // so 3725 seconds read 62:05.
    block += Format("Duration:%.2lld:%.2lld<br>\n", static_cast<long long>(seconds / 60),
                    static_cast<long long>(seconds % 60));
  }
  return block;
}

// The year of a 2.4 recording time ("2003", "2003-05-01T10:00").
std::string RecordingYear(const std::string& time) {
  const size_t end = time.find_first_of("-T ");
  return end == std::string::npos ? time : time.substr(0, end);
}

// Frames are taken in file order and a later one replaces an earlier one for the same field. TDRC
// is the exception: it sets the year only while none is there, and a TYER after it still wins. The
// three-letter names are those of version 2.2.
void FillFromFrames(Mp3State& s) {
  Mp3TagText& t = s.text;
  // clang-format off
  for (const Id3Frame& f : s.frames) {
    const std::string& id = f.id;
    if (id == "COMM" || id == "COM") {
      // ReadId3Tags stores a comment as description, zero byte, text. ToUtf8 stops at zero
      // characters, so the first zero found is that separator.
      const size_t zero = f.text.find('\0');
      const std::string description = f.text.substr(0, zero);
      const std::string body = zero == std::string::npos ? std::string() : f.text.substr(zero + 1);
      std::string comment;
      if (!description.empty()) {
        // A described comment reads "description: text"; a description on its own serves as the
        // comment.
        comment = body.empty() ? description : description + ": " + body;
      } else {
        comment = body;
      }
      if (!comment.empty()) t.comment = Capped(comment, kLongFieldCap);
      continue;
    }
    if (f.text.empty()) continue;
    if (id == "TIT2" || id == "TT2") t.title = Capped(f.text, kLongFieldCap);
    else if (id == "TPE1" || id == "TP1") t.artist = Capped(f.text, kLongFieldCap);
    else if (id == "TALB" || id == "TAL") t.album = Capped(f.text, kLongFieldCap);
    else if (id == "TYER" || id == "TYE") t.year = Capped(f.text, kShortFieldCap);
    else if (id == "TDRC" && t.year.empty()) t.year = Capped(RecordingYear(f.text), kShortFieldCap);
    else if (id == "TCON" || id == "TCO") t.genre = Capped(f.text, kShortFieldCap);
    else if (id == "TRCK" || id == "TRK") t.track = Capped(f.text, kShortFieldCap);
  }
  // clang-format on
}

// Fills only the fields that the frames left empty, so it has to run after FillFromFrames.
void FillFromId3v1(Mp3State& s) {
  const Id3v1Tag& v1 = s.v1;
  Mp3TagText& t = s.text;
  if (!v1.read) return;
  const auto fill = [](std::string& field, const std::string& value, size_t cap) {
    if (field.empty() && !value.empty()) field = Capped(value, cap);
  };
  fill(t.title, v1.title, kLongFieldCap);
  fill(t.artist, v1.artist, kLongFieldCap);
  fill(t.album, v1.album, kLongFieldCap);
  fill(t.year, v1.year, kShortFieldCap);
  fill(t.comment, v1.comment, kLongFieldCap);
  if (t.track.empty() && v1.v11) t.track = std::to_string(v1.track);
  // Numbers outside the table give no genre.
  if (t.genre.empty() && v1.genre < kGenreCount) t.genre = kGenreNames[v1.genre];
}

}  // namespace

int64_t GetFileLength(std::FILE* file) {
  struct stat st;
  if (!file || fstat(fileno(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Answers a small container number or an error code above 1000. Mp3ToHTML goes on only with 5,
// which means that none of the known signatures matched, not that the file is proven to be MP3.
int DetectAudioContainer(const char* path) {
  File f = OpenFile(path);
  if (!f) return kMp3CannotOpen;
  unsigned char h[24];
  if (ReadAt(f.get(), 0, h, sizeof h) < sizeof h) return kMp3NoFileHeader;
  // Bytes 4 to 7 of RIFF and FORM files hold a size; the kind of content follows at 8.
  if (std::memcmp(h, "RIFF", 4) == 0) return std::memcmp(h + 8, "WAVE", 4) == 0 ? 1 : 0;
  if (std::memcmp(h, "FORM", 4) == 0) return std::memcmp(h + 8, "AIFF", 4) == 0 ? 1 : 0;
  // ISO media files (M4A and the like) carry "ftyp" after the box size.
  if (std::memcmp(h + 4, "ftyp", 4) == 0) return 4;
  static constexpr unsigned char kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (std::memcmp(h, kAsf, 16) == 0) return 3;
  return 5;
}

int ReadId3Tags(const char* path, Mp3State& state) {
  // Only the ID3v1 part is reset. Frames are appended to those already in the state, so callers
  // pass a fresh one.
  state.v1 = Id3v1Tag{};
  File f = OpenFile(path);
  if (!f) return kMp3CannotOpen;
  const int64_t signedLength = GetFileLength(f.get());
  if (signedLength < 0) return kMp3NoFileStatistics;
  const auto length = static_cast<uint64_t>(signedLength);
  unsigned char head[10] = {};
  const size_t got = ReadAt(f.get(), 0, head, std::min<uint64_t>(10, length));
  if (got < std::min<uint64_t>(10, length)) return kMp3IncompleteFile;
  // The ID3v1 tag is looked at only when the file does not begin with an ID3v2 header.
  if (length < 10 || !HasId3v2Header(head)) {
    if (length < 128) return kMp3NoTag;
    unsigned char tail[128];
    if (ReadAt(f.get(), length - 128, tail, 128) < 128) return kMp3IncompleteFile;
    if (std::memcmp(tail, "TAG", 3) != 0) return kMp3NoTag;
    ReadId3v1(tail, state.v1);
    return 0;
  }
  const uint8_t major = head[3];
  if (major < 2 || major > 4) return kMp3NoTag;
  // Unsynchronised tags, and version 2.2's compression, are not read; an
  // extended header (2.3 and 2.4) is passed over below.
  if ((head[5] & 0x80) || (major == 2 && (head[5] & 0x40))) return kMp3Incompatible;
  // The size in the header does not count the header's own ten bytes.
  const uint64_t tagEnd = 10 + uint64_t{SyncsafeSize(head)};
  // Version 2.2 has three bytes of name and three of size; later ones have four, four and two
  // bytes of flags.
  const size_t headerSize = major == 2 ? 6 : 10;
  try {
    // The tag's bytes, extended when a frame's data runs on past the tag.
    std::vector<unsigned char> bytes;
    // Makes the file's first end bytes available, reading only what is missing. The end is held to
    // the file's length, so a false size in a tag cannot ask for more memory than the file is
    // long. Growing the vector invalidates pointers into it.
    const auto load = [&](uint64_t end) {
      end = std::min(end, length);
      if (end <= bytes.size()) return true;
      const size_t old = bytes.size();
      bytes.resize(end);
      return ReadAt(f.get(), old, bytes.data() + old, end - old) == end - old;
    };
    if (!load(tagEnd)) return kMp3IncompleteFile;
    uint64_t pos = 10;
    if (head[5] & 0x40) {
      // Its size: 2.3 counts the bytes after the size field, 2.4 the whole
      // header (syncsafe).
      if (tagEnd < 14 || bytes.size() < 14) return kMp3NoTag;
      const unsigned char* e = bytes.data() + 10;
      // With a size of 6 the frames start at 14 + 6 = 20 in version 2.3 and at 10 + 6 = 16 in 2.4.
      pos = major == 3 ? 14 + uint64_t{Be32(e)} : 10 + uint64_t{Id3v24FrameSize(e) & 0x0FFFFFFF};
    }
    // Both limits are needed: the first load covered the smaller of the two, so a header that
    // passes lies in loaded bytes.
    while (pos + headerSize <= tagEnd && pos + headerSize <= length) {
      const unsigned char* h = bytes.data() + pos;
      // An MPEG frame sync means that the audio has begun before the tag's stated end.
      if (h[0] == 0xFF && (h[1] & 0xF0) == 0xF0) break;
      // Names do not start with a zero byte; this is the padding after the last frame.
      if (h[0] == 0) break;
      const std::string id(reinterpret_cast<const char*>(h), major == 2 ? 3 : 4);
      const uint32_t size = major == 2   ? (uint32_t{h[3]} << 16 | uint32_t{h[4]} << 8 | h[5])
                            : major == 4 ? Id3v24FrameSize(h + 4)
                                         : Be32(h + 4);
      const uint64_t dataStart = pos + headerSize;
      const uint64_t dataEnd = dataStart + size;
      // Data may run past the tag and is then loaded below, but not past the file.
      if (dataEnd > length) break;
      if (!load(dataEnd)) return kMp3IncompleteFile;
      h = bytes.data() + pos;  // the load may have moved the bytes
      const unsigned char* data = bytes.data() + dataStart;
      // Moved on before any of the skips below, so each pass gets at least a header further and
      // the loop ends.
      pos = dataEnd;
      size_t skip = 0;
      if (major == 4) {
        // Compressed, encrypted or unsynchronised frame data is not text.
        if (h[9] & 0x0E) continue;
        if (h[9] & 0x01) skip = 4;  // the data length indicator
      }
      if (skip > size) continue;
      data += skip;
      const uint32_t dataSize = size - static_cast<uint32_t>(skip);
      if (id == "TXX" || id == "WXX" || id == "TXXX" || id == "WXXX") continue;
      // Once the list is full, the remaining frames are passed over.
      if (state.frames.size() >= kMaxId3Frames) continue;
      Id3Frame frame;
      frame.major = head[3];
      frame.revision = head[4];
      frame.id = id;
      frame.size = dataSize;
      if (id == "COM" || id == "COMM") {
        // A comment is one byte of encoding, three of language, then the description and the text;
        // with fewer than five bytes there is nothing to convert.
        if (dataSize >= 1) frame.encoding = data[0];
        if (dataSize >= 4) std::memcpy(frame.language, data + 1, 3);
        if (dataSize >= 5) {
          size_t textStart = 0;
          const size_t end = DescriptionEnd(data + 4, dataSize - 4, frame.encoding, textStart);
          frame.text = ToUtf8(data + 4, end, frame.encoding);
          frame.text.push_back('\0');
          frame.text += ToUtf8(data + 4 + textStart, dataSize - 4 - textStart, frame.encoding);
        }
      } else if (id[0] == 'T') {
        if (dataSize >= 1) {
          frame.encoding = data[0];
          frame.text = ToUtf8(data + 1, dataSize - 1, frame.encoding);
        }
      } else if (id[0] == 'W') {
        // Link frames have no encoding byte; their address is ISO-8859-1 from the first byte on.
        frame.text = ToUtf8(data, dataSize, 0);
      } else {
        continue;
      }
      state.frames.push_back(std::move(frame));
    }
  } catch (const std::bad_alloc&) {
    return kMp3NoMemory;
  }
  return 0;
}

// Answers 0, the file's start, when there is no ID3v2 tag or when its stated size leaves no audio
// behind it.
uint64_t AudioStartOffset(const char* path) {
  File f = OpenFile(path);
  if (!f) return 0;
  unsigned char head[10];
  const int64_t length = GetFileLength(f.get());
  if (ReadAt(f.get(), 0, head, sizeof head) < sizeof head || !HasId3v2Header(head)) return 0;
  uint64_t start = 10 + uint64_t{SyncsafeSize(head)};
  if (head[5] & 0x10) start += 10;  // footer
  return length >= 0 && start < static_cast<uint64_t>(length) ? start : 0;
}

uint32_t ParseMpegFrameHeader(const unsigned char* b, size_t available, bool first, MpegFrameInfo& info) {
  // A frame starts with eleven set bits. Without them info is left alone; past this line it is
  // overwritten even when the header is then refused, so its fields count only with a result other
  // than 0.
  if (available < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return 0;
  info = MpegFrameInfo{};
  info.version = (b[1] >> 3) & 3;
  info.layer = (b[1] >> 1) & 3;
  info.protection = b[1] & 1;
  info.bitrateIndex = b[2] >> 4;
  info.samplingIndex = (b[2] >> 2) & 3;
  info.padding = (b[2] >> 1) & 1;
  info.privateBit = b[2] & 1;
  info.channelMode = b[3] >> 6;
  info.modeExtension = (b[3] >> 4) & 3;
  info.copyright = (b[3] >> 3) & 1;
  info.original = (b[3] >> 2) & 1;
  info.emphasis = b[3] & 3;
  // These values are reserved or not usable in the MPEG audio header. Refusing them weeds out most
  // chance matches of the sync bits in other data.
  if (info.version == 1 || info.layer == 0 || info.bitrateIndex == 15 || info.samplingIndex == 3 ||
      info.emphasis == 2) {
    return 0;
  }
  info.samplesPerFrame = MpegSamplesPerFrame(info.version, info.layer);
  info.samplingRate = MpegSamplingRate(info.version, info.samplingIndex);
  info.bitrate = MpegBitrate(info.version, info.layer, info.bitrateIndex);
  // Must come before the division by the sampling rate below.
  if (info.samplesPerFrame == 0 || info.samplingRate == 0 || info.bitrate == 0) return 0;
  // 1152 samples at 128 kbps and 44100 Hz give 1152 * 128 * 125 / 44100 = 417 bytes, 418 with
  // padding. Layer code 3 is Layer I, whose padding slot is four bytes.
  const uint64_t slots = uint64_t{info.samplesPerFrame} * info.bitrate * 125 / info.samplingRate;
  info.frameLength = static_cast<uint32_t>(slots + (info.padding ? (info.layer == 3 ? 4 : 1) : 0));
  if (first) {
    const bool mono = info.channelMode == 3;
    // The Xing or Info mark follows the 4 header bytes and the side information, whose length
    // depends on version and channels: offset 36 for MPEG 1 stereo, 21 for MPEG 1 mono and for
    // later versions in stereo, 13 for those in mono. VBRI below stands at 36 in all cases.
    const size_t xing = 4 + (info.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (xing + 12 <= available && (std::memcmp(b + xing, "Xing", 4) == 0 || std::memcmp(b + xing, "Info", 4) == 0)) {
      info.vbr = true;
      info.vbrFrames = Be32(b + xing + 8);
    } else if (54 <= available && std::memcmp(b + 36, "VBRI", 4) == 0 && b[40] == 0 && b[41] == 1) {
      // The VBRI version is a 16-bit big-endian 1.
      info.vbr = true;
      info.vbrFrames = Be32(b + 50);
    }
  }
  return info.frameLength;
}

int ScanMpegFrames(const char* path, uint64_t start, bool firstOnly, Mp3State& state) {
  File f = OpenFile(path);
  if (!f) return kMp3NoAudioFrame;
  const int64_t signedLength = GetFileLength(f.get());
  if (signedLength < 0) return kMp3NoAudioFrame;
  const auto length = static_cast<uint64_t>(signedLength);
  std::vector<unsigned char> chunk;
  try {
    // The extra bytes overlap with the next chunk, so a frame that starts at the last position
    // searched still has its whole VBR window in memory.
    chunk.resize(kScanChunk + kVbrWindow);
  } catch (const std::bad_alloc&) {
    return kMp3NoAudioFrame;
  }
  uint64_t base = start;
  // The first test keeps the unsigned subtraction from wrapping in a tiny file. The bound also
  // leaves every position tried with four header bytes.
  while (length >= 4 && base < length - 4) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - base));
    if (ReadAt(f.get(), base, chunk.data(), want) < want) return kMp3NoAudioFrame;
    // Positions whose VBR window lies in this chunk (or the file ends in it).
    const bool last = base + want >= length;
    const size_t limit = last ? want : kScanChunk;
    for (size_t i = 0; i < limit && base + i < length - 4; ++i) {
      if (chunk[i] != 0xFF || (chunk[i + 1] & 0xE0) != 0xE0) continue;
      const uint32_t frameLength = ParseMpegFrameHeader(chunk.data() + i, want - i, true, state.frame);
      if (frameLength == 0) continue;
      ++state.framesFound;
      // For a constant bitrate the audio is what follows this first frame up to the file's end,
      // less the 128 bytes of an ID3v1 tag. Duration divides it by the bitrate.
      const uint64_t after = base + i + frameLength;
      uint64_t audio = length > after ? length - after : 0;
      if (length >= 128) {
        unsigned char tag[3] = {};
        if (ReadAt(f.get(), length - 128, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0)
          audio = audio >= 128 ? audio - 128 : 0;
      }
      state.frame.audioBytes = audio;
      (void)firstOnly;  // the engine asks for the first frame only
      return 0;
    }
    if (last) break;
    base += kScanChunk;
  }
  // Refused headers may have left their values in the frame; the writer must not see them.
  state.frame = MpegFrameInfo{};
  return kMp3NoAudioFrame;
}

int WriteMp3Html(char* buffer, size_t size, int wanted, Mp3State& state) {
  std::string page;
  try {
    page.reserve(8192);
  } catch (const std::bad_alloc&) {
    return kMp3NoWorkingMemory;
  }
  int result = wanted;
  // The order gives ID3v2 frames precedence, since the second call fills gaps only.
  FillFromFrames(state);
  FillFromId3v1(state);
  const Mp3TagText& t = state.text;
  const MpegFrameInfo& f = state.frame;
  const bool meta = wanted & kWantMeta;
  const bool technical = wanted & kWantTechnical;
  // Escaped here, once, before the sentences below are put together: these carry entities of their
  // own that must not be escaped again.
  const std::string title = EscapeHtmlText(t.title), artist = EscapeHtmlText(t.artist), album = EscapeHtmlText(t.album),
                    comment = EscapeHtmlText(t.comment), year = EscapeHtmlText(t.year), track = EscapeHtmlText(t.track);
  const std::string by = artist.empty() ? std::string() : " by " + artist;

  page += "<html>\n";
  if (meta) {
    page += "<head>\n";
    if (!title.empty()) {
      page += "<title>" + title + "</title>\n";
      result &= ~kWantMeta;
    }
    if (!artist.empty()) {
      page += "<meta name=\"AUTHOR\" content=\"" + artist + "\">\n";
      result &= ~kWantMeta;
    }
    std::string description;
    if (!comment.empty()) {
      // The comment goes first, then a sentence from the album with whatever track and year are
      // known, then the year alone. Track 3/12 without a year gives "Track 3 from the album".
      description = comment;
    } else if (!album.empty() && year.empty() && track.empty()) {
      description = "From the album &quot;" + album + "&quot;" + by;
    } else if (!album.empty() && year.empty()) {
      description = "Track " + BeforeSlash(track) + " from the album &quot;" + album + "&quot;" + by;
    } else if (!album.empty() && track.empty()) {
      description = "From the album &quot;" + album + "&quot; (" + year + ")" + by;
    } else if (!album.empty()) {
      description = "Track " + track + " from the album &quot;" + album + "&quot; (" + year + ")" + by;
    } else if (!year.empty()) {
      description = "From the year " + year + by;
    }
    if (!description.empty()) {
      page += "<meta name=\"DESCRIPTION\" content=\"" + description + "\">\n";
      result &= ~kWantMeta;
    } else if (technical) {
      // A stand-by description from the audio data. It does not clear the metadata bit, because no
      // tag supplied it.
      page += TechnicalDescription(f);
    }
    if (!t.genre.empty()) {
      // The number must be looked up in the raw text; escaping comes after.
      page += "<meta name=\"VESKWORDS\" content=\"" + EscapeHtmlText(GenreName(t.genre)) + "\">\n";
      result &= ~kWantMeta;
    }
    page += "</head>\n<body>\n";
    // With an ID3v1 tag alone these lines are left out; its values then appear only in the head.
    if (!state.frames.empty()) {
      if (!album.empty()) page += "Album:" + album + "<br>\n";
      if (!track.empty()) page += "Track:" + BeforeSlash(track) + "<br>\n";
      if (!year.empty()) page += "Year:" + year + "<br>\n";
      if (!album.empty() || !track.empty() || !year.empty()) result &= ~kWantMeta;
    }
  } else {
    page += "<head>\n" + TechnicalDescription(f) + "</head>\n<body>\n";
  }
  if (technical && state.framesFound > 0) {
    page += TechnicalBlock(f);
    result &= ~kWantTechnical;
  }
  page += "</body>\n</html>\n";

  // One byte is kept for the closing zero, so size must be at least 1, which Mp3ToHTML checks. A
  // page too long for the buffer loses its end, closing tags included.
  size_t n = std::min(page.size(), size - 1);
  // Never leave half a UTF-8 character at the cut.
  if (n < page.size()) {
    while (n > 0 && (static_cast<unsigned char>(page[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, page.data(), n);
  buffer[n] = '\0';
  return result;
}

int Mp3ToHTML(const char* path, bool metadata, bool technical, char* buffer, size_t size) {
  Mp3State state;
  if (!buffer || !path || size < 1) return kMp3BadArguments;
  const int wanted = (metadata ? kWantMeta : 0) | (technical ? kWantTechnical : 0);
  if (wanted == 0) return kMp3BadArguments;
  const int container = DetectAudioContainer(path);
  // Error codes lie above 1000, container numbers far below, so one value can carry either.
  if (container > 1000) return container;
  if (container != 5) return kMp3NoAudioFrame;
  int r = 0;
  if (metadata) r = ReadId3Tags(path, state);
  if (technical) r = ScanMpegFrames(path, AudioStartOffset(path), true, state);
  // Only codes above 1999 stop here; with a lower one the page is still written from what the
  // state holds.
  if (r > 1999) return r;
  return WriteMp3Html(buffer, size, wanted, state);
}
