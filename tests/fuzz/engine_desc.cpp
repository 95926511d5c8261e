// ".desc" side files through the per-file pipeline, as the offline walk
// hands a file over: the first byte picks the file the side file belongs to
// (even: a binary file indexed by its name, odd: a ZIP archive that is not
// unpacked), the rest is the side file, written beside it in the run's
// folder.
#include "engine/extract/file_pipeline.h"
#include "engine/extract/pipeline_test_support.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> descRuns(300, [] {
  g_config.EXTENSIONS_COUNT = 0;
  AddTestExtension(".exe", FileType::Binary);
  AddTestExtension(".zip", FileType::Zip);
  g_config.BINUSEDESC = 1;
  g_config.PLUGIN_DESCFILES.ZIP = 1;
  g_config.PLUGIN_ZIP_EXTRACT = 0;
});

}  // namespace

extern "C" void FuzzTargetCleanup() { descRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  const bool binary = data[0] % 2 == 0;
  IndexRunFixture& run = descRuns.Next();
  const std::string path = run.PathOf(binary ? "setup.exe" : "pack.zip");
  fuzz::WriteFile(path, binary ? std::string_view("MZ\x90\0\3\0", 6) : std::string_view("PK\5\6", 4));
  fuzz::WriteInputFile(run, binary ? "setup.exe.desc" : "pack.zip.desc", data, size, 1);
  fuzz::FreshPage(path.c_str());
  int64_t date = 0;
  FileType type = FileType::Unknown;
  descRuns.Catching([&] { ProcessFile(path.c_str(), &date, &type, path.c_str(), FileType::Unknown, nullptr); });
  return 0;
}
