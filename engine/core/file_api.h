// File access layer of the engine.
//
// Every engine file goes through FileApi or the free functions below. A path
// may be written with '\' or '/': each '\' becomes '/' before the system sees
// it (in a working copy of at most kFileApiPathSize bytes, or, for
// OpenFileRetry, in the caller's own buffer). Only regular files are opened
// for reading, so a FIFO or device met in a walked folder is refused at once
// instead of blocking. Nothing here logs or throws: failures are a null file,
// false, the invalid find handle or -1, with errno left for the caller.
//
// Files are the platform's buffered streams (FILE*), always with 64-bit
// offsets. Apart from the UTF-16LE converter the layer keeps no state, so
// any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Access flags of FileApi::Open; the two are alternatives.
constexpr uint32_t FileAccessRead = 0x80000000u;
constexpr uint32_t FileAccessWrite = 0x40000000u;
// Attribute bit of a folder in a FindEntry.
constexpr uint32_t FileAttributeFolder = 16;
// Size of the path working copy, terminator included.
constexpr size_t kFileApiPathSize = 1048;
// Size of FindEntry::name, terminator included.
constexpr size_t kFindNameSize = 260;

// One listed folder entry: attributes (FileAttributeFolder or 0) and the last
// path component, without a trailing '/'.
struct FindEntry {
  uint32_t attributes = 0;
  char name[kFindNameSize] = {};
};

// The listing of one FindFirst call, owned by the caller until FindClose.
struct FindListing;
using FindHandle = FindListing*;
// The all-ones handle that FindFirst answers when nothing matches.
FindHandle InvalidFindHandle();

class FileApi {
 public:
  // Opens for FileAccessRead ("rb", regular files only) or FileAccessWrite
  // ("wb": a file or link of that name is removed and a new file made, never
  // written through). The other arguments are accepted and ignored.
  FILE* Open(const char* path, uint32_t access, uint32_t sharing = 0, void* security = nullptr, uint32_t creation = 3,
             uint32_t attributes = 0x80, void* templ = nullptr) const;
  // False only when the path does not exist (ENOENT); a folder exists, and so
  // does a file that cannot be read.
  bool Exists(const char* path) const;
  // True when the path names an existing folder.
  bool IsFolder(const char* path) const;
  void Close(FILE* file) const;
  // Size in bytes of the open file, -1 when it cannot be had.
  int64_t GetSize(FILE* file) const;
  // Reads up to count bytes; a short count is not a failure (callers stop at
  // 0). False only for a missing file or buffer.
  bool Read(FILE* file, void* buffer, size_t count, size_t* countRead) const;
  // origin 0 start, 1 current, 2 end, anything else start. The high part is
  // ignored: offsets are 64-bit. Answers 0 or -1.
  int Seek(FILE* file, int64_t offset, int32_t* offsetHigh, int origin) const;
  // Lists the entries whose names match the name part of the pattern (a
  // folder, '/', a shell pattern such as "*"), in byte order, names starting
  // with '.' matched only by a pattern that starts with '.'. The folder part
  // is taken literally. Nothing listed: the invalid handle, entry untouched.
  FindHandle FindFirst(const char* pattern, FindEntry* entry) const;
  bool FindNext(FindHandle handle, FindEntry* entry) const;
  int FindClose(FindHandle handle) const;
};

// The engine's one FileApi instance.
extern FileApi g_fileApi;

// Opens with a stream mode ("rb", "wt", "w+", ...) after turning every '\' of
// the caller's path into '/'; one retry after 2,000 ms.
FILE* OpenFileRetry(char* path, const char* mode);
bool FileExists(const char* path);
bool RemoveFile(const char* path);
bool RenameFile(const char* oldPath, const char* newPath);
// Copies source over target (created or truncated, mode 0644). False when
// either cannot be opened or any read, write or close fails.
bool CopyFileTo(const char* source, const char* target);
bool WriteBytes(FILE* file, const void* buffer, size_t count);
// Exclusive advisory lock on the file's descriptor, waiting for it.
bool LockFile(FILE* file);
bool UnlockFile(FILE* file);

// The process-wide UTF-16LE to UTF-8 converter used by ReadTextLine in UTF-16
// mode; one thread at a time reads UTF-16 files.
bool OpenUtf16Converter();
void CloseUtf16Converter();

// Reads one line into buffer (room for size bytes and the terminator).
// Returns buffer, or null at the end of the file. LF ends a line and is not
// stored; CR is dropped. A line longer than size bytes is returned in parts,
// no byte lost. In UTF-16 mode (byte-order mark already consumed) the file
// holds little-endian 16-bit units and the line comes back in UTF-8, cut only
// where its UTF-8 form stays within size bytes.
char* ReadTextLine(char* buffer, size_t size, FILE* file, bool utf16);
