/*
 * Lists the members of a zip archive and unpacks single ones to disk. minizip does the reading,
 * except for members with a ZIP64 record, whose local header and data are read here with pread and
 * zlib. ReadItem joins the two ways: it moves to an entry, checks its local header and fills a
 * one-member cache, from which unpacking later takes the encryption flag, method and data
 * position. The open, item and unzip calls store their result through Answer for LastZipResult and
 * GetZipErrorText.
 */
#include "engine/extract/zip_items.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// State behind one handle. position and openIndex mirror what minizip holds inside reader, so code
// that moves the reader or opens a member for unpacking must keep them in step. The cache
// describes a single member and counts only once cached is true.
struct ZipArchive {
  unzFile reader = nullptr;
  int32_t count = 0;
  int32_t position = -1;   // the central-directory entry minizip stands on
  int32_t openIndex = -1;  // the member open for reading, or -1
  std::string root;        // extraction root, ending in '/'
  std::optional<std::string> password;
  bool cached = false;
  ZipItemInfo cache;
  bool cacheEncrypted = false;  // general-purpose flag bit 0 of the cached member
  // A cached member with a ZIP64 record is read here, not through minizip,
  // which on 64-bit builds never applies that record's sizes and offset.
  bool cacheOwnRead = false;
  int cacheMethod = 0;
  uint64_t cacheDataAt = 0;  // the member's data, after its local header
  std::string path;
  std::vector<char> buffer;  // allocated at the first extraction
};

namespace {

constexpr size_t kRootLimit = 1023;

// One value for the whole process, not per archive: a call on another handle replaces it.
ZipResult g_lastZipResult = kZipOk;

ZipResult Answer(ZipResult result) {
  g_lastZipResult = result;
  return result;
}

struct ResultText {
  ZipResult code;
  const char* text;
};

constexpr ResultText kResultTexts[] = {
    {0, "Success"},
    {0x100, "Couldn't duplicate handle"},
    {0x200, "Couldn't create/open file"},
    {0x300, "Failed to allocate memory"},
    {0x400, "Error writing to file"},
    {0x500, "File not found in the zipfile"},
    {0x600, "Still more data to unzip"},
    {0x700, "Zipfile is corrupt or not a zipfile"},
    {0x800, "Error reading file"},
    {0x1000, "Correct password required"},
    {0x10000, "Caller: faulty arguments"},
    {0x20000, "Caller: can only get memory of a memory zipfile"},
    {0x30000, "Caller: not enough space allocated for memory zipfile"},
    {0x40000, "Caller: there was a previous error"},
    {0x50000, "Caller: additions to the zip have already been ended"},
    {0x60000, "Zip-bug: the anticipated size turned out wrong"},
    {0x70000, "Caller: the file had already been partially unzipped"},
    {0x80000, "Caller: mixing creation and opening of zip"},
    {0x1000000, "Zip-bug: internal initialisation not completed"},
    {0x2000000, "Zip-bug: trying to seek the unseekable"},
    {0x4000000, "Zip-bug: tried to change mind, but not allowed"},
    {0x5000000, "Zip-bug: an internal error during flation"},
};

// Tests name[0] first, so that name[1] is at worst the terminator.
bool HasDrivePrefix(const char* name) { return name[0] != '\0' && name[1] == ':'; }

// Drive prefixes, leading separators and everything up to a "/../" step
// come off until nothing changes, so no name climbs above its archive.
void CleanName(char* name) {
  // Each step is four characters long, which the cut below relies on.
  static const char* const kSteps[] = {"\\..\\", "\\../", "/../", "/..\\"};
  // A removal can uncover another prefix, so the tests start over: "a/../C:/x" becomes "C:/x",
  // then "/x", then "x". The loop ends because every change shortens the name.
  bool changed = true;
  while (changed) {
    changed = false;
    size_t length = std::strlen(name);
    if (length >= 2 && name[1] == ':') {
      // length - 1 covers the remaining length - 2 characters and the terminator; the other two
      // moves count the terminator likewise.
      std::memmove(name, name + 2, length - 1);
      changed = true;
      continue;
    }
    if (name[0] == '/' || name[0] == '\\') {
      std::memmove(name, name + 1, length);
      changed = true;
      continue;
    }
    for (const char* step : kSteps) {
      const char* found = std::strstr(name, step);
      if (found == nullptr) continue;
      // The cut ends on the step's closing separator: in "a/../b" the step is found at 1, so 5
      // characters go and "b" is left.
      const size_t cut = static_cast<size_t>(found - name) + 4;
      std::memmove(name, name + cut, length - cut + 1);
      changed = true;
      break;
    }
  }
}

constexpr unsigned long kUtf8NameFlag = 0x800;

// The upper half of code page 437, the names' code page without the flag.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Rewrites a code page 437 name as UTF-8 in place, whole characters only
// within capacity.
void Cp437ToUtf8(char* name, size_t capacity) {
  // Built apart from name, because a converted character takes two or three bytes and would
  // overwrite input not yet read.
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    std::string one;
    if (c < 0x80) {
      one = static_cast<char>(c);
    } else {
      // Byte 0x81 is entry 1, 0x00FC, which becomes the two bytes C3 BC.
      const char16_t u = kCp437High[c - 0x80];
      if (u < 0x800) {
        one = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
      } else {
        one = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
               static_cast<char>(0x80 | (u & 0x3F))};
      }
    }
    // >= keeps one byte for the terminator, and stopping before the append avoids half a
    // character.
    if (out.size() + one.size() >= capacity) break;
    out += one;
  }
  std::memcpy(name, out.c_str(), out.size() + 1);
}

