// The engine's configuration reader over one configuration file, every
// version it accepts (the first line names it), as start-up loads it.
#include <string>

#include "engine/core/config_file.h"
#include "engine/core/engine_config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  const std::string path = fuzz::PrivateFolder() + "/fuzz.vcfg";
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  ClearEngineConfig();
  SetDefaultSettings();
  LoadConfigFile(path.c_str());
  return 0;
}
