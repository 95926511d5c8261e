// ZIP, GZ and TAR archives through the per-file pipeline, as the offline
// walk hands a file over: the first byte picks the kind (0 ZIP, 1 GZ, 2
// TAR.GZ, modulo 3), the rest is the archive, written to the run's folder.
// Every member is unpacked and goes through the pipeline itself, nested
// archives included.
#include "engine/extract/file_pipeline.h"
#include "engine/extract/pipeline_test_support.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> archiveRuns(100, [] {
  g_config.EXTENSIONS_COUNT = 0;
  AddTestExtension(".html", FileType::HTML);
  AddTestExtension(".txt", FileType::Text);
  AddTestExtension(".zip", FileType::Zip);
  AddTestExtension(".gz", FileType::Gz);
  AddTestExtension(".tar.gz", FileType::Archive);
  g_config.SCAN_NOEXTENSION = 1;
  g_config.PLUGIN_ZIP_EXTRACT = 1;
});

struct Kind {
  const char* name;
  FileType type;
};
constexpr Kind kKinds[] = {{"pack.zip", FileType::Zip}, {"pack.gz", FileType::Gz}, {"pack.tar.gz", FileType::Archive}};

}  // namespace

extern "C" void FuzzTargetCleanup() { archiveRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  const Kind& kind = kKinds[data[0] % 3];
  const std::string path = fuzz::WriteInputFile(archiveRuns.Next(), kind.name, data, size, 1);
  int64_t date = 0;
  FileType type = kind.type;
  archiveRuns.Catching([&] { ProcessFile(path.c_str(), &date, &type, path.c_str(), FileType::Unknown, nullptr); });
  return 0;
}
