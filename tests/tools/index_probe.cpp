// A test tool: opens the index of a data folder as a search request would
// (settings, form data, OpenIndexFiles, LoadDictionary) and prints what the
// readers hold, one "name=value" line each, instead of searching:
//   page.<i>=url|title|description|image|size|date|boost|type|categories|meta
//   dict.<id>=word|offset|count|variant 1|variant 2...   (IDs from 166)
//   row.<id>=page:score:flags:position ... (IDs with a word-map offset)
//   text=id:variant ... (every page-text token from the start)
// Failures print what the program prints, then "failed=<step>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "search/request_params.h"
#include "search/vesk_search.h"

namespace {

// A null pointer gives an empty string, whatever n is. Each byte becomes two lower-case digits, so
// 0x0A prints as "0a"; b has room for those two and the ending zero.
std::string Hex(const uint8_t* bytes, int n) {
  std::string out;
  char b[4];
  for (int i = 0; bytes != nullptr && i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    out += b;
  }
  return out;
}

// Joins one page's meta values with ";". A text value is copied as it is, an option value becomes
// its numbers joined by ",", and every other type prints its number: a text "red", options 2 and
// 5, and a number 7 give "red;2,5;7".
std::string Meta(const std::vector<PageMetaValue>& values) {
  std::string out;
  for (const PageMetaValue& v : values) {
    // The first value is told by its address, which works only because v is a reference into the
    // vector, not a copy.
    if (&v != &values.front()) out += ";";
    if (v.type == kMetaTypeText) {
      out += v.text;
    } else if (v.type == kMetaTypeOption || v.type == kMetaTypeOptions) {
      for (size_t i = 0; i < v.options.size(); ++i) out += (i ? "," : "") + std::to_string(v.options[i]);
    } else {
      out += std::to_string(v.number);
    }
  }
  return out;
}

}  // namespace

// Every path returns 0, so a test has to look for the "failed=" line rather than at the exit
// status.
int main(int argc, char** argv) {
  FindDataFolder(argc, argv, std::getenv("QUERY_STRING"), vsSetup);
  if (vs.setup1(vsSetup) == 1) return 0;
  InitializeCGI();
  vs.OutputMode = vsSetup.OutputMode == kParamNotGiven ? 0 : vsSetup.OutputMode;
  std::printf("probe\n");
  // Flushed so that the marker is already out if a later step ends the process abruptly.
  std::fflush(stdout);
  if (vs.OpenIndexFiles(vsSetup) == 0) {
    // The leading newline puts "failed=" at the start of a line even when the output before it
    // ended without one.
    std::printf("\nfailed=OpenIndexFiles\n");
    return 0;
  }
  if (vs.LoadDictionary(vsSetup, 0) == 0) {
    std::printf("failed=LoadDictionary\n");
    return 0;
  }
  // The entries are listed from the whole file, whether a lookup file answered the load.
  vs.UseWholeDictionary();
  std::printf("pages=%lld\n", static_cast<long long>(vs.PageInfoPages()));
  std::printf("offsets=%d\n", vs.PageOffsets.IsOpen() ? 1 : 0);
  for (int64_t i = 0; i < static_cast<int64_t>(vs.PageInfoPages()); ++i) {
    std::string url, title, description, image;
    int ok = vs.GetPageData(i, &url, 7261, &title, 7261, &description, 7261, &image, 7261);
    PageInfoHead head;
    vs.GetPageInfoHead(i, &head);
    std::vector<PageMetaValue> meta;
    bool meta_ok = vs.GetPageMetaValues(i, meta);
    // When GetPageData returns 0, the url field reads "(none)", and "(corrupt)" stands for meta
    // values that could not be read, so neither looks like an empty field.
    std::printf("page.%lld=%s|%s|%s|%s|%d|%d|%u|%u|%s|%s\n", static_cast<long long>(i), ok ? url.c_str() : "(none)",
                title.c_str(), description.c_str(), image.c_str(), static_cast<int32_t>(head.fileSize),
                static_cast<int32_t>(head.date), head.boost, head.fileType,
                Hex(vs.GetPageCategories(i), vs.NumCatBytes).c_str(), meta_ok ? Meta(meta).c_str() : "(corrupt)");
  }
  for (size_t id = kFirstWordId; id < vs.Dictionary.size(); ++id) {
    const dictstruct& e = vs.Dictionary[id];
    // Entries without a word are passed over, so the printed IDs can have gaps.
    if (e.word == nullptr) continue;
    std::string line = std::string(e.word) + "|" + std::to_string(e.wordmapOffset) + "|" +
                       std::to_string(e.variantCount);
    // Variants are numbered from 1. A missing one prints "(none)" to keep the later ones in their
    // places on the line.
    for (int32_t n = 1; n <= e.variantCount; ++n) {
      const char* v = vs.DictVariant(id, static_cast<uint32_t>(n));
      line += std::string("|") + (v != nullptr ? v : "(none)");
    }
    std::printf("dict.%zu=%s\n", id, line.c_str());
    // Offset 0 is a valid row; only a negative one means that the word has none, and then no
    // "row." line follows.
    if (e.wordmapOffset >= 0) {
      std::vector<WordmapEntryValue> row;
      std::string hits;
      // A row that reads well but holds nothing prints an empty value, while a failed read prints
      // "(error)".
      if (vs.ReadWordmapRow(e.wordmapOffset, row)) {
        for (const WordmapEntryValue& h : row) {
          hits += (hits.empty() ? "" : " ") + std::to_string(h.page) + ":" + std::to_string(h.score) + ":" +
                  std::to_string(h.flags) + ":" + std::to_string(h.position);
        }
      } else {
        hits = "(error)";
      }
      std::printf("row.%zu=%s\n", id, hits.c_str());
    }
  }
  if (vs.PageTextFile) {
    // Earlier steps may have moved the file position, so the file and the window are both set back
    // before the first token is read.
    vs.myfseek(vs.PageTextFile.get(), 0);
    vs.TextWindow.Reset();
    std::string text;
    uint64_t id = 0;
    uint32_t variant = 0;
    while (vs.GetNextDictWord(vs.PageTextFile.get(), &id, &variant) != 0) {
      text += (text.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(variant);
    }
    std::printf("text=%s\n", text.c_str());
  }
  vs.cleanup();
  return 0;
}