uint64_t AttributesOf(const unz_file_info64& info) {
  // The high byte of the version field tells which system wrote the entry, and so how the external
  // attributes are to be read.
  const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
  const uint64_t external = info.external_fa;
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    uint64_t flags = 0;
    if (external & 0x01) flags |= kZipReadOnly;
    if (external & 0x02) flags |= kZipHidden;
    if (external & 0x04) flags |= kZipSystem;
    if (external & 0x10) flags |= kZipFolder;
    if (external & 0x20) flags |= kZipArchiveBit;
    return flags;
  }
  // Other hosts are read as Unix, with the file mode in the upper 16 bits: bit 30 is the directory
  // bit and bit 23 the owner's write permission. Mode 0100644 therefore gives kZipArchiveBit
  // alone, and 0100444 adds kZipReadOnly.
  uint64_t flags = kZipArchiveBit;
  if (external & (1u << 30)) flags |= kZipFolder;
  if ((external & (1u << 23)) == 0) flags |= kZipReadOnly;
  return flags;
}

// The upper half packs year, month and day in 7, 4 and 5 bits, the lower half hour, minute and
// two-second units in 5, 6 and 5. A date half of 0x5A21 gives year 45 after 1980, month 1 and day
// 1, so 1 January 2025.
int64_t DosTime(uint32_t dosDate) {
  const uint32_t date = dosDate >> 16;
  const uint32_t time = dosDate & 0xFFFF;
  std::tm tm{};
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_year = 80 + static_cast<int>(date >> 9);
  tm.tm_sec = 2 * static_cast<int>(time & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_hour = static_cast<int>(time >> 11);
  // The stored time is local without a daylight-saving mark, so mktime is left to decide.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

int64_t Int32At(const unsigned char* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  // The signed step makes times before 1970 negative: 0xFFFFFFFF becomes -1.
  return static_cast<int32_t>(v);
}

// The "UT" record of a local extra field replaces the times it carries.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, ZipItemInfo* info) {
  // Records are a 2-byte id, a 2-byte little-endian size and the data. Both loop checks come
  // before the data is touched, so a damaged size cannot lead past the field.
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const size_t size = static_cast<size_t>(extra[at + 2]) | static_cast<size_t>(extra[at + 3]) << 8;
    const bool timestamp = extra[at] == 'U' && extra[at + 1] == 'T';
    if (at + 4 + size > extra.size()) return;  // runs past its field: not used
    if (timestamp) {
      const unsigned char* data = extra.data() + at + 4;
      if (size < 1) return;
      const unsigned flags = data[0];
      size_t off = 1;
      int64_t* const targets[] = {&info->modificationTime, &info->accessTime, &info->creationTime};
      // The times present are packed without gaps in the order of targets. Flags of 3 put the
      // modification time at 1 and the access time at 5, and leave the creation time as it was.
      for (unsigned bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        // A time cut off by the record's end stops the reading; those already taken stand.
        if (off + 4 > size) return;
        *targets[bit] = Int32At(data + off);
        off += 4;
      }
      return;
    }
    at += 4 + size;
  }
}

