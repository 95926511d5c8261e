// A test tool: writes the page files of a small index with the engine's own
// page-record writers, so the search program's readers can be checked
// against them:
//   engine_page_writer <folder> <big|small> <DictIDLen>
// writes vesk_pagedata.vdat, vesk_pageinfo.vdat and vesk_pagetext.vdat for
// the pages below (meta fields as the basic fixture's settings: author text,
// colour options; three categories) and prints "PageInfoSize=<bytes>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/index/page_records.h"
#include "layout/index_layout.h"

namespace {

// One page as it is handed to the writers. dated tells whether date counts at all, so that a date
// of 0 can be told from no date. Each token list ends with the pair 0, 0.
struct Page {
  const char* url;
  const char* title;
  const char* description;
  const char* image;
  const char* extra;
  int64_t size;
  bool dated;
  int64_t date;
  int32_t boost;
  int type;
  const char* categories;
  const char* author;
  std::vector<uint8_t> colours;
  std::vector<std::pair<int64_t, int32_t>> tokens;
};

// Ends the program with code 2 on failure, so the callers can use the result without a null check.
FILE* Create(const std::string& folder, const char* name) {
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) {
    std::perror(name);
    std::exit(2);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: engine_page_writer <folder> <big|small> <DictIDLen>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The page writers get their settings from global state, so the configuration and the record
  // files must be set up before the first page is written.
  ClearEngineConfig();
  g_config.OUTPUT = 3;
  std::vector<MetaFieldEntry> fields(2);
  fields[0].name = "author";
  fields[0].type = 1;
  fields[1].name = "colour";
  fields[1].type = 3;
  fields[1].options = {"red", "green", "blue"};
  g_config.METAFIELDS = fields;
  // The count matches the three characters of each page's categories string.
  AllocateCategoryFlags(3);

  g_pageRecords = PageRecordFiles();
  g_pageRecords.pageData = Create(folder, "vesk_pagedata.vdat");
  g_pageRecords.pageInfo = Create(folder, "vesk_pageinfo.vdat");
  g_pageRecords.pageText = Create(folder, "vesk_pagetext.vdat");
  // Any word other than "big" selects the small form.
  g_pageRecords.bigHead = std::strcmp(argv[2], "big") == 0;
  g_pageRecords.keepPageText = true;
  g_pageRecords.dictIdLen = std::atoi(argv[3]);
  std::fputs(kPageDataHeader, g_pageRecords.pageData);

  // clang-format off
  const Page pages[] = {
      {"https://example.test/a.html", "Alpha page", "About alpha", "https://example.test/a.png", nullptr, 1234, true,
       1700000000, 3, 0, "101", "Ann", {0, 2}, {{166, 1}, {1, 0}, {0, 0}}},
      {"https://example.test/b.pdf", "Beta", "", "", "https://example.test/x", 99, false, 0, -9, 5, "010", "", {}, {{167, 0}, {0, 0}}},
      {"https://example.test/c.txt", "Gamma", "Third", "", nullptr, 0, true, 0, 0, 1, "000", "", {}, {{166, 2}, {0, 0}}},
  };
  // clang-format on
  for (const Page& p : pages) {
    for (const auto& [id, variant] : p.tokens) WritePageTextToken(id, variant);
    std::string title = p.title;
    // The title is padded with zero bytes to 512, so the writer gets a modifiable buffer of fixed
    // size: "Alpha page" is 10 characters and 502 zeros.
    title.resize(512);
    const int64_t offset = WritePageData(p.url, title.data(), title.size(), p.description, p.image, p.extra);
    // Meta values reach WritePageInfo through the global fields, not as arguments. They are set
    // anew for each page, so that the author Ann of the first page does not carry over to the
    // second.
    for (MetaFieldEntry& field : *g_config.METAFIELDS) {
      field.pageValueNotSet = false;
      if (field.type == 1) field.pageText = p.author;
      if (field.type == 3) field.pageOptions = p.colours;
    }
    // A negative offset means failure and is tested before the cast, which would turn it into a
    // huge position. The third page passes a pointer to a date of 0, the second passes null.
    if (offset < 0 || !WritePageInfo(static_cast<uint64_t>(offset), p.size, p.dated ? &p.date : nullptr, p.boost,
                                     p.categories, p.type)) {
      std::fprintf(stderr, "a page could not be written\n");
      return 1;
    }
  }
  // Closing flushes the buffered records, so the files are complete before the size is announced.
  std::fclose(g_pageRecords.pageData);
  std::fclose(g_pageRecords.pageInfo);
  std::fclose(g_pageRecords.pageText);
  std::printf("PageInfoSize=%llu\n", static_cast<unsigned long long>(g_pageRecords.pageInfoSize));
  FreeCategoryFlags();
  return 0;
}
