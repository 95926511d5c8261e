// Times the search-log reader and the sitemap writer on inputs that
// index_outputs_bench.py writes.
//
//   index_outputs_bench stats LOG          ParseLog + WriteTopWords (top 100)
//   index_outputs_bench sitemaps FOLDER    WriteSitemaps over FOLDER's page files
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/index/page_records.h"
#include "engine/index/search_stats.h"
#include "engine/index/sitemaps.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s stats LOG | sitemaps FOLDER\n", argv[0]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (std::strcmp(argv[1], "stats") == 0) {
    VeskStats stats;
    SearchLogDate first, last;
    ok = stats.ParseLog(argv[2], &first, &last) == 0;
    FILE* out = std::fopen("/dev/null", "w");
    ok = ok && out != nullptr && stats.WriteTopWords(out, 100) == 0;
    if (out != nullptr) std::fclose(out);
    std::printf("entries %zu\n", stats.entries().size());
  } else {
    ClearEngineConfig();
    SetDefaultSettings();
    SetConfigText(g_config.OUTDIR, argv[2]);
    SetConfigText(g_config.BASEURL, "http://www.example.test/bench/");
    SetConfigText(g_config.SITEMAP_BASEURL, "http://www.example.test/bench/");
    g_config.SITEMAP_XML = 1;
    g_config.SITEMAP_TXT = 1;
    g_config.MAXPAGES_LIMIT = 1000000;
    ok = WriteSitemapsFor(true);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds %.3f\n", seconds);
  return ok ? 0 : 2;
}
