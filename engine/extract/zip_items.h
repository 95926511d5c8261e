// The ZIP item layer: open an archive, ask for the member count and for one
// member's description by index, unpack one member into a file, close, and
// turn a result code into a text. Over minizip (its 64-bit calls) and zlib.
//
// Members are visited by walking the central directory; asking twice for the
// same index answers a cached copy. Member names are cleaned of drive
// prefixes, leading separators and "/../" steps (a name without the UTF-8
// flag is read as code page 437), and attributes are taken by
// the system that made the archive (DOS flags, or Unix mode bits). Times are
// the DOS date and time as local time, replaced by an "UT" extended
// timestamp of the local header when there is one.
//
// Every operation answers a ZipResult and stores it in the process-wide
// last-result word, which GetZipErrorText reports for the code 1. Nothing is
// logged here. Run thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using ZipResult = uint32_t;

inline constexpr ZipResult kZipOk = 0;
inline constexpr ZipResult kZipLastResult = 1;  // GetZipErrorText: the last result
inline constexpr ZipResult kZipNoDuplicate = 0x100;
inline constexpr ZipResult kZipNoFile = 0x200;
inline constexpr ZipResult kZipNoMemory = 0x300;
inline constexpr ZipResult kZipWriteError = 0x400;
inline constexpr ZipResult kZipNotFound = 0x500;
inline constexpr ZipResult kZipMore = 0x600;
inline constexpr ZipResult kZipCorrupt = 0x700;
inline constexpr ZipResult kZipReadError = 0x800;
inline constexpr ZipResult kZipPassword = 0x1000;
inline constexpr ZipResult kZipArguments = 0x10000;
inline constexpr ZipResult kZipFlation = 0x5000000;

// Attribute flags of ZipItemInfo.
inline constexpr uint64_t kZipReadOnly = 1;
inline constexpr uint64_t kZipHidden = 2;
inline constexpr uint64_t kZipSystem = 4;
inline constexpr uint64_t kZipFolder = 16;
inline constexpr uint64_t kZipArchiveBit = 32;

inline constexpr size_t kZipNameSize = 1024;  // name, terminator included
inline constexpr size_t kZipReadBufferSize = 16384;

struct ZipItemInfo {
  int32_t index = 0;  // for the index -1: the number of members
  char name[kZipNameSize] = {};
  uint64_t attributes = 0;
  int64_t accessTime = 0;  // seconds since 1970
  int64_t creationTime = 0;
  int64_t modificationTime = 0;
  int64_t compressedSize = 0;
  int64_t uncompressedSize = 0;
};

struct ZipArchive;

// Closes the minizip reader and frees the archive with its password and
// read buffer. Null is harmless.
void CloseZip(ZipArchive* zip);

struct ZipCloser {
  void operator()(ZipArchive* zip) const { CloseZip(zip); }
};
using ZipHandle = std::unique_ptr<ZipArchive, ZipCloser>;

// Opens the archive and reads its central directory; the extraction root is
// the current folder. password may be null (none). Null on failure, with
// 0x200 in the last-result word.
ZipHandle OpenZipFile(const char* path, const char* password);

// The description of member index (0-based), or for -1 the member count in
// info->index. 0x10000 for a null archive or an index out of range, 0x700
// when the local header disagrees with the central directory, 0x800 when
// the local extra field cannot be read.
ZipResult GetZipItem(ZipArchive* zip, int32_t index, ZipItemInfo* info);

// Unpacks member index into path (under the extraction root unless it
// begins with '/', '\' or a drive prefix; missing folders are made). The
// file is created new (it must not exist: O_EXCL, no symbolic link
// followed, mode 0600) and given the member's access and modification
// times. 0x1000 for an encrypted member without the password. With
// maxBytes >= 0 at most that many bytes are written: a member with more
// data stops there and answers 0x600 (more data), the partial file left for
// the caller. *written (when given) receives the bytes written.
ZipResult UnzipItemToFile(ZipArchive* zip, int32_t index, const char* path, int64_t maxBytes = -1,
                          int64_t* written = nullptr);

// Creates every missing folder of path (the part before its last '/'),
// mode 0755. False when one cannot be made.
bool MakeDirectories(const char* path);

// The text of code (1: of the last result) into destination, at most
// capacity - 1 characters and a terminator; answers the text's full length.
// With no destination or a capacity of 0 only the length is answered.
size_t GetZipErrorText(ZipResult code, char* destination, size_t capacity);

// The last-result word.
ZipResult LastZipResult();
