// The engine's typing of a file by its content, inside an offline index run
// whose set-up made the run's content detector from the program folder's
// magic source (unknown extensions scanned): the input is a file of the
// run's folder with no extension to go by; the skip signal and the
// unreadable mark end only the file.
#include "engine/core/engine_hooks.h"
#include "engine/extract/content_type.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> runs(1000, [] {
  static const std::string resources = std::string(VESK_SOURCE_DIR) + "/resources";
  SetConfigText(g_ProgramFolder, resources);
  g_engineHooks.createContentDetector = CreateContentDetector;
  g_engineHooks.destroyContentDetector = DestroyContentDetector;
  g_config.SCAN_UNKNOWNEXTENSIONS = 1;
});

}  // namespace

extern "C" void FuzzTargetCleanup() { runs.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  const std::string path = fuzz::WriteInputFile(runs.Next(), "upload", data, size);
  runs.Catching([&] { DetectFileType(path.c_str(), "upload"); });
  return 0;
}
