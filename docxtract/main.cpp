// docxtract: one Office Open XML document (Word, Excel or PowerPoint) into
// text for the indexing engine.
//
//   docxtract_x64 <document> <output folder>/<output file> [-flags]
//
// The package's "[Content_Types].xml" says what it is: the content type of
// its main part gives Word, Excel or PowerPoint, and the worksheets, shared
// strings and slides are the parts declared as such (in the number order of
// their names), so a workbook without shared strings and a deck whose first
// slide is not slide1.xml are read too. A package without that part is
// probed by the usual names (word/document.xml, xl/sharedStrings.xml,
// ppt/slides/slide1.xml), as is one that declares no main part.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// "<stem><n>.xml" for n from 1 to count, the names ExtractNumbered wrote.
std::vector<std::string> NumberedNames(const char* stem, int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back(stem + std::to_string(n) + ".xml");
  return names;
}

std::string LastComponent(const std::string& part) {
  const size_t slash = part.find_last_of("/\\");
  return slash == std::string::npos ? part : part.substr(slash + 1);
}

// Extracts each part; answers the working-folder names of those that came out.
std::vector<std::string> ExtractParts(unzFile package, const std::vector<std::string>& parts, const WorkFolder& work) {
  std::vector<std::string> names;
  for (const std::string& part : parts) {
    if (do_extract_onefile(package, part.c_str(), work.path()) == 0) names.push_back(LastComponent(part));
  }
  return names;
}

// What a package's "[Content_Types].xml" declares: its kind by the content
// type of its main part, and the parts each kind reads.
struct DeclaredParts {
  enum class Kind { None, Word, Excel, PowerPoint };
  Kind kind = Kind::None;
  std::string document;             // Word's main part
  std::string sharedStrings;        // a workbook's shared strings, or empty
  std::vector<std::string> sheets;  // worksheets, in number order
  std::vector<std::string> slides;  // slides, in number order
};

// The quoted value of the attribute in one tag, or empty.
std::string AttributeValue(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' && tag[at - 1] != '\r')) continue;
    size_t p = at + name.size();
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
    const size_t end = tag.find(tag[p], p + 1);
    if (end == std::string_view::npos) return {};
    return std::string(tag.substr(p + 1, end - p - 1));
  }
  return {};
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The number in a part's name ("slide12.xml" 12), for reading in order.
long PartNumber(const std::string& part) {
  const std::string name = LastComponent(part);
  size_t end = name.rfind('.');
  if (end == std::string::npos) end = name.size();
  size_t start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  return start == end ? 0 : std::strtol(name.substr(start, end - start).c_str(), nullptr, 10);
}

void SortByNumber(std::vector<std::string>& parts) {
  std::stable_sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
    const long na = PartNumber(a), nb = PartNumber(b);
    return na != nb ? na < nb : a < b;
  });
}

// False when the package has no readable "[Content_Types].xml".
bool ReadDeclaredParts(unzFile package, const WorkFolder& work, DeclaredParts* out) {
  if (unzLocateFile(package, "[Content_Types].xml", 0) != UNZ_OK) return false;
  if (do_extract_onefile(package, "[Content_Types].xml", work.path()) != 0) return false;
  const std::string file = work.Part("[Content_Types].xml");
  std::string text;
  const bool read = FileToMemory(file.c_str(), &text);
  unlink(file.c_str());
  if (!read) return false;
  const std::string_view view(text.data(), std::strlen(text.c_str()));
  for (size_t at = view.find("<Override"); at != std::string_view::npos; at = view.find("<Override", at + 1)) {
    const size_t end = view.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = view.substr(at, end - at);
    std::string part = AttributeValue(tag, "PartName");
    const std::string type = AttributeValue(tag, "ContentType");
    if (part.empty() || type.empty()) continue;
    if (part[0] == '/') part.erase(0, 1);
    using Kind = DeclaredParts::Kind;
    if (EndsWith(type, ".main+xml") && out->kind == Kind::None) {
      if (Contains(type, "wordprocessingml") || Contains(type, "ms-word")) {
        out->kind = Kind::Word;
        out->document = part;
      } else if (Contains(type, "spreadsheetml") || Contains(type, "ms-excel")) {
        out->kind = Kind::Excel;
      } else if (Contains(type, "presentationml") || Contains(type, "ms-powerpoint")) {
        out->kind = Kind::PowerPoint;
      }
    } else if (EndsWith(type, "spreadsheetml.worksheet+xml")) {
      out->sheets.push_back(part);
    } else if (EndsWith(type, "spreadsheetml.sharedStrings+xml")) {
      out->sharedStrings = part;
    } else if (EndsWith(type, "presentationml.slide+xml")) {
      out->slides.push_back(part);
    }
  }
  SortByNumber(out->sheets);
  SortByNumber(out->slides);
  return true;
}

