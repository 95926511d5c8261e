// The spreadsheet reader (workbook records inside a compound file), as the
// binary document dispatcher drives it with the property block asked for:
// the input is the .xls file, written to the run's folder, and the text
// lands in the primary buffer.
#include "engine/extract/office_conversion.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

fuzz::RenewedRun<> excelRuns(200, [] { g_config.PLUGIN_USEMETA.XLS = 1; });

}  // namespace

extern "C" void FuzzTargetCleanup() { excelRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  const std::string path = fuzz::WriteInputFile(excelRuns.Next(), "book.xls", data, size);
  excelRuns.Catching([&] { ConvertExcelBranch(path.c_str(), "book.xls"); });
  return 0;
}
