// mp3_bench: Mp3ToHTML over 1,000 generated 256 KB files and one 200 MB
// file (both parts asked for, a 10 MB page buffer), and PPTDoc::GetSlideText
// over a generated 50 MB presentation. Prints ms per small file, ms for the
// large one and slide-text MB/s.
//
//   mp3_bench [FOLDER]   (temporary files go to FOLDER, default /tmp)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/office_bench_writer.h"
#include "engine/extract/mp3_converter.h"
#include "engine/extract/ppt_doc.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string TextFrame(const char* id, const std::string& text) {
  std::string frame = std::string(id, 4) + std::string(4, '\0') + std::string(2, '\0') + '\0' + text;
  const size_t n = text.size() + 1;
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<char>(n >> (8 * (3 - i)));
  return frame;
}

// An ID3v2.3 tag with a title, an album and a 64 KB picture, then frames.
std::string Mp3File(size_t bytes, int n) {
  std::string frames = TextFrame("TIT2", "Bench song " + std::to_string(n)) + TextFrame("TALB", "Bench album");
  std::string apic = "APIC" + std::string(6, '\0') + std::string("\0image/png\0\3\0", 13) + std::string(65536, 'p');
  const size_t apicSize = apic.size() - 10;
  for (int i = 0; i < 4; ++i) apic[4 + i] = static_cast<char>(apicSize >> (8 * (3 - i)));
  frames += apic;
  std::string tag = std::string("ID3\3\0\0", 6) + std::string(4, '\0');
  const size_t size = frames.size();
  for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<char>((size >> (7 * (3 - i))) & 0x7F);
  std::string file = tag + frames;
  std::string frame(417, 'U');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\0';
  while (file.size() + frame.size() <= bytes) file += frame;
  return file;
}

bool Write(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(data.data(), 1, data.size(), f);
  return std::fclose(f) == 0;
}

std::string Record(uint16_t type, const std::string& body, uint16_t version = 0) {
  std::string h(8, '\0');
  bench::Put16(h, 0, version);
  bench::Put16(h, 2, type);
  bench::Put32(h, 4, static_cast<uint32_t>(body.size()));
  return h + body;
}

std::string Presentation(size_t bytes) {
  std::string atoms;
  std::string text;
  for (const char c : std::string("Slide text for the benchmark run, ")) text += std::string{c, '\0'};
  const std::string atom = Record(0x0FA0, text);
  while (atoms.size() + atom.size() + 16 < bytes) atoms += atom;
  return Record(0x03E8, Record(0x0FF0, atoms, 0xF), 0xF);
}

std::string CurrentUser() {
  std::string body(20, '\0');
  bench::Put32(body, 0, 20);
  bench::Put32(body, 4, 0xE391C05F);
  std::string atom = Record(0x0FF6, body);
  atom.resize(4096, '\0');
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  constexpr size_t kPage = 10 << 20;
  std::vector<char> page(kPage + 2);
  std::vector<std::string> paths;
  for (int n = 0; n < 1000; ++n) {
    paths.push_back(folder + "/mp3_bench_" + std::to_string(n) + ".mp3");
    if (!Write(paths.back(), Mp3File(256 << 10, n))) return 1;
  }
  auto start = std::chrono::steady_clock::now();
  int codes = 0;
  for (const std::string& p : paths) codes += Mp3ToHTML(p.c_str(), true, true, page.data(), kPage);
  const double small = Seconds(start);
  for (const std::string& p : paths) std::remove(p.c_str());
  std::printf("Mp3ToHTML: %.3f ms per 256 KB file (1000 files, codes summed %d)\n", small * 1000 / 1000, codes);

  const std::string large = folder + "/mp3_bench_large.mp3";
  if (!Write(large, Mp3File(200u << 20, 0))) return 1;
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    start = std::chrono::steady_clock::now();
    const int code = Mp3ToHTML(large.c_str(), true, true, page.data(), kPage);
    const double s = Seconds(start);
    if (round == 0 || s < best) best = s;
    if (code != 0) std::printf("large file code %d\n", code);
  }
  std::remove(large.c_str());
  std::printf("Mp3ToHTML: %.2f ms for the 200 MB file\n", best * 1000);

  const std::string ppt = folder + "/mp3_bench_deck.ppt";
  const std::string records = Presentation(50u << 20);
  if (!bench::WriteCompoundFile(ppt, {{"Current User", CurrentUser()}, {"PowerPoint Document", records}})) return 1;
  best = 0;
  size_t chars = 0;
  for (int round = 0; round < 3; ++round) {
    PPTDoc doc;
    if (doc.Open(ppt.c_str()) != 0) {
      std::fprintf(stderr, "the presentation does not open\n");
      return 1;
    }
    std::u32string text;
    start = std::chrono::steady_clock::now();
    doc.GetSlideText(text, false);
    const double s = Seconds(start);
    if (round == 0 || s < best) best = s;
    chars = text.size();
  }
  std::remove(ppt.c_str());
  std::printf("PPTDoc::GetSlideText: %.0f MB/s over %zu MB (%zu characters)\n", records.size() / best / 1e6,
              records.size() >> 20, chars);
  return 0;
}
