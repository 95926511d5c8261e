// The image and media metadata reader: the input stands for the tag lines
// the metadata converter wrote, zero-terminated in the primary scan buffer,
// and goes through the page reader as a media page, as the converter road
// hands it over.
#include <cstring>

#include "engine/extract/html_reader.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> exifRuns(500, {});

}  // namespace

extern "C" void FuzzTargetCleanup() { exifRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  exifRuns.Next();
  const size_t limit = static_cast<size_t>(g_config.MAXFILESIZE_LIMIT);
  char* buffer = g_primaryScanBuffer.data.get();
  FitScanBuffer(g_primaryScanBuffer, limit + 1);
  std::memcpy(buffer, data, size < limit ? size : limit);
  buffer[size < limit ? size : limit] = '\0';
  // The converter's output is text: it ends at its first zero byte.
  const auto length = static_cast<int64_t>(std::strlen(buffer));
  fuzz::FreshPage("/site/clip.avi");
  exifRuns.Catching([&] { IndexHTMLPage(buffer, length, "clip.avi", FileType::Media, FileType::Unknown); });
  return 0;
}
