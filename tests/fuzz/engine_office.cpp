// The compound-file reader under the Word and PowerPoint readers, as the
// binary document dispatcher drives them: the first byte picks the branch
// (even: Word, odd: PowerPoint), the rest is the document, written to a file
// of the run's folder. Property blocks are asked for, so the summary and
// associated-strings readers run too.
#include "engine/extract/office_conversion.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> runs(200, [] {
  g_config.PLUGIN_USEMETA.DOC = 1;
  g_config.PLUGIN_USEMETA.PPT = 1;
});

}  // namespace

extern "C" void FuzzTargetCleanup() { runs.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  const bool word = data[0] % 2 == 0;
  const std::string path = fuzz::WriteInputFile(runs.Next(), word ? "document.doc" : "slides.ppt", data, size, 1);
  runs.Catching([&] {
    if (word) {
      ConvertWordBranch(path.c_str(), "document.doc");
    } else {
      ConvertPowerPointBranch(path.c_str(), "slides.ppt");
    }
  });
  return 0;
}
