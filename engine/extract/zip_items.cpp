#include "engine/extract/zip_items.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct ZipArchive {
  unzFile reader = nullptr;
  int32_t count = 0;
  int32_t position = -1;    // the central-directory entry minizip stands on
  int32_t openIndex = -1;   // the member open for reading, or -1
  std::string root;         // extraction root, ending in '/'
  std::optional<std::string> password;
  bool cached = false;
  ZipItemInfo cache;
  bool cacheEncrypted = false;  // general-purpose flag bit 0 of the cached member
  std::vector<char> buffer;     // allocated at the first extraction
};

namespace {

constexpr size_t kRootLimit = 1023;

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

bool HasDrivePrefix(const char* name) { return name[0] != '\0' && name[1] == ':'; }

// Drive prefixes, leading separators and everything up to a "/../" step
// come off until nothing changes, so no name climbs above its archive.
void CleanName(char* name) {
  static const char* const kSteps[] = {"\\..\\", "\\../", "/../", "/..\\"};
  bool changed = true;
  while (changed) {
    changed = false;
    size_t length = std::strlen(name);
    if (length >= 2 && name[1] == ':') {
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
      const size_t cut = static_cast<size_t>(found - name) + 4;
      std::memmove(name, name + cut, length - cut + 1);
      changed = true;
      break;
    }
  }
}

uint64_t AttributesOf(const unz_file_info64& info) {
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
  uint64_t flags = kZipArchiveBit;
  if (external & (1u << 30)) flags |= kZipFolder;
  if ((external & (1u << 23)) == 0) flags |= kZipReadOnly;
  return flags;
}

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
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

int64_t Int32At(const unsigned char* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

// The "UT" record of a local extra field replaces the times it carries.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, ZipItemInfo* info) {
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
      for (unsigned bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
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
  if (zip->position == index) return kZipOk;
  if (zip->position < 0 || index < zip->position) {
    if (unzGoToFirstFile(zip->reader) != UNZ_OK) return kZipCorrupt;
    zip->position = 0;
  }
  while (zip->position < index) {
    if (unzGoToNextFile(zip->reader) != UNZ_OK) {
      zip->position = -1;
      return kZipCorrupt;
    }
    ++zip->position;
  }
  return kZipOk;
}

void CloseOpenMember(ZipArchive* zip) {
  if (zip->openIndex >= 0) {
    unzCloseCurrentFile(zip->reader);
    zip->openIndex = -1;
  }
}

ZipResult ReadItem(ZipArchive* zip, int32_t index, ZipItemInfo* info) {
  if (zip->cached && zip->cache.index == index) {
    *info = zip->cache;
    return kZipOk;
  }
  ZipResult moved = MoveTo(zip, index);
  if (moved != kZipOk) return moved;

  unz_file_info64 entry{};
  ZipItemInfo item;
  item.index = index;
  if (unzGetCurrentFileInfo64(zip->reader, &entry, item.name, sizeof item.name - 1, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return kZipCorrupt;
  }
  item.name[sizeof item.name - 1] = '\0';

  // A raw open checks the local header against the central directory
  // without inflating or decrypting anything.
  int method = 0;
  int level = 0;
  const int opened = unzOpenCurrentFile2(zip->reader, &method, &level, 1);
  if (opened == UNZ_BADZIPFILE) return kZipCorrupt;
  if (opened != UNZ_OK) return kZipReadError;
  std::vector<unsigned char> extra;
  const int extraSize = unzGetLocalExtrafield(zip->reader, nullptr, 0);
  if (extraSize < 0) {
    unzCloseCurrentFile(zip->reader);
    return kZipReadError;
  }
  extra.resize(static_cast<size_t>(extraSize));
  if (extraSize > 0 && unzGetLocalExtrafield(zip->reader, extra.data(), static_cast<unsigned>(extraSize)) !=
                           extraSize) {
    unzCloseCurrentFile(zip->reader);
    return kZipReadError;
  }
  unzCloseCurrentFile(zip->reader);

  CleanName(item.name);
  item.attributes = AttributesOf(entry);
  const int64_t dos = DosTime(static_cast<uint32_t>(entry.dosDate));
  item.accessTime = item.creationTime = item.modificationTime = dos;
  ApplyExtendedTimestamp(extra, &item);
  item.compressedSize = static_cast<int64_t>(entry.compressed_size);
  item.uncompressedSize = static_cast<int64_t>(entry.uncompressed_size);

  zip->cache = item;
  zip->cacheEncrypted = (entry.flag & 1) != 0;
  zip->cached = true;
  *info = item;
  return kZipOk;
}

}  // namespace

ZipResult LastZipResult() { return g_lastZipResult; }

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
  if (getcwd(cwd.data(), cwd.size()) != nullptr) zip->root = cwd.data();
  if (zip->root.size() >= kRootLimit) zip->root.resize(kRootLimit - 1);
  zip->root += '/';
  if (password != nullptr) zip->password = password;

  zip->reader = unzOpen64(path);
  if (zip->reader == nullptr) {
    Answer(kZipNoFile);
    return nullptr;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip->reader, &global) != UNZ_OK || global.number_entry > INT32_MAX) {
    Answer(kZipNoFile);
    return nullptr;
  }
  zip->count = static_cast<int32_t>(global.number_entry);
  zip->position = zip->count > 0 ? 0 : -1;
  Answer(kZipOk);
  return zip;
}

