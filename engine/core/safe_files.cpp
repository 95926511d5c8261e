/*
 * Creates, writes, reads and copies files so that a name planted in a shared folder is not
 * followed and a finished output appears whole. Writers get a new file from CreateFileSafely, and
 * FinishFileSafely or CopyFileReplacing then renames a complete temporary over its target. Failure
 * paths remove the unfinished file and restore the errno of the first error, because the clean-up
 * calls can change it.
 */
#include "engine/core/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One write may take only part of the data: if 4096 of 10000 bytes are accepted, the next round
// starts at byte 4096. A call interrupted by a signal is simply repeated.
bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes fd and removes path after a failure, keeping the failure's errno.
void Abandon(int fd, const std::string& path) {
  const int error = errno;
  // A negative fd means the caller has already closed the file, so only the name is removed.
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  errno = error;
}

}  // namespace

int CreateFileSafely(const std::string& path, mode_t mode, bool readToo) {
  // A name that does not exist is fine; any other failure to remove it stops here.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  // O_EXCL makes the open fail if something takes the name again after the unlink.
  return open(path.c_str(), (readToo ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

FILE* CreateStreamSafely(const std::string& path, const char* mode) {
  // A "+" mode also reads, so the descriptor must be opened for both or it would not suit fdopen's
  // mode.
  const int fd = CreateFileSafely(path, 0644, std::strchr(mode, '+') != nullptr);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) Abandon(fd, path);
  return f;
}

bool FinishFileSafely(FILE* stream, const std::string& temporary, const std::string& target) {
  // The order matters: fflush hands the buffered bytes to the system, and only then can fsync put
  // them on disk.
  bool ok = std::fflush(stream) == 0 && std::ferror(stream) == 0 && fsync(fileno(stream)) == 0;
  int error = errno;
  // The stream is closed even after an earlier failure, and that earlier errno is the one kept.
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

bool WriteFileSafely(const std::string& path, const std::string& text, bool sync) {
  const int fd = CreateFileSafely(path);
  if (fd < 0) return false;
  if (!WriteAll(fd, text.data(), text.size()) || (sync && fsync(fd) != 0)) {
    Abandon(fd, path);
    return false;
  }
  if (close(fd) != 0) {
    Abandon(-1, path);
    return false;
  }
  return true;
}

bool ReadFileSafely(const std::string& path, std::string* text) {
  // Text from an earlier call is dropped even if the open fails; after a read error the part read
  // so far stays in text.
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char block[8192];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    text->append(block, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool CopyFileReplacing(const std::string& source, const std::string& target, mode_t mode) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  // Folders, devices and pipes are refused. The source may be a link, since this open has no
  // O_NOFOLLOW.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    errno = EINVAL;
    return false;
  }
  const std::string temporary = target + ".copy.tmp";
  // The umask can cut the mode given to open, so fchmod sets it exactly before the rename.
  const int out = CreateFileSafely(temporary, mode);
  if (out < 0) {
    const int error = errno;
    close(in);
    errno = error;
    return false;
  }
  bool ok = true;
  char block[8192];
  while (ok) {
    const ssize_t n = read(in, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    ok = WriteAll(out, block, static_cast<size_t>(n));
  }
  close(in);
  // The mode is set on the new file itself: no chmod ever follows a link.
  if (ok && (fchmod(out, mode) != 0 || fsync(out) != 0)) ok = false;
  if (!ok) {
    Abandon(out, temporary);
    return false;
  }
  // Content and mode are already synced here, so the rename exposes only a complete file.
  if (close(out) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
    Abandon(-1, temporary);
    return false;
  }
  return true;
}
