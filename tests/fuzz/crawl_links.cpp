// The spider's link extraction over one downloaded page in the primary
// scan buffer, inside a spider run with a URL queue, as the page road calls
// it: the first byte picks the page kind (even: HTML, with script links;
// odd: XML, text links only); the queued links are taken off after each.
#include <cstring>

#include "engine/crawl/link_extraction.h"
#include "engine/crawl/spider_test_support.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

constexpr char kPage[] = "http://site.test/dir/page.html";

fuzz::RenewedRun<SpiderRun> spiderRuns(500, [] { g_config.PARSEJSLINKS = 1; });

}  // namespace

extern "C" void FuzzTargetCleanup() { spiderRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  SpiderRun& run = spiderRuns.Next();
  const size_t limit = static_cast<size_t>(g_config.MAXFILESIZE_LIMIT);
  const size_t length = size - 1 < limit ? size - 1 : limit;
  char* text = g_primaryScanBuffer.data.get();
  FitScanBuffer(g_primaryScanBuffer, length + 1);
  std::memcpy(text, data + 1, length);
  text[length] = '\0';
  fuzz::FreshPage(kPage);
  const bool html = data[0] % 2 == 0;
  spiderRuns.Catching([&] {
    if (html) {
      ExtractLinks(text, kPage);
      ExtractScriptLinks(text, kPage);
    } else {
      ExtractTextLinks(text, kPage);
    }
    // Nothing of the page is kept: an input that leaves memory behind makes
    // libFuzzer look for leaks after it. (A failure renews the run, and its
    // log goes with it: `run` is then gone.)
    run.pipeline().Log().lines.clear();
  });
  SpiderRun::Drain();
  return 0;
}