ZipResult GetZipItem(ZipArchive* zip, int32_t index, ZipItemInfo* info) {
  if (zip == nullptr || info == nullptr || index < -1 || index >= zip->count) return Answer(kZipArguments);
  CloseOpenMember(zip);
  if (index == -1) {
    *info = ZipItemInfo{};
    info->index = zip->count;
    return Answer(kZipOk);
  }
  return Answer(ReadItem(zip, index, info));
}

bool MakeDirectories(const char* path) {
  if (path == nullptr) return false;
  std::string folder(path);
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    const std::string prefix = folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

ZipResult UnzipItemToFile(ZipArchive* zip, int32_t index, const char* path) {
  if (zip == nullptr || path == nullptr || index < 0 || index >= zip->count) return Answer(kZipArguments);
  CloseOpenMember(zip);
  ZipItemInfo info;
  ZipResult result = ReadItem(zip, index, &info);
  if (result == kZipOk) result = MoveTo(zip, index);
  if (result != kZipOk) return Answer(result);

  std::string target = path;
  if (!(path[0] == '/' || path[0] == '\\' || HasDrivePrefix(path))) target = zip->root + target;
  for (char& c : target) {
    if (c == '\\') c = '/';
  }
  MakeDirectories(target.c_str());
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Answer(kZipNoFile);

  // minizip would inflate an encrypted member without its password into
  // garbage: say so before any of it is read.
  const bool noPassword = !zip->password.has_value() || zip->password->empty();
  if (zip->cacheEncrypted && noPassword) {
    close(fd);
    return Answer(kZipPassword);
  }
  const int opened = unzOpenCurrentFilePassword(zip->reader, noPassword ? nullptr : zip->password->c_str());
  if (opened != UNZ_OK) {
    close(fd);
    return Answer(kZipFlation);
  }
  zip->openIndex = index;
  if (zip->buffer.empty()) zip->buffer.resize(kZipReadBufferSize);

  result = kZipOk;
  for (;;) {
    const int got = unzReadCurrentFile(zip->reader, zip->buffer.data(), static_cast<unsigned>(zip->buffer.size()));
    if (got < 0) {
      result = kZipFlation;
      break;
    }
    if (got == 0) {
      if (unzeof(zip->reader) != 1) result = kZipFlation;
      break;
    }
    size_t done = 0;
    while (done < static_cast<size_t>(got)) {
      const ssize_t wrote = write(fd, zip->buffer.data() + done, static_cast<size_t>(got) - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    if (done < static_cast<size_t>(got)) {
      result = kZipWriteError;
      break;
    }
  }
  CloseOpenMember(zip);
  close(fd);
  if (result == kZipOk) {
    utimbuf times{};
    times.actime = static_cast<time_t>(info.accessTime);
    times.modtime = static_cast<time_t>(info.modificationTime);
    utime(target.c_str(), &times);
  }
  return Answer(result);
}

size_t GetZipErrorText(ZipResult code, char* destination, size_t capacity) {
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
