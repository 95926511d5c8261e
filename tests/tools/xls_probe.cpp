// xls_probe: prints what the engine's spreadsheet reader sees, for the tests
// that build workbooks with tests/lib/biff_writer.py and compare real files
// with an independent reader. "key=value" lines; texts as hex of their UTF-8
// bytes (keys ending in "_hex"; surrogates encoded one by one, as Python's
// "surrogatepass" reads them).
//
//   xls_probe xls FILE [LIMIT]       ExcelDoc::Open of a compound file
//   xls_probe stream FILE [LIMIT]    the workbook stream's bytes, no compound file
//   xls_probe prefixes FILE STEP TEMP  every STEP-th prefix of FILE through
//                                    Open and GetText in this process
//
// After result=0: biff, codepage, xfs, unique, one string_hex per shared
// string, then per sheet sheet_hex and "rows<TAB>sheet<TAB>rows<TAB>slots",
// one line per written slot
// "cell<TAB>sheet<TAB>row<TAB>column<TAB>id<TAB>xf<TAB>hasnumber<TAB>number
// <TAB>text_hex or -<TAB>shared index", then text_hex of GetText and the
// property strings. LIMIT is the grid limit (rows and cell slots).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/extract/excel_doc.h"

namespace {

std::string Hex(const std::u32string& text) {
  std::string bytes;
  for (const char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string hex;
  char two[3];
  for (const unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Dump(ExcelDoc& doc) {
  std::printf("biff=%u\ncodepage=%u\nxfs=%zu\nunique=%u\n", doc.BiffVersion(), doc.CodePage(), doc.XFs().size(),
              doc.UniqueStringCount());
  std::printf("strings=%zu\n", doc.SharedStrings().size());
  for (const std::u32string& s : doc.SharedStrings()) std::printf("string_hex=%s\n", Hex(s).c_str());
  std::printf("sheets=%zu\n", doc.Sheets().size());
  size_t index = 0;
  for (const ExcelSheet& sheet : doc.Sheets()) {
    uint64_t slots = 0;
    for (const ExcelRow& row : sheet.rows) slots += static_cast<uint64_t>(row.cellCount);
    std::printf("sheet_hex=%s\nrows\t%zu\t%zu\t%llu\n", Hex(sheet.name).c_str(), index, sheet.rows.size(),
                static_cast<unsigned long long>(slots));
    for (const ExcelRow& row : sheet.rows) {
      for (int32_t c = 0; c < row.cellCount; ++c) {
        const ExcelCell& cell = row.cells[static_cast<size_t>(c)];
        if (cell.recordId == 0 && !cell.text) continue;
        std::printf("cell\t%zu\t%u\t%u\t%u\t%u\t%d\t%.17g\t%s\t%u\n", index, cell.row, cell.column, cell.recordId,
                    cell.xfIndex, cell.hasNumber ? 1 : 0, cell.number, cell.text ? Hex(*cell.text).c_str() : "-",
                    cell.sharedStringIndex);
      }
    }
    ++index;
  }
  std::u32string text;
  doc.GetText(text);
  std::printf("text_hex=%s\n", Hex(text).c_str());
  SummaryInfo summary;
  DocSummaryInfo docSummary;
  doc.GetSummaryInfo(summary);
  doc.GetDocSummaryInfo(docSummary);
  std::printf("title_hex=%s\nsubject_hex=%s\nauthor_hex=%s\nkeywords_hex=%s\ncategory_hex=%s\n",
              Hex(summary.title).c_str(), Hex(summary.subject).c_str(), Hex(summary.author).c_str(),
              Hex(summary.keywords).c_str(), Hex(docSummary.category).c_str());
}

int Usage() {
  std::fprintf(stderr, "usage: xls_probe xls|stream FILE [LIMIT] | prefixes FILE STEP TEMP\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "prefixes") {
    if (argc < 5) return Usage();
    const std::vector<unsigned char> bytes = ReadFile(argv[2]);
    const size_t step = std::strtoul(argv[3], nullptr, 10);
    if (step == 0) return Usage();
    size_t count = 0;
    for (size_t length = 0; length < bytes.size(); length += step) {
      {
        std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
      }
      ExcelDoc doc;
      doc.SetGridLimit(1u << 20);
      if (doc.Open(argv[4]) == 0) {
        std::u32string text;
        doc.GetText(text);
      }
      ++count;
    }
    std::printf("prefixes=%zu\n", count);
    return 0;
  }
  if (command != "xls" && command != "stream") return Usage();
  ExcelDoc doc;
  if (argc > 3) doc.SetGridLimit(std::strtoull(argv[3], nullptr, 10));
  const int result = command == "xls" ? doc.Open(argv[2]) : doc.OpenWorkbookBytes(ReadFile(argv[2]));
  std::printf("result=%d\n", result);
  if (result == 0) Dump(doc);
  return 0;
}
