// The engine's HTML page reader (with its META and title reader) over one
// page in the primary scan buffer, inside a running offline index run, as
// the per-file pipeline hands a page over. A run is set up once and made
// anew every few hundred pages, so the index tables never fill up.
#include <cstring>
#include <exception>
#include <string>

#include "engine/core/run_statistics.h"
#include "engine/core/current_page.h"
#include "engine/core/skip_signal.h"
#include "engine/extract/html_reader.h"
#include "engine/index/index_run_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kPagesPerRun = 500;

// Never destroyed by the exit handlers: the run's tables would be torn down
// after the globals they live in. The replay driver ends it first.
IndexRunFixture* run = nullptr;
int pages = 0;

void EndRun() {
  delete run;
  run = nullptr;
}

void FreshRun() {
  EndRun();
  run = new IndexRunFixture([] {
    g_config.MAXPAGES_LIMIT = kPagesPerRun + 10;
    g_config.MAXFILESIZE_LIMIT = 1 << 20;
  });
  pages = 0;
}

}  // namespace

extern "C" void FuzzTargetCleanup() { EndRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  if (!run || pages >= kPagesPerRun) FreshRun();
  ++pages;

  const size_t limit = static_cast<size_t>(g_config.MAXFILESIZE_LIMIT);
  const size_t length = size < limit ? size : limit;
  char* buffer = g_primaryScanBuffer.data.get();
  FitScanBuffer(g_primaryScanBuffer, length + 1);
  std::memcpy(buffer, data, length);
  buffer[length] = '\0';

  ResetPageRecord();
  g_currentPage.keywords[0] = '\0';
  g_currentPage.blankedBytes = 0;
  std::strcpy(g_currentPage.location.get(), "/site/page.html");
  SetSkipReason(0);
  try {
    IndexHTMLPage(buffer, static_cast<int64_t>(length), "page.html", FileType::HTML, FileType::HTML);
  } catch (SkipSignal) {
    // The skip signal: the walk logs the file as skipped and goes on.
  } catch (const std::exception&) {
    FreshRun();  // a failure that ends the run
  }
  return 0;
}
