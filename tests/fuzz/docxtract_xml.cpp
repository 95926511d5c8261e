// docxtract's XML readers over the parts of one package, as its main
// program takes them: packed parts (document, properties, shared strings,
// worksheet, slide; fuzz_support.h) are written to the private folder; the
// properties part is read for its META lines, the document and slide parts
// stripped, the shared strings read into a table and the worksheet written
// as rows with it, all into one output file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "docxtract/xml_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kParts[] = {"document.xml", "core.xml", "sharedStrings.xml", "sheet1.xml", "slide1.xml"};
constexpr size_t kPartCount = sizeof kParts / sizeof kParts[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = fuzz::PrivateFolder();
  const std::string output = folder + "/output.txt";
  std::string parts[kPartCount];
  bool present[kPartCount] = {};
  for (const fuzz::Record& record : fuzz::Unpack(data, size, kPartCount)) {
    parts[record.name] = std::string(record.bytes);
    present[record.name] = true;
  }
  std::string paths[kPartCount];
  for (size_t i = 0; i < kPartCount; ++i) {
    paths[i] = folder + "/" + kParts[i];
    unlink(paths[i].c_str());
    if (present[i]) fuzz::WriteFile(paths[i], parts[i]);
  }
  unlink(output.c_str());

  if (present[1]) ParseXMLForMeta(paths[1].c_str(), output.c_str());
  if (present[0]) ParseAndStripXMLFile(paths[0].c_str(), output.c_str());
  if (present[4]) ParseAndStripXMLFile(paths[4].c_str(), output.c_str());
  if (present[2] || present[3]) {
    std::vector<std::string> strings;
    if (present[2]) ParseStringTable(paths[2].c_str(), &strings);
    if (present[3]) {
      if (std::FILE* out = std::fopen(output.c_str(), "a+")) {
        ParseExcelFile(paths[3].c_str(), strings, out);
        std::fclose(out);
      }
    }
  }
  return 0;
}
