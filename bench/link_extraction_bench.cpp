// Link extraction throughput: ExtractLinks followed by ExtractScriptLinks
// over a generated page, as the spider runs them on every HTML page. Each
// round starts from a fresh copy of the page and empty URL histories, so
// every link is resolved, admitted and queued each time. Prints MB/s and the
// time per MB of a 100 KB page (500 links) and a 5 MB page (20,000 links and
// 20,000 ".html" mentions in the text); the two per-MB times should stay
// within a factor of two of each other (no super-linear pass).
//
//   cmake --build build --target link_extraction_bench && build/bench/link_extraction_bench
#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/extension_settings.h"
#include "engine/crawl/link_extraction.h"
#include "engine/crawl/url_admission.h"
#include "engine/index/hash_history.h"
#include "engine/index/index_data.h"

namespace {

std::string MakePage(size_t targetSize, int links, int mentions) {
  std::string page = "<html><head><title>Bench</title></head><body>\n";
  const size_t items = static_cast<size_t>(std::max(links, mentions));
  const size_t perItem = targetSize / items;
  char piece[256];
  for (size_t i = 0; i < items; ++i) {
    const size_t start = page.size();
    if (static_cast<int>(i) < links) {
      std::snprintf(piece, sizeof piece, "<p><a href=\"/docs/page%zu.html\">Page %zu</a> ", i, i);
      page += piece;
    }
    if (static_cast<int>(i) < mentions) {
      std::snprintf(piece, sizeof piece, "see notes%zu.html for more ", i);
      page += piece;
    }
    while (page.size() - start < perItem) page += "words of plain text between the links ";
    page += "</p>\n";
  }
  page += "</body></html>\n";
  return page;
}

double SecondsFor(const std::string& page, int rounds) {
  char* text = g_primaryScanBuffer.data.get();
  double total = 0;
  for (int r = 0; r < rounds; ++r) {
    g_URLHistory = std::make_unique<HashHistory>(g_config.MAXPAGES_LIMIT);
    g_SkippedURLHistory = std::make_unique<HashHistory>(g_config.MAXPAGES_LIMIT);
    g_urlQueue = std::make_unique<URLList>();
    FitScanBuffer(g_primaryScanBuffer, page.size() + 1);
    std::memcpy(text, page.c_str(), page.size() + 1);
    const auto start = std::chrono::steady_clock::now();
    ExtractLinks(text, "http://bench.test/docs/index.html");
    ExtractScriptLinks(text, "http://bench.test/docs/index.html");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return total;
}

}  // namespace

int main() {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // the engine runs in a UTF-8 locale
  char folder[] = "/tmp/vesk_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  ClearEngineConfig();
  SetDefaultSettings();
  SetConfigText(g_config.OUTDIR, folder);
  SetConfigText(g_config.BASEURL, "http://bench.test/");
  g_config.CURRENTMODE = 1;
  g_config.OUTPUT = 3;
  g_config.MAXPAGES_LIMIT = 100000;
  g_config.MAXFILESIZE_LIMIT = 8 * 1024 * 1024;
  g_config.PARSEJSLINKS = 1;
  g_config.EXTENSIONS_COUNT = 0;
  AddExtension(".html", nullptr);
  try {
    InitIndexDataTable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "set-up failed: %s\n", e.what());
    return 1;
  }

  struct Case {
    const char* name;
    std::string page;
    int rounds;
    int links;
  };
  Case cases[] = {
      {"100 KB, 500 links", MakePage(100 * 1024, 500, 0), 200, 500},
      {"5 MB, 20,000 links + 20,000 .html mentions", MakePage(5 * 1024 * 1024, 20000, 20000), 6, 40000},
  };
  for (Case& c : cases) {
    SecondsFor(c.page, 1);  // warm-up
    const double seconds = SecondsFor(c.page, c.rounds);
    const double mb = static_cast<double>(c.page.size()) * c.rounds / (1024.0 * 1024.0);
    std::printf("%-45s %8.1f MB/s  %7.2f ms per MB  (%zu bytes, %d queued per round)\n", c.name, mb / seconds,
                seconds * 1000.0 / mb, c.page.size(), g_urlQueue ? static_cast<int>(g_urlQueue->count) : 0);
  }
  g_urlQueue.reset();
  CleanupIndexMemory();
  std::filesystem::remove_all(folder);
  return 0;
}
