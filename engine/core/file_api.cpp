/*
 * Opens, lists, copies, locks and reads files for the engine. SystemPath makes a bounded copy of a
 * path with forward slashes, and OpenStream picks the open flags and checks what was opened for
 * reading. A listing is read whole by FindFirst, walked by FindNext and freed by FindClose, so a
 * valid handle needs exactly one FindClose. ReadTextLine hands each call to a byte reader or a
 * UTF-16 reader. The UTF-16 reader borrows g_utf16Converter between OpenUtf16Converter and
 * CloseUtf16Converter, and otherwise opens a converter for that one line.
 */
#include "engine/core/file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/safe_files.h"
#include "engine/core/threads.h"

FileApi g_fileApi;

struct FindListing {
  // Entry names in byte order, folders marked by a trailing '/'.
  std::vector<std::string> names;
  // Position of the entry last handed out; FindFirst hands out entry 0, so FindNext starts at 1.
  int32_t index = 0;
};

// Differs from null on purpose: FindNext and FindClose test for both values before they touch a
// handle.
FindHandle InvalidFindHandle() { return reinterpret_cast<FindHandle>(~uintptr_t{0}); }

namespace {

// Copies path into out with every '\' turned into '/'. False (errno
// ENAMETOOLONG) when it does not fit, false (EINVAL) for a missing path.
bool SystemPath(const char* path, char (&out)[kFileApiPathSize]) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  size_t n = strlen(path);
  // The terminator needs a byte too, so the longest path accepted has 1,047 characters.
  if (n >= kFileApiPathSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (size_t i = 0; i <= n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  return true;
}

// Only the first letter and a '+' anywhere count: "rb" gives O_RDONLY, "w+" gives O_RDWR | O_CREAT
// | O_TRUNC. An unknown first letter gives -1. "r+" still counts as reading, so OpenStream applies
// its regular-file check to it.
int ModeFlags(const char* mode, bool* reading) {
  *reading = mode[0] == 'r';
  bool plus = strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

// Opens a stream; a stream for reading only on a regular file. The
// descriptor is opened non-blocking first so a FIFO cannot hold us up.
FILE* OpenStream(const char* systemPath, const char* mode) {
  bool reading = false;
  int flags = ModeFlags(mode, &reading);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  if (!reading) {
    // Written files are made new, never through a link planted at the name.
    if (mode[0] == 'w') return CreateStreamSafely(systemPath, mode);
    // Only append modes get here. O_NOFOLLOW makes the open fail when the last path component is a
    // symbolic link, and 0644 is narrowed by the process umask.
    const int fd = open(systemPath, flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
  }
  int fd = open(systemPath, flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The check runs on the open descriptor, not on the path, so the file tested is the very one
  // that will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = EINVAL;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    // close may change errno, so the reason is kept in err and stored afterwards.
    close(fd);
    errno = err;
    return nullptr;
  }
  // Non-blocking mode was wanted for the open alone; the stream gets a descriptor with the flag
  // cleared.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

bool PathExists(const char* path) {
  char p[kFileApiPathSize];
  if (!SystemPath(path, p)) return false;
  struct stat st;
  // stat follows links, so a link whose target is gone counts as missing. Other errors, such as
  // EACCES on a parent folder, count as existing.
  if (stat(p, &st) == 0) return true;
  return errno != ENOENT;
}

// Undoes the '/' mark set by FindFirst: "sub/" becomes the name "sub" with FileAttributeFolder. A
// name over 259 bytes is cut to leave room for the terminator.
void FillEntry(const std::string& marked, FindEntry* entry) {
  bool folder = !marked.empty() && marked.back() == '/';
  size_t len = std::min(marked.size() - (folder ? 1 : 0), kFindNameSize - 1);
  memcpy(entry->name, marked.data(), len);
  entry->name[len] = '\0';
  entry->attributes = folder ? FileAttributeFolder : 0;
}

}  // namespace

FILE* FileApi::Open(const char* path, uint32_t access, uint32_t, void*, uint32_t, uint32_t, void*) const {
  const char* mode = nullptr;
  // Compared as whole values, not as bits, so both flags together are refused with EINVAL.
  if (access == FileAccessRead) {
    mode = "rb";
  } else if (access == FileAccessWrite) {
    mode = "wb";
  } else {
    errno = EINVAL;
    return nullptr;
  }
  char p[kFileApiPathSize];
  if (!SystemPath(path, p)) return nullptr;
  return OpenStream(p, mode);
}

bool FileApi::Exists(const char* path) const { return PathExists(path); }

bool FileApi::IsFolder(const char* path) const {
  char p[kFileApiPathSize];
  if (!SystemPath(path, p)) return false;
  struct stat st;
  return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

void FileApi::Close(FILE* file) const {
  if (file != nullptr) fclose(file);
}

int64_t FileApi::GetSize(FILE* file) const {
  if (file == nullptr) return -1;
  struct stat st;
  // Bytes still waiting in the stream's own buffer are not counted until they are flushed.
  if (fstat(fileno(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileApi::Read(FILE* file, void* buffer, size_t count, size_t* countRead) const {
  if (countRead != nullptr) *countRead = 0;
  if (file == nullptr || buffer == nullptr) return false;
  // With an item size of 1 the result is a byte count. End of file and a read error both show up
  // as a short count with a true answer.
  size_t n = fread(buffer, 1, count, file);
  if (countRead != nullptr) *countRead = n;
  return true;
}

int FileApi::Seek(FILE* file, int64_t offset, int32_t*, int origin) const {
  if (file == nullptr) return -1;
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return fseeko(file, static_cast<off_t>(offset), whence);
}

FindHandle FileApi::FindFirst(const char* pattern, FindEntry* entry) const {
  if (pattern == nullptr || entry == nullptr) return InvalidFindHandle();
  const char* slash = strrchr(pattern, '/');
  std::string folder = slash == nullptr   ? std::string(".")
                       : slash == pattern ? std::string("/")
                                          : std::string(pattern, slash);
  const char* namePattern = slash == nullptr ? pattern : slash + 1;
  if (*namePattern == '\0') return InvalidFindHandle();

  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return InvalidFindHandle();
  auto listing = std::make_unique<FindListing>();
  errno = 0;
  while (struct dirent* d = readdir(dir)) {
    // FNM_PERIOD keeps "." and ".." out of a "*" listing, along with other dot names.
    if (fnmatch(namePattern, d->d_name, FNM_PERIOD) != 0) continue;
    std::string name = d->d_name;
    struct stat st;
    // Flag 0 follows links, so a link to a folder is marked as a folder. An entry that cannot be
    // examined stays listed without the mark. No file name can contain '/', so the mark is
    // unambiguous.
    if (fstatat(dirfd(dir), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) name += '/';
    listing->names.push_back(std::move(name));
  }
  closedir(dir);
  if (listing->names.empty()) return InvalidFindHandle();
  // readdir promises no order; sorting makes the listing repeatable.
  std::sort(listing->names.begin(), listing->names.end());
  FillEntry(listing->names[0], entry);
  // Ownership passes to the caller here; the early returns above leave nothing to free.
  return listing.release();
}

bool FileApi::FindNext(FindHandle handle, FindEntry* entry) const {
  if (handle == nullptr || handle == InvalidFindHandle() || entry == nullptr) return false;
  // The index moves only when another entry exists, so calls past the end keep answering false and
  // leave entry alone.
  size_t next = static_cast<size_t>(handle->index) + 1;
  if (next >= handle->names.size()) return false;
  handle->index = static_cast<int32_t>(next);
  FillEntry(handle->names[next], entry);
  return true;
}

int FileApi::FindClose(FindHandle handle) const {
  if (handle != nullptr && handle != InvalidFindHandle()) delete handle;
  return 0;
}

FILE* OpenFileRetry(char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (char* p = path; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  // Works on the caller's buffer directly, so the kFileApiPathSize limit does not apply here.
  FILE* f = OpenStream(path, mode);
  if (f != nullptr) return f;
  // Another process (the search program) may hold the file for a moment.
  SleepMs(2000);
  return OpenStream(path, mode);
}

bool FileExists(const char* path) { return PathExists(path); }

bool RemoveFile(const char* path) {
  char p[kFileApiPathSize];
  return SystemPath(path, p) && unlink(p) == 0;
}

bool RenameFile(const char* oldPath, const char* newPath) {
  char a[kFileApiPathSize];
  char b[kFileApiPathSize];
  // rename replaces an existing target file in one step, but fails with EXDEV across file systems.
  return SystemPath(oldPath, a) && SystemPath(newPath, b) && rename(a, b) == 0;
}

bool CopyFileTo(const char* source, const char* target) {
  char src[kFileApiPathSize];
  char dst[kFileApiPathSize];
  if (!SystemPath(source, src) || !SystemPath(target, dst)) return false;
  // The source is opened and checked before the target is touched, so a missing source or a FIFO
  // neither creates nor empties the target.
  int in = open(src, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat sst;
  if (fstat(in, &sst) != 0 || !S_ISREG(sst.st_mode)) {
    close(in);
    errno = EINVAL;
    return false;
  }
  // O_TRUNC is left out because the target must first be compared with the source; ftruncate
  // empties it after that.
  int out = open(dst, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  // Truncating a target that is the source itself would destroy it.
  struct stat dstat;
  // Inode numbers are unique only within one device, so both fields must match. A hard link or
  // another spelling of the path is caught too, and the copy counts as done.
  if (fstat(out, &dstat) == 0 && dstat.st_dev == sst.st_dev && dstat.st_ino == sst.st_ino) {
    close(in);
    return close(out) == 0;
  }
  bool ok = ftruncate(out, 0) == 0;
  char block[8192];
  while (ok) {
    ssize_t n = read(in, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than asked, so the loop carries on from done until the whole
    // block is out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
  }
  close(in);
  // Some file systems report a failed write only at close, so its result counts.
  if (close(out) != 0) ok = false;
  return ok;
}

bool WriteBytes(FILE* file, const void* buffer, size_t count) {
  if (file == nullptr) return false;
  if (count == 0) return true;
  // True means that the stream took the bytes; they may stay in its buffer until a flush or close.
  return buffer != nullptr && fwrite(buffer, 1, count, file) == count;
}

namespace {
bool FlockFile(FILE* file, int op) {
  if (file == nullptr) return false;
  int fd = fileno(file);
  if (fd < 0) return false;
  // A signal can interrupt the wait for the lock; only EINTR is retried.
  while (flock(fd, op) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}
}  // namespace

bool LockFile(FILE* file) { return FlockFile(file, LOCK_EX); }
bool UnlockFile(FILE* file) { return FlockFile(file, LOCK_UN); }

namespace {
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
// Shared by UTF-16 reads; kNoConverter means closed.
iconv_t g_utf16Converter = kNoConverter;

// The next 16-bit little-endian unit, or -1 at the end (an odd last byte is
// an incomplete unit and ends the file too).
int ReadUnit(FILE* file) {
  int lo = getc(file);
  if (lo == EOF) return -1;
  int hi = getc(file);
  if (hi == EOF) return -1;
  // Low byte first: E9 00 gives 0x00E9. Units run from 0 to 0xFFFF, so -1 cannot be mistaken for
  // one.
  return lo | (hi << 8);
}

bool IsHighSurrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

char* ReadByteLine(char* buffer, size_t size, FILE* file) {
  size_t stored = 0;
  // Set by any byte, line ends included, so an empty line returns "" and only a true end of file
  // returns null.
  bool any = false;
  for (;;) {
    int c = getc(file);
    if (c == EOF) break;
    any = true;
    // Line ends are tested before the size, so a line of exactly size bytes takes its LF along and
    // leaves no empty part behind.
    if (c == '\n') break;
    if (c == '\r') continue;
    if (stored == size) {
      // The rest of an over-long line comes back on the next call.
      ungetc(c, file);
      break;
    }
    buffer[stored++] = static_cast<char>(c);
  }
  if (!any) return nullptr;
  buffer[stored] = '\0';
  return buffer;
}

char* ReadUtf16Line(char* buffer, size_t size, FILE* file) {
  std::vector<unsigned char> units;  // little-endian bytes of the line
  size_t utf8Len = 0;
  bool any = false;
  for (;;) {
    int u = ReadUnit(file);
    if (u < 0) break;
    any = true;
    if (u == 0x0D) continue;
    if (u == 0x0A) break;
    int u2 = -1;
    // Bytes this unit needs in UTF-8: one below 0x80, two below 0x800, otherwise three. A
    // surrogate pair is raised to four below.
    size_t cost = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (IsHighSurrogate(u)) {
      u2 = ReadUnit(file);
      if (IsLowSurrogate(u2)) {
        cost = 4;
      } else {
        // The unit after an unpaired high surrogate belongs to the next round, so it is put back.
        // This needs a seekable file.
        if (u2 >= 0) fseeko(file, -2, SEEK_CUR);
        u2 = -1;
      }
    }
    if (utf8Len + cost > size) {
      // Only when not even one unit fits is it dropped, so each call makes
      // progress; otherwise it starts the next part of the line.
      if (units.empty()) break;
      // Steps back over what was just read, two bytes for a unit or four for a pair, so that a
      // pair is never split between two parts.
      fseeko(file, u2 >= 0 ? -4 : -2, SEEK_CUR);
      break;
    }
    units.push_back(static_cast<unsigned char>(u & 0xFF));
    units.push_back(static_cast<unsigned char>(u >> 8));
    if (u2 >= 0) {
      units.push_back(static_cast<unsigned char>(u2 & 0xFF));
      units.push_back(static_cast<unsigned char>(u2 >> 8));
    }
    utf8Len += cost;
  }
  if (!any) return nullptr;

  iconv_t cd = g_utf16Converter;
  bool own = cd == kNoConverter;
  if (own) cd = iconv_open("UTF-8", "UTF-16LE");
  size_t produced = 0;
  if (cd != kNoConverter) {
    // Puts the converter back in its initial state, since a shared one may have stopped in the
    // middle of an earlier line.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> out(utf8Len + 8);
    char* inPtr = reinterpret_cast<char*>(units.data());
    size_t inLeft = units.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // An invalid unit stops the conversion; what came before is the line.
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Capped at size so that the terminator lands at buffer[size] at the latest.
    produced = std::min(out.size() - outLeft, size);
    memcpy(buffer, out.data(), produced);
    if (own) iconv_close(cd);
  }
  buffer[produced] = '\0';
  return buffer;
}
}  // namespace

bool OpenUtf16Converter() {
  // Opening twice keeps the first converter, so a single close is enough.
  if (g_utf16Converter != kNoConverter) return true;
  g_utf16Converter = iconv_open("UTF-8", "UTF-16LE");
  return g_utf16Converter != kNoConverter;
}

void CloseUtf16Converter() {
  if (g_utf16Converter != kNoConverter) iconv_close(g_utf16Converter);
  // Resetting the value lets the converter be closed twice or opened again.
  g_utf16Converter = kNoConverter;
}

char* ReadTextLine(char* buffer, size_t size, FILE* file, bool utf16) {
  if (buffer == nullptr || file == nullptr || size == 0) return nullptr;
  return utf16 ? ReadUtf16Line(buffer, size, file) : ReadByteLine(buffer, size, file);
}