// Puts minizip's central-directory position on member index.
ZipResult MoveTo(ZipArchive* zip, int32_t index) {
  // minizip steps forward only, so an earlier index means starting again at the first entry.
  // Reading members in rising order costs one step each, in falling order a rescan each.
  if (zip->position == index) return kZipOk;
  if (zip->position < 0 || index < zip->position) {
    if (unzGoToFirstFile(zip->reader) != UNZ_OK) return kZipCorrupt;
    zip->position = 0;
  }
  while (zip->position < index) {
    if (unzGoToNextFile(zip->reader) != UNZ_OK) {
      // After a failed step the place is unknown; -1 makes the next call start from the first
      // entry.
      zip->position = -1;
      return kZipCorrupt;
    }
    ++zip->position;
  }
  return kZipOk;
}

// Does nothing when no member is open, so callers need not check first.
void CloseOpenMember(ZipArchive* zip) {
  if (zip->openIndex >= 0) {
    unzCloseCurrentFile(zip->reader);
    zip->openIndex = -1;
  }
}

uint64_t Uint64At(const unsigned char* p) {
  uint64_t v = 0;
  // Starts at the last byte, because the value is stored little-endian.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

constexpr uint64_t kMaxU32 = 0xFFFFFFFFu;

// The ZIP64 record of a central-directory extra field: it holds, in this
// order, the uncompressed size, the compressed size and the local header's
// offset, each only when the 32-bit field is at its maximum. The offset's
// own field is not given by minizip: it is there when 8 bytes remain.
struct Zip64Fields {
  // True as soon as the record exists, even without an offset; ReadItem uses it to choose the
  // reading done here over minizip's.
  bool found = false;
  std::optional<uint64_t> offset;
};
Zip64Fields ApplyZip64Record(const std::vector<unsigned char>& extra, unz_file_info64* entry) {
  Zip64Fields fields;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const size_t size = static_cast<size_t>(extra[at + 2]) | static_cast<size_t>(extra[at + 3]) << 8;
    if (at + 4 + size > extra.size()) break;
    if (extra[at] == 1 && extra[at + 1] == 0) {
      fields.found = true;
      const unsigned char* data = extra.data() + at + 4;
      // off moves on only past fields that are taken. With both sizes at the maximum and a 24-byte
      // record, they come from 0 and 8 and the offset from 16. With small sizes and an 8-byte
      // record, neither matches and the 8 bytes are the offset.
      size_t off = 0;
      // A field is in the record when minizip left it at the maximum or,
      // as its 32-bit builds do, already put the record's value there.
      const auto take = [&](ZPOS64_T* field) {
        if (off + 8 > size) return;
        const uint64_t value = Uint64At(data + off);
        if (*field != kMaxU32 && *field != value) return;
        *field = value;
        off += 8;
      };
      take(&entry->uncompressed_size);
      take(&entry->compressed_size);
      if (off + 8 <= size) fields.offset = Uint64At(data + off);
      return fields;
    }
    at += 4 + size;
  }
  return fields;
}

