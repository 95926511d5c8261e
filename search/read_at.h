// Positioned reads of the search program's index files.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// All `size` bytes of `fd` at `offset` into `into`, or false (an error, or
// the file ends first). Short reads and interruptions are read on.
inline bool ReadAt(int fd, void* into, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = pread(fd, p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}
