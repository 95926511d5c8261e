/*
 * Streams a bencoded file once into a TorrentInfo, then formats the fields kept as a small HTML
 * page. ReadTorrentInfo owns the file and hands top-level bytes to the reader, whose value, list
 * and dictionary methods call one another, passing along the byte already read. The dictionary
 * method decides what is kept, from its level and the two inside flags; other values are parsed
 * and dropped. A result other than kTorrentOk travels up unchanged and ends the read before a page
 * is written.
 */
#include "engine/extract/torrent_info.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "engine/core/entities.h"
#include "engine/core/text_util.h"

namespace {

// Nine digits reach 999999999 at most, so the sum in ReadBencodeString stays within int32_t.
constexpr int kMaxLengthDigits = 9;
// Nineteen digits stay below the unsigned 64-bit limit, so ReadBencodeInteger can build the value
// first and compare it with INT64_MAX afterwards.
constexpr int kMaxIntegerDigits = 19;
// Must stay below kTorrentTextSize: a kept string needs its length plus one terminator in a buffer
// of that size.
constexpr int32_t kMaxKeptString = 999;
constexpr size_t kDateSize = 51;
constexpr size_t kStreamBuffer = 64 * 1024;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

// level is the depth of the container around the value. Lists and dictionaries raise it before
// recursing, which bounds the stack: 64 nested lists pass and the 65th is refused.
int BencodeReader::ReadBencodeValue(int firstByte, int level) {
  if (IsDigit(firstByte)) return ReadBencodeString(firstByte, nullptr, nullptr);
  switch (firstByte) {
    case 'd':
      if (level + 1 > kMaxBencodeDepth) return kTorrentFormatError;
      return ReadBencodeDictionary(level + 1);
    case 'l':
      if (level + 1 > kMaxBencodeDepth) return kTorrentFormatError;
      return ReadBencodeList(level + 1);
    case 'i': return ReadBencodeInteger(nullptr);
    case '\n':
    case '\r': return kTorrentOk;
    default: return kTorrentFormatError;
  }
}

// length is set before the body is read, so it is known even for a string too long to keep.
// destination starts empty and stays so when the body is skipped or cut short.
int BencodeReader::ReadBencodeString(int firstByte, char* destination, int32_t* length) {
  if (destination != nullptr) destination[0] = '\0';
  if (!IsDigit(firstByte)) return kTorrentFormatError;
  int32_t n = firstByte - '0';
  int digits = 1;
  int c = std::fgetc(file_);
  while (IsDigit(c)) {
    if (++digits > kMaxLengthDigits) return kTorrentFormatError;
    n = n * 10 + (c - '0');
    c = std::fgetc(file_);
  }
  if (c != ':') return kTorrentFormatError;
  if (length != nullptr) *length = n;
  if (n == 0) return kTorrentOk;
  if (n > kMaxKeptString) {
    char skip[4096];
    for (int32_t left = n; left > 0;) {
      const size_t step = std::min(static_cast<size_t>(left), sizeof skip);
      if (std::fread(skip, 1, step, file_) != step) return kTorrentFormatError;
      left -= static_cast<int32_t>(step);
    }
    return kTorrentOk;
  }
  // Without a destination the bytes must still be consumed, or the stream would not stand on the
  // next value.
  char scratch[kTorrentTextSize];
  char* target = destination != nullptr ? destination : scratch;
  if (std::fread(target, 1, static_cast<size_t>(n), file_) != static_cast<size_t>(n)) {
    target[0] = '\0';
    return kTorrentFormatError;
  }
  target[n] = '\0';
  return kTorrentOk;
}

int BencodeReader::ReadBencodeInteger(int64_t* destination) {
  uint64_t value = 0;
  int digits = 0;
  for (;;) {
    const int c = std::fgetc(file_);
    if (c == 'e') break;
    if (!IsDigit(c) || ++digits > kMaxIntegerDigits) return kTorrentFormatError;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > static_cast<uint64_t>(INT64_MAX)) return kTorrentFormatError;
  if (destination != nullptr) *destination = static_cast<int64_t>(value);
  return kTorrentOk;
}

int BencodeReader::ReadBencodeList(int level) {
  for (;;) {
    const int c = std::fgetc(file_);
    if (c == 'e') return kTorrentOk;
    if (c == EOF) return kTorrentFormatError;
    if (const int r = ReadBencodeValue(c, level); r != kTorrentOk) return r;
  }
}

// level is this dictionary's own depth: 1 for the top, 2 for info, 4 for an entry of files, whose
// list takes level 3.
int BencodeReader::ReadBencodeDictionary(int level) {
  // A key too long to keep comes back empty, matches no name below and has its value skipped.
  char key[kTorrentTextSize];
  for (;;) {
    int c = std::fgetc(file_);
    if (c == 'e') return kTorrentOk;
    if (c == EOF) return kTorrentFormatError;
    if (const int r = ReadBencodeString(c, key, nullptr); r != kTorrentOk) return r;
    c = std::fgetc(file_);
    if (c == EOF) return kTorrentFormatError;
    const auto is = [&key](const char* name) { return CompareNoCase(key, name) == 0; };
    int r = kTorrentOk;
    if (level == 1 && is("info")) {
      insideInfo_ = true;
      r = ReadBencodeValue(c, level);
      insideInfo_ = false;
    } else if (insideInfo_ && level == 2 && is("files")) {
      insideFiles_ = true;
      r = ReadBencodeValue(c, level);
      insideFiles_ = false;
    } else if (insideFiles_ && level == 4 && is("length") && c == 'i') {
      int64_t length = 0;
      r = ReadBencodeInteger(&length);
      // Saturates instead of overflowing: the comparison subtracts from INT64_MAX, which cannot
      // wrap while filesLength is not negative.
      info_.filesLength = length > INT64_MAX - info_.filesLength ? INT64_MAX : info_.filesLength + length;
      info_.hasFiles = true;
    } else if (insideInfo_ && level == 2 && is("length")) {
      r = ReadBencodeInteger(&info_.totalLength);
    } else if (insideInfo_ && level == 2 && is("name")) {
      r = ReadBencodeString(c, info_.name, nullptr);
    } else if (insideInfo_ && level == 2 && is("piece length")) {
      r = ReadBencodeInteger(&info_.pieceLength);
    } else if (insideInfo_ && level == 2 && is("pieces")) {
      r = ReadBencodeString(c, nullptr, &info_.piecesSize);
    } else if (!insideInfo_ && level == 1 && is("creation date")) {
      r = ReadBencodeInteger(&info_.creationDate);
    } else if (!insideInfo_ && level == 1 && is("comment")) {
      r = ReadBencodeString(c, info_.comment, nullptr);
    } else {
      r = ReadBencodeValue(c, level);
    }
    if (r != kTorrentOk) return r;
  }
}

int ReadTorrentInfo(const char* path, char* destination, size_t capacity, TorrentInfo* info) {
  if (destination != nullptr && capacity > 0) destination[0] = '\0';
  if (path == nullptr || path[0] == '\0') return kTorrentEmptyPath;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return kTorrentCannotOpen;
  std::setvbuf(file.get(), nullptr, _IOFBF, kStreamBuffer);

  BencodeReader reader(file.get());
  // Level 0 here makes the top dictionary level 1. Reading goes on to the end of the file, so
  // trailing bytes must be valid too.
  for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
    if (const int r = reader.ReadBencodeValue(c, 0); r != kTorrentOk) return r;
  }
  const TorrentInfo& t = reader.info();
  if (info != nullptr) *info = t;

