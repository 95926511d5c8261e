// Throughput of content typing and duplicate checks, outside any run of the
// walk: DetectFileType over a folder of samples (files per second),
// Crc64Skipping over one page (MB/s) and CheckFileDuplicate over a folder
// of binaries (MB/s). Driven by detect_bench.py.
//
// usage: detect_bench MAGIC_FOLDER SAMPLE_FOLDER PAGE_FILE BINARY_FOLDER
#include <dirent.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/file_api.h"
#include "engine/core/output_files.h"
#include "engine/extract/content_type.h"
#include "engine/extract/duplicates.h"
#include "engine/index/index_data.h"

namespace {

std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
  }
  closedir(dir);
  return files;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MAGIC_FOLDER SAMPLE_FOLDER PAGE_FILE BINARY_FOLDER\n", argv[0]);
    return 1;
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
  char out[] = "/tmp/vesk_detect_bench_XXXXXX";
  if (mkdtemp(out) == nullptr) return 1;
  ClearEngineConfig();
  SetDefaultSettings();
  SetConfigText(g_config.OUTDIR, std::string(out));
  SetConfigText(g_ProgramFolder, std::string(argv[1]));
  g_config.CURRENTMODE = 0;
  g_config.OUTPUT = 3;
  g_config.USESTEMMING = 0;
  g_config.SCAN_UNKNOWNEXTENSIONS = 1;
  g_config.USE_CRC = 1;
  g_config.MAXPAGES_LIMIT = 100000;
  g_config.MAXFILESIZE_LIMIT = 64 * 1024 * 1024;
  g_engineHooks.createContentDetector = CreateContentDetector;
  g_engineHooks.destroyContentDetector = DestroyContentDetector;
  InitIndexDataTable();

  const std::vector<std::string> samples = FilesOf(argv[2]);
  auto start = std::chrono::steady_clock::now();
  for (const std::string& path : samples) DetectFileType(path.c_str(), nullptr);
  const double detect = Seconds(start);

  std::ifstream in(argv[3], std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  constexpr unsigned char kSkip[] = {0x01, 0x02, ' ', '\n', '\r'};
  constexpr int kRounds = 5;
  uint64_t sink = 0;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) sink ^= Crc64Skipping(page.c_str(), static_cast<int64_t>(page.size()), kSkip, 5);
  const double crc = Seconds(start) / kRounds;

  const std::vector<std::string> binaries = FilesOf(argv[4]);
  int64_t bytes = 0;
  start = std::chrono::steady_clock::now();
  for (const std::string& path : binaries) {
    CheckFileDuplicate(path.c_str());
    bytes += GetFileSizeChecked(path.c_str());
  }
  const double dup = Seconds(start);

  std::printf("%-36s %12s\n", "measure", "rate");
  std::printf("%-36s %9.0f files/s (%zu files)\n", "DetectFileType, mixed samples", samples.size() / detect,
              samples.size());
  std::printf("%-36s %9.1f MB/s (%.1f MB, crc %016llx)\n", "Crc64Skipping, one page", page.size() / crc / 1e6,
              page.size() / 1e6, static_cast<unsigned long long>(sink));
  std::printf("%-36s %9.1f MB/s (%.1f MB)\n", "CheckFileDuplicate, binaries", bytes / dup / 1e6, bytes / 1e6);
  CleanupIndexMemory();
  std::string remove = std::string("rm -rf '") + out + "'";
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
