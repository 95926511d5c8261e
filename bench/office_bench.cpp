// office_bench: the compound-file reader and the Word reader over generated
// files. Opens and reads whole a 50 MiB and a 200 MiB compound file (512-byte
// sectors, so the DIFAT is in use) and takes WordDoc::GetText of a document of
// 20 million characters. Prints open times (and their ratio), read MB/s and
// characters per second.
//
//   office_bench [FOLDER]   (temporary files go to FOLDER, default /tmp)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/office_bench_writer.h"
#include "engine/extract/compound_file.h"
#include "engine/extract/word_doc.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct ReadTimes {
  double open = 0, read = 0;
  uint64_t bytes = 0;
};

ReadTimes OpenAndRead(const std::string& path) {
  ReadTimes t;
  auto start = std::chrono::steady_clock::now();
  CompoundFile file(path);
  file.Open();
  t.open = Seconds(start);
  start = std::chrono::steady_clock::now();
  CompoundStream stream(file, "/Data");
  std::vector<unsigned char> buffer(1 << 20);
  for (uint64_t got; (got = stream.Read(buffer.data(), buffer.size())) > 0;) t.bytes += got;
  t.read = Seconds(start);
  return t;
}

std::string WordStream(size_t chars) {
  std::string fib(0x800, '\0');
  bench::Put16(fib, 2, 193);
  bench::Put16(fib, 10, 0x0200);
  bench::Put32(fib, 24, 0x800);
  bench::Put32(fib, 28, static_cast<uint32_t>(0x800 + 2 * chars));
  bench::Put32(fib, 0x1A2, 0);
  bench::Put32(fib, 0x1A6, 21);
  std::string text(2 * chars, '\0');
  static const char words[] = "the quick brown fox jumps over the lazy dog\r";
  for (size_t i = 0; i < chars; ++i) text[2 * i] = words[i % (sizeof words - 1)];
  return fib + text;
}

std::string TableStream(size_t chars) {
  std::string clx(4096, '\0');
  clx[0] = 2;
  bench::Put32(clx, 1, 16);
  bench::Put32(clx, 5, 0);
  bench::Put32(clx, 9, static_cast<uint32_t>(chars));
  bench::Put32(clx, 13 + 2, 0x800);
  return clx;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  std::vector<double> opens;
  for (const size_t mib : {50, 200}) {
    const std::string path = folder + "/office_bench_" + std::to_string(mib) + ".cfb";
    std::string data(mib << 20, '\0');
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i >> 12);
    if (!bench::WriteCompoundFile(path, {{"Data", data}})) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    data.clear();
    data.shrink_to_fit();
    ReadTimes best;
    for (int round = 0; round < 20; ++round) {
      const ReadTimes t = OpenAndRead(path);
      if (round == 0 || t.open < best.open) best.open = t.open;
      if (round == 0 || t.read < best.read) best.read = t.read;
      best.bytes = t.bytes;
    }
    std::printf("%3zu MiB: open %.3f ms, read %.0f MB/s (%llu bytes)\n", mib, best.open * 1000,
                best.bytes / best.read / 1e6, static_cast<unsigned long long>(best.bytes));
    opens.push_back(best.open);
    std::remove(path.c_str());
  }
  std::printf("open time ratio 200/50 MiB: %.2f\n", opens[1] / opens[0]);

  constexpr size_t kChars = 20'000'000;
  const std::string path = folder + "/office_bench_word.doc";
  if (!bench::WriteCompoundFile(path, {{"1Table", TableStream(kChars)}, {"WordDocument", WordStream(kChars)}}))
    return 1;
  double best = 0;
  size_t got = 0;
  for (int round = 0; round < 3; ++round) {
    WordDoc doc;
    if (doc.Open(path.c_str()) != 0) {
      std::fprintf(stderr, "the Word document does not open\n");
      return 1;
    }
    std::u32string text;
    const auto start = std::chrono::steady_clock::now();
    doc.GetText(text);
    const double s = Seconds(start);
    if (round == 0 || s < best) best = s;
    got = text.size();
  }
  std::printf("WordDoc::GetText: %zu characters in %.0f ms, %.1f M chars/s\n", got, best * 1000, got / best / 1e6);
  std::remove(path.c_str());
  return 0;
}