  // In floating point: pieces times piece length may pass 64 bits.
  double size = static_cast<double>(t.totalLength);
  if (t.totalLength == 0 && t.hasFiles) {
    size = static_cast<double>(t.filesLength);
  } else if (t.totalLength == 0 && t.pieceLength > 0 && t.piecesSize > 0) {
    // With 200 bytes of pieces and a piece length of 262144 this is 10 * 262144 = 2621440, shown
    // as 2.50MB.
    size = static_cast<double>(t.piecesSize / 20) * static_cast<double>(t.pieceLength);
  }
  const double kib = 1024.0;
  const char* unit = " Bytes";
  if (size >= kib * kib * kib) {
    size /= kib * kib * kib;
    unit = "GB";
  } else if (size >= kib * kib) {
    size /= kib * kib;
    unit = "MB";
  } else if (size >= kib) {
    size /= kib;
    unit = "KB";
  }

  char date[kDateSize] = {};
  // A date that does not fit this build's time_t (32 bits on the 32-bit
  // engine) is left empty rather than wrapped into another century.
  const bool fits = t.creationDate >= static_cast<int64_t>(std::numeric_limits<time_t>::min()) &&
                    t.creationDate <= static_cast<int64_t>(std::numeric_limits<time_t>::max());
  const time_t when = fits ? static_cast<time_t>(t.creationDate) : 0;
  std::tm local{};
  // The date is in local time. A missing creation date is still 0 and shows as the epoch day,
  // while a failed conversion leaves the text empty.
  if (fits && localtime_r(&when, &local) != nullptr) std::strftime(date, sizeof date, "%d %b %Y", &local);

  if (destination != nullptr && capacity > 0) {
    // snprintf cuts the page to capacity and terminates it; a cut page still counts as success.
    std::snprintf(destination, capacity,
                  "<HTML>\n\r<HEAD>\n\r<TITLE>%s</TITLE>\n\r<meta name=\"description\" content=\"%s\">\n\r</HEAD>\n\r"
                  "<BODY>\n\rSize: %.2f%s, Date: %s \n\r</BODY>\n\r</HTML>\n\r",
                  EscapeHtmlText(t.name).c_str(), EscapeHtmlText(t.comment).c_str(), size, unit, date);
  }
  return kTorrentOk;
}