// document: the working-folder name of the extracted main part.
int RunWord(unzFile package, const WorkFolder& work, const char* outputName, const Flags& flags,
            const std::string& document) {
  unlink(outputName);
  std::printf("found word 2007 document\n");
  if (flags.properties) {
    AddProperties(package, work, outputName, "Failed to parse meta properties from word 2007 document");
  }
  const std::string part = work.Part(document);
  const bool ok = ParseAndStripXMLFile(part.c_str(), outputName);
  unlink(part.c_str());
  return ok ? 0 : 1;
}

// sharedStrings: the working-folder name of the extracted shared strings,
// empty for a workbook without them (inline strings and numbers only);
// sheets: the worksheets' package names, or null to take
// "xl/worksheets/sheet<n>.xml" from 1 on.
int RunExcel(unzFile package, const WorkFolder& work, const char* outputName, const Flags& flags,
             const std::string& sharedStrings, const std::vector<std::string>* sheetParts) {
  std::printf("Found excel 2007 document\n");
  unlink(outputName);
  std::vector<std::string> strings;
  if (!sharedStrings.empty()) {
    const std::string part = work.Part(sharedStrings);
    if (flags.strip) {
      const bool ok = ParseStringTable(part.c_str(), &strings);
      unlink(part.c_str());
      if (!ok) return 1;
    } else if (std::rename(part.c_str(), outputName) != 0) {
      unlink(part.c_str());
      return 1;
    }
  }
  if (flags.properties) {
    AddProperties(package, work, outputName, "Failed to parse meta properties from excel 2007 document");
  }
  if (flags.noSheets) return 0;
  const std::vector<std::string> sheets = sheetParts != nullptr
                                              ? ExtractParts(package, *sheetParts, work)
                                              : NumberedNames("sheet",
                                                              ExtractNumbered(package, "xl/worksheets/sheet", 1, work));
  std::unique_ptr<FILE, FileCloser> out(std::fopen(outputName, "a+"));
  if (!out) {
    std::printf("Unable to write to %s\n", outputName);
    return 2;
  }
  for (const std::string& name : sheets) {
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

// slideParts: the slides' package names in order, or null when slide1.xml
// is extracted already and the others follow from 2 on.
int RunPowerPoint(unzFile package, const WorkFolder& work, const char* outputName, const Flags& flags,
                  const std::vector<std::string>* slideParts) {
  unlink(outputName);
  std::printf("found powerpoint 2007 document\n");
  if (flags.properties) {
    AddProperties(package, work, outputName, "Failed to parse meta properties from powerpoint 2007 document");
  }
  const std::vector<std::string> slides = slideParts != nullptr
                                              ? ExtractParts(package, *slideParts, work)
                                              : NumberedNames("slide",
                                                              ExtractNumbered(package, "ppt/slides/slide", 2, work));
  std::unique_ptr<FILE, FileCloser> out(std::fopen(outputName, "a+"));
  if (!out) {
    std::printf("Unable to write to %s\n", outputName);
    return 2;
  }
  for (const std::string& name : slides) {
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

  DeclaredParts declared;
  if (ReadDeclaredParts(file, work, &declared)) {
    // The package says what it is and which parts it has.
    switch (declared.kind) {
      case DeclaredParts::Kind::Word:
        if (do_extract_onefile(file, declared.document.c_str(), work.path()) != 0) return 1;
        return RunWord(file, work, outputName.c_str(), flags, LastComponent(declared.document));
      case DeclaredParts::Kind::Excel: {
        std::string strings;
        if (!declared.sharedStrings.empty() &&
            do_extract_onefile(file, declared.sharedStrings.c_str(), work.path()) == 0) {
          strings = LastComponent(declared.sharedStrings);
        }
        return RunExcel(file, work, outputName.c_str(), flags, strings, &declared.sheets);
      }
      case DeclaredParts::Kind::PowerPoint:
        return RunPowerPoint(file, work, outputName.c_str(), flags, &declared.slides);
      case DeclaredParts::Kind::None: break;
    }
  }
  // No main part declared: the usual part names.
  if (do_extract_onefile(file, "word/document.xml", work.path()) == 0) {
    return RunWord(file, work, outputName.c_str(), flags, "document.xml");
  }
  if (do_extract_onefile(file, "xl/sharedStrings.xml", work.path()) == 0) {
    return RunExcel(file, work, outputName.c_str(), flags, "sharedStrings.xml", nullptr);
  }
  if (do_extract_onefile(file, "ppt/slides/slide1.xml", work.path()) == 0) {
    return RunPowerPoint(file, work, outputName.c_str(), flags, nullptr);
  }
  std::printf("not a valid powerpoint/word/excel 2007 document\n");
  return 3;
}
