// The language file reader as the settings writer drives it at the end of a
// run: the configured language file (a path, so a file of the private
// folder, holding the input after its first byte) is read and its texts are
// written as settings of the platform the first byte picks (PHP, ASP,
// JavaScript, CGI) into a private temporary file.
#include <cstdio>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/index/language_file.h"
#include "engine/index/settings_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kPlatforms[] = {kOutputPhp, kOutputAsp, kOutputJavaScript, kOutputCgi};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  static const std::string path = fuzz::PrivateFolder() + "/fuzz.vlang";
  static std::FILE* out = [] {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    return f;
  }();
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  ClearEngineConfig();
  g_config.OUTPUT = kPlatforms[data[0] % 4];
  SetConfigText(g_config.VLANGFILE, path);
  std::rewind(out);
  WriteLanguageStrings(out);
  std::fflush(out);
  return 0;
}
