// Torrent files: the bencoded metadata of a .torrent file as a small HTML
// page (name, comment, total size, creation date).
//
// The reader streams the file once. The top dictionary's entries are at
// level 1 and the entries of its "info" dictionary at level 2; only "name",
// "length", "piece length" and "pieces" of info, the "length" of each entry
// of info's "files" list (level 4), and "comment" and "creation date" of the
// top dictionary are kept, keys compared without regard to case. The size
// shown is info's length, else the files' lengths summed, else pieces times
// piece length. Strings of 1,000 bytes or more are skipped (kept empty).
// Format errors give 10004: a byte that starts no value, a length without
// ':' or of ten digits, an integer that is negative, not a number or beyond
// a signed 64-bit value, a missing 'e', the end of the file inside a value,
// and nesting deeper than kMaxBencodeDepth levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Result codes of ReadTorrentInfo and its reader.
enum TorrentResult : int {
  kTorrentOk = 0,
  kTorrentEmptyPath = 10002,
  kTorrentCannotOpen = 10003,
  kTorrentFormatError = 10004,
};
inline constexpr int kMaxBencodeDepth = 64;
inline constexpr size_t kTorrentTextSize = 1024;  // name, comment and keys: up to 999 bytes

struct TorrentInfo {
  char name[kTorrentTextSize] = {};
  char comment[kTorrentTextSize] = {};
  int64_t totalLength = 0;
  int64_t pieceLength = 0;
  int32_t piecesSize = 0;
  int64_t creationDate = 0;  // seconds since 1970
  int64_t filesLength = 0;   // the "length" of every entry of info's "files" list, summed
  bool hasFiles = false;
};

// Result codes (TorrentResult): 0 success, 10002 empty path, 10003 the file
// cannot be opened, 10004 format error. On success destination holds the
// page, zero-terminated within capacity; on failure it is empty. info, when
// given, receives the fields read (tests).
int ReadTorrentInfo(const char* path, char* destination, size_t capacity, TorrentInfo* info = nullptr);

// The streaming reader; each Read* answers 0 or 10004.
class BencodeReader {
 public:
  explicit BencodeReader(FILE* file) : file_(file) {}

  // The value whose first byte the caller has read.
  int ReadBencodeValue(int firstByte, int level);
  // destination (kTorrentTextSize bytes) and length may be null.
  int ReadBencodeString(int firstByte, char* destination, int32_t* length);
  // Reads after the value's first byte; destination may be null.
  int ReadBencodeInteger(int64_t* destination);
  // Read after the opening 'd' or 'l'.
  int ReadBencodeDictionary(int level);
  int ReadBencodeList(int level);

  const TorrentInfo& info() const { return info_; }

 private:
  FILE* file_;
  TorrentInfo info_;
  bool insideInfo_ = false;
  bool insideFiles_ = false;
};
