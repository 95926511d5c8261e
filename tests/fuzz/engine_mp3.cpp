// The MP3 tag and frame reader, as the binary document dispatcher drives it
// with both metadata and technical data asked for: the input is the file,
// written to the run's folder, and the page lands in the primary buffer.
#include "engine/extract/office_conversion.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> mp3Runs(500, [] {
  g_config.PLUGIN_USEMETA.MP3 = 1;
  g_config.PLUGIN_USETECHNICAL.MP3 = 1;
});

}  // namespace

extern "C" void FuzzTargetCleanup() { mp3Runs.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  const std::string path = fuzz::WriteInputFile(mp3Runs.Next(), "song.mp3", data, size);
  mp3Runs.Catching([&] { ConvertMp3Branch(path.c_str(), "song.mp3"); });
  return 0;
}
