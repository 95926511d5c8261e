// docxtract's package layer over one fuzzed ZIP package in a private file,
// as its main program takes the package apart: the parts that tell a Word,
// Excel or PowerPoint document, the properties and the numbered worksheets
// and slides are located and extracted into a private folder; then every
// entry is listed and extracted in turn, as the package holds them. The
// extracted files are removed after each package.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "docxtract/package.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Entries extracted by the walk over the whole package, at most.
constexpr int kMaxWalkedEntries = 64;
// Numbered parts tried, at most: each is one located entry, as the main
// program goes on until one is missing.
constexpr int kMaxNumbered = 32;

void EmptyFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& n : names) unlink((folder + "/" + n).c_str());
}

void ExtractNumbered(unzFile package, const char* prefix, int first, const std::string& folder) {
  for (int n = first; n < first + kMaxNumbered; ++n) {
    const std::string name = std::string(prefix) + std::to_string(n) + ".xml";
    if (do_extract_onefile(package, name.c_str(), folder) != 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  static const std::string package = fuzz::PrivateFolder() + "/document.docx";
  static const std::string parts = [] {
    const std::string folder = fuzz::PrivateFolder() + "/parts";
    mkdir(folder.c_str(), 0700);
    return folder;
  }();
  fuzz::WriteFile(package, std::string_view(reinterpret_cast<const char*>(data), size));
  unzFile file = unzOpen(package.c_str());
  if (file == nullptr) return 0;

  for (const char* part : {"word/document.xml", "xl/sharedStrings.xml", "ppt/slides/slide1.xml", "docProps/core.xml"}) {
    do_extract_onefile(file, part, parts);
  }
  ExtractNumbered(file, "xl/worksheets/sheet", 1, parts);
  ExtractNumbered(file, "ppt/slides/slide", 2, parts);
  EmptyFolder(parts);

  int walked = 0;
  for (int err = unzGoToFirstFile(file); err == UNZ_OK && walked < kMaxWalkedEntries;
       err = unzGoToNextFile(file), ++walked) {
    do_extract_currentfile(file, parts);
  }
  EmptyFolder(parts);
  unzClose(file);
  return 0;
}
