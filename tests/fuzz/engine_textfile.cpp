// The text-file road of the per-file pipeline: one file read whole, its
// byte-order mark taken off (UTF-16LE text converted to UTF-8) and indexed
// as a page. The first byte picks how the file comes (bit 0: as a
// converter's output file, bits 1-2: as text, as HTML, by an unknown or by
// an undetermined type, bit 3: a name without an extension, which the walk
// admits), the rest is the file, written to the run's folder. A false answer
// gives the file up with the skip signal, as its callers do.
#include "engine/core/skip_signal.h"
#include "engine/extract/file_pipeline.h"
#include "engine/extract/pipeline_test_support.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> textRuns(300, [] { g_config.SCAN_NOEXTENSION = 1; });

constexpr FileType kTypes[] = {FileType::Text, FileType::HTML, FileType::Unknown, FileType::Undetermined};

}  // namespace

extern "C" void FuzzTargetCleanup() { textRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  const bool converterOutput = (data[0] & 1) != 0;
  const FileType type = kTypes[(data[0] >> 1) & 3];
  const char* name = (data[0] & 8) != 0 ? "README" : type == FileType::HTML ? "page.html" : "notes.txt";
  const std::string path = fuzz::WriteInputFile(textRuns.Next(), name, data, size, 1);
  textRuns.Catching([&] {
    if (!ReadAndIndexFile(path.c_str(), path.c_str(), converterOutput, type)) ThrowSkipSignal();
  });
  return 0;
}
