// Shared by the fuzz targets: the libFuzzer entry points, a private folder
// per process, and the packed form in which one input carries several files.
//
// Packed input: records of one name byte (taken modulo the target's name
// table), a 32-bit little-endian length and that many bytes; a length past
// the input's end takes the rest. A target that reads several files (an
// index folder) gets each named file once, the last record winning.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/lib/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: ends what a target keeps between inputs, before the exit handlers.
extern "C" void FuzzTargetCleanup() __attribute__((weak));

namespace fuzz {

// A folder of our own for this process, made once and removed at
// exit.
inline const std::string& PrivateFolder() {
  static const TempFolder folder("vesk_fuzz_");
  return folder.path();
}

// Writes bytes to path, replacing what was there (never through a link).
inline void WriteFile(const std::string& path, std::string_view bytes) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

struct Record {
  size_t name;
  std::string_view bytes;
};

inline std::vector<Record> Unpack(const uint8_t* data, size_t size, size_t names) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < size) {
    const size_t name = data[at] % names;
    ++at;
    uint32_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i, ++at) length |= static_cast<uint32_t>(data[at]) << (8 * i);
    const size_t take = length < size - at ? length : size - at;
    records.push_back({name, std::string_view(reinterpret_cast<const char*>(data) + at, take)});
    at += take;
  }
  return records;
}

inline std::string Pack(const std::vector<std::pair<uint8_t, std::string>>& records) {
  std::string out;
  for (const auto& [name, bytes] : records) {
    out.push_back(static_cast<char>(name));
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    out += bytes;
  }
  return out;
}

// Standard output of the code under test goes nowhere: pages are not checked
// here, only that producing them is safe.
inline void SilenceStdout() {
  static const bool done = [] {
    std::fflush(stdout);
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)done;
}

}  // namespace fuzz
