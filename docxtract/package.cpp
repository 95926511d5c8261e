/*
 * Unpacks one entry of an open ZIP package into a folder. The entry is located by name and becomes
 * the handle's current one; the extraction step then reads its header, keeps the last path
 * component as the file name and copies the inflated bytes to disk through a fixed buffer. Both
 * steps share the position held inside the handle, so a direct caller of do_extract_currentfile
 * must have selected an entry first.
 */
#include "docxtract/package.h"

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "docxtract/xml_text.h"

namespace {

constexpr size_t kEntryNameSize = 257;
constexpr size_t kCopyBufferSize = 8192;

}  // namespace

void change_file_date(const char* fileName, const tm_unz& date) {
  std::tm t{};
  t.tm_sec = static_cast<int>(date.tm_sec);
  t.tm_min = static_cast<int>(date.tm_min);
  t.tm_hour = static_cast<int>(date.tm_hour);
  t.tm_mday = static_cast<int>(date.tm_mday);
  t.tm_mon = static_cast<int>(date.tm_mon);
  const int year = static_cast<int>(date.tm_year);
  // std::tm counts years from 1900, so a full year such as 2021 becomes 121, while a value already
  // counted that way passes unchanged.
  t.tm_year = year > 1900 ? year - 1900 : year;
  // A negative flag makes mktime work out whether daylight saving applied on that date.
  t.tm_isdst = -1;
  const time_t when = std::mktime(&t);
  if (when == static_cast<time_t>(-1)) return;
  utimbuf times{when, when};
  utime(fileName, &times);
}

int do_extract_currentfile(unzFile package, const std::string& folder) {
  unz_file_info info{};
  char name[kEntryNameSize] = {};
  // One byte less than the array is offered, so the zero fill still ends a name that takes all 256
  // bytes.
  int err = unzGetCurrentFileInfo(package, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
  if (err != UNZ_OK) {
    std::printf("error %d with zipfile in unzGetCurrentFileInfo\n", err);
    return err;
  }
  std::vector<char> buffer;
  try {
    buffer.resize(kCopyBufferSize);
  } catch (const std::bad_alloc&) {
    std::printf("Error allocating memory\n");
    return UNZ_INTERNALERROR;
  }
  const char* target = name;
  // The last separator of either kind wins: "word/media/a.png" gives "a.png", and "word/" gives an
  // empty target.
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') target = p + 1;
  }
  if (target[0] == '\0') return UNZ_OK;  // a folder entry
  if (std::strcmp(target, ".") == 0 || std::strcmp(target, "..") == 0) return UNZ_OK;
  if (info.uncompressed_size > kMaxPartSize) {
    std::printf("error: %s is larger than %llu bytes, not extracted\n", name,
                static_cast<unsigned long long>(kMaxPartSize));
    return UNZ_INTERNALERROR;
  }

  err = unzOpenCurrentFilePassword(package, nullptr);
  if (err != UNZ_OK) {
    std::printf("error %d with zipfile in unzOpenCurrentFilePassword\n", err);
    return err;
  }
  const std::string path = folder + "/" + target;
  // O_NOFOLLOW makes the open fail when the target is a symbolic link, so the data cannot land
  // outside the folder that way. An existing regular file is emptied and reused.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out == nullptr) {
    if (fd >= 0) close(fd);
    std::printf("error opening %s\n", target);
  } else {
    std::printf(" extracting: %s\n", target);
    uint64_t total = 0;
    bool complete = true;
    for (;;) {
      const int got = unzReadCurrentFile(package, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (got < 0) {
        std::printf("error %d with zipfile in unzReadCurrentFile\n", got);
        err = got;
        complete = false;
        break;
      }
      if (got == 0) break;
      total += static_cast<uint64_t>(got);
      if (total > kMaxPartSize) {
        // The entry claimed to be smaller than it inflates.
        std::printf("error: %s is larger than %llu bytes, not extracted\n", name,
                    static_cast<unsigned long long>(kMaxPartSize));
        err = UNZ_INTERNALERROR;
        complete = false;
        break;
      }
      if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
        std::printf("error in writing extracted file\n");
        err = UNZ_ERRNO;
        complete = false;
        break;
      }
    }
    // fclose flushes the last buffered bytes, so a full disk may show up only here. It runs even
    // after an earlier error, whose code is then kept.
    if (std::fclose(out) != 0 && complete) {
      std::printf("error in writing extracted file\n");
      err = UNZ_ERRNO;
      complete = false;
    }
    if (complete) {
      // The date is set after the close because a later write would change the modification time
      // again.
      change_file_date(path.c_str(), info.tmu_date);
    } else {
      unlink(path.c_str());
    }
  }
  // minizip reports a checksum mismatch on this close, once the entry has been read to its end.
  const int closeErr = unzCloseCurrentFile(package);
  if (err == UNZ_OK && closeErr != UNZ_OK) {
    std::printf("error %d with zipfile in unzCloseCurrentFile\n", closeErr);
    err = closeErr;
  }
  return err;
}

int do_extract_onefile(unzFile package, const char* partName, const std::string& folder) {
  if (unzLocateFile(package, partName, 0) != UNZ_OK) {
    std::printf("file %s not found in the zipfile\n", partName);
    return 2;
  }
  return do_extract_currentfile(package, folder) == UNZ_OK ? 0 : 1;
}
