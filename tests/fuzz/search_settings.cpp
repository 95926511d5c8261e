// The search program's settings reader over one settings.vdat, as the first
// step of every request reads it.
#include <string>

#include "search/vesk_search.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  const std::string& folder = fuzz::PrivateFolder();
  fuzz::WriteFile(folder + "/settings.vdat", std::string_view(reinterpret_cast<const char*>(data), size));

  veskSearch search;
  veskSearchSetup setup;
  setup.DataFolder = folder;
  setup.ScriptName = "search.cgi";
  search.setup1(setup);
  search.cleanup();
  return 0;
}
