// A minimal compound-file writer for the benchmarks: streams of at least
// 4096 bytes each (no mini stream) in 512-byte sectors, the directory as a
// right-leaning sibling chain in name order, the big table and, when it
// needs more than 109 sectors, the DIFAT.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// streams: (name, bytes), names in directory order (shorter first, then by
// bytes). Writes the file; false when it cannot be written.
inline bool WriteCompoundFile(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& streams) {
  constexpr uint32_t ss = 512, perFat = ss / 4, kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  std::vector<uint32_t> starts;
  uint32_t sectors = 0;
  for (const auto& [name, data] : streams) {
    starts.push_back(sectors);
    sectors += static_cast<uint32_t>((data.size() + ss - 1) / ss);
  }
  const uint32_t dirSector = sectors++;
  uint32_t numFat = 1, numDifat = 0;
  for (;;) {
    numDifat = numFat <= 109 ? 0 : (numFat - 109 + perFat - 2) / (perFat - 1);
    if (sectors + numFat + numDifat <= numFat * perFat) break;
    ++numFat;
  }
  const uint32_t fatStart = sectors, difatStart = fatStart + numFat;
  std::vector<uint32_t> fat(static_cast<size_t>(numFat) * perFat, kFree);
  for (size_t i = 0; i < streams.size(); ++i) {
    const uint32_t n = static_cast<uint32_t>((streams[i].second.size() + ss - 1) / ss);
    for (uint32_t k = 0; k < n; ++k) fat[starts[i] + k] = k + 1 < n ? starts[i] + k + 1 : kEnd;
  }
  fat[dirSector] = kEnd;
  for (uint32_t k = 0; k < numFat; ++k) fat[fatStart + k] = 0xFFFFFFFD;
  for (uint32_t k = 0; k < numDifat; ++k) fat[difatStart + k] = 0xFFFFFFFC;

  std::string header(ss, '\0');
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(sig, sig + 8, header.begin());
  Put16(header, 24, 0x3E);
  Put16(header, 26, 3);
  Put16(header, 28, 0xFFFE);
  Put16(header, 30, 9);
  Put16(header, 32, 6);
  Put32(header, 44, numFat);
  Put32(header, 48, dirSector);
  Put32(header, 56, 4096);
  Put32(header, 60, kEnd);
  Put32(header, 68, numDifat ? difatStart : kEnd);
  Put32(header, 72, numDifat);
  for (uint32_t k = 0; k < 109; ++k) Put32(header, 76 + 4 * k, k < numFat ? fatStart + k : kFree);

  std::string dir(ss, '\0');
  const auto entry = [&](size_t index, const std::string& name, int type, uint32_t right, uint32_t child,
                         uint32_t start, uint32_t size) {
    const size_t at = index * 128;
    for (size_t i = 0; i < name.size(); ++i) dir[at + 2 * i] = name[i];
    Put16(dir, at + 64, static_cast<uint32_t>(2 * name.size() + 2));
    dir[at + 66] = static_cast<char>(type);
    Put32(dir, at + 68, kFree);
    Put32(dir, at + 72, right);
    Put32(dir, at + 76, child);
    Put32(dir, at + 116, start);
    Put32(dir, at + 120, size);
  };
  entry(0, "Root Entry", 5, kFree, 1, kEnd, 0);
  for (size_t i = 0; i < streams.size(); ++i) {
    entry(i + 1, streams[i].first, 2, i + 1 < streams.size() ? static_cast<uint32_t>(i + 2) : kFree, kFree, starts[i],
          static_cast<uint32_t>(streams[i].second.size()));
  }

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(header.data(), 1, header.size(), f);
  for (const auto& [name, data] : streams) {
    std::fwrite(data.data(), 1, data.size(), f);
    const std::string pad((ss - data.size() % ss) % ss, '\0');
    std::fwrite(pad.data(), 1, pad.size(), f);
  }
  std::fwrite(dir.data(), 1, dir.size(), f);
  std::string raw(fat.size() * 4, '\0');
  for (size_t i = 0; i < fat.size(); ++i) Put32(raw, 4 * i, fat[i]);
  std::fwrite(raw.data(), 1, raw.size(), f);
  for (uint32_t k = 0; k < numDifat; ++k) {
    std::string d(ss, '\0');
    for (uint32_t v = 0; v < perFat - 1; ++v) {
      const uint32_t index = 109 + k * (perFat - 1) + v;
      Put32(d, 4 * v, index < numFat ? fatStart + index : kFree);
    }
    Put32(d, ss - 4, k + 1 < numDifat ? difatStart + k + 1 : kEnd);
    std::fwrite(d.data(), 1, d.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace bench
