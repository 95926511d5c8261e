// docxtract: one Office Open XML document (Word, Excel or PowerPoint) into
// text for the indexing engine.
//
//   docxtract_x64 <document> <output folder>/<output file> [-flags]
//
// Flags: 'i' writes the document properties as an HTML head, 's' leaves out
// the worksheets of a workbook, 'x' strips worksheets and slides into text
// (Word text is always stripped). The text is appended to the output file.
// Parts are extracted into a private folder made inside the output folder
// and removed with it on every exit. Exit status: 0 done; 1 too few
// arguments, the package cannot be opened or a part not converted; 2 the
// output folder cannot be entered or the output not written; 3 not a Word,
// Excel or PowerPoint package; 4 the output path holds no '/'.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "docxtract/package.h"
#include "docxtract/xml_text.h"

namespace {

constexpr size_t kMaxNameLength = 271;
constexpr size_t kMaxZipRetryPath = 255;
constexpr size_t kAppendChunk = 1024;

void do_banner() {
  std::printf("Office 2007 Plugin for Vesk Search Engine\n");
  std::printf("V%s (build %s)\n", "1.0", "1002");
}

// The private folder the parts go into; removed with everything in it.
class WorkFolder {
 public:
  bool Create() {
    char pattern[] = "vesk_docx.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    path_ = pattern;
    return true;
  }
  ~WorkFolder() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      }
      closedir(dir);
      for (const std::string& n : names) unlink((path_ + "/" + n).c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string Part(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class Package {
 public:
  explicit Package(unzFile f) : file_(f) {}
  ~Package() {
    if (file_ != nullptr) unzClose(file_);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  unzFile get() const { return file_; }

 private:
  unzFile file_;
};

struct Flags {
  bool noSheets = false;
  bool properties = false;
  bool strip = false;
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

bool AppendRawFile(const std::string& part, const char* shownName, FILE* out) {
  FILE* in = std::fopen(part.c_str(), "rb");
  if (in == nullptr) {
    std::printf("Unable to read from %s\n", shownName);
    return false;
  }
  char chunk[kAppendChunk];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) std::fwrite(chunk, 1, got, out);
  std::fclose(in);
  return true;
}

void AddProperties(unzFile package, const WorkFolder& work, const char* outputName, const char* failureLine) {
  if (do_extract_onefile(package, "docProps/core.xml", work.path()) != 0) return;
  std::printf("found properties for document\n");
  const std::string part = work.Part("core.xml");
  if (!ParseXMLForMeta(part.c_str(), outputName)) std::printf("%s\n", failureLine);
  unlink(part.c_str());
}

// Extracts "<prefix><n>.xml" for n from first on until one is missing;
// answers how many came out.
int ExtractNumbered(unzFile package, const char* prefix, int first, const WorkFolder& work) {
  int n = first;
  for (;; ++n) {
    const std::string name = std::string(prefix) + std::to_string(n) + ".xml";
    if (do_extract_onefile(package, name.c_str(), work.path()) != 0) break;
  }
  return n - 1;
}

int RunWord(unzFile package, const WorkFolder& work, const char* outputName, const Flags& flags) {
  unlink(outputName);
  std::printf("found word 2007 document\n");
  if (flags.properties) {
    AddProperties(package, work, outputName, "Failed to parse meta properties from word 2007 document");
  }
  const std::string part = work.Part("document.xml");
  const bool ok = ParseAndStripXMLFile(part.c_str(), outputName);
  unlink(part.c_str());
  return ok ? 0 : 1;
}

int RunExcel(unzFile package, const WorkFolder& work, const char* outputName, const Flags& flags) {
  std::printf("Found excel 2007 document\n");
  unlink(outputName);
  std::vector<std::string> strings;
  const std::string sharedStrings = work.Part("sharedStrings.xml");
  if (flags.strip) {
    const bool ok = ParseStringTable(sharedStrings.c_str(), &strings);
    unlink(sharedStrings.c_str());
    if (!ok) return 1;
  } else if (std::rename(sharedStrings.c_str(), outputName) != 0) {
    unlink(sharedStrings.c_str());
    return 1;
  }
  if (flags.properties) {
    AddProperties(package, work, outputName, "Failed to parse meta properties from excel 2007 document");
  }
  if (flags.noSheets) return 0;
  const int sheets = ExtractNumbered(package, "xl/worksheets/sheet", 1, work);
  std::unique_ptr<FILE, FileCloser> out(std::fopen(outputName, "a+"));
  if (!out) {
    std::printf("Unable to write to %s\n", outputName);
    return 2;
  }
  for (int n = 1; n <= sheets; ++n) {
    const std::string name = "sheet" + std::to_string(n) + ".xml";
    const std::string part = work.Part(name);
    if (flags.strip) {
      ParseExcelFile(part.c_str(), strings, out.get());
      std::fputc('\n', out.get());
    } else {
      AppendRawFile(part, name.c_str(), out.get());
    }
    unlink(part.c_str());
  }
  return std::fclose(out.release()) == 0 ? 0 : 2;
}

int RunPowerPoint(unzFile package, const WorkFolder& work, const char* outputName, const Flags& flags) {
  unlink(outputName);
  std::printf("found powerpoint 2007 document\n");
  if (flags.properties) {
    AddProperties(package, work, outputName, "Failed to parse meta properties from powerpoint 2007 document");
  }
  const int slides = ExtractNumbered(package, "ppt/slides/slide", 2, work);
  std::unique_ptr<FILE, FileCloser> out(std::fopen(outputName, "a+"));
  if (!out) {
    std::printf("Unable to write to %s\n", outputName);
    return 2;
  }
  for (int n = 1; n <= slides; ++n) {
    const std::string name = "slide" + std::to_string(n) + ".xml";
    const std::string part = work.Part(name);
    if (flags.strip) {
      std::fflush(out.get());
      const bool ok = ParseAndStripXMLFile(part.c_str(), outputName);
      unlink(part.c_str());
      if (!ok) return 1;
    } else {
      AppendRawFile(part, name.c_str(), out.get());
      unlink(part.c_str());
    }
  }
  return std::fclose(out.release()) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  do_banner();
  if (argc < 3) return 1;

  const std::string outputPath = argv[2];
  const size_t slash = outputPath.rfind('/');
  if (slash == std::string::npos) return 4;
  const std::string outputFolder = slash == 0 ? "/" : outputPath.substr(0, slash);
  const std::string outputName = outputPath.substr(slash + 1);
  if (outputFolder.size() > kMaxNameLength || outputName.size() > kMaxNameLength) {
    std::printf("Output path too long: %s\n", outputPath.c_str());
    return 2;
  }

  Flags flags;
  if (argc > 3 && argv[3][0] == '-') {
    flags.noSheets = std::strchr(argv[3], 's') != nullptr;
    flags.properties = std::strchr(argv[3], 'i') != nullptr;
    flags.strip = std::strchr(argv[3], 'x') != nullptr;
  }

  const char* document = argv[1];
  std::string opened = document;
  unzFile file = unzOpen(document);
  // The second try, with ".zip", only for a path that fits whole.
  if (file == nullptr && std::strlen(document) <= kMaxZipRetryPath) {
    opened = std::string(document) + ".zip";
    file = unzOpen(opened.c_str());
  }
  if (file == nullptr) {
    std::printf("Cannot open %s or %s.zip\n", document, document);
    return 1;
  }
  const Package package(file);
  std::printf("%s opened\n", opened.c_str());

  if (chdir(outputFolder.c_str()) != 0) {
    std::printf("Error changing into %s, aborting\n", outputFolder.c_str());
    return 2;
  }
  WorkFolder work;
  if (!work.Create()) {
    std::printf("Unable to create a working folder in %s\n", outputFolder.c_str());
    return 2;
  }

  if (do_extract_onefile(file, "word/document.xml", work.path()) == 0) {
    return RunWord(file, work, outputName.c_str(), flags);
  }
  if (do_extract_onefile(file, "xl/sharedStrings.xml", work.path()) == 0) {
    return RunExcel(file, work, outputName.c_str(), flags);
  }
  if (do_extract_onefile(file, "ppt/slides/slide1.xml", work.path()) == 0) {
    return RunPowerPoint(file, work, outputName.c_str(), flags);
  }
  std::printf("not a valid powerpoint/word/excel 2007 document\n");
  return 3;
}