uint32_t Uint16At(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// Reads the local header at offset for a member read here: it must agree
// with the central directory on method and name length. Fills the data
// position and the local extra field.
ZipResult ReadLocalHeader(ZipArchive* zip, uint64_t offset, const unz_file_info64& entry,
                          std::vector<unsigned char>* extra) {
  // A descriptor of its own, so minizip's file position is not disturbed.
  const int fd = open(zip->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kZipReadError;
  // The fixed part of a local header is 30 bytes; the name and the extra field follow, with their
  // lengths at 26 and 28 and the method at 8.
  unsigned char header[30];
  ZipResult result = kZipOk;
  if (pread(fd, header, sizeof header, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof header)) {
    result = kZipReadError;
  } else if (Uint16At(header) != 0x4b50 || Uint16At(header + 2) != 0x0403 ||
             Uint16At(header + 8) != entry.compression_method || Uint16At(header + 26) != entry.size_filename ||
             (entry.compression_method != 0 && entry.compression_method != Z_DEFLATED)) {
    result = kZipCorrupt;
  } else {
    const uint32_t extraSize = Uint16At(header + 28);
    extra->resize(extraSize);
    // For a header at 1000 with a 5-byte name the extra field is at 1035; if it has 20 bytes, the
    // data starts at 1055.
    const uint64_t extraAt = offset + sizeof header + Uint16At(header + 26);
    if (extraSize > 0 &&
        pread(fd, extra->data(), extraSize, static_cast<off_t>(extraAt)) != static_cast<ssize_t>(extraSize)) {
      result = kZipReadError;
    }
    zip->cacheDataAt = extraAt + extraSize;
  }
  close(fd);
  return result;
}

// Unpacks a member read here: stored data copied, deflated data inflated,
// to the sizes of its ZIP64 record.
ZipResult UnpackOwnRead(ZipArchive* zip, int fd, int64_t maxBytes, int64_t* total) {
  // inflate writes into zip->buffer, which the caller must have allocated. total counts the bytes
  // written, also when the result is an error.
  const int in = open(zip->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return kZipReadError;
  std::vector<char> input(kZipReadBufferSize);
  uint64_t at = zip->cacheDataAt;
  uint64_t left = static_cast<uint64_t>(zip->cache.compressedSize);
  z_stream stream{};
  const bool deflated = zip->cacheMethod == Z_DEFLATED;
  // Negative window bits select raw deflate, since zip members carry no zlib header.
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    close(in);
    return kZipNoMemory;
  }
  ZipResult result = kZipOk;
  bool ended = false;
  // Writes up to the limit and then reports the rest: with maxBytes 100 and 90 already written, a
  // block of 30 writes 10 and answers kZipMore. A negative maxBytes sets no limit.
  auto emit = [&](const char* data, size_t count) {
    bool over = false;
    if (maxBytes >= 0 && *total + static_cast<int64_t>(count) > maxBytes) {
      count = static_cast<size_t>(maxBytes - *total);
      over = true;
    }
    size_t done = 0;
    while (done < count) {
      // write may take fewer bytes than asked, hence the loop; whatever is still missing after it
      // is a write error.
      const ssize_t wrote = write(fd, data + done, count - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    *total += static_cast<int64_t>(done);
    if (done < count) return kZipWriteError;
    return over ? kZipMore : kZipOk;
  };
  while (result == kZipOk && !ended && left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, input.size()));
    const ssize_t got = pread(in, input.data(), want, static_cast<off_t>(at));
    if (got <= 0) {
      result = kZipReadError;
      break;
    }
    at += static_cast<uint64_t>(got);
    left -= static_cast<uint64_t>(got);
    if (!deflated) {
      result = emit(input.data(), static_cast<size_t>(got));
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(got);
    // One input block can inflate to many times the buffer, so inflate runs until the input is
    // used up or the stream ends.
    while (result == kZipOk && stream.avail_in > 0 && !ended) {
      stream.next_out = reinterpret_cast<Bytef*>(zip->buffer.data());
      stream.avail_out = static_cast<uInt>(zip->buffer.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        result = kZipFlation;
        break;
      }
      result = emit(zip->buffer.data(), zip->buffer.size() - stream.avail_out);
      if (status == Z_STREAM_END) ended = true;
    }
  }
  // Running out of input is not enough: a deflated member must have reached its end mark, and the
  // total must match the recorded size. Both tests need kZipOk, so kZipMore from the limit is
  // kept.
  if (result == kZipOk && deflated && !ended) result = kZipFlation;
  if (result == kZipOk && *total != zip->cache.uncompressedSize) result = kZipFlation;
  if (deflated) inflateEnd(&stream);
  close(in);
  return result;
}

// The unpacked file takes the member's access and modification times.
void GiveTimes(const std::string& path, const ZipItemInfo& info) {
  // Called after the file is closed, since a later write would change the modification time again.
  // A failure is ignored and does not spoil the unpacking.
  utimbuf times{};
  times.actime = static_cast<time_t>(info.accessTime);
  times.modtime = static_cast<time_t>(info.modificationTime);
  utime(path.c_str(), &times);
}

ZipResult ReadItem(ZipArchive* zip, int32_t index, ZipItemInfo* info) {
  // A hit leaves minizip where it stands, which is why UnzipItemToFile calls MoveTo again
  // afterwards.
  if (zip->cached && zip->cache.index == index) {
    *info = zip->cache;
    return kZipOk;
  }
  ZipResult moved = MoveTo(zip, index);
  if (moved != kZipOk) return moved;

  unz_file_info64 entry{};
  ZipItemInfo item;
  item.index = index;
  // An extra field's length is a 16-bit number, so this size holds the largest one.
  std::vector<unsigned char> central(0xFFFF);
  if (unzGetCurrentFileInfo64(zip->reader, &entry, item.name, sizeof item.name - 1, central.data(),
                              static_cast<uLong>(central.size()), nullptr, 0) != UNZ_OK) {
    return kZipCorrupt;
  }
  central.resize(std::min<size_t>(entry.size_file_extra, central.size()));
  // minizip adds no terminator when the name fills the space it was given.
  item.name[sizeof item.name - 1] = '\0';
  if ((entry.flag & kUtf8NameFlag) == 0) Cp437ToUtf8(item.name, sizeof item.name);
  // Must come before the sizes are copied into item, because it replaces those in entry that stood
  // at the 32-bit maximum.
  const Zip64Fields zip64 = ApplyZip64Record(central, &entry);

  std::vector<unsigned char> extra;
  if (zip64.found) {
    uint64_t offset = 0;
    if (zip64.offset.has_value()) {
      offset = *zip64.offset;
    } else {
      // The 32-bit offset is right: minizip stands on the local header
      // once the member is opened raw.
      int method = 0;
      int level = 0;
      if (unzOpenCurrentFile2(zip->reader, &method, &level, 1) != UNZ_OK) return kZipCorrupt;
      const int64_t dataAt = unzGetCurrentFileZStreamPos64(zip->reader);
      const int localExtra = unzGetLocalExtrafield(zip->reader, nullptr, 0);
      unzCloseCurrentFile(zip->reader);
      if (dataAt <= 0 || localExtra < 0) return kZipReadError;
      // Goes back from the data to the header: with data at 1055, a 5-byte name and a 20-byte
      // extra field this is 1055 - 30 - 5 - 20 = 1000.
      offset = static_cast<uint64_t>(dataAt) - 30 - entry.size_filename - static_cast<uint64_t>(localExtra);
    }
    const ZipResult local = ReadLocalHeader(zip, offset, entry, &extra);
    if (local != kZipOk) return local;
  } else {
    // A raw open checks the local header against the central directory
    // without inflating or decrypting anything.
    int method = 0;
    int level = 0;
    const int opened = unzOpenCurrentFile2(zip->reader, &method, &level, 1);
    if (opened == UNZ_BADZIPFILE) return kZipCorrupt;
    if (opened != UNZ_OK) return kZipReadError;
    const int extraSize = unzGetLocalExtrafield(zip->reader, nullptr, 0);
    if (extraSize < 0) {
      unzCloseCurrentFile(zip->reader);
      return kZipReadError;
    }
    // The call with a null buffer gave the size; this one fetches that many bytes.
    extra.resize(static_cast<size_t>(extraSize));
    if (extraSize > 0 &&
        unzGetLocalExtrafield(zip->reader, extra.data(), static_cast<unsigned>(extraSize)) != extraSize) {
      unzCloseCurrentFile(zip->reader);
      return kZipReadError;
    }
    unzCloseCurrentFile(zip->reader);
  }

  // Runs after the conversion to UTF-8, so it works on the name in its final form.
  CleanName(item.name);
  item.attributes = AttributesOf(entry);
  const int64_t dos = DosTime(static_cast<uint32_t>(entry.dosDate));
  // The DOS time stands in for all three times first; the extended record then replaces those it
  // carries, so the order matters.
  item.accessTime = item.creationTime = item.modificationTime = dos;
  ApplyExtendedTimestamp(extra, &item);
  item.compressedSize = static_cast<int64_t>(entry.compressed_size);
  item.uncompressedSize = static_cast<int64_t>(entry.uncompressed_size);

  zip->cache = item;
  zip->cacheEncrypted = (entry.flag & 1) != 0;
  zip->cacheOwnRead = zip64.found;
  zip->cacheMethod = static_cast<int>(entry.compression_method);
  // Reached after all checks have passed, so a member that failed them is not answered from the
  // cache next time.
  zip->cached = true;
  *info = item;
  return kZipOk;
}

}  // namespace

ZipResult LastZipResult() { return g_lastZipResult; }

// Accepts null and an archive whose reader was not opened. The member goes before the reader that
// holds it.
void CloseZip(ZipArchive* zip) {
  if (zip == nullptr) return;
  CloseOpenMember(zip);
  if (zip->reader != nullptr) unzClose(zip->reader);
  delete zip;
}

ZipHandle OpenZipFile(const char* path, const char* password) {
  if (path == nullptr) {
    Answer(kZipNoFile);
    return nullptr;
  }
  ZipHandle zip(new ZipArchive);
  std::vector<char> cwd(kRootLimit + 1);
  // Relative targets are resolved against the directory current at opening time, so a later change
  // of directory does not move them. If it cannot be read, the root is "/".
  if (getcwd(cwd.data(), cwd.size()) != nullptr) zip->root = cwd.data();
  // Cuts to 1022 characters, so that the slash added next keeps the root within kRootLimit.
  if (zip->root.size() >= kRootLimit) zip->root.resize(kRootLimit - 1);
  zip->root += '/';
  if (password != nullptr) zip->password = password;

  zip->path = path;
  zip->reader = unzOpen64(path);
  if (zip->reader == nullptr) {
    Answer(kZipNoFile);
    return nullptr;
  }
  unz_global_info64 global{};
  // Member indexes are int32_t, so an archive with more entries than that is refused.
  if (unzGetGlobalInfo64(zip->reader, &global) != UNZ_OK || global.number_entry > INT32_MAX) {
    Answer(kZipNoFile);
    return nullptr;
  }
  zip->count = static_cast<int32_t>(global.number_entry);
  // A freshly opened reader stands on its first entry; an empty archive has none to stand on.
  zip->position = zip->count > 0 ? 0 : -1;
  Answer(kZipOk);
  return zip;
}

ZipResult GetZipItem(ZipArchive* zip, int32_t index, ZipItemInfo* info) {
  if (zip == nullptr || info == nullptr || index < -1 || index >= zip->count) return Answer(kZipArguments);
  CloseOpenMember(zip);
  // Index -1 asks for the archive itself: the answer is the number of members, in info->index.
  if (index == -1) {
    *info = ZipItemInfo{};
    info->index = zip->count;
    return Answer(kZipOk);
  }
  return Answer(ReadItem(zip, index, info));
}

// Creates the folder before each '/', so "/a/b/c.txt" makes "/a" and "/a/b" but not the last part.
// The search starts at 1 to pass over a leading slash, and folders already there are accepted.
bool MakeDirectories(const char* path) {
  if (path == nullptr) return false;
  std::string folder(path);
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    const std::string prefix = folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

ZipResult UnzipItemToFile(ZipArchive* zip, int32_t index, const char* path, int64_t maxBytes, int64_t* written) {
  if (written != nullptr) *written = 0;
  if (zip == nullptr || path == nullptr || index < 0 || index >= zip->count) return Answer(kZipArguments);
  CloseOpenMember(zip);
  ZipItemInfo info;
  ZipResult result = ReadItem(zip, index, &info);
  if (result == kZipOk) result = MoveTo(zip, index);
  if (result != kZipOk) return Answer(result);

  std::string target = path;
  // Decided on the path as given; backslashes become slashes afterwards, so a leading one also
  // counts as absolute.
  if (!(path[0] == '/' || path[0] == '\\' || HasDrivePrefix(path))) target = zip->root + target;
  for (char& c : target) {
    if (c == '\\') c = '/';
  }
  // The result is not checked here: a folder that could not be made shows when the open below
  // fails.
  MakeDirectories(target.c_str());
  // O_EXCL makes an existing target an error, so nothing is overwritten, and mode 0600 gives
  // access to the owner alone.
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Answer(kZipNoFile);

  // minizip would inflate an encrypted member without its password into
  // garbage: say so before any of it is read.
  const bool noPassword = !zip->password.has_value() || zip->password->empty();
  if (zip->cacheEncrypted && noPassword) {
    close(fd);
    return Answer(kZipPassword);
  }
  if (zip->buffer.empty()) zip->buffer.resize(kZipReadBufferSize);
  if (zip->cacheOwnRead) {
    int64_t total = 0;
    // UnpackOwnRead does not decrypt, so an encrypted member answers kZipPassword here even when a
    // password was given.
    result = zip->cacheEncrypted ? kZipPassword : UnpackOwnRead(zip, fd, maxBytes, &total);
    if (written != nullptr) *written = total;
    close(fd);
    if (result == kZipOk) GiveTimes(target, info);
    return Answer(result);
  }
  const int opened = unzOpenCurrentFilePassword(zip->reader, noPassword ? nullptr : zip->password->c_str());
  if (opened != UNZ_OK) {
    close(fd);
    return Answer(kZipFlation);
  }
  // Recorded as soon as the open succeeds, so that CloseOpenMember closes it at the end.
  zip->openIndex = index;

  result = kZipOk;
  int64_t total = 0;
  for (;;) {
    const int got = unzReadCurrentFile(zip->reader, zip->buffer.data(), static_cast<unsigned>(zip->buffer.size()));
    if (got < 0) {
      result = kZipFlation;
      break;
    }
    if (got == 0) {
      // Zero bytes may also mean that the data stopped early; unzeof tells whether the whole
      // member was read.
      if (unzeof(zip->reader) != 1) result = kZipFlation;
      break;
    }
    size_t want = static_cast<size_t>(got);
    // Over means bytes beyond the limit exist. With maxBytes 100 a member of 100 bytes ends in
    // kZipOk, and one of 101 writes 100 and ends in kZipMore.
    const bool over = maxBytes >= 0 && total + got > maxBytes;
    if (over) want = static_cast<size_t>(maxBytes - total);
    size_t done = 0;
    while (done < want) {
      const ssize_t wrote = write(fd, zip->buffer.data() + done, want - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    total += static_cast<int64_t>(done);
    if (written != nullptr) *written = total;
    if (done < want) {
      result = kZipWriteError;
      break;
    }
    if (over) {
      result = kZipMore;
      break;
    }
  }
  CloseOpenMember(zip);
  close(fd);
  if (result == kZipOk) GiveTimes(target, info);
  return Answer(result);
}

// Returns the full length even when the copy is cut: "Success" into 4 bytes gives "Suc" and 7. A
// null destination just asks for the length.
size_t GetZipErrorText(ZipResult code, char* destination, size_t capacity) {
  // kZipLastResult stands for the stored result, which this call reads but does not change.
  if (code == kZipLastResult) code = g_lastZipResult;
  const char* text = "unknown zip result code";
  for (const ResultText& row : kResultTexts) {
    if (row.code == code) {
      text = row.text;
      break;
    }
  }
  const size_t length = std::strlen(text);
  if (destination == nullptr || capacity == 0) return length;
  const size_t n = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(destination, text, n);
  destination[n] = '\0';
  return length;
}
