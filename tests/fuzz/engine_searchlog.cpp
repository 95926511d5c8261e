// The search-log statistics reader, as the autocomplete import drives it:
// the log (the input, written to the private folder) is parsed, and when it
// parses its most frequent queries are written out.
#include <cstdio>
#include <string>

#include "engine/index/search_stats.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  static const std::string path = fuzz::PrivateFolder() + "/searchwords.log";
  static std::FILE* out = std::fopen("/dev/null", "w");
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  VeskStats stats;
  SearchLogDate first{};
  SearchLogDate last{};
  if (stats.ParseLog(path.c_str(), &first, &last) == 0) stats.WriteTopWords(out, 100, 100);
  return 0;
}
